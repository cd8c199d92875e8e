/*
 * Builds the palette window as a stacked pager. The first page is the main view: banner slot,
 * search row, a list area switching between loading, error, empty and list pages, and a footer of
 * key hints. Dialog pages are made one at a time when needed. CommandPaletteScreenState drives it
 * all: its changed signal runs render(), which updates the folder banners, picks the list page
 * from listKind, swaps the dialog page in syncView and reports changes in enhancement visibility.
 * Other state signals route focus requests, text resets, toasts and feedback to widgets. The
 * folder rename and delete prompts are handed to the state as coroutines and taken back in the
 * destructor.
 */
#include "palette/command_palette_screen.h"

#include "dialogs/controls/icons.h"
#include "dialogs/controls/key_hint.h"
#include "dialogs/toast.h"
#include "library/library_providers.h"
#include "palette/palette_dialogs.h"
#include "palette/palette_list.h"
#include "palette/palette_widgets.h"
#include "settings/app_theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

namespace corvane {

namespace {
// Fixed heights in pixels for the search row and the footer.
constexpr int searchRowHeight = 56;
constexpr int footerHeight = 36;

class SearchRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ThemeColors &c = currentColors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 18 px icon at x 18 ends at 36, inside the search row's 46 px left margin, so typed
        // text never covers it.
        paintIcon(p, QRectF(18, (height() - 18) / 2.0, 18, 18), Icon::search, c.textTertiary);
        p.setPen(c.border);
        // The separator is drawn on the last pixel row, along the bottom edge.
        p.drawLine(0, height() - 1, width(), height() - 1);
    }
};

class FooterBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(currentColors().border);
        p.drawLine(0, 0, width(), 0);
    }
};

class LoadingView : public QWidget {
public:
    explicit LoadingView(QWidget *parent) : QWidget(parent)
    {
        // Each 16 ms tick turns the arc by 8 degrees, so a full turn takes 45 ticks, about 0.72 s.
        m_timer.setInterval(16);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 8) % 360;
            update();
        });
    }

protected:
    // The timer runs only while the spinner is visible, so a hidden loading page stops repainting.
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(currentColors().textTertiary, 2.5, Qt::SolidLine, Qt::RoundCap));
        const QRectF r(width() / 2.0 - 12, height() / 2.0 - 12, 24, 24);
        // Qt measures angles in sixteenths of a degree. A negative start that grows with m_angle
        // turns the 270-degree arc clockwise and leaves a quarter gap.
        p.drawArc(r, -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};
} // namespace

CommandPaletteScreen::CommandPaletteScreen(CommandPaletteScreenState &state, PaletteViews views, QWidget *parent)
    : QWidget(parent), m_state(state), m_views(std::move(views))
{
    setObjectName(QStringLiteral("CommandPaletteScreen"));
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages);
    // The main view must be built before installBanners, which needs the banner slot it creates.
    m_mainView = buildMainView();
    m_pages->addWidget(m_mainView);
    installBanners();

    connect(&m_state, &CommandPaletteScreenState::changed, this, [this] { render(); });
    connect(&m_state, &CommandPaletteScreenState::focusSearchRequested, this, [this] { focusSearch(); });
    connect(&m_state, &CommandPaletteScreenState::searchOfferedAfterShow, this, [this] {
        focusSearch();
        // Text is selected only on the main view. An open dialog keeps its own state.
        if (m_viewKind == PaletteView::main)
            m_search->selectAll();
    });
    connect(&m_state, &CommandPaletteScreenState::focusManualInputRequested, this, [this] {
        if (m_manualView)
            m_manualView->focusInput();
    });
    connect(&m_state, &CommandPaletteScreenState::scrollToSelectedRequested, this, [this] { m_list->scrollToSelected(); });
    connect(&m_state, &CommandPaletteScreenState::searchTextReset, this, [this](const QString &text) {
        // The blocker stops textChanged from sending the reset back to the state as a user edit.
        const QSignalBlocker block(m_search);
        m_search->setText(text);
    });
    connect(&m_state, &CommandPaletteScreenState::manualInputTextReset, this, [this](const QString &text) {
        if (m_manualView)
            m_manualView->setText(text);
    });
    connect(&m_state, &CommandPaletteScreenState::toastRequested, this,
            [this](ToastKind kind, const QString &text, int ms) { showToast(kind, text, ms); });
    connect(&m_state, &CommandPaletteScreenState::feedbackRequested, this, [this](const QString &surface) {
        if (m_views.feedback)
            m_views.feedback(surface, this);
        else
            showFeedbackPlaceholder(this);
    });
    // Both prompts capture this. The destructor clears them so the state cannot call into a
    // destroyed screen.
    m_state.setFolderPrompts({
        [this](QString current) { return askFolderName(std::move(current)); },
        [this](QString name) { return confirmFolderDelete(std::move(name)); },
    });
    // The first render shows the state as it is when the screen is built.
    render();
}

