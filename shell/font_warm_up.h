#pragma once

#include <thread>

namespace corvane {

// Qt fills its font database at the first use of a font: fontconfig reads the desktop's
// configuration (its XML files and font caches) and every installed font is registered, about
// 10 ms of CPU here, which the palette's first text layout paid on the UI thread. This fills it
// on a thread of its own while the UI thread sets up the window and waits for the session bus.
// The database is one for all threads, behind Qt's lock: the first layout finds it filled, or
// waits for the rest of it. Font engines stay per thread; nothing else is made here.
class FontDatabaseWarmUp {
public:
    // Needs the QGuiApplication (the platform's font database); starts the thread.
    FontDatabaseWarmUp();
    // Waits for the thread.
    ~FontDatabaseWarmUp();

    FontDatabaseWarmUp(const FontDatabaseWarmUp &) = delete;
    FontDatabaseWarmUp &operator=(const FontDatabaseWarmUp &) = delete;

private:
    std::thread m_thread;
};

} // namespace corvane
