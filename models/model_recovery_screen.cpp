/*
 * Shows the recovery screen as a column at most 480 px wide, centred between two stretches, and
 * rebuilds it from ModelRecoveryScreenState each time that state signals a change. The rebuild is
 * skipped when nothing it draws from has changed. render() picks one of four views: an empty view,
 * the install progress section, the main view with its cause and two buttons, or the catalogue
 * list. Retry, Enter and tile clicks start the state's coroutines detached, without waiting for
 * them. The widget emits recovered() when the recovery state goes from set to cleared.
 */
#include "models/model_recovery_screen.h"

#include "core/async.h"
#include "models/model_management_section.h"
#include "models/model_pieces.h"
#include "models/model_providers.h"
#include "models/model_screen_logic.h"
#include "settings/app_theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

using namespace model_pieces;
using View = ModelRecoveryScreenState::View;

namespace {
// Only caps the column. The 1:100:1 stretches in the constructor let it fill narrow windows and
// centre it in wide ones.
constexpr int maxContentWidth = 480;

// A catalogue entry in the pick-different list: name and fit, a chevron when it can be picked.
class RecoveryTile : public QPushButton {
public:
    // An entry that doesn't fit still gets a tile, but it is disabled, shows `reason` instead of
    // the RAM need, and has no chevron.
    RecoveryTile(const ModelCatalogEntry &entry, bool fits, const QString &reason, QWidget *parent)
        : QPushButton(parent)
    {
        setEnabled(fits);
        setAccessibleName(entry.displayName);
        setMinimumHeight(52);
        setProperty(buttonStyleProperty, QStringLiteral("outlined"));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 6, 12, 6);
        auto *text = new QVBoxLayout;
        text->setSpacing(2);
        QLabel *name = makeLabel(entry.displayName, 0, true, false, this);
        QLabel *detail = makeLabel(fits ? model_screens::needsRamText(entry.minRamGb) : reason, -1, false, true, this);
        // Lets clicks on the text reach the button underneath, so the whole tile is clickable.
        for (QLabel *label : {name, detail})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        text->addWidget(name);
        text->addWidget(detail);
        layout->addLayout(text, 1);
        if (fits) {
            QLabel *chevron = makeLabel(QStringLiteral("\u203a"), 4, false, true, this);
            chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
            layout->addWidget(chevron);
        }
    }
};
} // namespace

ModelRecoveryScreen::ModelRecoveryScreen(ModelProviders &models, QWidget *parent)
    : QWidget(parent), m_state(models), m_content(new QWidget(this)), m_layout(new QVBoxLayout(m_content))
{
    setFocusPolicy(Qt::StrongFocus);
    auto *outer = new QHBoxLayout(this);
    outer->addStretch(1);
    outer->addWidget(m_content, 100);
    outer->addStretch(1);
    m_content->setMaximumWidth(maxContentWidth);
    m_layout->setSpacing(12);
    // Read before connecting, so the first change is compared with the state the screen started
    // with.
    m_hadRecovery = m_state.recovery().has_value();
    connect(&m_state, &ModelRecoveryScreenState::changed, this, [this] {
        const bool has = m_state.recovery().has_value();
        // Only the set-to-cleared transition counts. A screen built with no recovery state never
        // emits recovered().
        if (m_hadRecovery && !has)
            emit recovered();
        m_hadRecovery = has;
        render();
    });
    render();
}

void ModelRecoveryScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_firstShow)
        return;
    m_firstShow = false;
    // After the first frame: the Retry button takes the focus and the screen is reported once.
    QTimer::singleShot(0, this, [this] {
        // Without a main view there is no Retry button. The screen then takes the focus itself, so
        // Enter still reaches keyPressEvent.
        if (m_retry)
            m_retry->setFocus(Qt::OtherFocusReason);
        else
            setFocus(Qt::OtherFocusReason);
        m_state.reportShown();
    });
}

void ModelRecoveryScreen::keyPressEvent(QKeyEvent *event)
{
    // Enter acts only in the main view. In the other views it goes to the base class, so it can
    // press the focused button there.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_state.view() == View::main) {
        startDetached(m_state.retry());
        return;
    }
    QWidget::keyPressEvent(event);
}