void CommandPaletteScreen::setViews(PaletteViews views)
{
    m_views = std::move(views);
    installBanners();
}

void CommandPaletteScreen::installBanners()
{
    // Banners are installed at most once. Without a factory or a slot this waits for a later
    // setViews; a factory that arrives after installation is not used again.
    if (m_bannersInstalled || !m_views.banners || !m_bannerSlot)
        return;
    m_bannersInstalled = true;
    m_bannerSlot->layout()->addWidget(m_views.banners(m_bannerSlot));
}

CommandPaletteScreen::~CommandPaletteScreen()
{
    m_state.setFolderPrompts({});
}

QWidget *CommandPaletteScreen::buildMainView()
{
    auto *view = new QWidget(this);
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The update and usage-data banners; each takes no space while it has nothing to say.
    m_bannerSlot = new QWidget(view);
    m_bannerSlot->setObjectName(QStringLiteral("paletteBannerSlot"));
    auto *bannerColumn = new QVBoxLayout(m_bannerSlot);
    bannerColumn->setContentsMargins(0, 0, 0, 0);
    bannerColumn->setSpacing(0);
    column->addWidget(m_bannerSlot);

    auto *searchRow = new SearchRow(view);
    m_searchRow = searchRow;
    searchRow->setFixedHeight(searchRowHeight);
    auto *row = new QHBoxLayout(searchRow);
    // The 46 px left margin leaves room for the search icon that SearchRow paints.
    row->setContentsMargins(46, 0, 12, 0);
    m_search = new QLineEdit(searchRow);
    m_search->setObjectName(QStringLiteral("paletteSearchField"));
    m_search->setPlaceholderText(QStringLiteral("Search prompts..."));
    m_search->setFrame(false);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; padding: 0; }"));
    QFont searchFont = m_search->font();
    searchFont.setPixelSize(21);
    m_search->setFont(searchFont);
    m_search->setText(m_state.searchText());
    // The filter lets the state see keys in the field before QLineEdit handles them.
    m_search->installEventFilter(this);
    // Every user edit is forwarded. Resets from the state are blocked above, so they are not sent
    // back.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) { m_state.searchTextChanged(text); });
    row->addWidget(m_search, 1);
    auto *close = new IconButton(static_cast<int>(Icon::close), QStringLiteral("Close window"),
                                 [this] { m_state.closeWindow(); }, searchRow);
    close->setObjectName(QStringLiteral("palette_close_button"));
    row->addWidget(close);
    column->addWidget(searchRow);
    // The folder banners, the error view and the empty state are made when first needed: the
    // first frame shows none of them, and each costs fonts, text layout or pictures.
    m_mainColumn = column;

    // The loading page and the list are added first. The error and empty pages are added after
    // them when first built.
    m_listArea = new QStackedWidget(view);
    m_loading = new LoadingView(m_listArea);
    m_listArea->addWidget(m_loading);

    m_model = new PaletteListModel(m_state, this);
    m_list = new PaletteListView(m_state, *m_model, m_listArea);
    m_listArea->addWidget(m_list);
    column->addWidget(m_listArea, 1);

    auto *footer = new FooterBar(view);
    footer->setFixedHeight(footerHeight);
    auto *hints = new QHBoxLayout(footer);
    hints->setContentsMargins(14, 0, 10, 0);
    hints->setSpacing(14);
    hints->addWidget(new BrandWatermark(footer));
    hints->addSpacing(6);
    hints->addWidget(new KeyHint(QStringLiteral("Ctrl+N"), QStringLiteral("New"), [this] { m_state.showSaveModal(); }, footer));
    hints->addWidget(new KeyHint(QStringLiteral("→"), QStringLiteral("Preview"), [this] { m_state.previewSelectedPrompt(); }, footer));
    hints->addWidget(new KeyHint(QStringLiteral("Ctrl+E"), QStringLiteral("Edit"), [this] { m_state.editSelectedPrompt(); }, footer));
    hints->addStretch(1);
    auto *settings = new IconButton(static_cast<int>(Icon::settings), QStringLiteral("Settings"),
                                    [this] { m_state.showSettingsModal(); }, footer);
    settings->setObjectName(QStringLiteral("palette_settings_button"));
    hints->addWidget(settings);
    // Esc hides the window and keeps its state, while the close button calls closeWindow.
    hints->addWidget(new KeyHint(QStringLiteral("Esc"), QStringLiteral("Close"), [this] { m_state.hideWindowKeepingState(); }, footer));
    column->addWidget(footer);
    return view;
}

