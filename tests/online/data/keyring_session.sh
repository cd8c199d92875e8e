#!/usr/bin/env bash
# Runs a command against a desktop keyring in one of four states. Call it inside its own
# dbus-run-session (a private session bus), with HOME and the XDG folders set:
#
#   keyring_session.sh MODE COMMAND [ARGS...]
#
#   unlocked  gnome-keyring's secret service, its login collection unlocked (empty password)
#   locked    gnome-keyring's secret service with no unlocked collection (and no display to ask on)
#   absent    no secret service on the bus at all
#   hanging   gnome-keyring unlocked, then stopped: calls reach it and are never answered
set -u
mode=$1
shift
daemon=
if [[ $mode != absent ]]; then
  if [[ $mode == locked ]]; then
    gnome-keyring-daemon --start --components=secrets >/dev/null
  else
    # A newline, not empty input: empty input makes it try a password prompt.
    echo '' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  fi
  # The daemon that owns the secret service on this bus, and only that one.
  for _ in $(seq 1 50); do
    daemon=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
      awk '/uint32/ {print $2}')
    [[ -n $daemon ]] && break
    sleep 0.1
  done
  if [[ -z $daemon ]]; then
    echo "keyring_session: gnome-keyring did not come up" >&2
    exit 2
  fi
fi
if [[ $mode == hanging ]]; then
  kill -STOP "$daemon"
fi
"$@"
status=$?
if [[ -n $daemon ]]; then
  kill -CONT "$daemon" 2>/dev/null
  kill "$daemon" 2>/dev/null
fi
exit $status
