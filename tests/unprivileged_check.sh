#!/bin/sh
# An ordinary user runs the installed programs from a program folder they
# cannot write: results land in their own video folder, work files in their
# own cache, and a folder they cannot write is refused before any tool runs.
# Run by root, the user is nobody; run by anyone else, that user.
set -eu
build=$1
top=$(mktemp -d)
trap 'chmod -R u+w "$top"; rm -rf "$top"' EXIT
chmod 755 "$top"
prefix=$top/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
chmod -R a-w "$prefix"
bin=$prefix/bin
home=$top/home
mkdir "$home"
if [ "$(id -u)" = 0 ]; then
  chown 65534:65534 "$home"
  as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups -- env -i HOME="$home" PATH="$PATH" LC_ALL=C.UTF-8 "$@"; }
else
  as_user() { env -i HOME="$home" PATH="$PATH" LC_ALL=C.UTF-8 "$@"; }
fi
fail() { echo "FAIL: $*"; exit 1; }

# Media, made here: a clip, and a DVD folder with one 3 s title.
media=$top/media
mkdir "$media"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=320x240:rate=25:duration=3 \
  -f lavfi -i sine=duration=3 -c:v mpeg4 -c:a aac "$media/clip.mp4"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=720x576:rate=25:duration=3 \
  -f lavfi -i sine=duration=3 -target pal-dvd -aspect 4:3 "$media/title.mpg"
VIDEO_FORMAT=PAL dvdauthor -o "$media/dvd" -t "$media/title.mpg" >/dev/null 2>&1
VIDEO_FORMAT=PAL dvdauthor -o "$media/dvd" -T >/dev/null 2>&1
chmod -R a+rX "$media"

length() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
near3() { awk -v d="$1" 'BEGIN { exit !(d > 2.8 && d < 3.2) }'; }

# 1. The video program with nothing but a file: the user's video folder.
out=$(as_user "$bin/vidconv" --convert "$media/clip.mp4" 2>/dev/null) || fail "vidconv: $out"
result=$(printf '%s\n' "$out" | sed -n "s|^Complete\t\($home/Videos/clip\.[a-z0-9]*\)$|\1|p")
[ -n "$result" ] || fail "vidconv did not write into ~/Videos: $out"
near3 "$(length "$result")" || fail "vidconv result is $(length "$result") s long"

# 2. The DVD program with nothing but the DVD: the video folder, and no work
#    file left in the user's cache.
out=$(as_user "$bin/dvdconv" --convert "$media/dvd" 2>/dev/null) || fail "dvdconv: $out"
result=$(printf '%s\n' "$out" | sed -n "s|^Complete\t\($home/Videos/Title01\.[a-z0-9]*\)$|\1|p")
[ -n "$result" ] || fail "dvdconv did not write into ~/Videos: $out"
near3 "$(length "$result")" || fail "dvdconv result is $(length "$result") s long"
[ -d "$home/.cache/velora" ] || fail "no work folder in the user's cache"
# Caches (probe results, what is known of each disc) stay there on purpose;
# work files and work folders of a run must not.
left=$(find "$home/.cache/velora" \( -name 'temp-*' -o -name 'velora-pass-*' -o -name 'disc-*' \
  -o -name '.*.part-*' \) -print)
[ -z "$left" ] || fail "work files left: $left"

# 3. A folder the user cannot write: refused at once, nothing written.
locked=$top/locked
mkdir "$locked"
chmod 555 "$locked"
before=$(ls -A "$home/Videos" | wc -l)
for program in vidconv dvdconv; do
  source=$media/clip.mp4
  [ $program = dvdconv ] && source=$media/dvd
  code=0
  err=$(as_user "$bin/$program" --convert "$source" --output "$locked" 2>&1 >/dev/null) || code=$?
  [ $code = 2 ] || fail "$program into a locked folder ended with $code: $err"
  printf '%s' "$err" | grep -q "output folder $locked is not writable (Permission denied)" ||
    fail "$program did not say why: $err"
done
[ -z "$(ls -A "$locked")" ] || fail "files in the locked folder"

# 4. A stored work folder the user cannot write.
mkdir -p "$home/.config/velora"
printf '[Main]\nWork Dir=%s\n' "$locked" >"$home/.config/velora/Preferences.ini"
[ "$(id -u)" = 0 ] && chown -R 65534:65534 "$home/.config"
code=0
err=$(as_user "$bin/dvdconv" --convert "$media/dvd" 2>&1 >/dev/null) || code=$?
[ $code = 2 ] || fail "dvdconv with a locked work folder ended with $code: $err"
printf '%s' "$err" | grep -q "work folder $locked is not writable (Permission denied)" ||
  fail "dvdconv did not say why: $err"
[ "$(ls -A "$home/Videos" | wc -l)" = "$before" ] || fail "an output was written"

# 5. A dry run writes nothing, so that locked work folder is no reason to refuse it.
code=0
out=$(as_user "$bin/dvdconv" --convert --dry-run "$media/dvd" 2>&1) || code=$?
[ $code = 0 ] || fail "a dry run with a locked work folder ended with $code: $out"
printf '%s' "$out" | grep -q "$locked/temp-" || fail "the dry run names no work file: $out"
[ -z "$(ls -A "$locked")" ] || fail "files in the locked folder"

# 6. A user without a home (HOME=/nonexistent, or no HOME at all): a dry run
#    goes through, and a real run keeps its work files in a private folder in
#    the temp folder, never in the program folder.
tmp=$top/tmp
mkdir "$tmp" "$top/homeless"
chmod 1777 "$tmp"
chmod 777 "$top/homeless"
if [ "$(id -u)" = 0 ]; then
  as_homeless() { setpriv --reuid=65534 --regid=65534 --clear-groups -- env -i PATH="$PATH" LC_ALL=C.UTF-8 TMPDIR="$tmp" "$@"; }
  uid=65534
else
  as_homeless() { env -i PATH="$PATH" LC_ALL=C.UTF-8 TMPDIR="$tmp" "$@"; }
  uid=$(id -u)
fi
for home in /nonexistent none; do
  set -- env
  [ $home = none ] || set -- env HOME=$home
  out_dir=$top/homeless/$(basename $home)
  mkdir "$out_dir"
  chmod 777 "$out_dir"
  code=0
  out=$(as_homeless "$@" "$bin/dvdconv" --convert --dry-run --output "$out_dir" "$media/dvd" 2>&1) || code=$?
  [ $code = 0 ] || fail "a dry run without a home ($home) ended with $code: $out"
  code=0
  out=$(as_homeless "$@" "$bin/dvdconv" --convert --output "$out_dir" "$media/dvd" 2>&1) || code=$?
  [ $code = 0 ] || fail "a run without a home ($home) ended with $code: $out"
  result=$(printf '%s\n' "$out" | sed -n "s|^Complete\t\($out_dir/Title01\.[a-z0-9]*\)$|\1|p")
  [ -n "$result" ] && near3 "$(length "$result")" || fail "no result without a home ($home): $out"
  work=$tmp/velora-work-$uid
  [ -d "$work" ] && [ ! -L "$work" ] || fail "no private work folder without a home ($home)"
  [ "$(stat -c %a "$work")" = 700 ] || fail "the work folder $work is open to others"
  [ "$(stat -c %u "$work")" = $uid ] || fail "the work folder $work is not the user's"
  [ -z "$(ls -A "$work")" ] || fail "work files left in $work: $(ls -A "$work")"
done

echo "unprivileged user OK"