FolderBanner *CommandPaletteScreen::folderBanner()
{
    // Built on first use and placed right after the search row.
    if (!m_folderBanner) {
        m_folderBanner = new FolderBanner([this] { m_state.exitFolder(); }, [this] { m_state.renameActiveFolder(); },
                                          [this] { m_state.deleteActiveFolder(); }, m_mainView);
        // Below the search row, above the folder list's banner.
        m_mainColumn->insertWidget(m_mainColumn->indexOf(m_searchRow) + 1, m_folderBanner);
    }
    return m_folderBanner;
}

FolderBanner *CommandPaletteScreen::browseBanner()
{
    if (!m_browseBanner) {
        m_browseBanner = new FolderBanner([this] { m_state.exitFolderBrowse(); }, {}, {}, m_mainView);
        m_browseBanner->setTitle(QStringLiteral("Folders"));
        m_browseBanner->setManageable(false);
        // The browse banner goes after the folder banner if one exists. A folder banner made later
        // is inserted at search row + 1, above it, so the order is the same either way.
        m_mainColumn->insertWidget(m_mainColumn->indexOf(m_searchRow) + (m_folderBanner ? 2 : 1), m_browseBanner);
    }
    return m_browseBanner;
}

QWidget *CommandPaletteScreen::errorView()
{
    // Built once and reused; renderMain fills m_errorText on every render.
    if (m_errorView)
        return m_errorView;
    m_errorView = new QWidget(m_listArea);
    auto *errorColumn = new QVBoxLayout(m_errorView);
    auto *face = new PaletteEmptyState(m_errorView);
    face->setContent(PaletteEmptyState::Mood::oops, QStringLiteral("Something went wrong"), QString());
    errorColumn->addWidget(face, 1);
    m_errorText = new QLabel(m_errorView);
    m_errorText->setObjectName(QStringLiteral("paletteErrorText"));
    m_errorText->setAlignment(Qt::AlignHCenter);
    m_errorText->setWordWrap(true);
    QFont f = m_errorText->font();
    f.setPixelSize(17);
    m_errorText->setFont(f);
    errorColumn->addWidget(m_errorText);
    auto *retry = new QPushButton(QStringLiteral("Retry"), m_errorView);
    retry->setObjectName(QStringLiteral("paletteRetryButton"));
    connect(retry, &QPushButton::clicked, this, [this] { m_state.retryPromptList(); });
    errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
    errorColumn->addSpacing(16);
    m_listArea->addWidget(m_errorView);
    return m_errorView;
}

PaletteEmptyState *CommandPaletteScreen::emptyState()
{
    if (!m_empty) {
        m_empty = new PaletteEmptyState(m_listArea);
        m_listArea->addWidget(m_empty);
    }
    return m_empty;
}

void CommandPaletteScreen::render()
{
    renderMain();
    syncView();
    if (m_manualView)
        m_manualView->refresh();
    // Emitted only when the value changes, not on every render.
    if (m_state.enhancementShowing() != m_lastEnhancementShowing) {
        m_lastEnhancementShowing = m_state.enhancementShowing();
        emit enhancementShowingChanged(m_lastEnhancementShowing);
    }
}

