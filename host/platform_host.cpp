/*
 * Creates the X11 text-insertion, selection-overlay and hotkey hosts together when an X11 display
 * is available, and otherwise leaves all three empty, so hotkeys() then returns null.
 */
#include "host/platform_host.h"

#include "host/x11/x11_hotkeys.h"
#include "host/overlay_button.h"
#include "host/x11/x11_selection_overlay.h"
#include "host/x11/x11_support.h"
#include "host/x11/x11_text_insertion.h"

namespace corvane {

struct PlatformHost::Parts {
    std::unique_ptr<X11TextInsertionHost> textInsertion;
    std::unique_ptr<X11SelectionOverlayHost> overlay;
    std::unique_ptr<X11HotkeyFacility> hotkeys;
};

PlatformHost::PlatformHost() : m_parts(std::make_unique<Parts>())
{
    // Parts is allocated before this check even without X11, so hotkeys() can dereference m_parts
    // without testing it.
    if (!x11::available())
        return;
    m_parts->textInsertion = std::make_unique<X11TextInsertionHost>();
    m_parts->overlay = std::make_unique<X11SelectionOverlayHost>();
    m_parts->hotkeys = std::make_unique<X11HotkeyFacility>();
}

PlatformHost::~PlatformHost() = default;

HotkeyFacility *PlatformHost::hotkeys() const
{
    return m_parts->hotkeys.get();
}

} // namespace corvane
