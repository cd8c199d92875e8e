# Helpers to start a private X server (and a window manager) that ends with the calling shell.

start_private_x() {
  # Xvfb picks a free display number itself and writes it once it accepts clients; choosing one
  # here and checking for its socket races with other test runs starting at the same moment.
  local numfile n
  numfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
  CORVANE_XVFB_PID=$!
  trap 'stop_private_x' EXIT
  for _ in $(seq 600); do
    n=$(tr -dc '0-9' <"$numfile")
    [[ -n "$n" ]] && break
    kill -0 "$CORVANE_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$numfile"
  if [[ -n "$n" ]] && kill -0 "$CORVANE_XVFB_PID" 2>/dev/null; then
    export DISPLAY=":$n"
    return 0
  fi
  echo "could not start Xvfb" >&2
  return 1
}

start_window_manager() {
  openbox --sm-disable >/dev/null 2>&1 &
  CORVANE_WM_PID=$!
  # Generous: on a loaded machine openbox has been seen to take more than 30 seconds.
  for _ in $(seq 1200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "window manager did not come up" >&2
  return 1
}

stop_private_x() {
  [[ -n "${CORVANE_WM_PID:-}" ]] && kill "$CORVANE_WM_PID" 2>/dev/null || true
  [[ -n "${CORVANE_XVFB_PID:-}" ]] && kill "$CORVANE_XVFB_PID" 2>/dev/null || true
}
