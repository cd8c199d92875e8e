#pragma once

#include "settings/app_theme_option.h"
#include "settings/screens/settings_services.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace corvane {

class AccessibilityPermissionNotice;
class ActionButton;
namespace screen_pieces {
class ThemeDropdown;
class ToggleSwitch;
} // namespace screen_pieces

// The Settings page the palette shows in place of its main view: every section in one scrolling
// column (Account, Appearance, General, Features, Shortcuts, Model, AI Tools, Data, Privacy,
// About). Escape anywhere on the page closes it; no other key does. UI thread only.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::function<void()> onClose;
        std::function<void()> onImport;
        std::function<void()> onExport;
        // Called after "Sign Out" completed.
        std::function<void()> onSignedOut;
        // Bring the "Model" section into view when the page opens.
        bool scrollToModel = false;
    };

    SettingsScreen(const SettingsServices &services, Inputs inputs, QWidget *parent = nullptr);

    QScrollArea *scrollArea() const { return m_scroll; }
    QWidget *modelHeader() const { return m_modelHeader; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void addAccount(QVBoxLayout *column);
    void addAppearance(QVBoxLayout *column);
    void addGeneral(QVBoxLayout *column);
    void addFeatures(QVBoxLayout *column);
    void addShortcuts(QVBoxLayout *column);
    void addModel(QVBoxLayout *column);
    void addAiTools(QVBoxLayout *column);
    void addData(QVBoxLayout *column);
    void addPrivacy(QVBoxLayout *column);
    void addAbout(QVBoxLayout *column);
    void renderAccount();
    void refreshOverlayNotice();
    void afterFirstFrame();
    void close();

    SettingsServices m_services;
    Inputs m_inputs;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_modelHeader = nullptr;
    QWidget *m_accountBody = nullptr;
    QVBoxLayout *m_accountLayout = nullptr;
    screen_pieces::ToggleSwitch *m_overlaySwitch = nullptr;
    AccessibilityPermissionNotice *m_permissionNotice = nullptr;
    bool m_opened = false;
};

// The About page: the brand header, the build, and the links. Escape closes it. UI thread only.
class AboutScreen : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::function<void()> onClose;
        std::function<void()> onSendFeedback;
    };

    AboutScreen(const SettingsServices &services, Inputs inputs, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    SettingsServices m_services;
    Inputs m_inputs;
    bool m_opened = false;
};

} // namespace corvane
