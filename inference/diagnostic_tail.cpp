#include "inference/diagnostic_tail.h"

#include <QRegularExpression>

namespace corvane {

bool DiagnosticTail::explains(const QString &line)
{
    // Whole words, so that names such as "set_abort_callback" or "error_count" stay noise;
    // ggml's own failure macros are spelt out because their prefix joins the word.
    static const QRegularExpression pattern(
        QStringLiteral("\\b(?:errors?|fatal|abort(?:ed|ing)?|assert(?:ion)?)\\b|GGML_ASSERT|GGML_ABORT"
                       "|out of memory|failed to allocate|bad_alloc|terminate called"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(line).hasMatch();
}

void DiagnosticTail::add(const QString &line, bool mayExplain)
{
    const Line entry{m_written++, line, mayExplain && explains(line)};
    if (entry.explaining) {
        m_explaining.push_back(entry);
        if (m_explaining.size() > explainingLines)
            m_explaining.pop_front();
    }
    m_last.push_back(entry);
    if (m_last.size() > lastLines)
        m_last.pop_front();
}

QStringList DiagnosticTail::report() const
{
    // Both lists are in written order; merge them, showing a line that is in both once.
    QStringList lines;
    auto explaining = m_explaining.begin();
    auto last = m_last.begin();
    while (explaining != m_explaining.end() || last != m_last.end()) {
        if (last == m_last.end() || (explaining != m_explaining.end() && explaining->order < last->order)) {
            lines << (explaining++)->text;
        } else {
            if (explaining != m_explaining.end() && explaining->order == last->order)
                ++explaining;
            lines << (last++)->text;
        }
    }
    return lines;
}

} // namespace corvane
