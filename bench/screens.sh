# Settings and About opening, and an onboarding page change: our own work (build, layout, first
# paint), medians of several runs, on the private X server.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/lib/xserver.sh
source "$root/scripts/lib/xserver.sh"
start_private_x
start_window_manager
trap 'stop_private_x' EXIT
dbus-run-session -- "$CORVANE_BUILD_DIR/bin/bench_screens"
