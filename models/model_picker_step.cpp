/*
 * Draws the onboarding picker from a ModelPickerStepState. Depending on the state's body it shows
 * a spinner, a catalogue error, a download or verification view, a failure block, a hardware
 * blocker, or the list of model cards with an Install button. render rebuilds only when a key
 * built from the body, the entry being downloaded or failed, and the current choice changes;
 * otherwise it only pushes new byte counts into the progress bar. Card taps, Install, Cancel, Try
 * again and Pick another are all forwarded to the state, whose changed signal triggers the next
 * render.
 */
#include "models/model_picker_step.h"

#include "models/model_pieces.h"
#include "models/model_providers.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

using namespace model_pieces;
using Body = ModelPickerStepState::Body;

ModelPickerStep::ModelPickerStep(ModelProviders &models, std::function<void()> nextStep, QWidget *parent)
    : QWidget(parent), m_state(models, std::move(nextStep)), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(24, 20, 24, 20);
    m_layout->setSpacing(12);
    connect(&m_state, &ModelPickerStepState::changed, this, &ModelPickerStep::render);
    render();
}

ModelPickerStep::~ModelPickerStep()
{
    // The state is told the step is no longer shown before both are destroyed.
    m_state.setShown(false);
}

QString ModelPickerStep::renderKey() const
{
    const Body body = m_state.body();
    // The key starts with the body's number, so any change of body rebuilds the view.
    QString key = QString::number(int(body));
    const auto &state = m_state.source().installState();
    if (const auto *d = std::get_if<install_state::Downloading>(&state))
        key += d->entry.id;
    if (const auto *f = std::get_if<install_state::InstallFailed>(&state))
        key += f->entry.id + toString(f->category);
    // The current choice counts only in the list view: picking another card changes the key to the
    // body number plus "|" and the new id, and the rebuild moves the selected border and focus.
    if (body == Body::list) {
        const auto choice = m_state.currentChoice();
        key += QStringLiteral("|") + (choice ? choice->id : QString());
    }
    return key;
}

void ModelPickerStep::render()
{
    const auto &installState = m_state.source().installState();
    const QString key = renderKey();
    if (key == m_renderedKey) {
        if (m_progress) {
            if (const auto *d = std::get_if<install_state::Downloading>(&installState))
                m_progress->setProgress(d->received, d->total, false);
        }
        return;
    }
    m_renderedKey = key;
    // Focus is checked before the layout is cleared, because deleting the widgets takes focus away
    // from them.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    clearLayout(m_layout);
    m_progress = nullptr;
    QWidget *focus = nullptr;

    // Downloading, verifying and failed share this header: a top stretch, then the entry's name in
    // a larger bold label.
    auto downloadFrame = [&](const ModelCatalogEntry &entry) {
        m_layout->addStretch(1);
        m_layout->addWidget(makeLabel(QStringLiteral("Installing ") + entry.displayName, 3, true, false, this));
    };

    switch (m_state.body()) {
    case Body::catalogLoading: {
        m_layout->addStretch(1);
        m_layout->addWidget(makeSpinner(this), 0, Qt::AlignHCenter);
        m_layout->addStretch(1);
        break;
    }
    case Body::catalogError: {
        m_layout->addStretch(1);
        QLabel *error = makeLabel(m_state.source().catalogError(), 0, false, false, this);
        error->setAlignment(Qt::AlignCenter);
        m_layout->addWidget(error);
        m_layout->addStretch(1);
        break;
    }
    case Body::downloading: {
        // std::get relies on the body agreeing with the install state; if they disagree it throws
        // std::bad_variant_access.
        const auto &d = std::get<install_state::Downloading>(installState);
        downloadFrame(d.entry);
        m_progress = new DownloadProgress([this] { m_state.cancel(); }, this);
        m_progress->setProgress(d.received, d.total, false);
        m_layout->addWidget(m_progress);
        m_layout->addStretch(1);
        focus = m_progress->cancelButton();
        break;
    }
    case Body::verifying: {
        const auto &v = std::get<install_state::Verifying>(installState);
        downloadFrame(v.entry);
        m_progress = new DownloadProgress({}, this);
        // Received set equal to total, with verifying on, gives an indeterminate bar labelled with
        // the full size.
        m_progress->setProgress(v.entry.bytes, v.entry.bytes, true);
        m_layout->addWidget(m_progress);
        m_layout->addStretch(1);
        break;
    }
    case Body::failed: {
        const auto &f = std::get<install_state::InstallFailed>(installState);
        downloadFrame(f.entry);
        // Both buttons only forward to the state; this is captured, and the block is this step's
        // child.
        QWidget *block = makeFailureBlock(f.category, [this] { m_state.retryFailed(); }, [this] { m_state.pickAnother(); },
                                          this);
        m_layout->addWidget(block);
        m_layout->addStretch(1);
        // makeFailureBlock makes "Try again" the block's focus proxy, so focusing the block
        // focuses that button.
        focus = block;
        break;
    }
    case Body::blocker: {
        m_layout->addStretch(1);
        m_layout->addWidget(makeHardwareBlocker(m_state.visibleEntries(), m_state.source().machineGb(), this));
        m_layout->addStretch(1);
        break;
    }
    case Body::list: {
        m_layout->addWidget(makeLabel(QStringLiteral("Pick a local model"), 4, true, false, this));
        m_layout->addWidget(makeLabel(QStringLiteral("Corvane runs prompt enhancement on a model that lives on your "
                                                     "machine. We've recommended the most capable one your computer "
                                                     "can run \u2014 download it, or pick another."),
                                      -1, false, true, this));
        auto *scroll = new QScrollArea(this);
        // A resizable scroll area lets the card list follow the viewport width and scroll only
        // vertically when cards overflow.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *list = new QWidget(scroll);
        auto *cards = new QVBoxLayout(list);
        cards->setContentsMargins(0, 0, 4, 0);
        cards->setSpacing(10);
        const auto choice = m_state.currentChoice();
        const auto recommended = m_state.recommendedEntry();
        for (const auto &entry : m_state.visibleEntries()) {
            const bool fits = m_state.source().fits(entry);
            // A card is marked selected when its id matches the current choice, and recommended
            // when it matches the recommended entry; its tap passes a copy of the entry to the
            // state.
            auto *card = new ModelCard(entry, choice && choice->id == entry.id, fits,
                                       recommended && recommended->id == entry.id,
                                       m_state.source().ineligibilityMessage(entry),
                                       [this, entry] { m_state.tapCard(entry); }, list);
            cards->addWidget(card);
            // The selected card takes focus; with no choice, focus falls back to Install below.
            if (choice && choice->id == entry.id)
                focus = card;
        }
        cards->addStretch(1);
        scroll->setWidget(list);
        m_layout->addWidget(scroll, 1);
        QAbstractButton *install = makeButton(QStringLiteral("Install"), [this] { m_state.installChoice(); }, true, this);
        // Install stays disabled until the state reports a choice can be installed.
        install->setEnabled(m_state.canInstall());
        m_layout->addWidget(install);
        if (!focus)
            focus = install;
        break;
    }
    }
    // Focus moves only when the step had focus before the rebuild or is visible, so a hidden step
    // never takes focus away from another window part.
    if (focus && (hadFocus || isVisible()))
        focus->setFocus(Qt::OtherFocusReason);
}

} // namespace corvane
