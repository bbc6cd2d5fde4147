#!/usr/bin/env bash
# Prints the video program's performance figures:
#  1. a 20-second 640x480 clip through `vidconv --convert` against the same
#     ffmpeg arguments run directly: the median wall-time ratio of 5 pairs
#     (target: at most 1.02);
#  2. the longest stall of the window's event loop during a conversion
#     (target: at most 50 ms);
#  3. each constant-quality profile and a target size (one and two passes) on
#     12 s of moving, noisy 640x360 footage: size, share of the target, SSIM
#     against the source. QUALITY_ONLY=1 runs this part alone.
# Run after a build (scripts/test.sh or cmake --build build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
bin=$build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
profile=${PROFILE:-MP4 - H.264 AAC}

ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=25:duration=20 \
  -f lavfi -i sine=frequency=440:duration=20 -c:v mpeg4 -q:v 3 -c:a mp2 "$work/clip.avi"
mkdir -p "$work/out"

quality() {
  local src="$work/footage.mkv" out="$work/quality"
  mkdir -p "$out"
  ffmpeg -hide_banner -loglevel error -y -f lavfi \
    -i "testsrc2=size=640x360:rate=25:duration=12,noise=alls=20:allf=t+u" \
    -f lavfi -i sine=frequency=440:duration=12 -c:v libx264 -crf 12 -preset ultrafast -c:a aac "$src"
  measure() { # name, extra options...
    local name=$1
    shift
    rm -rf "${out:?}"/*
    local t0 t1 file bytes ssim
    t0=$(date +%s.%N)
    "$bin/vidconv" --convert --output "$out" --overwrite "$@" "$src" >/dev/null 2>&1 || true
    t1=$(date +%s.%N)
    file=$(find "$out" -type f | head -1)
    [ -n "$file" ] || { echo "$name: no output"; return; }
    bytes=$(stat -c %s "$file")
    ssim=$(ffmpeg -hide_banner -i "$file" -i "$src" -lavfi "[0:v][1:v]ssim" -f null - 2>&1 |
      sed -n 's/.*All:\([0-9.]*\).*/\1/p' | tail -1)
    awk -v n="$name" -v b="$bytes" -v s="$ssim" -v a="$t0" -v z="$t1" -v t="${target:-0}" \
      'BEGIN { printf "%-44s %9d bytes  SSIM %s  %.1f s", n, b, s, z - a;
               if (t > 0) printf "  %.3f of the target", b / (t * 1e6); printf "\n" }'
  }
  for p in "MP4 - H.264 AAC Constant Quality" "MKV - H.265 AAC Constant Quality" \
    "WebM - VP9 Opus Constant Quality" "MKV - AV1 Opus Constant Quality" "MP4 - H.264 AAC"; do
    target=0 measure "$p" --profile "$p"
  done
  target=2 measure "target size 2 MB, one pass" --profile "MP4 - H.264 AAC" --target-size 2
  target=2 measure "target size 2 MB, two passes" --profile "MP4 - H.264 AAC" --target-size 2 \
    --two-pass-encoding
}
if [ "${QUALITY_ONLY:-0}" = 1 ]; then
  quality
  exit 0
fi

# The exact command the program runs, as arguments.
line=$("$bin/vidconv" --convert --profile "$profile" --output "$work/out" --overwrite --dry-run "$work/clip.avi")
eval "direct_args=($line)"

now() { date +%s.%N; }
# Every file entering the task list is probed once (ffmpeg -i): a fixed cost
# that the direct run does not pay. Measured apart so both ratios show.
t0=$(now)
for i in 1 2 3 4 5; do "$bin/vidconv" --probe "$work/clip.avi" >/dev/null; done
t1=$(now)
probe=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print (b - a) / 5 }')
awk -v p="$probe" 'BEGIN { printf "probe of the clip (vidconv --probe): %.3f s\n", p }'
ratios=()
net=()
for i in 1 2 3 4 5; do
  t0=$(now)
  "$bin/vidconv" --convert --profile "$profile" --output "$work/out" --overwrite "$work/clip.avi" >/dev/null 2>&1
  t1=$(now)
  ffmpeg "${direct_args[@]}" </dev/null >/dev/null 2>&1
  t2=$(now)
  ratio=$(awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN { print (b - a) / (c - b) }')
  awk -v i="$i" -v a="$t0" -v b="$t1" -v c="$t2" \
    'BEGIN { printf "pair %d: vidconv %.3f s, ffmpeg %.3f s, ratio %.4f\n", i, b - a, c - b, (b - a) / (c - b) }'
  ratios+=("$ratio")
  net+=("$(awk -v a="$t0" -v b="$t1" -v c="$t2" -v p="$probe" 'BEGIN { print (b - a - p) / (c - b) }')")
done
median=$(printf '%s\n' "${ratios[@]}" | sort -g | sed -n 3p)
awk -v m="$median" 'BEGIN { printf "median wall-time ratio vidconv/ffmpeg: %.4f (target: at most 1.02)\n", m }'
median_net=$(printf '%s\n' "${net[@]}" | sort -g | sed -n 3p)
awk -v m="$median_net" 'BEGIN { printf "median ratio without the probe: %.4f\n", m }'

# The window's event loop during a run (offscreen, no display needed).
prog="$work/program"
mkdir -p "$prog"
cp -r "$bin/Profiles" "$prog/"
ln -s "$(readlink -f "$bin/wmaspi.dll")" "$prog/wmaspi.dll"
QT_QPA_PLATFORM=offscreen "$build/tests/bench_window_stall" "$prog" "$work/clip.avi" "$work/out" "$profile"

quality
