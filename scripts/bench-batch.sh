#!/usr/bin/env bash
# Prints the video program's figures for many small files:
#  - the window opened with N one-second clips on its command line: first
#    paint, every row's length filled in, every row's picture, the longest
#    event-loop stall, peak RSS (and its growth per row against an empty
#    window), with pictures off and on;
#  - adding 20,000 rows to the list, refusing them again, filling them in;
#  - `vidconv --convert` of the N clips against the same ffmpeg lines run by
#    hand one after another, each after its own probe (`ffmpeg -i`).
# The probe cache is a fresh one in the work folder (a cold cache), except for
# the "second opening" line, which shows the cache at work.
# Usage: scripts/bench-batch.sh [N] (default 200). Run after a build.
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-200}
build=${BUILD_DIR:-build}
bin=$build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
profile=${PROFILE:-MP4 - H.264 AAC}
export XDG_CACHE_HOME="$work/cache"

now() { date +%s.%N; }
span() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

mkdir -p "$work/clips" "$work/out" "$work/byhand"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=1 \
  -f lavfi -i sine=frequency=440:duration=1 -c:v mpeg4 -q:v 5 -c:a mp2 "$work/clips/clip0000.avi"
for ((i = 1; i < n; i++)); do cp "$work/clips/clip0000.avi" "$(printf '%s/clips/clip%04d.avi' "$work" "$i")"; done
clips=("$work/clips"/*.avi)
echo "clips: ${#clips[@]} one-second 320x240 AVI files; cores: $(nproc)"

prog="$work/program"
mkdir -p "$prog"
cp -r "$bin/Profiles" "$prog/"
ln -s "$(readlink -f "$bin/wmaspi.dll")" "$prog/wmaspi.dll"
window() { QT_QPA_PLATFORM=offscreen "$build/tests/bench_batch_window" "$prog" "$@"; }

pictures() { printf '[Main]\nThumbnails=%s\n' "$1" >"$prog/VideoPreferences.ini"; }
rss() { sed -n 's/^peak RSS: \([0-9]*\) KiB.*/\1/p'; }
perrow() {
  awk -v a="$(echo "$1" | rss)" -v b="$(echo "$2" | rss)" -v n="$n" -v what="$3" \
    'BEGIN { if (n > 0) printf "RSS growth per row, %s: %.2f KiB\n", what, (b - a) / n }'
}

pictures 0
echo "== window, empty"
empty=$(window)
echo "$empty"
echo "== window, $n files, cold cache, pictures off"
t0=$(now)
full=$(window "${clips[@]}")
t1=$(now)
echo "$full"
echo "whole program run: $(span "$t0" "$t1") s"
perrow "$empty" "$full" "pictures off"
pictures 1
echo "== window, $n files, probes cached, pictures on (none cached)"
t0=$(now)
pictured=$(window "${clips[@]}")
t1=$(now)
echo "$pictured"
echo "whole program run: $(span "$t0" "$t1") s"
perrow "$empty" "$pictured" "pictures on"
echo "== window, $n files, second opening (probes and pictures cached)"
window "${clips[@]}"

rm -rf "$XDG_CACHE_HOME/velora/probe"
t0=$(now)
"$bin/vidconv" --probe "${clips[@]}" >"$work/probe.out" 2>/dev/null || true
t1=$(now)
echo "== vidconv --probe, cold cache: $(span "$t0" "$t1") s ($(grep -c . "$work/probe.out") lines)"

echo "== adding 20000 rows to the list (no files, no probes)"
"$build/tests/bench_add_rows" 20000

# By hand: each file probed, then converted, one after another.
line=$("$bin/vidconv" --convert --profile "$profile" --output "$work/byhand" --overwrite --dry-run "${clips[0]}")
eval "args0=($line)"
t0=$(now)
for clip in "${clips[@]}"; do
  ffmpeg -i "$clip" </dev/null >/dev/null 2>&1 || true
  args=("${args0[@]}")
  for k in "${!args[@]}"; do
    [[ ${args[$k]} == "${clips[0]}" ]] && args[$k]=$clip
    [[ ${args[$k]} == "$work/byhand/clip0000.mp4" ]] && args[$k]="$work/byhand/$(basename "${clip%.*}").mp4"
  done
  ffmpeg "${args[@]}" </dev/null >/dev/null 2>&1
done
t1=$(now)
byhand=$(span "$t0" "$t1")
echo "== by hand, serial probe + ffmpeg: $byhand s"

rm -rf "$XDG_CACHE_HOME"
t0=$(now)
"$bin/vidconv" --convert --profile "$profile" --output "$work/out" --overwrite "${clips[@]}" >/dev/null 2>"$work/convert.err" || true
t1=$(now)
conv=$(span "$t0" "$t1")
echo "== vidconv --convert, cold cache: $conv s ($(grep -c . "$work/convert.err") lines on stderr; complete: $(ls "$work/out" | wc -l))"
awk -v a="$conv" -v b="$byhand" 'BEGIN { printf "ratio vidconv/by hand: %.3f (goal: at most 1.0 at N = 500)\n", a / b }'
