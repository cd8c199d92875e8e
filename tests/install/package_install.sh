#!/usr/bin/env bash
# The Debian package as a user meets it. Builds it with scripts/package; checks it with lintian (an
# error fails), desktop-file-validate and appstreamcli; installs it with apt into a clean Debian 12
# minbase root (debootstrap, cached outside the clone), so that apt brings only the dependencies
# the package declares; there starts the program through its menu entry on the test display with
# a fresh home and waits for its first frame and its tray icon; runs the installed engine helper
# on a generated model until it streams; purges the package and checks that none of its files is
# left while the user's data in the home folder is untouched.
#
# Needs root (chroot and mounts, in a mount namespace of its own so nothing outlives it) and the
# test display of scripts/test. The base root and apt's downloads are kept in
# ${CORVANE_DEBIAN_ROOT_CACHE:-~/.cache/corvane/debian12} (a cold run makes them: a few minutes).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${CORVANE_BUILD_DIR:-$repo/build}
cache=${CORVANE_DEBIAN_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/corvane/debian12}
work="$build/package-install-test"

say() { echo "package_install: $*"; }
fail() {
  echo "package_install: FAILED: $*" >&2
  exit 1
}

# --- inside the private mount namespace -------------------------------------------------------
if [[ "${1:-}" == --in-namespace ]]; then
  root="$work/root"
  deb=$(cat "$work/deb-path")
  version=$(cat "$work/version")
  in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mkdir -p "$root/tmp/.X11-unix" "$cache/apt-archives/partial" "$cache/apt-lists/partial"
  mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
  mount --bind "$cache/apt-archives" "$root/var/cache/apt/archives"
  mount --bind "$cache/apt-lists" "$root/var/lib/apt/lists"
  cp /etc/resolv.conf "$root/etc/resolv.conf"

  say "installing $(basename "$deb") with apt (declared dependencies only)"
  cp "$deb" "$root/tmp/"
  in_root apt-get -qq update >"$work/apt.log" 2>&1 || fail "apt-get update in the root failed (see $work/apt.log)"
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "/tmp/$(basename "$deb")" >>"$work/apt.log" 2>&1 || fail "apt-get install failed (see $work/apt.log)"
  in_root dpkg-query -L corvane > "$work/package-files"

  got=$(in_root corvane --version) || fail "corvane --version failed in the root"
  [[ "$got" == "corvane $version" ]] || fail "corvane --version says '$got', expected 'corvane $version'"
  say "corvane --version: $got"

  # A user of the installed program, with a home of their own.
  in_root useradd --create-home --shell /bin/sh tester
  uid=$(in_root id -u tester)
  gid=$(in_root id -g tester)
  as_tester() {
    chroot --userspec="$uid:$gid" --groups="$gid" "$root" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME=/home/tester \
      XDG_RUNTIME_DIR=/home/tester/run DISPLAY="$DISPLAY" "$@"
  }
  as_tester_exec() {
    exec chroot --userspec="$uid:$gid" --groups="$gid" "$root" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME=/home/tester \
      XDG_RUNTIME_DIR=/home/tester/run DISPLAY="$DISPLAY" "$@"
  }
  as_tester mkdir -m 0700 /home/tester/run

  # Started as the menu starts it: the command of the installed desktop entry.
  exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/app.corvane.Corvane.desktop")
  [[ -n "$exec_line" ]] || fail "the installed desktop entry has no Exec line"
  tint2 >/dev/null 2>&1 &
  tray_pid=$!
  sleep 1
  # In a subshell that becomes the program (chroot and env exec), so its pid is the program's.
  # shellcheck disable=SC2086 # the entry's command is a program name and its arguments
  (exec > "$work/corvane.log" 2>&1; as_tester_exec env CORVANE_STARTUP_TRACE=1 $exec_line) &
  corvane_pid=$!
  for _ in $(seq 1200); do
    grep -q 'startup_trace: first frame drawn' "$work/corvane.log" && break
    kill -0 "$corvane_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q 'startup_trace: first frame drawn' "$work/corvane.log" ||
    { cat "$work/corvane.log" >&2; fail "the installed corvane drew no first frame"; }
  window=$(xdotool search --onlyvisible --name '^Corvane$' 2>/dev/null | head -n 1 || true)
  [[ -n "$window" ]] || { cat "$work/corvane.log" >&2; fail "no visible Corvane window"; }
  # The tray icon: a small window of the program's class embedded in tint2's panel at the bottom.
  tray_icon=""
  for _ in $(seq 300); do
    for id in $(xdotool search --classname corvane 2>/dev/null); do
      X=0 Y=0 WIDTH=0 HEIGHT=0
      eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
      if ((WIDTH > 0 && WIDTH <= 48 && HEIGHT <= 48 && Y > 900)); then
        tray_icon=$id
        break 2
      fi
    done
    sleep 0.1
  done
  import -window root "$work/first-frame.png" 2>/dev/null || true
  [[ -n "$tray_icon" ]] || { cat "$work/corvane.log" >&2; fail "no tray icon embedded (screen: $work/first-frame.png)"; }
  say "first frame drawn, window $window shown, tray icon $tray_icon embedded (screen: $work/first-frame.png)"
  kill -TERM "$corvane_pid"
  status=0
  wait "$corvane_pid" || status=$?
  kill "$tray_pid" 2>/dev/null || true
  ((status == 0)) || { cat "$work/corvane.log" >&2; fail "corvane ended with status $status on SIGTERM"; }

  # The installed helper on a generated model, as the program drives it: load, then a generation
  # streamed piece by piece; stdin stays open until the generation is done.
  "$build/bin/make-test-model" --out "$root/tmp/tiny.gguf" --size tiny >/dev/null
  out="$work/engine.out"
  : > "$out"
  {
    printf '%s\n' '{"cmd":"load","path":"/tmp/tiny.gguf","n_ctx":512}'
    printf '%s\n' '{"cmd":"generate","id":1,"system":"","user":"Say hello.","grammar":null,"max_tokens":12,"seed":7}'
    for _ in $(seq 1200); do
      grep -q '"ev":"\(done\|error\)"' "$out" && break
      sleep 0.1
    done
    printf '%s\n' '{"cmd":"unload"}'
  } | as_tester /usr/libexec/corvane/corvane-engine >"$out" 2>"$work/engine.err" ||
    { cat "$out" "$work/engine.err" >&2; fail "the installed engine helper failed"; }
  grep -q '"ev":"ready".*(private runtime)' "$out" || { cat "$out" >&2; fail "the helper did not report its private runtime"; }
  grep -q '"ev":"loaded"' "$out" || { cat "$out" "$work/engine.err" >&2; fail "the helper did not load the model"; }
  pieces=$(grep -c '"ev":"piece","id":1' "$out" || true)
  grep -q '"ev":"done","id":1' "$out" && ((pieces > 0)) ||
    { cat "$out" >&2; fail "the helper did not stream a generation"; }
  grep -q '"ev":"unloaded"' "$out" || { cat "$out" >&2; fail "the helper did not unload"; }
  say "installed engine helper streamed $pieces pieces: $(grep -o '"runtime":"[^"]*"' "$out" | head -n 1)"

  # Removal: every file of the package goes, the user's data stays as it was.
  home_before=$(cd "$root/home/tester" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
  grep -q '\.local/share/corvane/corvane\.db' <<<"$home_before" || fail "the program left no library in its home"
  in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq corvane >>"$work/apt.log" 2>&1 ||
    fail "apt-get purge failed (see $work/apt.log)"
  left=()
  while IFS= read -r path; do
    [[ "$path" == /. ]] && continue
    if [[ -L "$root$path" || -f "$root$path" ]] || [[ -d "$root$path" && "$path" == *corvane* ]]; then
      left+=("$path")
    fi
  done < "$work/package-files"
  while IFS= read -r path; do left+=("${path#"$root"}"); done < <(
    find "$root" -xdev \( -path "$root/home" -o -path "$root/tmp" -o -path "$root/proc" -o -path "$root/dev" \) -prune \
      -o -iname '*corvane*' -print)
  ((${#left[@]} == 0)) || fail "left after purge: ${left[*]}"
  home_after=$(cd "$root/home/tester" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
  [[ "$home_before" == "$home_after" ]] || fail "the purge changed the user's files: $(diff <(echo "$home_before") <(echo "$home_after"))"
  say "purged: no file of the package left; $(wc -l <<<"$home_after") files in the home untouched"
  exit 0
fi

# --- outside ----------------------------------------------------------------------------------
if (($(id -u) != 0)); then
  say "skipped: installing into a Debian 12 root needs root (chroot and mounts)"
  exit 77
fi
if [[ -z "${DISPLAY:-}" ]]; then
  say "skipped: needs the test X server (run through scripts/test)"
  exit 77
fi
for tool in debootstrap lintian desktop-file-validate appstreamcli unshare xdotool tint2 import dpkg-deb; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup installs it)"
done
[[ -x "$build/bin/make-test-model" ]] || fail "no $build/bin/make-test-model: the package test needs the engine's build"

rm -rf "$work"
mkdir -p "$work"
say "building the package"
CORVANE_PACKAGE_DIR="$work" "$repo/scripts/package" | tee "$work/package.out"
deb=$(sed -n 's/^package: //p' "$work/package.out")
[[ -f "$deb" ]] || fail "scripts/package made no package"
echo "$deb" > "$work/deb-path"
"$build/bin/corvane" --version | awk '{print $2}' > "$work/version"

say "checking the package"
contents="$work/contents"
dpkg-deb -x "$deb" "$contents"
desktop-file-validate "$contents/usr/share/applications/app.corvane.Corvane.desktop" ||
  fail "desktop-file-validate found faults"
appstreamcli validate --no-net "$contents/usr/share/metainfo/app.corvane.Corvane.metainfo.xml" ||
  fail "appstreamcli validate found faults"
lintian_status=0
lintian --fail-on error --display-info "$deb" > "$work/lintian.txt" 2>&1 || lintian_status=$?
sed 's/^/lintian: /' "$work/lintian.txt"
((lintian_status == 0)) || fail "lintian reported errors"

# The base root: Debian 12 minbase from this system's own Debian mirror, made once.
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [[ ! -f "$cache/root/.complete" ]]; then
  mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' 2>/dev/null |
    grep -E '/debian/?$' | head -n 1 || true)
  [[ -n "$mirror" ]] || fail "cannot tell this system's Debian mirror"
  say "making the Debian 12 minbase root in $cache (once)"
  rm -rf "$cache/root" "$cache/root.partial"
  debootstrap --variant=minbase bookworm "$cache/root.partial" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    fail "debootstrap failed (see $cache/debootstrap.log)"
  # The same Debian suites this system uses (updates, security), so versions match the build's.
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' 2>/dev/null | sort -u |
    awk '{print "deb " $1 " " $2 " main"}' > "$cache/root.partial/etc/apt/sources.list"
  rm -rf "$cache/root.partial/var/cache/apt/archives"/*.deb "$cache/root.partial/var/lib/apt/lists"/*
  touch "$cache/root.partial/.complete"
  mv "$cache/root.partial" "$cache/root"
fi
cp -a "$cache/root" "$work/root"
rm -f "$work/root/.complete"

unshare --mount --propagation private "$0" --in-namespace