void ModelRecoveryScreen::render()
{
    const View view = m_state.view();
    // The key is built from the view's number, the failed flag, the loading flag and the error
    // text. For example, the main view (2) with no failure, no load in progress and no error gives
    // "200". Changes outside these values leave the widgets as they are.
    QString key = QString::number(int(view)) + QString::number(m_state.lastAttemptFailed())
        + QString::number(m_state.source().catalogLoading()) + m_state.source().catalogError();
    if (key == m_renderedKey)
        return;
    m_renderedKey = key;
    // Read before clearLayout deletes the focused child. Focus is moved to the new widget only
    // when the screen held it, so a rebuild never pulls focus from elsewhere.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget()) || hasFocus();
    clearLayout(m_layout);
    // Views other than main have no Retry button, so neither the showEvent handler nor
    // keyPressEvent may find a stale one.
    m_retry = nullptr;
    QWidget *focus = nullptr;

    switch (view) {
    case View::none:
        // Returns before the focus step, leaving the cleared layout empty.
        return;
    case View::progress:
        m_layout->addStretch(1);
        m_layout->addWidget(new ModelManagementSection(m_state.source().models(), m_content));
        m_layout->addStretch(1);
        break;
    case View::main: {
        m_layout->addStretch(1);
        m_layout->addWidget(model_pieces::makeWarningIcon(44, m_content));
        QLabel *title = makeLabel(QStringLiteral("Local model unavailable"), 4, true, false, m_content);
        title->setAlignment(Qt::AlignHCenter);
        m_layout->addWidget(title);
        QLabel *cause = makeLabel(m_state.causeText(), 0, false, true, m_content);
        cause->setAlignment(Qt::AlignHCenter);
        m_layout->addWidget(cause);
        // Set while the install state is InstallFailed, for example after a Retry whose download
        // failed.
        if (m_state.lastAttemptFailed()) {
            QLabel *failed = makeLabel(QStringLiteral("Last attempt failed. Try again."), 0, false, false, m_content);
            failed->setAlignment(Qt::AlignHCenter);
            failed->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(currentLook().colorScheme.error.name()));
            m_layout->addWidget(failed);
        }
        auto *buttons = new QHBoxLayout;
        // Started detached: the click returns at once, and later progress arrives through the
        // state's changed() signal.
        m_retry = makeButton(QStringLiteral("Retry"), [this] { startDetached(m_state.retry()); }, true, m_content);
        buttons->addWidget(m_retry, 1);
        buttons->addWidget(makeButton(QStringLiteral("Pick a different model"), [this] { m_state.showPickDifferent(); },
                                      false, m_content),
                           1);
        m_layout->addLayout(buttons);
        m_layout->addStretch(1);
        focus = m_retry;
        break;
    }
    case View::pickDifferent: {
        auto *header = new QHBoxLayout;
        QPushButton *back = makeTextButton(QStringLiteral("\u2190"), [this] { m_state.back(); }, m_content);
        back->setAccessibleName(QStringLiteral("Back"));
        header->addWidget(back);
        header->addWidget(makeLabel(QStringLiteral("Pick a different model"), 3, true, false, m_content), 1);
        m_layout->addLayout(header);
        focus = back;
        ModelScreenSource &source = m_state.source();
        // The catalogue is checked in the order loading, error, loaded, because catalog() may only
        // be read once loading has finished without an error.
        if (source.catalogLoading()) {
            m_layout->addWidget(makeSpinner(m_content), 0, Qt::AlignHCenter);
        } else if (!source.catalogError().isEmpty()) {
            m_layout->addWidget(makeLabel(source.catalogError(), 0, false, false, m_content));
        } else {
            const auto &entries = source.catalog().entries();
            // When no entry runs on this machine, the hardware blocker takes the place of the
            // whole list.
            const bool anyFits = source.models().hardwareCheckerProvider().anyEntryRuns(entries);
            if (!anyFits) {
                m_layout->addWidget(makeHardwareBlocker(entries, source.machineGb(), m_content));
            } else {
                bool focused = false;
                // Each tile copies its entry into its click handler. Focus goes to the first tile
                // that can be picked, not to a disabled one.
                for (const auto &entry : entries) {
                    const bool fits = source.fits(entry);
                    auto *tile = new RecoveryTile(entry, fits, source.ineligibilityMessage(entry), m_content);
                    connect(tile, &QPushButton::clicked, this,
                            [this, entry] { startDetached(m_state.pickTile(entry)); });
                    m_layout->addWidget(tile);
                    if (fits && !focused) {
                        focus = tile;
                        focused = true;
                    }
                }
                m_layout->addWidget(makeLabel(QStringLiteral("Picking a different model will replace your previous one."),
                                              -1, false, true, m_content));
            }
        }
        m_layout->addStretch(1);
        break;
    }
    }
    // Focus moves only to the widget the view chose; the none view never gets here.
    if (focus && hadFocus)
        focus->setFocus(Qt::OtherFocusReason);
}

} // namespace corvane
