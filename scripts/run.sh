#!/usr/bin/env bash
# Installs what is missing, builds, and starts the video program on a sample
# clip made here.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build
cmake --build build -j"$(nproc)"
sample=build/sample/sample.mp4
if [ ! -f "$sample" ]; then
  mkdir -p build/sample
  ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i testsrc=size=640x480:rate=25:duration=10 \
    -f lavfi -i sine=frequency=440:duration=10 \
    -c:v libx264 -pix_fmt yuv420p -c:a aac "$sample"
fi
exec build/bin/vidconv --probe "$sample" "$@"
