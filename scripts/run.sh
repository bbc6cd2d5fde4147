#!/usr/bin/env bash
# Installs what is missing, builds, and starts the video program with a
# sample clip made here in its task list. Without a display it reports the
# clip's length and size instead (vidconv --probe).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build
# Only what the program needs to start: the tests take minutes to build.
cmake --build build -j"$(nproc)" --target vidconv tool_links shipped_profiles help_files
sample=build/sample/sample.mp4
if [ ! -f "$sample" ]; then
  mkdir -p build/sample
  ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i testsrc=size=640x480:rate=25:duration=10 \
    -f lavfi -i sine=frequency=440:duration=10 \
    -c:v libx264 -pix_fmt yuv420p -c:a aac "$sample"
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/vidconv "$sample" "$@"
fi
echo "No display: probing the sample clip instead of opening the window." >&2
exec build/bin/vidconv --probe "$sample" "$@"
