#!/usr/bin/env bash
# Prints the video program's figures for many small files:
#  - the window opened with N one-second clips on its command line: first
#    paint, every row's length filled in, every row's picture, the longest
#    event-loop stall, peak RSS (and its growth per row against an empty
#    window), with pictures off and on;
#  - adding 20,000 rows to the list, refusing them again, filling them in;
#  - `vidconv --convert` of the N clips against the same ffmpeg lines run by
#    hand one after another, each after its own probe (`ffmpeg -i`);
#  - items at once: `--jobs 2` against `--jobs 1`, against the serial lines by
#    hand and against the bare tools two at a time (`xargs -P2`), with the
#    load average; 4 ten-second clips through a profile whose encoder uses one
#    thread, `--jobs 2` against `--jobs 1`; the window's longest stall while
#    two items run.
# QUEUE_ONLY=1 leaves out the window and list figures.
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

if [[ -z ${QUEUE_ONLY:-} ]]; then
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
fi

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

# Items at once.
load() { cut -d' ' -f1-3 /proc/loadavg; }
jobs_run() { # N OUT CLIP...
  local n=$1 out=$2
  shift 2
  rm -rf "$XDG_CACHE_HOME" "$out"
  mkdir -p "$out"
  local t0 t1
  t0=$(now)
  "$bin/vidconv" --convert --profile "$profile" --output "$out" --overwrite --jobs "$n" "$@" \
    >/dev/null 2>"$work/jobs.err" || true
  t1=$(now)
  span "$t0" "$t1"
}
echo "== items at once, $n clips (load before: $(load))"
j1=$(jobs_run 1 "$work/jobs1" "${clips[@]}")
echo "--jobs 1: $j1 s (complete: $(ls "$work/jobs1" | wc -l); load: $(load))"
j2=$(jobs_run 2 "$work/jobs2" "${clips[@]}")
echo "--jobs 2: $j2 s (complete: $(ls "$work/jobs2" | wc -l); load: $(load))"
# The bare tools two at a time: the same lines, no probe, nothing checked.
mkdir -p "$work/bare"
: >"$work/bare.lines"
for clip in "${clips[@]}"; do
  args=("${args0[@]}")
  for k in "${!args[@]}"; do
    [[ ${args[$k]} == "${clips[0]}" ]] && args[$k]=$clip
    [[ ${args[$k]} == "$work/byhand/clip0000.mp4" ]] && args[$k]="$work/bare/$(basename "${clip%.*}").mp4"
  done
  printf 'ffmpeg' >>"$work/bare.lines"
  printf ' %q' "${args[@]}" >>"$work/bare.lines"
  printf ' </dev/null >/dev/null 2>&1\n' >>"$work/bare.lines"
done
t0=$(now)
xargs -P2 -d '\n' -n1 bash -c <"$work/bare.lines" || true
t1=$(now)
bare=$(span "$t0" "$t1")
echo "bare tools, xargs -P2: $bare s (load: $(load))"
awk -v one="$j1" -v two="$j2" -v hand="$byhand" -v bare="$bare" 'BEGIN {
  printf "ratio --jobs 2 / serial by hand: %.3f (goal: at most 0.7)\n", two / hand
  printf "ratio --jobs 1 / serial by hand: %.3f (goal: at most 1.0)\n", one / hand
  printf "ratio bare xargs -P2 / serial by hand: %.3f (the limit)\n", bare / hand
  printf "ratio --jobs 2 / --jobs 1: %.3f\n", two / one }'

# One encoder thread: the second core is idle unless two items run.
export XDG_DATA_HOME="$work/data"
mkdir -p "$XDG_DATA_HOME/velora/Profiles" "$work/long"
sed 's/^Value=0$/Value=1/' "$bin/Profiles/MP4 - H.264 AAC.vpf" |
  awk '/^\[Threads\]/ { t = 1 } t && /^Value=/ { $0 = "Value=1"; t = 0 } { print }' \
    >"$XDG_DATA_HOME/velora/Profiles/MP4 - One Thread.vpf"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=25:duration=10 \
  -f lavfi -i sine=frequency=440:duration=10 -c:v mpeg4 -q:v 5 -c:a mp2 "$work/long/l0.avi"
for i in 1 2 3; do cp "$work/long/l0.avi" "$work/long/l$i.avi"; done
profile="MP4 - One Thread"
t1s=$(jobs_run 1 "$work/thread1" "$work/long"/*.avi)
t2s=$(jobs_run 2 "$work/thread2" "$work/long"/*.avi)
echo "== 4 ten-second clips, one encoder thread: --jobs 1 $t1s s, --jobs 2 $t2s s (load: $(load))"
awk -v a="$t2s" -v b="$t1s" 'BEGIN { printf "ratio --jobs 2 / --jobs 1: %.3f (goal: at most 0.6)\n", a / b }'

# The window while two items run: a 10 ms timer's longest gap.
printf '[Main]\nThumbnails=0\nItems At Once=2\n' >"$prog/VideoPreferences.ini"
mkdir -p "$work/stall"
echo "== the window, two ten-second clips at once"
QT_QPA_PLATFORM=offscreen VELORA_STALL_LOG=1 "$build/tests/bench_window_stall" "$prog" \
  "$work/long/l0.avi" "$work/stall" "$profile" "$work/long/l1.avi" || true
