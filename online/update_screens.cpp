/*
 * Builds the palette's two stacked banners (update available and telemetry consent) and a
 * full-window screen shown when a newer version is required. Each widget reads its state from
 * providers in OnlineProviders. The banners connect to those providers' changed signals and re-run
 * refresh(), which sets visibility and elides the text to the label's current width. Colours come
 * from currentColors() and are reapplied on palette change. Clicks record a catalogue event
 * through the telemetry service before opening the download page, and the consent banner hides
 * whenever the update banner is visible, so the two never show together.
 */
#include "online/update_screens.h"

#include "core/async.h"
#include "core/observable.h"
#include "dialogs/controls/icons.h"
#include "online/online_providers.h"
#include "online/telemetry_service.h"
#include "settings/telemetry_consent_notifier.h"
#include "settings/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {
// Both banners share this fixed height.
constexpr int bannerHeight = 36;
constexpr int bannerIconSize = 16;
// The warning icon colour is fixed and does not follow the theme.
const QColor amber = QColor::fromRgba(0xFFFFCC00);

QString colourName(const QColor &colour)
{
    // HexArgb keeps the alpha channel in the style sheet as #AARRGGBB.
    return colour.name(QColor::HexArgb);
}

// An underlined text action on the banner colour.
QPushButton *textAction(const QString &text, QWidget *parent)
{
    // A flat button with underlined text; the banner's style sheet sets its colour and removes its
    // border.
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont f = button->font();
    f.setUnderline(true);
    button->setFont(f);
    return button;
}
} // namespace

UpdateAvailableBanner::UpdateAvailableBanner(OnlineProviders &online, QWidget *parent)
    : QWidget(parent), m_online(online)
{
    setObjectName(QStringLiteral("UpdateAvailableBanner"));
    setFixedHeight(bannerHeight);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    // The left margin leaves room for the icon painted at x=16: 16 + 16 + 8 gives 40 px before the
    // text.
    row->setContentsMargins(16 + bannerIconSize + 8, 0, 16, 0);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("updateBannerText"));
    m_text->setMinimumWidth(0);
    // The Ignored horizontal policy lets the label shrink below its text width, so a long version
    // string is elided instead of widening the banner.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_text, 1);
    m_action = new QLabel(QStringLiteral("Update now"), this);
    QFont f = m_action->font();
    f.setUnderline(true);
    m_action->setFont(f);
    row->addWidget(m_action);
    connect(&m_online.updateAvailableProvider(), &Observable::changed, this, [this] { refresh(); });
    recolour();
    refresh();
}

void UpdateAvailableBanner::refresh()
{
    // Visibility follows the provider state; the text is rebuilt on every refresh from the latest
    // version string.
    const UpdateAvailableState &state = m_online.updateAvailableProvider().get();
    setVisible(state.visible);
    const QString text = QStringLiteral("Update available: ") + state.latestVersion;
    m_text->setToolTip(text);
    // The label's width is read at the time of the call; before layout it can be small, which is
    // why resizeEvent() re-runs refresh().
    m_text->setText(m_text->fontMetrics().elidedText(text, Qt::ElideRight, std::max(m_text->width(), 0)));
}

void UpdateAvailableBanner::recolour()
{
    const ThemeColors &colours = currentColors();
    const QString style = QStringLiteral("color: %1;").arg(colourName(colours.onPrimary));
    m_text->setStyleSheet(style);
    m_action->setStyleSheet(style);
    update();
}

void UpdateAvailableBanner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Re-elides to the new width after every resize.
    refresh();
}

void UpdateAvailableBanner::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        recolour();
}

void UpdateAvailableBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ThemeColors &colours = currentColors();
    // The background is painted by hand in the theme's banner colour rather than set through a
    // style sheet.
    painter.fillRect(rect(), colours.bannerBackground);
    paintIcon(painter, QRectF(16, (height() - bannerIconSize) / 2.0, bannerIconSize, bannerIconSize), Icon::info,
              colours.onPrimary);
}

