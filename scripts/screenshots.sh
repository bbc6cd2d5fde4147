#!/usr/bin/env bash
# Starts both programs under Xvfb in their main states (empty, loaded,
# converting, settings, trim editor, preview) and writes PNG files: every
# picture the guides show (help/*.html), and a few more for reviewing the
# windows. The settings show the folders a user starts with: the video folder
# for the output, ~/.cache/velora for the DVD work files (a two-pass run of a
# few seconds writes its work file there and removes it).
# Usage: scripts/screenshots.sh [OUTPUT_FOLDER]   (default: help/images)
# SCREEN=WxH sets the virtual screen (1024x768); QT_SCALE_FACTOR=2 is passed on.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
out=$(readlink -f "${1:-help/images}")
mkdir -p "$out"
cmake --build "$build" --target shot_windows vidconv dvdconv -j"$(nproc)" >/dev/null
work=$(mktemp -d)
cleanup() { [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# A clip and a small DVD to show.
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=25:duration=30 \
  -f lavfi -i sine=frequency=440:duration=30 -c:v libx264 -pix_fmt yuv420p -c:a aac "$work/clip.mp4"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25:duration=20 \
  -f lavfi -i sine=frequency=440:duration=20 -target pal-dvd -aspect 16:9 -c:a ac3 "$work/t.mpg"
cat > "$work/dvd.xml" <<XML
<dvdauthor dest="$work/dvd"><vmgm/><titleset><titles><video format="pal" aspect="16:9"/>
<audio lang="en"/><pgc><vob file="$work/t.mpg" chapters="0,5,10,15"/></pgc>
<pgc><vob file="$work/t.mpg"/></pgc></titles></titleset></dvdauthor>
XML
VIDEO_FORMAT=PAL dvdauthor -x "$work/dvd.xml" >/dev/null 2>&1

# A program folder of its own, so that no preference of the build is touched.
prog="$work/program"
mkdir -p "$prog"
cp -r "$build/bin/Profiles" "$prog/"
for tool in wmaspi.dll asapi.dll; do ln -s "$(readlink -f "$build/bin/$tool")" "$prog/$tool"; done
# The preview checks a title with the program folder's dvdconv before playing it.
ln -s "$(readlink -f "$build/bin/dvdconv")" "$prog/dvdconv"

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 "${SCREEN:-1024x768}x24" >/dev/null 2>&1 &
xvfb=$!
sleep 1
XDG_CACHE_HOME="$work/cache" DISPLAY=$display QT_QPA_PLATFORM=xcb VELORA_MPV_AO=null "$build/tests/shot_windows" "$prog" "$work" "$out" \
  2>/dev/null
# Each picture the guides show must have been made.
missing=0
for picture in $(grep -ho 'src="images/[^"]*\.png"' help/*.html | sed 's/^src="images\///; s/"$//' | sort -u); do
  [ -s "$out/$picture" ] || { echo "not made: $picture" >&2; missing=1; }
done
ls "$out"
exit "$missing"
