# exec -> first frame and resident memory of a started Corvane, median of several runs.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/lib/xserver.sh
source "$root/scripts/lib/xserver.sh"
start_private_x
start_window_manager
"$CORVANE_BUILD_DIR/bin/bench_startup"
