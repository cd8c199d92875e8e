#pragma once

#include <QString>

#include <memory>

namespace corvane {

class HotkeyFacility;

// The native host: serves the text-insertion and selection-overlay channels and the global-hotkey
// facility for the platform the application runs on (X11 today). On a platform it does not serve
// (e.g. the offscreen test platform), the channels stay without a host, so their calls fail
// softly, and there is no hotkey facility. Create after the QGuiApplication; UI thread only.
class PlatformHost {
public:
    PlatformHost();
    ~PlatformHost();
    PlatformHost(const PlatformHost &) = delete;
    PlatformHost &operator=(const PlatformHost &) = delete;

    // Null when global shortcuts are not available.
    HotkeyFacility *hotkeys() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace corvane
