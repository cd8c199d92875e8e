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

void DiagnosticTail::add(const QString &line)
{
    const bool explaining = explains(line);
    if (explaining) {
        m_explaining.push_back(line);
        if (m_explaining.size() > explainingLines)
            m_explaining.pop_front();
    }
    m_last.push_back({line, explaining});
    if (m_last.size() > lastLines)
        m_last.pop_front();
}

QStringList DiagnosticTail::report() const
{
    QStringList lines(m_explaining.begin(), m_explaining.end());
    // An explaining line among the last ones is among the latest explaining ones, so already shown.
    for (const Line &line : m_last) {
        if (!line.explaining)
            lines << line.text;
    }
    return lines;
}

} // namespace corvane
