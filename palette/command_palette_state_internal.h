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

// Where text cannot be pasted into other applications, what the user is told after it was copied.
inline QString pasteYourselfText()
{
    return QStringLiteral("Copied to clipboard. Paste it with Ctrl+V where you need it.");
}

inline bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// Folder names are told apart as the store does: ASCII letters without regard to case.
inline bool sameFolderName(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
        const auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; };
        if (lower(x) != lower(y))
            return false;
    }
    return true;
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
