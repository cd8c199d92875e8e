#pragma once

#include <QString>
#include <QStringList>

#include <deque>

namespace corvane {

// What the helper wrote to stderr, kept for the report when it fails: the lines that name a
// failure (an error, an assertion, an abort, running out of memory), wherever in the output they
// came, and the last few lines. A healthy load writes hundreds of lines, and a dying helper's
// last lines are often teardown noise that says nothing about why. Bounded whatever the volume.
class DiagnosticTail {
public:
    static constexpr int explainingLines = 8;
    static constexpr int lastLines = 8;

    // `mayExplain` false: the line cannot explain a later failure, whatever it says (the helper
    // reporting a stop this side asked for, such as an aborted evaluation).
    void add(const QString &line, bool mayExplain = true);
    // The explaining lines and the last lines, each once, in the order written; at most
    // explainingLines + lastLines.
    QStringList report() const;

    // True for a line that names a failure.
    static bool explains(const QString &line);

private:
    struct Line {
        quint64 order;
        QString text;
        bool explaining;
    };

    quint64 m_written = 0;
    std::deque<Line> m_explaining;
    std::deque<Line> m_last;
};

} // namespace corvane
