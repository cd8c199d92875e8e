// Open-palette shortcut latency as a user sees it. A separate X client (this program) presses the
// shortcut with XTest while the tests' editor is in front, and watches the palette window be
// mapped, drawn (its centre pixel stops being unpainted) and given the keyboard focus
// (_NET_ACTIVE_WINDOW). Text is selected in the editor, so every show reads it. The program's own
// trace (CORVANE_TRACE_SHOW=1) splits the time into the capture (with its fixed waits, where the
// copy route is used), our own work and the window manager's. Prints p50/p95 lines.

#include "library/app_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Each run shows the palette once and hides it once, so every percentile below is taken over this
// many samples per series.
constexpr int runs = 20;
// The library is filled with this many rows before the program starts, so every show runs against
// a library of this size; the last printed line repeats the count.
constexpr int promptCount = 10000;

// Only differences between two calls are used, so the steady clock's epoch does not matter.
double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Nearest-rank percentile on a sorted copy: the index is p·(n−1) rounded half up and clamped to
// the last item. With 20 samples, p=0.95 gives 18.05+0.5 → 18 (the 19th smallest) and p=0.5 gives
// 10. It needs at least one value, which holds because main returns before printing if any run
// fails.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5));
    return values[index];
}

// only_if_exists is 0, so the server creates the atom if it is missing; XCB_NONE comes back only
// when there is no reply.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    auto *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
}

// Reads one 32-bit item of the root property; 0 means no reply or a value shorter than one window
// id.
xcb_window_t activeWindow(xcb_connection_t *c, xcb_window_t root, xcb_atom_t netActive)
{
    auto *r = xcb_get_property_reply(c, xcb_get_property(c, 0, root, netActive, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t w = 0;
    if (r && xcb_get_property_value_length(r) >= 4)
        w = *static_cast<xcb_window_t *>(xcb_get_property_value(r));
    std::free(r);
    return w;
}

// The window's centre pixel, or 0 before anything was painted there.
uint32_t centrePixel(xcb_connection_t *c, xcb_window_t w)
{
    auto *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    if (!g)
        return 0;
    // The centre is relative to the window itself, since get_image takes window coordinates.
    const int16_t x = int16_t(g->width / 2), y = int16_t(g->height / 2);
    std::free(g);
    auto *img = xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, x, y, 1, 1, ~0u), nullptr);
    uint32_t pixel = 0;
    if (img && xcb_get_image_data_length(img) >= 4)
        pixel = *reinterpret_cast<uint32_t *>(xcb_get_image_data(img)) & 0xffffff;
    std::free(img);
    return pixel;
}

