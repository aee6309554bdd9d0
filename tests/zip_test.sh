#!/usr/bin/env bash
# The Windows zip of scripts/package: the same bytes when made again, the
# five files it holds, its text files with CR LF, an rwmaxima.exe that needs
# only Windows' own DLLs, and that program under Wine giving the Linux Release
# build's result bytes on the worked example, answered as its guide tells a
# Windows user (answers from a file with CR LF, d:\ paths; the same saved
# with a UTF-8 byte-order mark and given by the guides' line for PowerShell
# users), and running the batch files of both guides, with the result folder
# and without it.
#
#   tests/zip_test.sh BUILD    BUILD: the Release build folder
. "$(dirname "$0")/shell_test.sh"
. "$root/scripts/deps.sh"
install_missing unzip wine64
release="$(cd "$1" && pwd)"

zip="$("$root/scripts/package" | tail -n 1)"
[ "$zip" = "$root/build/package/rwmaxima-$version-win64.zip" ] ||
  fail "zip $zip, expected build/package/rwmaxima-$version-win64.zip"

# Made again, the zip has the same bytes.
cp "$zip" "$work/first.zip"
"$root/scripts/package" >/dev/null
cmp "$work/first.zip" "$zip" || fail "scripts/package made another zip the second time"

listed="$(unzip -Z1 "$zip" | sort)"
expected="ISA-L-LICENSE.txt
LICENSE.txt
LIESMICH.txt
README.txt
radolan-rw.prj
rwmaxima.exe"
[ "$listed" = "$expected" ] || fail "zip holds: $listed"

unpacked="$work/unpacked"
unzip -q "$zip" -d "$unpacked"
cmp "$root/share/radolan-rw.prj" "$unpacked/radolan-rw.prj" || fail "zipped projection file differs"
cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DEXE="$unpacked/rwmaxima.exe" \
    -P "$root/cmake/system_dlls_test.cmake" >/dev/null ||
  fail "the zip's rwmaxima.exe needs a DLL that Windows does not have"
# Every line of the text files ends with CR LF; LICENSE.txt is LICENSE.
for text in LICENSE.txt ISA-L-LICENSE.txt LIESMICH.txt README.txt; do
  [ -s "$unpacked/$text" ] || fail "$text is empty"
  if grep -q $'[^\r]$\|^$' "$unpacked/$text"; then fail "$text has a line without CR LF"; fi
  [ "$(tail -c 2 "$unpacked/$text" | od -An -c | tr -d ' ')" = '\r\n' ] ||
    fail "$text does not end with CR LF"
  if grep -q '@PROJECT_VERSION@' "$unpacked/$text"; then fail "$text lacks its version"; fi
done
cmp <(tr -d '\r' <"$unpacked/LICENSE.txt") "$root/LICENSE" || fail "LICENSE.txt differs from LICENSE"
grep -q "Intel Corporation" "$unpacked/ISA-L-LICENSE.txt" || fail "ISA-L-LICENSE.txt is not the licence of ISA-L"
grep -q "^rwmaxima $version " "$unpacked/README.txt" || fail "README.txt does not name $version"

# The worked example as the guide has it: the archive in d:\rw-format\, the
# result into d:\ergebnis\. The drive d: of the zip test's own Wine prefix is
# this test's folder.
export WINEPREFIX="$root/build/package-windows/wineprefix"
drive="$work/d"
mkdir -p "$drive/rw-format/2014/08" "$drive/ergebnis"
cp "$root"/examples/archive/2014/08/raa01-rw_* "$drive/rw-format/2014/08/"
"$root/scripts/wine-run" cmd /c exit </dev/null >/dev/null 2>&1  # the prefix, made once
ln -sfn "$drive" "$WINEPREFIX/dosdevices/d:"
printf '2014\r\n8\r\n3\r\n2014\r\n8\r\n11\r\nd:\\rw-format\\\r\nd:\\ergebnis\\\r\n' >"$work/antworten.txt"
status=0
"$root/scripts/wine-run" "$unpacked/rwmaxima.exe" <"$work/antworten.txt" >"$work/console" || status=$?
[ "$status" = 0 ] || fail "rwmaxima.exe ended with $status"

# The same answers saved as "UTF-8 mit BOM", given to the program as the
# guides tell a PowerShell user: the mark is no part of the first answer, and
# the result lands in a folder made first as the guides say, d:\ergebnis2\.
mkdir -p "$drive/ergebnis2"
{ printf '\xEF\xBB\xBF'; sed 's/ergebnis/ergebnis2/' "$work/antworten.txt"; } >"$unpacked/antworten.txt"
grep -aqx $'  PS D:\\\\rwmaxima> cmd /c "rwmaxima.exe < antworten.txt > protokoll.txt"\r' \
  "$unpacked/LIESMICH.txt" || fail "LIESMICH.txt lacks the command for PowerShell"
