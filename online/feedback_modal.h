#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace corvane {

class ActionButton;
class FeedbackService;
class TelemetrySink;

// "Send Feedback": a card of at most 480 × 420 pixels drawn inside the window over `over` (a
// separate dialog window would open beneath the always-on-top palette), with a text field of at
// most 5000 characters and its counter, "Cancel" and "Send". Escape or the close icon dismiss it;
// Ctrl+Enter sends. A failed send keeps the text and says why below the field; a successful one
// closes the card and thanks the user in a toast. Records "feedback_opened", "feedback_submitted"
// and "feedback_dismissed" with its surface ("tray" or "about"). UI thread only.
class FeedbackModal : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxWidth = 480;
    static constexpr int maxHeight = 420;

    // Shows the card over `over`, or brings forward the one already there. `telemetry` may be
    // null; neither it nor `service` is owned, and both outlive the card.
    static FeedbackModal *open(FeedbackService &service, TelemetrySink *telemetry, const QString &surface,
                               QWidget *over);

    QString surface() const { return m_surface; }
    bool isSending() const { return m_sending; }
    bool submitted() const { return m_submitted; }
    // The reason the last send failed, or the note that sending is off; empty otherwise.
    QString errorText() const;
    // The card itself (the rest of the widget is the dimmed window behind it).
    QWidget *card() const { return m_card; }

    // Sends the trimmed text; does nothing while it is blank, too long, or already sending.
    void send();
    // Closes without sending ("feedback_dismissed" unless the text was sent).
    void dismiss();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FeedbackModal(FeedbackService &service, TelemetrySink *telemetry, QString surface, QWidget *over);
    void place();
    void refresh();
    void recolour();
    void showError(const QString &text);
    void finish();
    void track(const QString &event, const QVariantMap &properties);
    QString trimmedText() const;

    FeedbackService &m_service;
    TelemetrySink *m_telemetry;
    QString m_surface;
    QWidget *m_card;
    // What had the keyboard before the card opened; it gets it back when the card closes.
    QPointer<QWidget> m_returnFocus;
    QPlainTextEdit *m_field;
    QLabel *m_note;
    QLabel *m_counter;
    ActionButton *m_cancel;
    ActionButton *m_send;
    bool m_sending = false;
    bool m_submitted = false;
    bool m_finished = false;
    bool m_noteIsError = false;
};

} // namespace corvane
