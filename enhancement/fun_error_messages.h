#pragma once

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace corvane {

// Light-hearted titles for the error view, never the same one twice in a row.
class FunErrorMessages {
public:
    // Seeded from the clock.
    FunErrorMessages();
    explicit FunErrorMessages(quint32 seed);

    static const QStringList &messages();
    // A message drawn uniformly, differing from the one given last.
    QString getNext();

private:
    QRandomGenerator m_random;
    int m_lastIndex = -1;
};

} // namespace corvane
