#!/usr/bin/env bash
# Fuzzes the DVD load from information files with libFuzzer for a bounded
# time (default 60 s): the video manager and title-set readers, the backup
# fallback and the tree built from them. Any input must end in a tree or a
# message, never a crash, a hang or a read outside the buffer (AddressSanitizer
# and UBSan are on).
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
CC=clang CXX=clang++ cmake -S . -B "$build" -DVELORA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_ifo_reader -j"$(nproc)"

# Seeds: the information files of small DVDs made here, laid end to end as
# the target reads them (VIDEO_TS.IFO, then each VTS_nn_0.IFO).
corpus="$build/fuzz/corpus"
if [ -z "$(ls -A "$corpus" 2>/dev/null)" ]; then
  mkdir -p "$corpus"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25:duration=3 \
    -f lavfi -i anullsrc=r=48000:cl=stereo -t 3 -target pal-dvd -c:a ac3 "$work/t.mpg"
  author() { # name, title-set XML
    cat > "$work/$1.xml" <<XML
<dvdauthor dest="$work/$1"><vmgm/>$2</dvdauthor>
XML
    VIDEO_FORMAT=PAL dvdauthor -x "$work/$1.xml" >/dev/null 2>&1
    cat "$work/$1"/VIDEO_TS/VIDEO_TS.IFO "$work/$1"/VIDEO_TS/VTS_*_0.IFO > "$corpus/$1"
  }
  author one '<titleset><titles><audio lang="en"/>
<pgc><vob file="'"$work"'/t.mpg" chapters="0,1,2"/></pgc><pgc><vob file="'"$work"'/t.mpg"/></pgc>
</titles></titleset>'
  author two '<titleset><titles><audio lang="en"/><audio lang="fr"/><subpicture lang="de"/>
<pgc><vob file="'"$work"'/t.mpg" chapters="0,1"/></pgc></titles></titleset>
<titleset><titles><pgc><vob file="'"$work"'/t.mpg"/></pgc></titles></titleset>'
fi
"$build/fuzz/fuzz_ifo_reader" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -rss_limit_mb=1024 "$corpus"
