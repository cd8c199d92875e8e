# exec -> first frame, exec -> tray icon embedded, and resident memory of a started Corvane, for a
# first run, an empty library and a 10,000-prompt library (median of several runs; BENCH_RUNS sets
# how many), followed by where the first frame's time went (the program's CORVANE_STARTUP_TRACE).
# CORVANE_STARTUP_BENCH_ONLY=<scenario> (first_run, empty_library, 10k_library, slow_services) runs
# that one alone.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/lib/xserver.sh
source "$root/scripts/lib/xserver.sh"
start_private_x
start_window_manager
# A tray host, so the time until the tray icon is embedded can be seen.
tint2 >/dev/null 2>&1 &
tray_pid=$!
trap 'kill "$tray_pid" 2>/dev/null || true; stop_private_x' EXIT
sleep 1
# A session bus, as a desktop has: without one every start would launch a bus of its own.
dbus-run-session -- "$CORVANE_BUILD_DIR/bin/bench_startup"
