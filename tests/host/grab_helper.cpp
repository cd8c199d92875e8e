// Another X client that holds a key combination: grabs KEY with the given modifiers (and its
// lock variants) on the root window, prints "grabbed", and keeps the grab until its input closes.
//
//   corvane-grab-helper KEYSYM_NAME MODIFIER... (modifiers: control shift alt super)

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: corvane-grab-helper KEYSYM MODIFIER...\n");
        return 2;
    }
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const KeySym keysym = XStringToKeysym(argv[1]);
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, static_cast<xcb_keysym_t>(keysym));
    if (!codes || codes[0] == XCB_NO_SYMBOL)
        return 1;
    uint16_t mods = 0;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "control")) mods |= XCB_MOD_MASK_CONTROL;
        else if (!std::strcmp(argv[i], "shift")) mods |= XCB_MOD_MASK_SHIFT;
        else if (!std::strcmp(argv[i], "alt")) mods |= XCB_MOD_MASK_1;
        else if (!std::strcmp(argv[i], "super")) mods |= XCB_MOD_MASK_4;
    }
    for (uint16_t lock : {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), uint16_t(XCB_MOD_MASK_2), uint16_t(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)}) {
        xcb_generic_error_t *error = xcb_request_check(
            c, xcb_grab_key_checked(c, 0, root, mods | lock, codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error) {
            std::fprintf(stderr, "grab failed: error %d\n", error->error_code);
            return 1;
        }
    }
    std::free(codes);
    xcb_key_symbols_free(symbols);
    std::printf("grabbed\n");
    std::fflush(stdout);
    char buffer[64];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    xcb_disconnect(c);
    return 0;
}
