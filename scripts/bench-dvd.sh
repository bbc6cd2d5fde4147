#!/usr/bin/env bash
# Prints the DVD program's performance figures:
#  1. a 40-second DVD title through `dvdconv --convert` against the same
#     mencoder and ffmpeg command lines run by hand: the median wall-time
#     ratio of 5 pairs (target: at most 1.02);
#  2. the same title through HandBrakeCLI at a comparable size and bit rate,
#     when HandBrakeCLI is installed (Debian package handbrake-cli);
#  3. start-up: the median wall time of `dvdconv --version` and of
#     `dvdconv --scan` of the 40-second DVD (target: under 100 ms), beside
#     `vidconv --version`; START_RUNS starts each (21);
#  4. on a 40-second title of grainy moving pictures with chapters: the
#     one-pass conversion against HandBrakeCLI (installed here when missing)
#     at the same codec, bit rate and preset, and against the two passes:
#     CPU time (user + system of every child), SSIM against the disc's
#     pictures and the frames kept;
#  5. on the same footage with a subtitle track and chapters, into MKV: the
#     one pass keeping the subtitle as a track and the disc's AC3 unchanged
#     against HandBrakeCLI with the same choices (subtitle passed through,
#     AC3 copied): CPU time, SSIM and the streams of each output;
#  6. scans: `dvdconv --scan` and `dvdconv --scan --sample`, cold (no
#     per-disc cache) and warm (the cache of an earlier sampling scan),
#     against `HandBrakeCLI --scan -t 0` of the same disc, on the 40-second
#     DVD and on a disc of six titles (two of them duplicates): median wall
#     and processor times of SCAN_RUNS runs (11) and the ratios of the
#     medians (targets: --scan at most 0.1, --scan --sample at most 1.0).
# ONLY=tracks runs part 5 alone, ONLY=scan part 6 alone. The program's
# caches, logs and the profile part 5 adds live in a folder of the run's own.
# Run after a build (scripts/test.sh or cmake --build build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
bin=$(readlink -f "$build/bin")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state"
profile=${PROFILE:-MP4 - H.264 AAC}
now() { date +%s.%N; }
# CPU seconds (user + system) of a command and its children.
cpu() {
  local TIMEFORMAT='%U %S'
  { time "$@" >/dev/null 2>&1 </dev/null; } 2>&1 | awk '{ printf "%.2f", $1 + $2 }'
}
ssim() {
  ffmpeg -hide_banner -i "$1" -i "$2" -lavfi \
    "[0:v]scale=720:576,setsar=1[a];[1:v]setsar=1[b];[a][b]ssim" -f null - 2>&1 |
    sed -n 's/.*SSIM.* All:\([0-9.]*\).*/\1/p' | tail -1
}
frames() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of default=nw=1:nk=1 "$1"
}
need_handbrake() {
  command -v HandBrakeCLI >/dev/null && return
  echo "Installing HandBrakeCLI (handbrake-cli) for the comparison..."
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends handbrake-cli >/dev/null
  else
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends handbrake-cli >/dev/null
  fi
}
# Grain and motion, as camera pictures have; one AC3 track.
grainy() {
  ffmpeg -hide_banner -loglevel error -y -f lavfi \
    -i "testsrc2=size=720x576:rate=25:duration=40,noise=alls=10:allf=t+u" \
    -f lavfi -i "sine=frequency=440:duration=40" -target pal-dvd -aspect 16:9 -b:v 6000k \
    -c:a ac3 -b:a 192k "$1"
}

