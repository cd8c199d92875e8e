#pragma once

#include "dialogs/enhancement_view.h"
#include "enhancement/enhancement_session.h"

#include <QWidget>

class QPlainTextEdit;
class QStackedWidget;

namespace corvane {

class ActionButton;
class Buddy;
class ThemedLabel;

// The in-window dialog in which one prompt is enhanced: progress while the model writes, the
// prompt and the enhanced prompt side by side, or a failure with a retry. The host places it over
// its own content and closes it from its callbacks; the dialog never closes itself. Callbacks run
// inside the dialog's own button and key handlers, so a host closes it with deleteLater(), not
// delete. Takes the keyboard focus when first shown, and starts the first attempt on the next
// frame. Destroying it reports an unresolved result as abandoned and stops a running attempt.
// UI thread only.
class EnhancementModal : public QWidget {
    Q_OBJECT
public:
    struct Setup {
        QString prompt;
        QString surface;
        EnhancementViewCallbacks callbacks;
        EnhancementStrategy *strategy = nullptr; // not owned
        TelemetrySink *telemetry = nullptr;      // not owned; may be null
        std::function<QString()> modelId;        // the installed model's id, or "unknown"
    };

    explicit EnhancementModal(Setup setup, QWidget *parent = nullptr);
    ~EnhancementModal() override;

    EnhancementSession &session() { return *m_session; }

    // The actions of the buttons and keys.
    void accept();
    void acceptAndSave();
    void saveToLibrary();
    void reject();
    void copyColumn(bool enhanced);
    void tryAgain();
    void changeModel();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildLoading();
    QWidget *buildComparison();
    QWidget *buildError();
    QWidget *buildColumn(bool enhanced);
    bool handleKey(QKeyEvent *event);
    void render();
    void renderProgress();
    void focusLater(QWidget *target, ModalPhase phase);
    static void call(const std::function<void()> &action);
    static void call(const std::function<void(const QString &)> &action, const QString &text);

    EnhancementViewCallbacks m_callbacks;
    EnhancementSession *m_session;
    bool m_started = false;
    // Set once the host has been given an outcome (accept, accept and save, save, reject): the
    // host closes the dialog in its own time (after a paste, say), and a key pressed again
    // meanwhile must not paste or save a second time.
    bool m_outcomeGiven = false;
    bool takeOutcome();

    QStackedWidget *m_pages = nullptr;
    Buddy *m_thinking = nullptr;
    ThemedLabel *m_wordsWritten = nullptr;
    QPlainTextEdit *m_originalText = nullptr;
    QPlainTextEdit *m_enhancedText = nullptr;
    ThemedLabel *m_originalChars = nullptr;
    ThemedLabel *m_enhancedChars = nullptr;
    ActionButton *m_acceptButton = nullptr;
    Buddy *m_oops = nullptr;
    QWidget *m_alertIcon = nullptr;
    ThemedLabel *m_errorTitle = nullptr;
    ThemedLabel *m_errorMessage = nullptr;
    ActionButton *m_tryAgainButton = nullptr;
    ActionButton *m_changeModelButton = nullptr;
    QWidget *m_comparisonFooter = nullptr;
    QWidget *m_plainFooter = nullptr;
};

} // namespace corvane
