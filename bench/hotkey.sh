# Open-palette shortcut to a visible, focused palette, on Xvfb + openbox with a 10,000-prompt
# library: 20 presses watched by a separate X client (scripts/bench hotkey).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CORVANE_BUILD_DIR:?run through scripts/bench hotkey, which builds and sets CORVANE_BUILD_DIR}
# shellcheck source=scripts/lib/xserver.sh
source "$root/scripts/lib/xserver.sh"
start_private_x
start_window_manager
dbus-run-session -- "$build/bin/bench_hotkey"
