#!/usr/bin/env bash
# The commands that sort a folder of hourly files into YYYY/MM, run as the
# READMEs have them: README.md's shell loop with sh, dash and bash, and the
# batch file sort.cmd of the Windows guides (README.txt, LIESMICH.txt, the
# same in README.md) with cmd.exe under Wine. Each moves every plain and .gz
# hourly file into its year's and month's folder, leaves every other file,
# and makes no folder where no hourly file is.
#
#   tests/sort_test.sh
. "$(dirname "$0")/shell_test.sh"
. "$root/scripts/deps.sh"
install_missing dash wine64

# The folder as downloaded: hourly files of three months in two years, plain
# and .gz, beside files that are none (a name one digit too long, another
# ending, a note).
hourly="raa01-rw_10000-1607010050-dwd---bin.gz
raa01-rw_10000-1607312345-dwd---bin
raa01-rw_10000-1608010050-dwd---bin.gz
raa01-rw_10000-2301010050-dwd---bin"
others="notes.txt
raa01-rw_10000-16070100500-dwd---bin
raa01-rw_10000-1607010050-dwd---bin.bz2"
sorted="2016/07/raa01-rw_10000-1607010050-dwd---bin.gz
2016/07/raa01-rw_10000-1607312345-dwd---bin
2016/08/raa01-rw_10000-1608010050-dwd---bin.gz
2023/01/raa01-rw_10000-2301010050-dwd---bin"

# download DIR: fills DIR as downloaded.
download() {
  mkdir -p "$1"
  local name
  for name in $hourly $others; do printf '%s\n' "$name" >"$1/$name"; done
}

# files DIR: the files below DIR, sorted, one a line.
files() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
# folders DIR: the folders below DIR.
folders() { (cd "$1" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort); }

# check WHAT DOWNLOAD ARCHIVE: the files sorted as they should be, each with
# its own bytes, and the others left.
check() {
  local what="$1" dl="$2" rw="$3" name
  [ "$(files "$rw")" = "$sorted" ] || fail "$what sorted: $(files "$rw" | tr '\n' ' ')"
  [ "$(folders "$rw")" = "$(printf '2016\n2016/07\n2016/08\n2023\n2023/01')" ] ||
    fail "$what made the folders: $(folders "$rw" | tr '\n' ' ')"
  for name in $sorted; do
    [ "$(cat "$rw/$name" 2>/dev/null)" = "${name##*/}" ] || fail "$what: $name holds another file"
  done
  [ "$(files "$dl")" = "$(printf '%s\n' $others | LC_ALL=C sort)" ] ||
    fail "$what left: $(files "$dl" | tr '\n' ' ')"
}

# README.md's loop, from its "cd" to its "done", the two folders put in.
loop="$(sed -n '/^cd \/data\/download &&$/,/^done$/p' "$root/README.md")"
[ "$(printf '%s\n' "$loop" | wc -l)" = 6 ] || fail "README.md has no sorting loop: $loop"
for shell in sh dash bash; do
  dl="$work/$shell/download" rw="$work/$shell/rw"
  download "$dl"
  mkdir -p "$rw"
  command="${loop//\/data\/download/$dl}"
  command="${command//\/data\/rw\//$rw/}"
  out="$("$shell" -c "$command" 2>&1)" || fail "$shell: the loop failed: $out"
  [ -z "$out" ] || fail "$shell: the loop said: $out"
  check "$shell" "$dl" "$rw"
  # A folder without hourly files: nothing is made, nothing said.
  mkdir -p "$work/$shell/empty"
  rm -rf "$rw"/*
  command="${loop//\/data\/download/$work/$shell/empty}"
  command="${command//\/data\/rw\//$rw/}"
  out="$("$shell" -c "$command" 2>&1)" || fail "$shell: the loop failed in an empty folder: $out"
  [ -z "$out" ] || fail "$shell: the loop said in an empty folder: $out"
  [ -z "$(ls -A "$rw")" ] || fail "$shell: the loop made $(ls -A "$rw") from an empty folder"
done

# The batch file of each guide, from its first line to its last, in the
# folder d:\download of a Wine prefix of this test's own, whose drive d: is
# a scratch folder; the archive root d:\rw-format\ as the guides have it.
export WINEPREFIX="$root/build/sort-test/wineprefix"
mkdir -p "$(dirname "$WINEPREFIX")"
"$root/scripts/wine-run" cmd /c exit </dev/null >/dev/null 2>&1  # the prefix, made once
batch_of() {
  sed -n '/^  @echo off & setlocal$/,/^  move %1 %folder%\\ >nul$/p' "$1" | sed 's/^  //'
}
readme_batch="$(sed -n '/^@echo off & setlocal$/,/^move %1 %folder%\\ >nul$/p' "$root/README.md")"
for guide in README.txt LIESMICH.txt; do
  batch="$(batch_of "$root/packaging/$guide")"
  [ "$(printf '%s\n' "$batch" | wc -l)" = 8 ] || fail "$guide has no sort.cmd: $batch"
  [ "$batch" = "$readme_batch" ] || fail "$guide's sort.cmd differs from README.md's"
  drive="$work/wine-$guide"
  download "$drive/download"
  mkdir -p "$drive/rw-format"
  printf '%s\r\n' "$batch" | sed 's/\r\r$/\r/' >"$drive/download/sort.cmd"
  ln -sfn "$drive" "$WINEPREFIX/dosdevices/d:"
  out="$(cd "$drive/download" && "$root/scripts/wine-run" cmd /c sort.cmd </dev/null 2>&1)" ||
    fail "sort.cmd of $guide failed: $out"
  [ -z "$out" ] || fail "sort.cmd of $guide said: $out"
  rm "$drive/download/sort.cmd"
  check "sort.cmd of $guide" "$drive/download" "$drive/rw-format"
done
# Wine's server ends a moment after the programs; the scratch folders go
# only after that.
"$root/scripts/wine-run" --server -w 2>/dev/null || true
rm -f "$WINEPREFIX/dosdevices/d:"

checks_passed
