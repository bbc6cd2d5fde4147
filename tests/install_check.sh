#!/bin/sh
# The installed tree: both programs start from it, find their profiles and
# help, the menu entries point at them, and man and bash know them.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
dir=$prefix/lib/velora
for file in vidconv dvdconv wmaspi.dll asapi.dll clipguide.html discguide.html style.css \
            "Profiles/MP4 - H.264 AAC.vpf" images/vidconv-loaded.png; do
  [ -e "$dir/$file" ] || { echo "missing: $file"; exit 1; }
done
for app in VideoConverter DvdConverter; do
  entry=$prefix/share/applications/org.example.velora.$app.desktop
  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [ -x "$exec" ] || { echo "Exec of $app does not run: $exec"; exit 1; }
  [ -f "$prefix/share/icons/hicolor/scalable/apps/org.example.velora.$app.svg" ] || { echo "no icon for $app"; exit 1; }
  [ -f "$prefix/share/metainfo/org.example.velora.$app.metainfo.xml" ] || { echo "no metainfo for $app"; exit 1; }
  # "Open the output folder" hands a folder to the desktop: no entry may take folders over.
  if sed -n 's/^MimeType=//p' "$entry" | tr ';' '\n' | grep -q '^inode/'; then
    echo "$app claims folders: $(grep '^MimeType=' "$entry")"; exit 1
  fi
done
dvd_types=$(sed -n 's/^MimeType=//p' "$prefix/share/applications/org.example.velora.DvdConverter.desktop")
for type in x-content/video-dvd application/x-iso9660-image; do
  case ";$dvd_types" in *";$type;"*) ;; *) echo "DvdConverter does not claim $type"; exit 1 ;; esac
done
# Manual pages: man finds them in the installed tree and reads them without a
# warning; the completion, sourced from the tree, completes the programs' options.
for program in vidconv dvdconv; do
  page=$prefix/share/man/man1/$program.1
  [ -f "$page" ] || { echo "no manual page for $program"; exit 1; }
  found=$(MANPATH=$prefix/share/man man -w "$program" 2>/dev/null) || true
  [ "$found" = "$page" ] || { echo "man $program finds \"$found\", not $page"; exit 1; }
  warnings=$(MANPATH=$prefix/share/man MANWIDTH=80 man --warnings "$program" 2>&1 >/dev/null) || true
  [ -z "$warnings" ] || { echo "man $program warns: $warnings"; exit 1; }
  MANPATH=$prefix/share/man MANWIDTH=80 man "$program" 2>/dev/null | grep -q -- "--list-profiles" ||
    { echo "man $program does not show its options"; exit 1; }
  completion=$prefix/share/bash-completion/completions/$program
  [ -f "$completion" ] || { echo "no bash completion for $program"; exit 1; }
  replies=$(PATH="$prefix/bin:$PATH" bash --norc --noprofile -c '
    . "$1"
    COMP_WORDS=("$2" --list-p) COMP_CWORD=1
    _velora_complete "$2" --list-p "$2"
    printf "%s\n" "${COMPREPLY[@]}"' bash "$completion" "$program")
  [ "$replies" = "--list-profiles" ] || { echo "completion of $program gave: $replies"; exit 1; }
done
"$prefix/bin/vidconv" --list-profiles | grep -q "MP4 - H.264 AAC"
"$prefix/bin/dvdconv" --list-profiles | grep -q "MPEG-2 - DVD Player"
"$prefix/bin/dvdconv" --version | grep -q "2.0"
echo "installed tree OK"