void UpdateAvailableBanner::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left-button release that is still inside the banner counts, so pressing and then
    // dragging off cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // The state is copied, so the event and the URL stay consistent even if the provider changes
    // during track().
    const UpdateAvailableState state = m_online.updateAvailableProvider().get();
    m_online.telemetryServiceProvider().track(QStringLiteral("update_banner_clicked"),
                                              {{QStringLiteral("current_version"), m_online.runningVersionProvider()},
                                               {QStringLiteral("latest_version"), state.latestVersion}});
    m_online.openDownloadPage(state.downloadPageUrl);
}

TelemetryConsentBanner::TelemetryConsentBanner(OnlineProviders &online, std::function<bool()> onboardingCompleted,
                                               Observable *onboardingStatus, QWidget *parent)
    : QWidget(parent), m_online(online), m_onboardingCompleted(std::move(onboardingCompleted))
{
    setObjectName(QStringLiteral("TelemetryConsentBanner"));
    setFixedHeight(bannerHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16 + bannerIconSize + 8, 0, 12, 0);
    row->setSpacing(4);
    m_text = new QLabel(this);
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_text, 1);
    m_notNow = textAction(QStringLiteral("Not now"), this);
    m_notNow->setObjectName(QStringLiteral("consentNotNow"));
    m_share = textAction(QStringLiteral("Share"), this);
    m_share->setObjectName(QStringLiteral("consentShare"));
    row->addWidget(m_notNow);
    row->addWidget(m_share);
    TelemetryConsentNotifier &consent = m_online.telemetryConsentProvider();
    // Either answer sets a consent value; its changed signal then runs refresh(), and shouldShow()
    // hides the banner once any value exists.
    connect(m_notNow, &QPushButton::clicked, this, [&consent] { startDetached(consent.set(false)); });
    connect(m_share, &QPushButton::clicked, this, [&consent] { startDetached(consent.set(true)); });
    connect(&consent, &Observable::changed, this, [this] { refresh(); });
    connect(&m_online.updateAvailableProvider(), &Observable::changed, this, [this] { refresh(); });
    if (onboardingStatus)
        connect(onboardingStatus, &Observable::changed, this, [this] { refresh(); });
    recolour();
    refresh();
}

bool TelemetryConsentBanner::shouldShow() const
{
    // Nothing to ask while nothing would be sent: no store, or no account service.
    if (!m_online.preferences() || !m_online.addresses().isAccountServiceOn())
        return false;
    if (m_online.updateAvailableProvider().get().visible)
        return false;
    // An empty onboarding callback counts as not completed. A stored answer of either yes or no
    // hides the banner.
    return m_onboardingCompleted && m_onboardingCompleted()
           && !m_online.telemetryConsentProvider().get().has_value();
}

void TelemetryConsentBanner::refresh()
{
    setVisible(shouldShow());
    // The text is fixed; only its elision changes with width and font.
    const QString text = QStringLiteral("Share anonymous usage data? No prompts or content, ever.");
    m_text->setToolTip(text);
    m_text->setText(m_text->fontMetrics().elidedText(text, Qt::ElideRight, std::max(m_text->width(), 0)));
}

void TelemetryConsentBanner::recolour()
{
    const QString style = QStringLiteral("color: %1;").arg(colourName(currentColors().onPrimary));
    m_text->setStyleSheet(style);
    const QString button = QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: 2px 6px; }")
                               .arg(colourName(currentColors().onPrimary));
    m_notNow->setStyleSheet(button);
    m_share->setStyleSheet(button);
    update();
}

void TelemetryConsentBanner::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        recolour();
    // A font change alters the text metrics, so the text is elided again.
    if (event->type() == QEvent::FontChange)
        refresh();
}

void TelemetryConsentBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ThemeColors &colours = currentColors();
    painter.fillRect(rect(), colours.bannerBackground);
    paintIcon(painter, QRectF(16, (height() - bannerIconSize) / 2.0, bannerIconSize, bannerIconSize), Icon::info,
              colours.onPrimary);
    // The text is elided to the width it gets once laid out.
    const QString text = QStringLiteral("Share anonymous usage data? No prompts or content, ever.");
    // If the laid-out width now elides differently from what the label shows, refresh() is
    // deferred to the event loop instead of calling setText during painting.
    const QString shown = m_text->fontMetrics().elidedText(text, Qt::ElideRight, std::max(m_text->width(), 0));
    if (shown != m_text->text())
        QTimer::singleShot(0, this, [this] { refresh(); });
}

