#pragma once

#include "desktop/shortcut_binding.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;

namespace corvane {

class KeyRecorder;
class ShortcutController;

// How a shortcut outcome is shown to the user: the caller turns it into the application's toast.
enum class ShortcutNotice { warning, error };
using ShortcutNotifier = std::function<void(ShortcutNotice notice, const QString &message)>;

// The chip that shows a combination: 130 logical pixels wide, monospace text, outlined while it
// waits for keys. UI thread only.
class ShortcutChip : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 130;

    explicit ShortcutChip(QWidget *parent = nullptr);
    void setRecording(bool recording);
    bool isRecording() const { return m_recording; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_recording = false;
};

// One global shortcut in settings: the action's title and description and a chip with its
// combination. A click on the chip records a new combination: the global shortcuts are suspended
// while it waits, Escape cancels, a modifier key alone is ignored, and any other key commits the
// combination through the controller. A refused combination is reported through the notifier
// (a warning with the rule's message, or an error when the system would not take it). The
// shortcuts are resumed whenever recording ends, also when the row goes away, is hidden or its
// window loses the activation while it waits. UI thread only.
class ShortcutCaptureRow : public QWidget {
    Q_OBJECT
public:
    // `controller` (not owned) may be null: the chip then shows the default and recording commits
    // nothing. `notify` may be empty.
    ShortcutCaptureRow(ShortcutAction action, ShortcutController *controller, ShortcutNotifier notify,
                       QWidget *parent = nullptr);
    ~ShortcutCaptureRow() override;

    ShortcutAction action() const { return m_action; }
    bool isRecording() const { return m_chip->isRecording(); }
    ShortcutChip *chip() const { return m_chip; }
    KeyRecorder *recorder() const { return m_recorder; }

signals:
    // Recording ended and its commit or cancel, including resuming the shortcuts, is complete.
    void recordingFinished();

protected:
    bool event(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void startRecording();
    void handleRecorded(const RecordedKey &key);
    // Leaves the recording state; returns the controller remembered when it began.
    QPointer<ShortcutController> stopRecording();
    void cancelRecording();
    void showBinding();
    void applyColors();

    ShortcutAction m_action;
    QPointer<ShortcutController> m_controller;
    ShortcutNotifier m_notify;
    QPointer<ShortcutController> m_recordingController;
    QLabel *m_title;
    QLabel *m_description;
    ShortcutChip *m_chip;
    KeyRecorder *m_recorder;
};

} // namespace corvane
