/*
 * Builds the model-management list from a ModelScreenSource and rebuilds it whenever the source
 * emits changed. render first reduces the source's state to a short key: catalogue loading,
 * catalogue error, downloading a given entry, verifying, or the rows with the active model id and
 * any failure category. An unchanged key only feeds new byte counts to the live progress bar. A
 * new key clears the layout and draws exactly one view. In the rows view each catalogue entry gets
 * a row, the failure banner goes below the rows, and a stretch closes the layout.
 */
#include "models/model_management_section.h"

#include "core/async.h"
#include "models/model_pieces.h"
#include "models/model_providers.h"
#include "models/model_screen_logic.h"
#include "settings/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

using namespace model_pieces;

ModelManagementSection::ModelManagementSection(ModelProviders &models, QWidget *parent)
    : QWidget(parent), m_source(models), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    // The signal is connected before the first render so no change between construction and the
    // first draw is missed; the direct call fills the section right away.
    connect(&m_source, &ModelScreenSource::changed, this, &ModelManagementSection::render);
    render();
}

QString ModelManagementSection::renderKey() const
{
    // The checks run in the same order as render's branches, so the key always names the view
    // render will draw: loading wins over an error, and an error wins over any install state.
    if (m_source.catalogLoading())
        return QStringLiteral("loading");
    if (!m_source.catalogError().isEmpty())
        return QStringLiteral("error");
    const auto &state = m_source.installState();
    // Only the entry id goes into the download key, never the byte counts, so every progress tick
    // of one download yields the same key; for entry "a" each tick gives "downloading a".
    if (const auto *d = std::get_if<install_state::Downloading>(&state))
        return QStringLiteral("downloading ") + d->entry.id;
    if (std::holds_alternative<install_state::Verifying>(state))
        return QStringLiteral("verifying");
    // With no installed model the pointer is null and the key ends in an empty id, "rows ".
    const auto installed = m_source.models().installedModelProvider().get();
    QString key = QStringLiteral("rows ") + (installed ? installed->modelId : QString());
    // Adding the category makes a new failure rebuild the view so the banner appears; a finished
    // install of "a" with no failure gives "rows a".
    if (const auto *f = std::get_if<install_state::InstallFailed>(&state))
        key += QStringLiteral(" failed ") + toString(f->category);
    return key;
}

void ModelManagementSection::render()
{
    const auto &state = m_source.installState();
    const QString key = renderKey();
    // Same key means the same widget tree, so the widgets and their focus are kept and only the
    // download figures are refreshed.
    if (key == m_renderedKey) {
        // m_progress is a QPointer, so it is null when no bar exists or the bar has already been
        // deleted.
        if (m_progress) {
            if (const auto *d = std::get_if<install_state::Downloading>(&state))
                m_progress->setProgress(d->received, d->total, false);
        }
        return;
    }
    m_renderedKey = key;
    // clearLayout deletes the previous widgets, the progress bar included, so m_progress is reset
    // right after it.
    clearLayout(m_layout);
    m_progress = nullptr;

    if (m_source.catalogLoading()) {
        m_layout->addWidget(makeSpinner(this));
        return;
    }
    if (!m_source.catalogError().isEmpty()) {
        m_layout->addWidget(makeLabel(m_source.catalogError(), 0, false, false, this));
        return;
    }
    if (const auto *d = std::get_if<install_state::Downloading>(&state)) {
        m_layout->addWidget(makeLabel(QStringLiteral("Installing ") + d->entry.displayName, 2, true, false, this));
        // Cancel goes to the controller; the lambda captures this, which outlives the bar because
        // the bar is its child.
        m_progress = new DownloadProgress([this] { m_source.controller().cancel(); }, this);
        m_progress->setProgress(d->received, d->total, false);
        m_layout->addWidget(m_progress);
        // Focus moves to Cancel each time the download view is built, which happens only on a new
        // key.
        m_progress->cancelButton()->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (const auto *v = std::get_if<install_state::Verifying>(&state)) {
        m_layout->addWidget(makeLabel(QStringLiteral("Installing ") + v->entry.displayName, 2, true, false, this));
        // No callback means no Cancel button while verifying.
        m_progress = new DownloadProgress({}, this);
        // Passing the entry size as both received and total with verifying set makes the bar
        // indeterminate, labelled with the full size.
        m_progress->setProgress(v->entry.bytes, v->entry.bytes, true);
        m_layout->addWidget(m_progress);
        return;
    }

    const ThemeColors &c = currentColors();
    const auto installed = m_source.models().installedModelProvider().get();
    for (const auto &entry : m_source.catalog().entries()) {
        // A row is active only when an installed model exists and its id equals the entry's id.
        const bool active = installed && installed->modelId == entry.id;
        const bool fits = m_source.fits(entry);
        auto *row = new QFrame(this);
        row->setObjectName(QStringLiteral("modelRow"));
        // The active row gets a 2px border in the selected colour, every other row 1px in the
        // plain border colour.
        row->setStyleSheet(QStringLiteral("QFrame#modelRow { border: %1px solid %2; border-radius: 8px; }")
                               .arg(active ? 2 : 1)
                               .arg((active ? c.borderSelected : c.border).name(QColor::HexArgb)));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(12, 8, 12, 8);
        auto *text = new QVBoxLayout;
        text->setSpacing(2);
        auto *title = new QHBoxLayout;
        // The name takes the row's free width: squeezed to its own hint, a wrapping label
        // breaks even short names in two.
        title->addWidget(makeLabel(entry.displayName, 0, true, false, row), 1);
        if (active) {
            QLabel *badge = makeLabel(QStringLiteral("Active"), -1, true, false, row);
            badge->setWordWrap(false);
            badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 4px; padding: 1px 6px; }")
                                     .arg(c.primary.name(), c.onPrimary.name()));
            title->addWidget(badge);
        }
        text->addLayout(title);
        text->addWidget(makeLabel(model_screens::formatEntrySize(entry.bytes) + QStringLiteral(" \u00b7 Needs ")
                                      + QString::number(entry.minRamGb) + QStringLiteral(" GB RAM"),
                                  -1, false, true, row));
        if (!fits)
            text->addWidget(makeLabel(m_source.ineligibilityMessage(entry), -1, false, false, row));
        rowLayout->addLayout(text, 1);
        // Only rows that are neither active nor too large for the machine offer a re-pick.
        if (!active && fits) {
            // The button lambda captures the controller pointer and a copy of the entry rather
            // than this, and hands the task returned by repick to startDetached without awaiting
            // it.
            ModelInstallController *controller = &m_source.controller();
            rowLayout->addWidget(makeTextButton(QStringLiteral("Use this model"),
                                                [controller, entry] { startDetached(controller->repick(entry)); }, row),
                                 0, Qt::AlignRight | Qt::AlignVCenter);
        }
        m_layout->addWidget(row);
    }
    // The failure banner is added after the rows, so it sits below the list and above the closing
    // stretch.
    if (const auto *f = std::get_if<install_state::InstallFailed>(&state)) {
        QLabel *banner = makeLabel(model_screens::repickBannerMessage(f->category), 0, false, false, this);
        banner->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 6px; padding: 8px; }")
                                  .arg(c.bannerBackground.name(), c.onPrimary.name()));
        m_layout->addWidget(banner);
    }
    // The stretch keeps rows packed at the top when the section is taller than its content.
    m_layout->addStretch(1);
}

} // namespace corvane
