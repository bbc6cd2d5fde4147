#!/usr/bin/env bash
# Fuzzes the IFO reader with libFuzzer for a bounded time (default 60 s):
# any input must end in a record or the reader's error, never a crash or a
# read outside the buffer (AddressSanitizer and UBSan are on).
# Usage: scripts/fuzz-ifo.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${BUILD_DIR:-build-fuzz}
command -v clang++ >/dev/null || { echo "clang++ is needed for libFuzzer" >&2; exit 1; }
CC=clang CXX=clang++ cmake -S . -B "$build" -DVELORA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_ifo_reader -j"$(nproc)"

# Seeds: the title-set files of a small DVD made here.
corpus="$build/fuzz/corpus"
if [ -z "$(ls -A "$corpus" 2>/dev/null)" ]; then
  mkdir -p "$corpus"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25:duration=3 \
    -f lavfi -i anullsrc=r=48000:cl=stereo -t 3 -target pal-dvd -c:a ac3 "$work/t.mpg"
  cat > "$work/dvd.xml" <<XML
<dvdauthor dest="$work/DVD"><vmgm/><titleset><titles><audio lang="en"/>
<pgc><vob file="$work/t.mpg" chapters="0,1,2"/></pgc><pgc><vob file="$work/t.mpg"/></pgc>
</titles></titleset></dvdauthor>
XML
  VIDEO_FORMAT=PAL dvdauthor -x "$work/dvd.xml" >/dev/null 2>&1
  cp "$work"/DVD/VIDEO_TS/VTS_01_0.IFO "$corpus/"
fi
"$build/fuzz/fuzz_ifo_reader" -max_total_time="$seconds" -max_len=65536 -timeout=10 "$corpus"
