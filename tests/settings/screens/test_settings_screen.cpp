// The Settings and About pages on real preferences files: each control says what is stored,
// changes it, keeps it across a restart (a new service on the same file), and the program's
// hooks are told; Escape and only Escape closes; the model section can be brought into view; and
// each theme's page draws with that theme's colours; About in each theme with no label cut short.

#include "desktop/context_overlay_notifier.h"
#include "desktop/desktop_providers.h"
#include "desktop/launch_at_login.h"
#include "desktop/launch_at_startup_notifier.h"
#include "dialogs/toast.h"
#include "dialogs/dialog_test_support.h"
#include "settings/app_theme.h"
#include "settings/preferences_service.h"
#include "settings/screens/screen_pieces.h"
#include "settings/screens/settings_screen.h"
#include "settings/settings_providers.h"
#include "settings/telemetry_consent_notifier.h"
#include "settings/theme_notifier.h"
#include "support/tasks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QSet>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include "ai_tools/ai_tools_section.h"

#include <QTest>

#include <memory>

using namespace corvane;
using namespace corvane::testing;
using screen_pieces::ThemeDropdown;
using screen_pieces::ToggleSwitch;

namespace {

// The services as the shell fills them, over one preferences file.
struct World {
    // The order matters. The preferences come first because the settings and desktop providers
    // take their pointer, and launchAtLogin is set up before the desktop providers get its
    // address. The services hold raw pointers into these members, so a World must outlive every
    // screen built from its services.
    explicit World(const QString &iniPath)
    {
        preferences = std::make_unique<PreferencesService>(iniPath);
        settings = std::make_unique<SettingsProviders>(preferences.get());
        // The program path given here is what the autostart entry is later checked to contain.
        launchAtLogin.setup(QStringLiteral("Corvane"), QStringLiteral("/opt/corvane/corvane"));
        desktop = std::make_unique<DesktopProviders>(preferences.get(), nullptr, &launchAtLogin);
        services.preferences = preferences.get();
        services.settings = settings.get();
        services.launchAtStartup = &desktop->launchAtStartupProvider();
        services.contextOverlay = &desktop->contextOverlayProvider();
        services.overlayPermission = &desktop->overlayPermissionProvider();
        services.overlayService = &desktop->contextOverlayServiceProvider();
        // The hook records each value the screen passes, so a test can compare the whole call
        // history.
        services.contextOverlayToggled = [this](bool on) { overlayCalls.append(on); };
    }

    // Members are destroyed in reverse order, so the desktop providers go before launchAtLogin and
    // the preferences they point to.
    std::unique_ptr<PreferencesService> preferences;
    std::unique_ptr<SettingsProviders> settings;
    LaunchAtLogin launchAtLogin;
    std::unique_ptr<DesktopProviders> desktop;
    SettingsServices services;
    // The values passed to contextOverlayToggled, in call order.
    QList<bool> overlayCalls;
};

// Finds a descendant of any depth by object name. A missing child is logged by name before the
// nullptr is returned, so a later crash on it can be traced.
template <typename T>
T *child(QWidget *root, const char *name)
{
    auto *found = root->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qWarning("no child %s", name);
    return found;
}

// Lets detached saves finish.
void settle()
{
    // qWait runs the event loop while it waits. Ten waits of 20 ms give queued saves about 200 ms
    // to land.
    for (int i = 0; i < 10; ++i)
        QTest::qWait(20);
}

// Where a themed screenshot of the current data row goes, for a person to look at.
QString themedShotPath(const QString &prefix)
{
    // For example, the prefix "settings-" and the row "dark minimal" give
    // "settings-dark-minimal.png" in the screenshot folder.
    return QStringLiteral(CORVANE_SCREENSHOT_DIR "/") + prefix + QString(QTest::currentDataTag()).replace(' ', '-')
           + QStringLiteral(".png");
}

// Antialiasing and the window's colour depth move sampled colours a little off the theme's.
bool nearColour(QColor a, QColor b, int tolerance)
{
    // Each of red, green and blue may differ by up to the tolerance, and alpha is ignored. With
    // 12, (100,100,100) and (110,95,100) count as near.
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class TestSettingsScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        applyToApplication(AppTheme::lightFor(AppThemeOption::light));
    }

