# Helpers to start a private X server (and a window manager) that ends with the calling shell.

start_private_x() {
  local n
  for n in $(seq 90 140); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    CORVANE_XVFB_PID=$!
    for _ in $(seq 300); do
      [[ -e /tmp/.X11-unix/X$n ]] && break
      kill -0 "$CORVANE_XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$CORVANE_XVFB_PID" 2>/dev/null && [[ -e /tmp/.X11-unix/X$n ]]; then
      export DISPLAY=":$n"
      trap 'stop_private_x' EXIT
      return 0
    fi
  done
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