void CommandPaletteScreen::renderMain()
{
    const auto folderTitle = m_state.activeFolderTitle();
    // A folder banner needs both an active folder and its title.
    const bool inFolder = m_state.activeFolder().has_value() && folderTitle.has_value();
    // The banner is built only when first needed. Once it exists it is hidden again on leaving a
    // folder.
    if (inFolder || m_folderBanner)
        folderBanner()->setVisible(inFolder);
    if (inFolder) {
        m_folderBanner->setTitle(*folderTitle);
        // A folder whose id is -1 gets a banner without the rename and delete actions.
        m_folderBanner->setManageable(*m_state.activeFolder() != -1);
    }
    if (m_state.folderBrowsing() || m_browseBanner)
        browseBanner()->setVisible(m_state.folderBrowsing());

    // The model is synced before a page is chosen, so the list page shows current rows.
    m_model->sync();
    switch (m_state.listKind()) {
    case PaletteListKind::loading:
        m_listArea->setCurrentWidget(m_loading);
        break;
    case PaletteListKind::error:
        // Called for its side effect: it makes sure m_errorText exists before it is set.
        errorView();
        m_errorText->setText(m_state.listErrorText());
        m_listArea->setCurrentWidget(m_errorView);
        break;
    case PaletteListKind::emptyLibrary: {
        // This label is used when the views supply no shortcut label.
        const QString shortcut = m_views.newPromptShortcutLabel ? m_views.newPromptShortcutLabel()
                                                                : QStringLiteral("Ctrl+Shift+N");
        emptyState()->setContent(PaletteEmptyState::Mood::sleepy, QStringLiteral("No prompts yet"),
                            QStringLiteral("Click anywhere here or press ") + shortcut + QStringLiteral(" to create one"),
                            [this] { m_state.showSaveModal(); });
        m_listArea->setCurrentWidget(m_empty);
        break;
    }
    case PaletteListKind::emptyFolder:
        emptyState()->setContent(PaletteEmptyState::Mood::neutral, QStringLiteral("No prompts in this folder"),
                            QStringLiteral("To move a prompt here, edit it and choose this folder."));
        m_listArea->setCurrentWidget(m_empty);
        break;
    case PaletteListKind::noResults: {
        const QString title = QStringLiteral("No prompts match \"") + m_state.trimmedQuery() + QStringLiteral("\"");
        // The folder hint tells the user the search is limited to the active folder.
        const QString hint = m_state.activeFolder()
            ? QStringLiteral("Search only looks inside this folder. Press Esc to search all your prompts.")
            : QStringLiteral("Try a different search.");
        emptyState()->setContent(PaletteEmptyState::Mood::neutral, title, hint);
        m_listArea->setCurrentWidget(m_empty);
        break;
    }
    case PaletteListKind::rows:
        m_listArea->setCurrentWidget(m_list);
        break;
    }
}