# 6. Scans against HandBrakeCLI's.
scan_bench() {
  need_handbrake
  local runs=${SCAN_RUNS:-11}
  local TIMEFORMAT='%R %U %S'
  # Median wall and processor milliseconds of runs of a command; before
  # each run, the command in $prepare (if any).
  measure() {
    local walls=() cpus=() line
    for ((run = 0; run < runs; run++)); do
      [ -z "${prepare:-}" ] || eval "$prepare"
      line=$({ time "$@" >/dev/null 2>&1 </dev/null; } 2>&1)
      read -r real user sys <<<"$line"
      walls+=("$real")
      cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')")
    done
    med() { sort -g | awk '{ a[NR] = $1 } END { printf "%.0f", a[int((NR + 1) / 2)] * 1000 }'; }
    printf '%s %s' "$(printf '%s\n' "${walls[@]}" | med)" "$(printf '%s\n' "${cpus[@]}" | med)"
  }
  local discs=("$work/DVD" "$work/DVD6") names=("40-second DVD, 1 title" "DVD of 6 titles")
  for k in 0 1; do
    local disc=${discs[k]} cache="$XDG_CACHE_HOME/velora/discs"
    echo "scan of the ${names[k]}, medians of $runs runs (wall ms, processor ms):"
    read -r hb_wall hb_cpu <<<"$(prepare='' measure HandBrakeCLI -i "$disc" --scan -t 0)"
    printf '  %-30s wall %5s  processor %5s\n' "HandBrakeCLI --scan -t 0" "$hb_wall" "$hb_cpu"
    for args in "--scan" "--scan --sample"; do
      # shellcheck disable=SC2086
      read -r cold_wall cold_cpu <<<"$(prepare="rm -rf '$cache'" measure "$bin/dvdconv" $args "$disc")"
      "$bin/dvdconv" --scan --sample "$disc" >/dev/null 2>&1
      # shellcheck disable=SC2086
      read -r warm_wall warm_cpu <<<"$(prepare='' measure "$bin/dvdconv" $args "$disc")"
      local target=1.0
      [ "$args" = --scan ] && target=0.1
      for pair in "cold|$cold_wall|$cold_cpu" "warm|$warm_wall|$warm_cpu"; do
        IFS='|' read -r how wall cpu <<<"$pair"
        awk -v n="dvdconv $args, $how" -v w="$wall" -v c="$cpu" -v hw="$hb_wall" -v t="$target" \
          'BEGIN { printf "  %-30s wall %5d  processor %5d  wall / HandBrakeCLI %.3f (target: at most %s)\n", n, w, c, w / hw, t }'
      done
    done
  done
}

six_titles() {
  local work6=$work/six
  mkdir -p "$work6"
  for n in 1 2 3 4; do
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc=size=720x576:rate=25:duration=$((n * 8))" \
      -f lavfi -i "sine=frequency=440:duration=$((n * 8))" -target pal-dvd -c:a ac3 -b:a 192k "$work6/$n.mpg"
  done
  cat >"$work6/dvd.xml" <<XML
<dvdauthor dest="$work/DVD6"><vmgm/><titleset><titles><video format="pal"/><audio lang="en"/>
<pgc><vob file="$work6/1.mpg"/></pgc><pgc><vob file="$work6/2.mpg"/></pgc>
<pgc><vob file="$work6/3.mpg"/></pgc><pgc><vob file="$work6/4.mpg"/></pgc>
<pgc><vob file="$work6/1.mpg"/></pgc><pgc><vob file="$work6/2.mpg"/></pgc>
</titles></titleset></dvdauthor>
XML
  VIDEO_FORMAT=PAL dvdauthor -x "$work6/dvd.xml" >/dev/null 2>&1
}

if [ "${ONLY:-}" != tracks ]; then

ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25:duration=40 \
  -f lavfi -i sine=frequency=440:duration=40 -target pal-dvd -aspect 16:9 -c:a ac3 -b:a 192k "$work/t.mpg"
cat > "$work/dvd.xml" <<XML
<dvdauthor dest="$work/DVD"><vmgm/><titleset><titles><video format="pal" aspect="16:9"/>
<audio lang="en"/><pgc><vob file="$work/t.mpg" chapters="0,10,20,30"/></pgc></titles></titleset></dvdauthor>
XML
VIDEO_FORMAT=PAL dvdauthor -x "$work/dvd.xml" >/dev/null 2>&1
mkdir -p "$work/out"
six_titles
scan_bench
if [ "${ONLY:-}" = scan ]; then
  exit 0
fi

# Start-up: medians of whole starts in milliseconds, wall time and the
# processor time (user + system) it took; on a busy machine the wall time
# mostly waits for a processor, the processor time does not.
startup_ms() {
  local runs=${START_RUNS:-21} walls=() cpus=() line
  local TIMEFORMAT='%R %U %S'
  for ((run = 0; run < runs; run++)); do
    line=$({ time "$@" >/dev/null 2>&1; } 2>&1)
    read -r real user sys <<<"$line"
    walls+=("$real")
    cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')")
  done
  median() { sort -g | awk '{ a[NR] = $1 } END { printf "%.0f", a[int((NR + 1) / 2)] * 1000 }'; }
  printf 'wall %s ms, processor %s ms' "$(printf '%s\n' "${walls[@]}" | median)" \
    "$(printf '%s\n' "${cpus[@]}" | median)"
}
echo "start-up, median of ${START_RUNS:-21} starts (target for --scan: under 100 ms):"
echo "  dvdconv --version: $(startup_ms "$bin/dvdconv" --version)"
echo "  dvdconv --scan of the 40-second DVD: $(startup_ms "$bin/dvdconv" --scan "$work/DVD")"
echo "  vidconv --version: $(startup_ms "$bin/vidconv" --version)"