    void controlsPersistAndAreObeyed()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("corvane.ini"));
        // Removes any entry a previous run left at the path a default LaunchAtLogin reports, so
        // the launch switch starts off and the later existence checks mean something.
        QFile::remove(LaunchAtLogin().entryPath());
        {
            // This World and its screen are destroyed at the end of the block. The next block
            // opens the same file with new objects, standing in for a restart.
            World world(ini);
            SettingsScreen screen(world.services, {});
            screen.resize(680, 420);
            screen.show();
            QVERIFY(QTest::qWaitForWindowExposed(&screen));

            // A fresh installation: system theme, launch off, overlay on, usage data off.
            auto *theme = child<ThemeDropdown>(&screen, "themeDropdown");
            auto *launch = child<ToggleSwitch>(&screen, "launchAtStartupSwitch");
            auto *overlay = child<ToggleSwitch>(&screen, "contextOverlaySwitch");
            auto *usage = child<ToggleSwitch>(&screen, "usageDataSwitch");
            QVERIFY(theme && launch && overlay && usage);
            QCOMPARE(theme->current(), AppThemeOption::system);
            QVERIFY(!launch->isChecked());
            QVERIFY(overlay->isChecked());
            QVERIFY(!usage->isChecked());
            // Five options; the row index maps to the option, and index 4 is dark minimal, as
            // checked just below.
            QCOMPARE(theme->count(), 5);
            QCOMPARE(theme->itemText(3), QStringLiteral("Light Minimal"));

            // Choosing applies at once (the value the root builds its look from).
            QSignalSpy themeChanged(&world.settings->themeProvider(), &Observable::changed);
            theme->setCurrentIndex(4);
            // setCurrentIndex alone does not emit activated, which Qt emits only for user
            // interaction. Emitting it by hand makes this a user's choice.
            emit theme->activated(4);
            QCOMPARE(world.settings->themeProvider().theme(), AppThemeOption::darkMinimal);
            // One choice gives exactly one change notification.
            QCOMPARE(themeChanged.count(), 1);

            QTest::mouseClick(launch, Qt::LeftButton);
            QTest::mouseClick(overlay, Qt::LeftButton);
            QTest::mouseClick(usage, Qt::LeftButton);
            // Saves are detached, so they are given time to finish before the checks and before
            // the World is destroyed.
            settle();
            QVERIFY(launch->isChecked());
            QVERIFY(!overlay->isChecked());
            QVERIFY(usage->isChecked());
            // The overlay is stopped and the tray's check mark follows, through the program's hook.
            QCOMPARE(world.overlayCalls, QList<bool>{false});
            // The autostart entry is written and names the program.
            QFile entry(world.launchAtLogin.entryPath());
            QVERIFY2(entry.open(QIODevice::ReadOnly), qPrintable(entry.fileName()));
            QVERIFY(entry.readAll().contains("/opt/corvane/corvane"));
        }
        {
            // A restart: everything reads back as chosen, on the page too.
            World world(ini);
            // The option is stored as the string "dark_minimal".
            QCOMPARE(world.preferences->getThemeOption(), std::optional<QString>(QStringLiteral("dark_minimal")));
            QVERIFY(world.preferences->isLaunchAtStartupEnabled());
            QVERIFY(!world.preferences->isContextOverlayEnabled());
            QCOMPARE(world.preferences->getTelemetryConsent(), std::optional<bool>(true));
            SettingsScreen screen(world.services, {});
            QCOMPARE(child<ThemeDropdown>(&screen, "themeDropdown")->current(), AppThemeOption::darkMinimal);
            QVERIFY(child<ToggleSwitch>(&screen, "launchAtStartupSwitch")->isChecked());
            QVERIFY(!child<ToggleSwitch>(&screen, "contextOverlaySwitch")->isChecked());
            QVERIFY(child<ToggleSwitch>(&screen, "usageDataSwitch")->isChecked());

            // Turning things back off removes the entry and withdraws consent, dropping the queue.
            awaitTask(world.preferences->setTelemetryQueue(QStringLiteral("[{\"event\":\"x\"}]")));
            // This screen was built hidden for the read-back checks. Mouse clicks need it shown.
            screen.show();
            QVERIFY(QTest::qWaitForWindowExposed(&screen));
            QTest::mouseClick(child<ToggleSwitch>(&screen, "launchAtStartupSwitch"), Qt::LeftButton);
            QTest::mouseClick(child<ToggleSwitch>(&screen, "usageDataSwitch"), Qt::LeftButton);
            settle();
            QVERIFY(!QFile::exists(world.launchAtLogin.entryPath()));
            QCOMPARE(world.preferences->getTelemetryConsent(), std::optional<bool>(false));
            // Withdrawing consent empties the stored queue to "[]".
            QCOMPARE(world.preferences->getTelemetryQueue(), QStringLiteral("[]"));
        }
    }

    void accountWithoutServiceSaysWhy()
    {
        QTemporaryDir dir;
        World world(dir.filePath(QStringLiteral("corvane.ini")));
        SettingsScreen screen(world.services, {});
        auto *signIn = child<QAbstractButton>(&screen, "signInButton");
        QVERIFY(signIn);
        // With no signIn hook the button is disabled, and the note below says why.
        QVERIFY(!signIn->isEnabled());
        QVERIFY(child<QLabel>(&screen, "signedOutNote")->text().startsWith(QStringLiteral("You're signed out.")));
        QVERIFY(child<QLabel>(&screen, "signedOutNote")->text().contains(QStringLiteral("no account service")));

        // An account service plugged in: the state drives the section.
        int signIns = 0;
        // The hook is set before withService is built; the first screen is left as it was.
        world.services.signIn = [&signIns] { ++signIns; };
        SettingsScreen withService(world.services, {});
        QVERIFY(child<QAbstractButton>(&withService, "signInButton")->isEnabled());
        QVERIFY(!withService.findChild<QAbstractButton *>(QStringLiteral("cancelSignInButton")));
        // A state waiting for the browser adds a cancel button. QTRY waits for the section to
        // rebuild.
        AccountState waiting;
        waiting.waitingForBrowser = true;
        world.settings->authProvider().set(waiting);
        QTRY_VERIFY(withService.findChild<QAbstractButton *>(QStringLiteral("cancelSignInButton")));
        AccountState signedIn;
        signedIn.status = AccountState::Status::signedIn;
        signedIn.email = QStringLiteral("ada@example.com");
        // Once signed in, the email label shows the account and the cancel button is gone.
        world.settings->authProvider().set(signedIn);
        QTRY_COMPARE(child<QLabel>(&withService, "accountEmail")->text(), QStringLiteral("ada@example.com"));
        QTRY_VERIFY(!withService.findChild<QAbstractButton *>(QStringLiteral("cancelSignInButton")));
    }

    // The AI tools' place: a placeholder until the shell gives the section its values, then the
    // section itself, with the server's state of this build.
    void aiToolsSectionInItsPlace()
    {
        QTemporaryDir dir;
        World world(dir.filePath(QStringLiteral("corvane.ini")));
        {
            SettingsScreen screen(world.services, {});
            QVERIFY(screen.findChild<QLabel *>(QStringLiteral("aiToolsPlaceholder")));
            QVERIFY(!screen.findChild<AiToolsSection *>());
        }
        // The providers are given a program path inside the temporary directory and an empty
        // second argument.
        AiToolsProviders aiTools(dir.filePath(QStringLiteral("corvane")), {});
        world.services.aiTools = &aiTools;
        SettingsScreen screen(world.services, {});
        QVERIFY(!screen.findChild<QLabel *>(QStringLiteral("aiToolsPlaceholder")));
        auto *section = screen.findChild<AiToolsSection *>();
        QVERIFY(section);
        QCOMPARE(section->statusText(), QStringLiteral("This build doesn't include the MCP server. Release builds do."));
        // One title: the section's own, beside its badge.
        int titles = 0;
        for (const QLabel *label : screen.findChildren<QLabel *>())
            titles += label->text().compare(QStringLiteral("AI tools"), Qt::CaseInsensitive) == 0 ? 1 : 0;
        QCOMPARE(titles, 1);

        // With the server beside the program, the section's buttons still fit the palette's width:
        // nothing on the page is wider than what the page shows.
        QFile server(dir.filePath(QStringLiteral("corvane-mcp")));
        QVERIFY(server.open(QIODevice::WriteOnly));
        server.close();
        QVERIFY(server.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        AiToolsProviders withServer(dir.filePath(QStringLiteral("corvane")), {});
        world.services.aiTools = &withServer;
        SettingsScreen full(world.services, {});
        full.resize(680, 420);
        full.show();
        QVERIFY(QTest::qWaitForWindowExposed(&full));
        QVERIFY(full.findChild<AiToolsSection *>()->statusText() != section->statusText());
        auto *scroll = full.findChild<QScrollArea *>(QStringLiteral("settingsScroll"));
        // The scrolled content is no wider than the viewport, so nothing needs horizontal
        // scrolling. The message shows both widths.
        QTRY_VERIFY2(scroll->widget()->width() <= scroll->viewport()->width(),
                     qPrintable(QStringLiteral("%1 > %2").arg(scroll->widget()->width()).arg(scroll->viewport()->width())));
    }

    void checkForUpdatesSaysItIsNotAvailable()
    {
        QTemporaryDir dir;
        World world(dir.filePath(QStringLiteral("corvane.ini")));
        QWidget window;
        window.resize(680, 420);
        // The screen is parented to window and is deleted with it.
        auto *screen = new SettingsScreen(world.services, {}, &window);
        screen->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // With no checkForUpdates hook, the button shows a toast with the "unavailable" text
        // instead.
        child<QAbstractButton>(screen, "checkForUpdatesButton")->click();
        QVERIFY(Toast::current());
        QCOMPARE(Toast::current()->message, settings_texts::updatesUnavailable());
        // The toast is dismissed so it cannot carry over into later tests.
        Toast::dismiss();

        int checks = 0;
        // Once a hook is present, About's button calls it once with no toast involved.
        world.services.checkForUpdates = [&checks](QWidget *) { ++checks; };
        AboutScreen about(world.services, {});
        child<QAbstractButton>(&about, "aboutCheckForUpdates")->click();
        QCOMPARE(checks, 1);
    }

    void onlyEscapeCloses_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << true;
        QTest::newRow("Enter") << int(Qt::Key_Return) << false;
        QTest::newRow("Space") << int(Qt::Key_Space) << false;
        QTest::newRow("letter") << int(Qt::Key_Q) << false;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << false;
    }

    void onlyEscapeCloses()
    {
        QFETCH(int, key);
        QFETCH(bool, closes);
        QTemporaryDir dir;
        World world(dir.filePath(QStringLiteral("corvane.ini")));
        int settingsClosed = 0;
        int aboutClosed = 0;
        SettingsScreen::Inputs inputs;
        inputs.onClose = [&] { ++settingsClosed; };
        SettingsScreen settings(world.services, inputs);
        // The first member of AboutScreen's inputs is the close hook; each page counts its own
        // closes.
        AboutScreen about(world.services, {[&] { ++aboutClosed; }, {}});
        for (QWidget *page : {static_cast<QWidget *>(&settings), static_cast<QWidget *>(&about)}) {
            page->resize(680, 420);
            page->show();
            // Keys are delivered only to the active window, so each page is waited on until it is
            // active.
            QVERIFY(QTest::qWaitForWindowActive(page));
            // The page takes the keyboard once shown.
            QTRY_VERIFY(page->hasFocus());
            // Each key row is sent to both pages.
            QTest::keyClick(page, Qt::Key(key));
        }
        // Escape closes each page exactly once. Every other key leaves both counts at zero.
        QCOMPARE(settingsClosed, closes ? 1 : 0);
        QCOMPARE(aboutClosed, closes ? 1 : 0);
    }

    // The close button is for the mouse; Escape is the keyboard's way out, so Tab through every
    // control of the page never stops on it.
    void tabSkipsTheCloseButton()
    {
        QTemporaryDir dir;
        World world(dir.filePath(QStringLiteral("corvane.ini")));
        SettingsScreen settings(world.services, {});
        AboutScreen about(world.services, {});
        for (QWidget *page : {static_cast<QWidget *>(&settings), static_cast<QWidget *>(&about)}) {
            page->resize(680, 420);
            page->show();
            QVERIFY(QTest::qWaitForWindowActive(page));
            QTRY_VERIFY(page->hasFocus());
            QWidget *close = child<QWidget>(page, "screenCloseButton");
            QVERIFY(close);
            QSet<QWidget *> reached;
            // 80 presses are meant to cycle through all of the page's focusable controls. Every
            // widget reached is collected.
            for (int i = 0; i < 80; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                reached.insert(QApplication::focusWidget());
            }
            // More than two distinct widgets shows that Tab really moved through the page.
            QVERIFY(reached.size() > 2);
            QVERIFY(!reached.contains(close));
            // Hiding the page lets the next page become the active window alone.
            page->hide();
        }
    }

    void scrollToModelShowsTheModelHeader()
    {
        QTemporaryDir dir;
        World world(dir.filePath(QStringLiteral("corvane.ini")));
        // The same World serves both runs, first without the scroll request and then with it.
        for (bool scroll : {false, true}) {
            SettingsScreen::Inputs inputs;
            inputs.scrollToModel = scroll;
            SettingsScreen screen(world.services, inputs);
            screen.resize(680, 420);
            screen.show();
            QVERIFY(QTest::qWaitForWindowExposed(&screen));
            QWidget *header = screen.modelHeader();
            QScrollArea *area = screen.scrollArea();
            const auto headerVisible = [&] {
                // The header's rectangle is mapped into viewport coordinates. It counts as visible
                // only when it lies wholly inside the viewport.
                const QRect inViewport(header->mapTo(area->viewport(), QPoint(0, 0)), header->size());
                return area->viewport()->rect().contains(inViewport);
            };
            if (scroll) {
                QTRY_VERIFY(headerVisible());
                // The header came into view by scrolling: the scroll bar has left its top.
                QVERIFY(area->verticalScrollBar()->value() > 0);
            } else {
                // The pause gives a deferred scroll time to happen, had one been requested.
                QTest::qWait(50);
                // Without the request the page opens at its top, where the header is out of view.
                QVERIFY(!headerVisible());
            }
        }
    }

    void permissionNoticeFollowsSwitchAndPermission()
    {
        QTemporaryDir dir;
        World world(dir.filePath(QStringLiteral("corvane.ini")));
        SettingsScreen screen(world.services, {});
        screen.show();
        auto *notice = screen.findChild<QWidget *>(QStringLiteral("AccessibilityPermissionNotice"));
        QVERIFY(notice);
        // The notice stays hidden while the permission provider has not been set to false.
        QVERIFY(!notice->isVisible());
        // Reporting the permission as missing shows the notice straight away, with no waiting.
        world.desktop->overlayPermissionProvider().set(false);
        QVERIFY(notice->isVisible());
        // No overlay service runs: nothing to ask.
        QVERIFY(!child<QAbstractButton>(notice, "openSystemSettingsButton")->isEnabled());
        // The click turns the overlay switch off (it starts on), and the notice disappears: it
        // needs the switch on and the permission missing.
        QTest::mouseClick(child<ToggleSwitch>(&screen, "contextOverlaySwitch"), Qt::LeftButton);
        QVERIFY(!notice->isVisible());
    }

    // Each theme's page: the surface, the main text and an "on" switch in that theme's colours.
    void themePixels_data()
    {
        QTest::addColumn<AppThemeOption>("option");
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << AppThemeOption::light << false;
        QTest::newRow("dark") << AppThemeOption::dark << true;
        QTest::newRow("light minimal") << AppThemeOption::lightMinimal << false;
        QTest::newRow("dark minimal") << AppThemeOption::darkMinimal << true;
        QTest::newRow("system (light desktop)") << AppThemeOption::system << false;
    }

    void themePixels()
    {
        QFETCH(AppThemeOption, option);
        QFETCH(bool, dark);
        const ThemeLook look = dark ? AppTheme::darkFor(option) : AppTheme::lightFor(option);
        applyToApplication(look);
        const ThemeColors &c = colors(look);
        QTemporaryDir dir;
        World world(dir.filePath(QStringLiteral("corvane.ini")));
        HostWindow host;
        auto *screen = new SettingsScreen(world.services, {});
        host.setContent(screen);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTest::qWait(50);
        // One grab is taken, and every colour below is sampled from it.
        const QImage shot = host.grab().toImage();
        shot.save(themedShotPath(QStringLiteral("settings-")));
        // The image is in device pixels. Logical positions are scaled by the pixel ratio, e.g.
        // (10,5) at a ratio of 2 becomes (20,10).
        const qreal dpr = shot.devicePixelRatio();
        const auto at = [&](QWidget *w, QPoint p) {
            // The point is mapped into host coordinates because the grab covers the whole host
            // window.
            const QPoint inHost = w->mapTo(&host, p);
            return shot.pixelColor(QPoint(qRound(inHost.x() * dpr), qRound(inHost.y() * dpr)));
        };
        const auto near = [](QColor a, QColor b) { return nearColour(a, b, 12); };
        // The surface: an empty spot of the title bar.
        QWidget *bar = screen->findChild<QWidget *>(QStringLiteral("screenTitleBar"));
        // The middle of the title bar is expected to be an empty spot showing only the surface.
        QVERIFY(near(at(bar, QPoint(bar->width() / 2, bar->height() / 2)), c.surface));
        // The overlay switch is on: its track in the accent colour, its knob in the surface.
        auto *overlay = child<ToggleSwitch>(screen, "contextOverlaySwitch");
        // 8 px in from the left at mid-height is on the track. The knob of a switch that is on
        // sits near the right end, 10 px in.
        QVERIFY2(near(at(overlay, QPoint(8, overlay->height() / 2)), c.accent),
                 qPrintable(at(overlay, QPoint(8, overlay->height() / 2)).name()));
        QVERIFY(near(at(overlay, QPoint(overlay->width() - 10, overlay->height() / 2)), c.surface));
        // Main text: the darkest (light theme) or lightest (dark theme) pixel of the "Theme" label
        // is the text colour.
        QLabel *label = nullptr;
        for (QLabel *l : screen->findChildren<QLabel *>())
            if (l->text() == QStringLiteral("Theme"))
                label = l;
        QVERIFY(label);
        // The search starts from the top-left pixel. It keeps the darkest pixel for a light theme,
        // or the lightest for a dark one.
        QColor extreme = at(label, QPoint(0, 0));
        for (int x = 0; x < label->width(); ++x)
            for (int y = 0; y < label->height(); ++y) {
                const QColor px = at(label, QPoint(x, y));
                if (dark ? px.lightness() > extreme.lightness() : px.lightness() < extreme.lightness())
                    extreme = px;
            }
        QVERIFY2(near(extreme, c.textPrimary), qPrintable(extreme.name() + " vs " + c.textPrimary.name()));
    }

    // Uses the same theme rows as themePixels.
    void aFocusedSwitchShowsItsRing_data() { themePixels_data(); }

    // Reached with Tab, a switch shows a ring in the accent colour, apart from its track so it
    // stays visible on a switch that is on (an accent track); without the focus there is none.
    void aFocusedSwitchShowsItsRing()
    {
        QFETCH(AppThemeOption, option);
        QFETCH(bool, dark);
        const ThemeLook look = dark ? AppTheme::darkFor(option) : AppTheme::lightFor(option);
        const ThemeColors &c = colors(look);
        applyToApplication(look);
        QTemporaryDir dir;
        World world(dir.filePath(QStringLiteral("corvane.ini")));
        HostWindow host;
        auto *screen = new SettingsScreen(world.services, {});
        host.setContent(screen);
        host.show();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        // The page holds focus at first, so the switch starts without its ring.
        QTRY_VERIFY(screen->hasFocus());
        auto *overlay = child<ToggleSwitch>(screen, "contextOverlaySwitch");
        QVERIFY(overlay->isChecked());
        // A looser tolerance than themePixels: up to 16 per channel.
        const auto near = [](QColor a, QColor b) { return nearColour(a, b, 16); };
        // Top edge: the ring's line, then the gap between ring and track.
        const auto edge = [&] {
            const QImage shot = host.grab().toImage();
            const qreal dpr = shot.devicePixelRatio();
            const QPoint top = overlay->mapTo(&host, QPoint(overlay->width() / 2, 0));
            return std::pair{shot.pixelColor(qRound(top.x() * dpr), qRound((top.y() + 1) * dpr)),
                             shot.pixelColor(qRound(top.x() * dpr), qRound((top.y() + 2.8) * dpr))};
        };
        {
            // Without focus, both samples show the surface: no ring is drawn.
            const auto [ring, gap] = edge();
            QVERIFY2(near(ring, c.surface), qPrintable(ring.name()));
            QVERIFY2(near(gap, c.surface), qPrintable(gap.name()));
        }
        // Tab is pressed until the switch has focus, at most 80 times.
        for (int i = 0; i < 80 && QApplication::focusWidget() != overlay; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), overlay);
        const auto [ring, gap] = edge();
        // Focused, the ring line is in the accent colour, while the gap below it stays surface so
        // the ring stands apart from an accent track.
        QVERIFY2(near(ring, c.accent), qPrintable(ring.name() + " vs " + c.accent.name()));
        QVERIFY2(near(gap, c.surface), qPrintable(gap.name()));
        host.grab().save(themedShotPath(QStringLiteral("settings-switch-focus-")));
    }

    // Uses the same theme rows as themePixels.
    void aboutInEachTheme_data() { themePixels_data(); }

    void aboutInEachTheme()
    {
        QFETCH(AppThemeOption, option);
        QFETCH(bool, dark);
        applyToApplication(dark ? AppTheme::darkFor(option) : AppTheme::lightFor(option));
        QTemporaryDir dir;
        World world(dir.filePath(QStringLiteral("corvane.ini")));
        HostWindow host;
        auto *about = new AboutScreen(world.services, {});
        host.setContent(about);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTest::qWait(50);
        QVERIFY(host.grab().save(themedShotPath(QStringLiteral("about-"))));
        QStringList clipped;
        // A wrapping label must fit its height at its width, and a single-line label must fit its
        // preferred width, the same test the onboarding test uses.
        for (QLabel *label : about->findChildren<QLabel *>()) {
            if (!label->isVisibleTo(about) || label->text().isEmpty())
                continue;
            const bool fits = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                                : label->sizeHint().width() <= label->width();
            if (!fits)
                clipped << label->text().left(40);
        }
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(" | "))));
    }
};

QTEST_MAIN(TestSettingsScreen)
#include "test_settings_screen.moc"
