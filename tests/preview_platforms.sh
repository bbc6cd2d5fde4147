#!/bin/sh
# The preview's picture checks on the desktop platforms: X11 under Xvfb (with
# OpenGL, and without it, where the picture is drawn in software), Wayland
# under a headless weston, and offscreen at a scale factor of 2. A platform
# that cannot start here is skipped with a message; exit 77 when none ran.
set -u
test_bin=$1
checks="pictureInVideoArea playStopSeekRepeated firstPlayKeepsWindow"
work=$(mktemp -d)
weston_pid=
cleanup() {
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
ran=0
failed=0

# name, then the command prefix that starts the test binary on the platform.
run_on() {
  name=$1
  shift
  if ! "$@" "$test_bin" -functions >"$work/probe.log" 2>&1; then
    echo "SKIP $name: the platform cannot start here ($(tail -n 1 "$work/probe.log"))"
    return
  fi
  ran=$((ran + 1))
  if "$@" "$test_bin" $run_checks >"$work/$name.log" 2>&1; then
    echo "PASS $name: $(grep -o 'drawn with [a-zA-Z]* on [a-z]*' "$work/$name.log" | head -n 1)"
  else
    failed=$((failed + 1))
    echo "FAIL $name"
    grep -v '^\*\*\|^libdvd' "$work/$name.log" | tail -n 40
  fi
}

if command -v xvfb-run >/dev/null 2>&1; then
  run_checks=$checks
  run_on xcb-opengl xvfb-run -a env QT_QPA_PLATFORM=xcb
  run_checks=pictureInVideoArea
  run_on xcb-software xvfb-run -a env QT_QPA_PLATFORM=xcb QT_XCB_GL_INTEGRATION=none
else
  echo "SKIP xcb: xvfb-run is not installed"
fi

if command -v weston >/dev/null 2>&1; then
  runtime="$work/runtime"
  mkdir -m 700 "$runtime"
  socket=velora-preview-$$
  XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket="$socket" \
    --idle-time=0 >"$work/weston.log" 2>&1 &
  weston_pid=$!
  tries=0
  while [ ! -S "$runtime/$socket" ] && [ $tries -lt 1200 ] && kill -0 "$weston_pid" 2>/dev/null; do
    sleep 0.1
    tries=$((tries + 1))
  done
  if [ -S "$runtime/$socket" ]; then
    run_checks=$checks
    run_on wayland env XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland
  else
    echo "SKIP wayland: weston did not start ($(tail -n 1 "$work/weston.log"))"
  fi
else
  echo "SKIP wayland: weston is not installed"
fi

run_checks=pictureInVideoArea
run_on offscreen-scale2 env QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2

[ $failed -gt 0 ] && exit 1
[ $ran -eq 0 ] && exit 77
exit 0