QWidget *makePaletteBanners(OnlineProviders &online, std::function<bool()> onboardingCompleted,
                            Observable *onboardingStatus, QWidget *parent)
{
    auto *banners = new QWidget(parent);
    banners->setObjectName(QStringLiteral("paletteBanners"));
    auto *column = new QVBoxLayout(banners);
    // Zero margins and spacing mean a hidden banner takes up no room in the column.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new UpdateAvailableBanner(online, banners));
    column->addWidget(new TelemetryConsentBanner(online, std::move(onboardingCompleted), onboardingStatus, banners));
    return banners;
}

UpdateRequiredModal::UpdateRequiredModal(OnlineProviders &online, QWidget *parent)
    : QWidget(parent), m_online(online)
{
    setObjectName(QStringLiteral("UpdateRequiredModal"));
    // The state is read once here, so the version labels are not updated later.
    const UpdateRequiredState &state = m_online.updateRequiredProvider().get();
    auto *column = new QVBoxLayout(this);
    column->setSpacing(10);
    column->addStretch(1);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignHCenter);
    m_icon->setPixmap(iconPixmap(Icon::warning, amber, 48, devicePixelRatioF()));
    column->addWidget(m_icon);
    auto *heading = new QLabel(QStringLiteral("A new version is required"), this);
    heading->setObjectName(QStringLiteral("updateRequiredHeading"));
    QFont f = heading->font();
    f.setPointSize(15);
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    auto *current = new QLabel(QStringLiteral("Your version: ") + state.currentVersion, this);
    current->setObjectName(QStringLiteral("updateRequiredCurrent"));
    // Plain text, so version strings are shown literally and never read as rich text.
    current->setTextFormat(Qt::PlainText);
    current->setAlignment(Qt::AlignHCenter);
    column->addWidget(current);
    auto *minimum = new QLabel(QStringLiteral("Minimum required: ") + state.minimumVersion, this);
    minimum->setObjectName(QStringLiteral("updateRequiredMinimum"));
    minimum->setTextFormat(Qt::PlainText);
    minimum->setAlignment(Qt::AlignHCenter);
    column->addWidget(minimum);
    column->addSpacing(6);
    m_download = new QPushButton(QStringLiteral("Download Update"), this);
    m_download->setObjectName(QStringLiteral("downloadUpdateButton"));
    // As the default button, it is the one that Enter activates.
    m_download->setDefault(true);
    connect(m_download, &QPushButton::clicked, this, [this] { download(); });
    column->addWidget(m_download, 0, Qt::AlignHCenter);
    auto *footnote = new QLabel(QStringLiteral("The app cannot be used until you update"), this);
    footnote->setObjectName(QStringLiteral("updateRequiredFootnote"));
    footnote->setAlignment(Qt::AlignHCenter);
    column->addWidget(footnote);
    column->addStretch(1);
}

void UpdateRequiredModal::download()
{
    const UpdateRequiredState state = m_online.updateRequiredProvider().get();
    m_online.telemetryServiceProvider().track(QStringLiteral("update_required_clicked"),
                                              {{QStringLiteral("current_version"), state.currentVersion},
                                               {QStringLiteral("minimum_version"), state.minimumVersion}});
    m_online.openDownloadPage(state.downloadPageUrl);
}

void UpdateRequiredModal::keyPressEvent(QKeyEvent *event)
{
    // The screen cannot be dismissed: Escape stops here. Enter and Space reach the focused button,
    // which clicks itself.
    event->accept();
}

// Focus is set on the next event-loop turn, after showing completes; the QPointer guards against
// the button being deleted before then.
void UpdateRequiredModal::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QPointer<QPushButton> button = m_download;
    QTimer::singleShot(0, this, [button] {
        if (button)
            button->setFocus(Qt::OtherFocusReason);
    });
}

void UpdateRequiredModal::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        m_icon->setPixmap(iconPixmap(Icon::warning, amber, 48, devicePixelRatioF()));
}

} // namespace corvane