# The exact command lines the program runs: rip, then transcode.
mapfile -t lines < <("$bin/dvdconv" --convert "$work/DVD" --title 1 --profile "$profile" \
  --output "$work/out" --overwrite --dry-run)
eval "rip_args=(${lines[0]})"
eval "transcode_args=(${lines[1]})"
# A title with chapters is transcoded with a chapter file the run writes.
for ((k = 0; k < ${#transcode_args[@]}; k++)); do
  if [ "${transcode_args[k]}" = ffmetadata ]; then
    mkdir -p "$(dirname "${transcode_args[k + 2]}")"
    printf ';FFMETADATA1\n' >"${transcode_args[k + 2]}"
  fi
done

ratios=()
for i in 1 2 3 4 5; do
  t0=$(now)
  "$bin/dvdconv" --convert "$work/DVD" --title 1 --profile "$profile" --output "$work/out" --overwrite >/dev/null 2>&1
  t1=$(now)
  mencoder "${rip_args[@]}" </dev/null >/dev/null 2>&1
  ffmpeg "${transcode_args[@]}" </dev/null >/dev/null 2>&1
  t2=$(now)
  ratio=$(awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN { print (b - a) / (c - b) }')
  awk -v i="$i" -v a="$t0" -v b="$t1" -v c="$t2" \
    'BEGIN { printf "pair %d: dvdconv %.3f s, by hand %.3f s, ratio %.4f\n", i, b - a, c - b, (b - a) / (c - b) }'
  ratios+=("$ratio")
done
median=$(printf '%s\n' "${ratios[@]}" | sort -g | sed -n 3p)
awk -v m="$median" 'BEGIN { printf "median wall-time ratio dvdconv/by hand: %.4f (target: at most 1.02)\n", m }'

if command -v HandBrakeCLI >/dev/null; then
  t0=$(now)
  "$bin/dvdconv" --convert "$work/DVD" --title 1 --profile "$profile" --output "$work/out" --overwrite >/dev/null 2>&1
  t1=$(now)
  HandBrakeCLI -i "$work/DVD" -t 1 -o "$work/out/hb.mp4" -e x264 -b 1200 -E av_aac -B 128 >/dev/null 2>&1
  t2=$(now)
  awk -v a="$t0" -v b="$t1" -v c="$t2" \
    'BEGIN { printf "dvdconv %.3f s, HandBrakeCLI %.3f s, ratio %.4f\n", b - a, c - b, (b - a) / (c - b) }'
else
  echo "HandBrakeCLI is not installed (Debian package handbrake-cli): no comparison."
fi

# 4. One pass against HandBrakeCLI and against the two passes.
need_handbrake
grainy "$work/g.mpg"
cat > "$work/dvd2.xml" <<XML
<dvdauthor dest="$work/DVD2"><vmgm/><titleset><titles><video format="pal" aspect="16:9"/>
<audio lang="en"/><pgc><vob file="$work/g.mpg" chapters="0,10,20,30"/></pgc></titles></titleset></dvdauthor>
XML
VIDEO_FORMAT=PAL dvdauthor -x "$work/dvd2.xml" >/dev/null 2>&1
source_frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of default=nw=1:nk=1 "$work/g.mpg")

mkdir -p "$work/one" "$work/two"
one_cpu=$(cpu "$bin/dvdconv" --convert "$work/DVD2" --title 1 --profile "MP4 - H.264 AAC" \
  --output "$work/one" --overwrite --one-pass)
two_cpu=$(cpu "$bin/dvdconv" --convert "$work/DVD2" --title 1 --profile "MP4 - H.264 AAC" \
  --output "$work/two" --overwrite --two-pass)
# The shipped MP4 profile: H.264 at 1200 kbit/s, preset medium, AAC 128 kbit/s.
hb_cpu=$(cpu HandBrakeCLI -i "$work/DVD2" -t 1 -o "$work/hb.mp4" -e x264 --encoder-preset medium \
  -b 1200 --cfr -r 25 --crop 0:0:0:0 -E av_aac -B 128 -a 1)
one=$(ls "$work"/one/*.mp4)
two=$(ls "$work"/two/*.mp4)
one_ssim=$(ssim "$one" "$work/g.mpg"); two_ssim=$(ssim "$two" "$work/g.mpg"); hb_ssim=$(ssim "$work/hb.mp4" "$work/g.mpg")
echo "40 s PAL title, $source_frames frames, MP4 - H.264 AAC (1200 kbit/s, medium):"
printf '  %-10s CPU %6s s  SSIM %s  frames %s of %s\n' \
  "one pass" "$one_cpu" "$one_ssim" "$(frames "$one")" "$source_frames" \
  "two passes" "$two_cpu" "$two_ssim" "$(frames "$two")" "$source_frames" \
  "HandBrake" "$hb_cpu" "$hb_ssim" "$(frames "$work/hb.mp4")" "$source_frames"
awk -v o="$one_cpu" -v h="$hb_cpu" -v t="$two_cpu" -v os="$one_ssim" -v hs="$hb_ssim" -v ts="$two_ssim" 'BEGIN {
  printf "CPU one pass / HandBrakeCLI: %.3f (target: below 0.97)\n", o / h
  printf "SSIM one pass - HandBrakeCLI: %+.4f (target: at least -0.003)\n", os - hs
  printf "CPU one pass / two passes: %.3f; SSIM one pass - two passes: %+.4f\n", o / t, os - ts
}'
fi

# 5. Subtitle kept as a track and the disc's AC3 kept, into MKV, against
# HandBrakeCLI with the same choices. The shipped MKV profiles encode H.265;
# an MKV copy of the H.264 profile keeps the encoder the same on both sides.
need_handbrake
[ -f "$work/g.mpg" ] || grainy "$work/g.mpg"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=c=black:s=300x60 \
  -vf "drawbox=x=10:y=10:w=280:h=40:color=white:t=fill" -frames:v 1 -pix_fmt rgb24 "$work/sub.png"
{
  echo '<subpictures><stream>'
  for start in 2 12 22 32; do
    printf '<spu start="00:00:%02d.00" end="00:00:%02d.00" image="%s"/>\n' "$start" $((start + 6)) "$work/sub.png"
  done
  echo '</stream></subpictures>'
} >"$work/sub.xml"
spumux -s 0 "$work/sub.xml" <"$work/g.mpg" >"$work/gs.mpg" 2>/dev/null
cat >"$work/dvd3.xml" <<XML
<dvdauthor dest="$work/DVD3"><vmgm/><titleset><titles><video format="pal" aspect="16:9"/>
<audio lang="en"/><subpicture lang="en"/><pgc><vob file="$work/gs.mpg" chapters="0,10,20,30"/></pgc>
</titles></titleset></dvdauthor>
XML
VIDEO_FORMAT=PAL dvdauthor -x "$work/dvd3.xml" >/dev/null 2>&1
mkdir -p "$XDG_DATA_HOME/velora/Profiles" "$work/kept"
sed -e 's/^Type=mp4/Type=mkv/' "$bin/Profiles/MP4 - H.264 AAC.vpf" \
  >"$XDG_DATA_HOME/velora/Profiles/MKV - H.264 AAC (bench).vpf"
kept_cpu=$(cpu "$bin/dvdconv" --convert "$work/DVD3" --title 1 --profile "MKV - H.264 AAC (bench)" \
  --output "$work/kept" --overwrite --one-pass --subtitle-mode track --subtitle 1 --keep-sound)
hbk_cpu=$(cpu HandBrakeCLI -i "$work/DVD3" -t 1 -o "$work/hb-kept.mkv" -f av_mkv -e x264 \
  --encoder-preset medium -b 1200 --cfr -r 25 --crop 0:0:0:0 -a 1 -E copy:ac3 -s 1)
kept=$(ls "$work"/kept/*.mkv)
streams() {
  ffprobe -v error -show_entries stream=codec_name:stream_tags=language -of csv=p=0 "$1" | paste -sd ' '
}
echo "40 s PAL title with a subtitle track and AC3, one pass into MKV (H.264 1200 kbit/s, medium):"
for pair in "one pass|$kept|$kept_cpu" "HandBrake|$work/hb-kept.mkv|$hbk_cpu"; do
  IFS='|' read -r name file seconds <<<"$pair"
  printf '  %-10s CPU %6s s  SSIM %s  %s s  chapters %s  streams: %s\n' "$name" "$seconds" \
    "$(ssim "$file" "$work/gs.mpg")" \
    "$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")" \
    "$(ffprobe -v error -show_chapters -of csv=p=0 "$file" | wc -l)" "$(streams "$file")"
done
awk -v o="$kept_cpu" -v h="$hbk_cpu" 'BEGIN { printf "CPU one pass with tracks kept / HandBrakeCLI: %.3f\n", o / h }'