void CommandPaletteScreen::syncView()
{
    // The identity tells apart two instances of one view kind: a preview of prompt 5 followed by a
    // preview of prompt 7 rebuilds the page. The state must hold a prompt for each view kind that
    // reads one.
    const PaletteView view = m_state.currentView();
    int identity = 0;
    switch (view) {
    case PaletteView::enhancement:
        identity = m_state.enhancementKey();
        break;
    case PaletteView::editPrompt:
        identity = static_cast<int>(m_state.editPrompt()->id());
        break;
    case PaletteView::preview:
        identity = static_cast<int>(m_state.previewPrompt()->id());
        break;
    case PaletteView::deletePrompt:
        identity = static_cast<int>(m_state.deletePrompt()->id());
        break;
    default:
        break;
    }
    // Nothing is rebuilt when the kind and identity match and the page exists. The main view has
    // no separate widget, so it needs only the first two.
    if (view == m_viewKind && identity == m_viewIdentity && (view == PaletteView::main || m_viewWidget))
        return;

    QWidget *old = m_viewWidget;
    m_viewWidget = nullptr;
    // The old page may have been the manual view, so the pointer is cleared here. createView sets
    // it again for manual input.
    m_manualView = nullptr;
    m_viewKind = view;
    m_viewIdentity = identity;
    if (view == PaletteView::main) {
        m_pages->setCurrentWidget(m_mainView);
    } else {
        QWidget *widget = createView(view);
        m_viewWidget = widget;
        m_pages->addWidget(widget);
        m_pages->setCurrentWidget(widget);
    }
    // The old page is removed only after the new one is current. deleteLater defers its
    // destruction, since the render may have been started from inside that page.
    if (old) {
        m_pages->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
}

QWidget *CommandPaletteScreen::createView(PaletteView view)
{
    // The manual view is kept under its own type so render can refresh it and the focus and text
    // signals can reach it.
    if (view == PaletteView::manualInput) {
        m_manualView = new ManualEnhanceView(m_state, m_pages);
        return m_manualView;
    }
    return createPaletteDialog(view, m_state, m_views, m_pages);
}

void CommandPaletteScreen::focusSearch()
{
    // A dialog or view that is open keeps the keyboard: the user may be typing in it already (a
    // show that finishes after its dialog opened asks for the search field too).
    if (m_viewKind != PaletteView::main && m_viewWidget) {
        QWidget *focused = QApplication::focusWidget();
        // Focus moves into the view only when it is not already somewhere inside it.
        if (!focused || !m_viewWidget->isAncestorOf(focused))
            m_viewWidget->setFocus(Qt::OtherFocusReason);
        return;
    }
    setFocus(Qt::OtherFocusReason);
    m_search->setFocus(Qt::OtherFocusReason);
}

void CommandPaletteScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs on the first show only. The zero timer defers the focus until control returns to the
    // event loop after the show.
    if (m_firstShow) {
        m_firstShow = false;
        QTimer::singleShot(0, this, [this] { focusSearch(); });
    }
}

bool CommandPaletteScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The state's key handler gets the first claim. An unclaimed Enter submits the search, and
        // an auto-repeated Enter falls through to the field.
        if (m_state.handleKeyEvent(key->key(), key->modifiers(), key->isAutoRepeat()))
            return true;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat()) {
            m_state.searchSubmitted();
            return true;
        }
    }
    // Keys not handled here reach the line edit as usual.
    return QWidget::eventFilter(watched, event);
}

void CommandPaletteScreen::keyPressEvent(QKeyEvent *event)
{
    // Keys the focused field or view passed on: first the root's key handler, then the
    // screen-wide shortcut table.
    if (m_state.handleKeyEvent(event->key(), event->modifiers(), event->isAutoRepeat())
        || m_state.handleShortcut(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CommandPaletteScreen::showToast(ToastKind kind, const QString &text, int visibleMs)
{
    switch (kind) {
    case ToastKind::success:
        Toast::show(this, text);
        break;
    case ToastKind::error:
        Toast::showError(this, text);
        break;
    case ToastKind::warning:
        Toast::showWarning(this, text);
        break;
    case ToastKind::info:
        // Only info toasts take a display time.
        Toast::showInfo(this, text, visibleMs);
        break;
    }
}

QCoro::Task<std::optional<QString>> CommandPaletteScreen::askFolderName(QString current)
{
    // The QPointer lets the code check after the wait whether the dialog still exists, and return
    // none without touching it if it is gone.
    QPointer<RenameFolderDialog> dialog = new RenameFolderDialog(current, this);
    dialog->open();
    const bool accepted = co_await qCoro(dialog.data(), &FolderDialogPanel::finished);
    if (!dialog)
        co_return std::nullopt;
    // The name is read before deleteLater. A cancel still returns none.
    const QString name = dialog->name();
    dialog->deleteLater();
    // The keyboard goes back to the search field once the dialog closes.
    focusSearch();
    if (!accepted)
        co_return std::nullopt;
    co_return name;
}

QCoro::Task<bool> CommandPaletteScreen::confirmFolderDelete(QString name)
{
    QPointer<DeleteFolderDialog> dialog = new DeleteFolderDialog(name, this);
    dialog->open();
    const bool accepted = co_await qCoro(dialog.data(), &FolderDialogPanel::finished);
    if (dialog) {
        dialog->deleteLater();
        focusSearch();
    }
    // The accepted flag is returned even when the dialog is already gone.
    co_return accepted;
}

} // namespace corvane
