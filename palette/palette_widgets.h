#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace corvane {

class ActionButton;
class Buddy;
class CommandPaletteScreenState;

// A small icon button that paints one of the application's icons in the look's colours; used in
// the search row, banners and the footer. Takes no focus.
class IconButton : public QWidget {
    Q_OBJECT
public:
    IconButton(int icon, const QString &toolTip, std::function<void()> action, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int m_icon;
    std::function<void()> m_action;
    bool m_hovered = false;
};

// The banner over the list while a folder is open or the folder list is browsed: back and folder
// icons with the title (all one close action), then the rename and delete buttons when given.
class FolderBanner : public QWidget {
    Q_OBJECT
public:
    FolderBanner(std::function<void()> onClose, std::function<void()> onRename, std::function<void()> onDelete,
                 QWidget *parent = nullptr);
    void setTitle(const QString &title);
    // Real folders can be renamed and deleted; "Uncategorised" and the folder list cannot.
    void setManageable(bool manageable);
    QString title() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_title;
    IconButton *m_rename;
    IconButton *m_delete;
};

// What the list area says when it has no rows: a mascot, a title and a hint. The empty-library
// state opens the new-prompt dialog on a click anywhere.
class PaletteEmptyState : public QWidget {
    Q_OBJECT
public:
    enum class Mood { sleepy, neutral, oops };

    explicit PaletteEmptyState(QWidget *parent = nullptr);
    void setContent(Mood mood, const QString &title, const QString &hint, std::function<void()> onClick = {});
    QString title() const;
    QString hint() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void elideTitle();

    Mood m_mood = Mood::neutral;
    Buddy *m_buddy;
    QString m_fullTitle;
    QLabel *m_title;
    QLabel *m_hint;
    std::function<void()> m_onClick;
};

// The manual-enhance input: Back and the title, "Copy Prompt", the multi-line input with its
// error line, the Enhance button and its footer. The text lives in the palette state.
class ManualEnhanceView : public QWidget {
    Q_OBJECT
public:
    ManualEnhanceView(CommandPaletteScreenState &state, QWidget *parent = nullptr);
    QPlainTextEdit *input() const { return m_input; }
    void refresh();
    void setText(const QString &text);
    void focusInput();

private:
    CommandPaletteScreenState &m_state;
    QPlainTextEdit *m_input;
    QLabel *m_error;
    ActionButton *m_enhance;
};

// A view whose screen arrives in a later version of Corvane: says so plainly, and closes on Back
// or Escape. Never pretends to do the work.
class PlaceholderView : public QWidget {
    Q_OBJECT
public:
    struct Action {
        QString label;
        std::function<void()> run;
    };
    PlaceholderView(const QString &title, const QString &message, std::function<void()> onClose,
                    QWidget *parent = nullptr, QList<Action> actions = {});

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    std::function<void()> m_onClose;
};

// The small application icon and the product name, at the left of the footer.
class BrandWatermark : public QWidget {
    Q_OBJECT
public:
    explicit BrandWatermark(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace corvane