(cd "$unpacked" && "$root/scripts/wine-run" cmd /c "rwmaxima.exe < antworten.txt > protokoll.txt" \
  </dev/null) || fail "the answers with a byte-order mark failed: $(tail -n 1 "$unpacked/protokoll.txt")"

# The batch files of README.txt and LIESMICH.txt for the months of 2014, run
# by cmd.exe in the unpacked folder as the guides have them: twelve results,
# each that of the Linux program for the same answers, each with the
# projection file beside it, and no month reported as failed. The Linux
# results are made once.
mkdir -p "$work/months"
for m in 1 2 3 4 5 6 7 8 9 10 11 12; do
  n=$((m % 12 + 1)) y=$((m == 12 ? 2015 : 2014))
  (cd "$work/months" && printf '2014\n%d\n1\n%d\n%d\n1\n%s\n\n' "$m" "$y" "$n" "$drive/rw-format/" |
    "$release/rwmaxima" >/dev/null) || fail "Linux run of month $m failed"
done
# batch GUIDE YEAR_VARIABLE: the batch file of the guide for 2014, as
# months.cmd in the unpacked folder: every indented line from "@echo off" up
# to the empty line that ends the block, so that nothing the guide's reader
# copies is left out.
batch() {
  sed -n '/^  @echo off\r$/,/^\r$/p' "$unpacked/$1" | sed '/^\r$/d' |
    sed "s/^  //; s/^set $2=2016\r\$/set $2=2014\r/" >"$unpacked/months.cmd"
  grep -q "^set $2=2014" "$unpacked/months.cmd" || fail "$1 has no batch file for a year"
}
for guide in README.txt:year:results LIESMICH.txt:jahr:ergebnis; do
  IFS=: read -r text variable folder <<<"$guide"
  batch "$text" "$variable"
  mkdir -p "$drive/$folder"
  (cd "$unpacked" && "$root/scripts/wine-run" cmd /c months.cmd </dev/null >"$work/cmd.out" 2>&1) ||
    fail "months.cmd of $text failed: $(cat "$work/cmd.out")"
  [ ! -s "$work/cmd.out" ] || fail "months.cmd of $text reports: $(cat "$work/cmd.out")"
  for m in 1 2 3 4 5 6 7 8 9 10 11 12; do
    n=$((m % 12 + 1)) y=$((m == 12 ? 2015 : 2014))
    name="$(printf 'Maxima_2014%02d01_%d%02d01' "$m" "$y" "$n")"
    cmp "$work/months/$name.asc" "$drive/$folder/$name.asc" ||
      fail "months.cmd of $text: $name.asc differs from Linux"
    cmp "$root/share/radolan-rw.prj" "$drive/$folder/$name.prj" ||
      fail "months.cmd of $text: no projection file beside $name.asc"
  done
done
# Without the result folder every month fails after its scan, and the batch
# file names each one; its log ends with the report line.
rm -rf "$drive/results"
batch README.txt year
(cd "$unpacked" && "$root/scripts/wine-run" cmd /c months.cmd </dev/null >"$work/cmd.out" 2>&1) || true
expected_out=""
for m in 1 2 3 4 5 6 7 8 9 10 11 12; do
  expected_out+="month $m failed, see month$m.txt"$'\r\n'
done
[ "$(cat "$work/cmd.out")" = "${expected_out%$'\n'}" ] ||
  fail "months.cmd without its result folder reports: $(cat "$work/cmd.out")"
grep -aq $'^EInOutError: Ung\xfcltiger Dateiname - d:\\\\results\\\\Maxima_20140301_20140401.asc\r$' \
  "$unpacked/month3.txt" || fail "month3.txt ends with: $(tail -n 1 "$unpacked/month3.txt")"

# Wine's server ends a moment after the programs; the scratch folder goes
# only after that.
/usr/lib/wine/wineserver -w 2>/dev/null || true
rm -f "$WINEPREFIX/dosdevices/d:"
grep -aqx $'Ausgabe Maxima: d:\\\\ergebnis\\\\Maxima_20140803_20140811.asc\r' "$work/console" ||
  fail "no result line: $(tail -n 1 "$work/console")"
found="$(grep -ac $'^d:\\\\rw-format\\\\2014\\\\08\\\\raa01-rw_10000-' "$work/console")" || true
[ "$found" = 2 ] || fail "$found files read, expected 2"

worked_example "$release/rwmaxima" "$work/linux"
cmp "$work/linux/$worked_example_result" "$drive/ergebnis/$worked_example_result" ||
  fail "the zip's rwmaxima.exe gives another result than the Linux build"
cmp "$work/linux/$worked_example_result" "$drive/ergebnis2/$worked_example_result" ||
  fail "the answers with a byte-order mark give another result than the Linux build"

checks_passed
