/*
 * Gives light-hearted error titles from a fixed list of seven, drawn by a per-instance generator.
 * A new index is drawn until it differs from the one returned last.
 */
#include "enhancement/fun_error_messages.h"

#include <QDateTime>

namespace corvane {

FunErrorMessages::FunErrorMessages() : m_random(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch())) {}

FunErrorMessages::FunErrorMessages(quint32 seed) : m_random(seed) {}

const QStringList &FunErrorMessages::messages()
{
    static const QStringList all{
        QStringLiteral("The llama wandered off"),     QStringLiteral("Houston, we have a problem"),
        QStringLiteral("This is fine"),               QStringLiteral("Beep boop... bzzzt"),
        QStringLiteral("Coffee break in progress"),   QStringLiteral("Cat walked on the keyboard"),
        QStringLiteral("Too much awesomeness"),
    };
    return all;
}

QString FunErrorMessages::getNext()
{
    int index = 0;
    do {
        // m_lastIndex starts at -1, so the first draw always stands; after that, with seven
        // entries, each draw repeats the last one with chance 1/7 and is redrawn.
        index = static_cast<int>(m_random.bounded(static_cast<quint32>(messages().size())));
    } while (index == m_lastIndex);
    m_lastIndex = index;
    return messages()[index];
}

} // namespace corvane
