#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace corvane {

class Observable;
class OnlineProviders;

// One full-width row on the banner colour at the top of the palette: "Update available: <v>" and
// "Update now". A click anywhere opens the download page. Takes no space while there is no update.
class UpdateAvailableBanner : public QWidget {
    Q_OBJECT
public:
    UpdateAvailableBanner(OnlineProviders &online, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void recolour();

    OnlineProviders &m_online;
    QLabel *m_text;
    QLabel *m_action;
};

// The usage-data question as a banner below the update banner: "Not now" refuses, "Share"
// consents; either answer hides it for good. Shown only when there is a preferences store,
// onboarding is complete, nobody has answered, and no update banner is up.
class TelemetryConsentBanner : public QWidget {
    Q_OBJECT
public:
    // `onboardingCompleted` is read again whenever `onboardingStatus` (may be null) changes.
    TelemetryConsentBanner(OnlineProviders &online, std::function<bool()> onboardingCompleted,
                           Observable *onboardingStatus, QWidget *parent = nullptr);

    // What decides the banner's visibility (showTelemetryConsentBannerProvider).
    bool shouldShow() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void recolour();

    OnlineProviders &m_online;
    std::function<bool()> m_onboardingCompleted;
    QLabel *m_text;
    QPushButton *m_notNow;
    QPushButton *m_share;
};

// Both banners in their order, for the top of the palette.
QWidget *makePaletteBanners(OnlineProviders &online, std::function<bool()> onboardingCompleted,
                            Observable *onboardingStatus, QWidget *parent);

// The screen that replaces the application while the build is below the minimum version. It
// cannot be dismissed; "Download Update" opens the download page.
class UpdateRequiredModal : public QWidget {
    Q_OBJECT
public:
    explicit UpdateRequiredModal(OnlineProviders &online, QWidget *parent = nullptr);
    QPushButton *downloadButton() const { return m_download; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void download();

    OnlineProviders &m_online;
    QLabel *m_icon;
    QPushButton *m_download;
};

} // namespace corvane