// Keys go down in list order and up in reverse, as a chord; the flush sends them at once, so the
// time taken just before this call is the press time.
void pressShortcut(xcb_connection_t *c, const std::vector<xcb_keycode_t> &keys)
{
    for (xcb_keycode_t k : keys)
        xcb_test_fake_input(c, XCB_KEY_PRESS, k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        xcb_test_fake_input(c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
}

// On failure or after the 10-second limit this returns whatever output was read, possibly empty;
// callers do not check it.
QString runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The store is opened first through AppDatabase so that it creates its own schema, then closed
// before a raw sqlite connection writes the bulk rows.
bool fillLibrary(const QString &path)
{
    {
        // The store creates its own schema; the bulk of the rows goes in one transaction.
        corvane::AppDatabase db(path);
        QEventLoop loop;
        bool done = false;
        // The coroutine may finish synchronously; done is then already true and the loop is
        // skipped, since exec would otherwise wait for a quit that has already happened.
        [](corvane::AppDatabase &db, bool &done, QEventLoop &loop) -> QCoro::Task<void> {
            co_await db.getAllPrompts();
            done = true;
            loop.quit();
        }(db, done, loop);
        if (!done)
            loop.exec();
        db.close();
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    // One transaction around all the inserts; only the COMMIT result decides the return value.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    // ?3 is bound once and used for all three timestamps.
    sqlite3_prepare_v2(db, "INSERT INTO prompts (title, content, created_at, updated_at, last_used_at, usage_count) "
                           "VALUES (?1, ?2, ?3, ?3, ?3, ?4)", -1, &insert, nullptr);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < promptCount; ++i) {
        const QByteArray title = QStringLiteral("Prompt %1 about topic %2").arg(i).arg(i % 97).toUtf8();
        const QByteArray content = QStringLiteral("Write a careful answer about topic %1, variant %2.").arg(i % 97).arg(i).toUtf8();
        // SQLITE_TRANSIENT makes sqlite copy the bytes, because title and content are destroyed at
        // the end of each iteration.
        sqlite3_bind_text(insert, 1, title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, content.constData(), -1, SQLITE_TRANSIENT);
        // Row i is i seconds older than now, so row 0 is the newest, and usage counts cycle 0 to
        // 12.
        sqlite3_bind_int64(insert, 3, now - i);
        sqlite3_bind_int64(insert, 4, i % 13);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// First four fields are nanosecond values from the trace divided into milliseconds; fixedWait is
// already in ms. main subtracts the bench's press time from front, which assumes both share the
// steady clock's origin.
struct Trace {
    double start, saved, captured, front, fixedWait;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath();
    QTemporaryDir home;
    QDir().mkpath(home.path() + QStringLiteral("/run"));
    // Owner-only permissions on the runtime directory, as the XDG base directory spec requires.
    QFile::setPermissions(home.path() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    {
        // The scope makes QSettings write the file on destruction, before the program is started.
        QSettings ini(home.path() + QStringLiteral("/.config/corvane/corvane.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("onboarding_completed"), true);
    }
    const QString dbDir = home.path() + QStringLiteral("/.local/share/corvane");
    QDir().mkpath(dbDir);
    if (!fillLibrary(dbDir + QStringLiteral("/corvane.db"))) {
        std::fprintf(stderr, "hotkey bench: could not fill the library\n");
        return 1;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
    env.insert(QStringLiteral("CORVANE_TRACE_SHOW"), QStringLiteral("1"));
    QProcess corvane;
    corvane.setProcessEnvironment(env);
    // Startup messages and trace lines are read from one merged stream.
    corvane.setProcessChannelMode(QProcess::MergedChannels);
    corvane.start(bin + QStringLiteral("/corvane"), {});
    QByteArray output;
    QElapsedTimer waited;
    waited.start();
    // Waits up to 30 s for the tray message, then requires the hotkey message among everything
    // read so far.
    while (!output.contains("Window hidden, app running in tray") && waited.elapsed() < 30000) {
        corvane.waitForReadyRead(100);
        output += corvane.readAll();
    }
    if (!output.contains("Hotkeys registered")) {
        std::fprintf(stderr, "hotkey bench: the program did not come up:\n%s\n", output.constData());
        return 1;
    }
    QTemporaryDir targetDir;
    QProcess target;
    target.start(bin + QStringLiteral("/corvane-test-target"),
                 {targetDir.path(), QStringLiteral("--text"), QStringLiteral("a sentence the user selected")});
    target.waitForReadyRead(15000);
    // The editor's window id is the second space-separated word of its first output.
    const QString targetWindow = QString::fromUtf8(target.readAllStandardOutput()).section(' ', 1).trimmed();
    runTool(QStringLiteral("xdotool"), {"windowactivate", "--sync", targetWindow});
    // Text selected in the editor: every show reads it, so the figures include the selection read.
    runTool(QStringLiteral("xdotool"), {"key", "ctrl+a"});

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t netActive = atom(c, "_NET_ACTIVE_WINDOW");
    const xcb_window_t targetId = targetWindow.toUInt();
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
    std::vector<xcb_keycode_t> keys;
    // The keycodes are stored in press order, and the first keycode of each keysym is the one
    // used.
    for (xcb_keysym_t sym : {0xffe3u, 0xffe1u, uint32_t('p')}) {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, sym);
        keys.push_back(codes[0]);
        std::free(codes);
    }
    // The window manager maps the palette's frame on the root: its MapNotify is the first sign.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // SubstructureNotify on the root reports maps of its children, which is where the frame
    // appears.
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    std::vector<double> mapped, drawn, focused, capture, own, wm;
    const QRegularExpression traceLine(QStringLiteral("show trace: start=(\\d+) saved=(\\d+) captured=(\\d+) front=(\\d+) fixed_wait_ms=(\\d+)"));
    for (int run = 0; run < runs; ++run) {
        // Cleared so that the regex can only match this run's trace line.
        output.clear();
        const double pressed = nowMs();
        pressShortcut(c, keys);
        double tMapped = -1, tDrawn = -1, tFocused = -1;
        xcb_window_t paletteWindow = 0;
        // Polls about every 200 µs until all three moments are seen or 5 s pass.
        while ((tMapped < 0 || tDrawn < 0 || tFocused < 0) && nowMs() - pressed < 5000) {
            while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
                // Masking 0x7f drops the bit that marks events sent with SendEvent; only the first
                // MapNotify after the press counts.
                if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY && tMapped < 0)
                    tMapped = nowMs();
                std::free(e);
            }
            if (tFocused < 0) {
                const xcb_window_t active = activeWindow(c, root, netActive);
                // The first active window other than the editor is taken as the palette, and it is
                // the window sampled for drawing.
                if (active != 0 && active != targetId) {
                    tFocused = nowMs();
                    paletteWindow = active;
                }
            }
            // Drawing is checked only once focus gave a window id, so drawn can never be set
            // before focused.
            if (paletteWindow && tDrawn < 0 && centrePixel(c, paletteWindow) != 0)
                tDrawn = nowMs();
            QThread::usleep(200);
        }
        QElapsedTimer readTrace;
        readTrace.start();
        QRegularExpressionMatch m;
        while (!(m = traceLine.match(QString::fromUtf8(output))).hasMatch() && readTrace.elapsed() < 2000) {
            corvane.waitForReadyRead(20);
            output += corvane.readAll();
        }
        // Mapped is not required; its series falls back to the focus time.
        if (tFocused < 0 || tDrawn < 0 || !m.hasMatch()) {
            std::fprintf(stderr, "hotkey bench: run %d did not complete (mapped %.0f, drawn %.0f, focused %.0f)\n%s\n",
                         run, tMapped, tDrawn, tFocused, output.constData());
            return 1;
        }
        const Trace t{m.captured(1).toDouble() / 1e6, m.captured(2).toDouble() / 1e6, m.captured(3).toDouble() / 1e6,
                      m.captured(4).toDouble() / 1e6, m.captured(5).toDouble()};
        // The later of drawn and focused, so the "focused" series measures when both have
        // happened.
        const double shown = std::max(tDrawn, tFocused);
        mapped.push_back((tMapped >= 0 ? tMapped : tFocused) - pressed);
        drawn.push_back(tDrawn - pressed);
        focused.push_back(shown - pressed);
        capture.push_back(t.captured - t.saved);
        // Our own work is press-to-front minus the trace's fixed waits; the window manager's share
        // runs from front to shown.
        own.push_back((t.front - pressed) - t.fixedWait);
        wm.push_back(shown - t.front);

        // Hide again with the same shortcut and give the editor back its focus.
        QThread::msleep(150);
        pressShortcut(c, keys);
        QElapsedTimer hide;
        hide.start();
        while (activeWindow(c, root, netActive) != targetId && hide.elapsed() < 3000)
            QThread::msleep(5);
        QThread::msleep(300);
        // Drains the hide's output from the process so that it does not enter the next run's
        // buffer.
        corvane.readAll();
    }
    const auto line = [](const char *name, const std::vector<double> &v) {
        std::printf("%s_p50: %.1f ms\n%s_p95: %.1f ms\n", name, percentile(v, 0.5), name, percentile(v, 0.95));
    };
    line("hotkey_to_mapped", mapped);
    line("hotkey_to_drawn", drawn);
    line("hotkey_to_focused", focused);
    line("capture_incl_fixed_waits", capture);
    line("own_work_excl_fixed_waits", own);
    line("window_manager", wm);
    // A key=value form of the focus p95, after the name: value unit lines.
    std::printf("hotkey_to_focused_p95_ms=%.1f\n", percentile(focused, 0.95));
    std::printf("hotkey_runs: %d runs, %d prompts\n", runs, promptCount);
    corvane.terminate();
    corvane.waitForFinished(5000);
    target.kill();
    target.waitForFinished(5000);
    xcb_key_symbols_free(symbols);
    xcb_disconnect(c);
    return 0;
}
