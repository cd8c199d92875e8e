#pragma once

#include "palette/command_palette_state.h"
#include "palette/palette_views.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class FolderBanner;
class KeyHint;
class ManualEnhanceView;
class PaletteListModel;
class PaletteListView;
class PaletteEmptyState;

// The palette screen: the search row, the banners, the list of rows with its empty, loading and
// error states, and the footer of hints; in the same area, whichever dialog or view the state has
// open. It renders the state after every change and forwards input to it; it holds no behaviour
// of its own. UI thread only.
class CommandPaletteScreen : public QWidget {
    Q_OBJECT
public:
    CommandPaletteScreen(CommandPaletteScreenState &state, PaletteViews views, QWidget *parent = nullptr);
    ~CommandPaletteScreen() override;

    CommandPaletteScreenState &state() { return m_state; }
    // Dialogs opened from now on use these; the banners are put in place if they are not yet.
    void setViews(PaletteViews views);
    QLineEdit *searchField() const { return m_search; }
    PaletteListView *listView() const { return m_list; }
    // The dialog or view drawn in place of the main view; null while the main view shows.
    QWidget *currentViewWidget() const { return m_viewWidget; }

signals:
    // The frame's border and the glow follow whether an enhancement view is on screen.
    void enhancementShowingChanged(bool showing);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildMainView();
    FolderBanner *folderBanner();
    FolderBanner *browseBanner();
    QWidget *errorView();
    PaletteEmptyState *emptyState();
    void installBanners();
    void render();
    void renderMain();
    void syncView();
    QWidget *createView(PaletteView view);
    void focusSearch();
    void showToast(ToastKind kind, const QString &text, int visibleMs);
    QCoro::Task<std::optional<QString>> askFolderName(QString current);
    QCoro::Task<bool> confirmFolderDelete(QString name);

    CommandPaletteScreenState &m_state;
    PaletteViews m_views;

    QStackedWidget *m_pages = nullptr;
    QWidget *m_mainView = nullptr;
    QWidget *m_bannerSlot = nullptr;
    QVBoxLayout *m_mainColumn = nullptr;
    QWidget *m_searchRow = nullptr;
    bool m_bannersInstalled = false;
    QLineEdit *m_search = nullptr;
    FolderBanner *m_folderBanner = nullptr;
    FolderBanner *m_browseBanner = nullptr;
    QStackedWidget *m_listArea = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_errorView = nullptr;
    QLabel *m_errorText = nullptr;
    PaletteEmptyState *m_empty = nullptr;
    PaletteListModel *m_model = nullptr;
    PaletteListView *m_list = nullptr;

    QPointer<QWidget> m_viewWidget;
    PaletteView m_viewKind = PaletteView::main;
    int m_viewIdentity = 0;
    ManualEnhanceView *m_manualView = nullptr;
    bool m_lastEnhancementShowing = false;
    bool m_firstShow = true;
};

} // namespace corvane
