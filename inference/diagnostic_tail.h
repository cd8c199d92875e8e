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

    void add(const QString &line);
    // The explaining lines first, then the last lines that are not among them, each group in the
    // order written; at most explainingLines + lastLines.
    QStringList report() const;

    // True for a line that names a failure.
    static bool explains(const QString &line);

private:
    struct Line {
        QString text;
        bool explaining;
    };

    std::deque<QString> m_explaining;
    std::deque<Line> m_last;
};

} // namespace corvane
