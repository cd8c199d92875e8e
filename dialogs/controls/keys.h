#pragma once

#include <QKeyEvent>

namespace corvane {

// Shortcuts of the window accept Ctrl or Meta alike.
inline bool hasCommandModifier(const QKeyEvent *event)
{
    return event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
}

// Return on the main keyboard and Enter on the keypad are the same key to the user.
inline bool isEnterKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// Ctrl+<key> or Meta+<key>.
inline bool isCommand(const QKeyEvent *event, int key)
{
    if (!hasCommandModifier(event))
        return false;
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return isEnterKey(event);
    return event->key() == key;
}

} // namespace corvane
