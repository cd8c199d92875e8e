#pragma once

// Constants and small rules shared by the palette state's source files; not part of its interface.

#include <QString>
#include <QtGlobal>

namespace corvane::palette_state {

inline constexpr int selectDebounceMs = 300;
inline constexpr int copiedToastMs = 5000;
inline constexpr qint64 uncategorisedId = -1;

inline QString uncategorisedName()
{
    return QStringLiteral("Uncategorised");
}

inline bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// Ctrl and Meta are one modifier for the palette's shortcuts.
inline bool hasCommand(Qt::KeyboardModifiers modifiers)
{
    return modifiers & (Qt::ControlModifier | Qt::MetaModifier);
}

inline bool isEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace corvane::palette_state
