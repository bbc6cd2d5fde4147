#!/usr/bin/env bash
# Fuzzes the whole path a loaded DVD takes with libFuzzer for a bounded time
# (default 60 s): the video manager and title-set readers, the backup
# fallback, the tree and the titles' layouts, the conversions' items, and the
# title reader (--read-title) on a small DVD whose information files are the
# input. Any input must end in a tree, a read or a message, never a crash, a
# hang or a read outside the buffer in the program's process
# (AddressSanitizer and UBSan are on).
# Usage: scripts/fuzz-ifo.sh [SECONDS]
# Needs clang with libFuzzer: apt-get install clang libclang-rt-14-dev
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${BUILD_DIR:-build-fuzz}
command -v clang++ >/dev/null || {
  echo "clang++ is needed for libFuzzer (apt-get install clang libclang-rt-14-dev)" >&2
  exit 1
}
# The libraries are instrumented too, so that coverage reaches the layout,
# the items and the reader.
CC=clang CXX=clang++ cmake -S . -B "$build" -DVELORA_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
cmake --build "$build" --target fuzz_ifo_reader -j"$(nproc)"

# Seeds: the information files of small DVDs made here, laid end to end as
# the target reads them (VIDEO_TS.IFO, then each VTS_nn_0.IFO).
# The reader reads title 1 of the small DVD "one" (kept with the corpus).
corpus="$build/fuzz/corpus"
disc="$build/fuzz/disc"
if [ -z "$(ls -A "$corpus" 2>/dev/null)" ] || [ ! -d "$disc/one/VIDEO_TS" ]; then
  rm -rf "$corpus" "$disc"
  mkdir -p "$corpus" "$disc"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25:duration=3 \
    -f lavfi -i anullsrc=r=48000:cl=stereo -t 3 -target pal-dvd -c:a ac3 "$work/t.mpg"
  author() { # name, title-set XML
    cat > "$work/$1.xml" <<XML
<dvdauthor dest="$disc/$1"><vmgm/>$2</dvdauthor>
XML
    VIDEO_FORMAT=PAL dvdauthor -x "$work/$1.xml" >/dev/null 2>&1
    cat "$disc/$1"/VIDEO_TS/VIDEO_TS.IFO "$disc/$1"/VIDEO_TS/VTS_*_0.IFO > "$corpus/$1"
  }
  author one '<titleset><titles><audio lang="en"/>
<pgc><vob file="'"$work"'/t.mpg" chapters="0,1,2"/></pgc><pgc><vob file="'"$work"'/t.mpg"/></pgc>
</titles></titleset>'
  author two '<titleset><titles><audio lang="en"/><audio lang="fr"/><subpicture lang="de"/>
<pgc><vob file="'"$work"'/t.mpg" chapters="0,1"/></pgc></titles></titleset>
<titleset><titles><pgc><vob file="'"$work"'/t.mpg"/></pgc></titles></titleset>'
fi
VELORA_FUZZ_DISC="$disc/one/VIDEO_TS" "$build/fuzz/fuzz_ifo_reader" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -rss_limit_mb=1024 "$corpus"
