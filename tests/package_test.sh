#!/usr/bin/env bash
# The Debian package of scripts/package and `cmake --install`: the files they
# hold, lintian finding no error or warning in the package, its manual page,
# changelog and copyright file, the hardened program, and the packaged
# program giving the worked example's console lines and result bytes of the
# Release build.
#
#   tests/package_test.sh BUILD    BUILD: the Release build folder
. "$(dirname "$0")/shell_test.sh"
. "$root/scripts/deps.sh"
# man-db: man, which renders the manual page.
install_missing lintian man-db
release="$(cd "$1" && pwd)"

# The files of a tree, as "./usr/bin/rwmaxima" lines, sorted.
files_of() { (cd "$1" && find . -type f | sort); }
expected_files="./usr/bin/rwmaxima
./usr/bin/rwmaxima-picture
./usr/share/doc/rwmaxima/changelog.gz
./usr/share/doc/rwmaxima/copyright
./usr/share/lintian/overrides/rwmaxima
./usr/share/man/de/man1/rwmaxima.1.gz
./usr/share/man/man1/rwmaxima-picture.1.gz
./usr/share/man/man1/rwmaxima.1.gz
./usr/share/rwmaxima/radolan-rw.prj
./usr/share/rwmaxima/rain-colours.txt"

deb="$("$root/scripts/package" | grep '\.deb$')"
[ "$deb" = "$root/build/package/rwmaxima_${version}_amd64.deb" ] ||
  fail "package $deb, expected build/package/rwmaxima_${version}_amd64.deb"

listed="$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort)"
[ "$listed" = "$expected_files" ] || fail "package holds: $listed"

for field in Package:rwmaxima Version:"$version" Architecture:amd64; do
  value="$(dpkg-deb --field "$deb" "${field%%:*}")"
  [ "$value" = "${field#*:}" ] || fail "${field%%:*} is '$value'"
done
for field in Maintainer Description; do
  [ -n "$(dpkg-deb --field "$deb" "$field")" ] || fail "no $field"
done
# What the picture needs is suggested, not required.
suggests="$(dpkg-deb --field "$deb" Suggests)"
[ "$suggests" = "gdal-bin, gmt, gmt-dcw, ghostscript" ] || fail "Suggests: $suggests"
# dpkg-shlibdeps finds at least the C and C++ libraries.
depends="$(dpkg-deb --field "$deb" Depends)"
[[ "$depends" == *libc6* && "$depends" == *libstdc++6* ]] || fail "Depends: $depends"

dpkg-deb -x "$deb" "$work/deb"
[ "$(files_of "$work/deb")" = "$expected_files" ] || fail "unpacked: $(files_of "$work/deb")"
cmp "$root/share/radolan-rw.prj" "$work/deb/usr/share/rwmaxima/radolan-rw.prj" ||
  fail "packaged projection file differs"
cmp "$root/docs/rain-colours.txt" "$work/deb/usr/share/rwmaxima/rain-colours.txt" ||
  fail "packaged colours of the picture differ"

# lintian: no E: or W: line (I: lines are shown, overridden ones are not).
lintian_out="$(lintian --info "$deb" 2>&1 | grep -v '^N:' | grep -v 'running with root privileges')" || true
grep '^I:' <<<"$lintian_out" >&2 || true
if grep -q '^[EW]:' <<<"$lintian_out"; then
  fail "lintian: $(grep '^[EW]:' <<<"$lintian_out")"
fi

# The manual page renders without a warning of groff and names the program's
# version and every section a user looks for.
doc="$work/deb/usr/share"
manual="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$doc/man/man1/rwmaxima.1.gz" 2>"$work/man.err")" ||
  fail "man -l failed"
[ ! -s "$work/man.err" ] || fail "man -l warns: $(cat "$work/man.err")"
grep -q "^rwmaxima $version " <<<"$manual" || fail "manual page lacks version $version"
for section in NAME SYNOPSIS DESCRIPTION DIALOGUE "ARCHIVE LAYOUT" "RESULT FILE" "EXIT STATUS" \
    EXAMPLES FILES; do
  grep -qx "$section" <<<"$manual" || fail "manual page lacks $section"
done
grep -qF 'XLLCORNER -523,4622' <<<"$manual" || fail "manual page lacks the corner with its comma"
# The German page: the same sections, in German.
handbuch="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$doc/man/de/man1/rwmaxima.1.gz" 2>"$work/man.err")" ||
  fail "man -l of the German page failed"
[ ! -s "$work/man.err" ] || fail "man -l warns on the German page: $(cat "$work/man.err")"
grep -q "^rwmaxima $version " <<<"$handbuch" || fail "German manual page lacks version $version"
for section in BEZEICHNUNG ÜBERSICHT BESCHREIBUNG DIALOG "AUFBAU DES ARCHIVS" ERGEBNISDATEI \
    EXIT-STATUS BEISPIELE DATEIEN; do
  grep -qx "$section" <<<"$handbuch" || fail "German manual page lacks $section"
done

# The picture's page renders without a warning and gives its classes' rule.
picture_page="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$doc/man/man1/rwmaxima-picture.1.gz" 2>"$work/man.err")" ||
  fail "man -l of the picture's page failed"
[ ! -s "$work/man.err" ] || fail "man -l warns on the picture's page: $(cat "$work/man.err")"
grep -q '24 hours: 0.1, 2, 10, 20 and 50 mm' <<<"$(tr -s ' \n' ' ' <<<"$picture_page")" ||
  fail "the picture's page lacks the classes of 24 hours"

# The manual page's loop over the months of a year, for 2014 on the example
# archive with the packaged program: twelve results and logs.
sed -n '/^ *year=2016$/,/^ *done$/p' <<<"$manual" | sed 's/^ *//' >"$work/months.sh"
[ -s "$work/months.sh" ] || fail "manual page has no loop over the months"
mkdir -p "$work/maxima"
sed -i "s|^year=2016$|year=2014|; s|/data/rw/|$root/examples/archive/|; s|/data/maxima/|$work/maxima/|g" \
  "$work/months.sh"
PATH="$work/deb/usr/bin:$PATH" bash "$work/months.sh" 2>"$work/months.err" ||
  fail "the months loop failed: $(cat "$work/months.err")"
[ ! -s "$work/months.err" ] || fail "the months loop: $(cat "$work/months.err")"
for month in 01 02 03 04 05 06 07 08 09 10 11 12; do
  m=$((10#$month)) n=$((10#$month % 12 + 1)) y=$((m == 12 ? 2015 : 2014))
  name="$(printf 'Maxima_2014%s01_%d%02d01.asc' "$month" "$y" "$n")"
  [ -s "$work/maxima/$name" ] || fail "the months loop gave no $name"
  tail -n 1 "$work/maxima/month$m.log" | grep -q "^Ausgabe Maxima: .*/$name" ||
    fail "month$m.log ends: $(tail -n 1 "$work/maxima/month$m.log")"
done

# The changelog's newest entry is this version, by the package's maintainer;
# the copyright file is machine-readable and holds LICENSE and the
# attribution of the example data.
maintainer="$(dpkg-deb --field "$deb" Maintainer)"
changelog="$(gzip -dc "$doc/doc/rwmaxima/changelog.gz")"
[[ "$(head -n 1 <<<"$changelog")" == "rwmaxima ($version) "* ]] ||
  fail "changelog begins: $(head -n 1 <<<"$changelog")"
grep -q "^ -- $maintainer  " <<<"$changelog" || fail "changelog not signed by $maintainer"
copyright="$doc/doc/rwmaxima/copyright"
[ "$(head -n 1 "$copyright")" = \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "copyright file is not machine-readable"
cmp <(sed -n '/^Permission/,$p' "$root/LICENSE") \
    <(awk -v RS= '/^License: Expat\n/' "$copyright" | sed '1d; s/^ //; s/^\.$//') ||
  fail "copyright file's Expat text differs from LICENSE"
grep -q '^Comment: Quelle: Deutscher Wetterdienst$' "$copyright" ||
  fail "copyright file lacks the source note of the example data"

# The packaged program is hardened: a position-independent executable with
# full RELRO (bind-now), fortified C library calls and a stack protector.
program="$work/deb/usr/bin/rwmaxima"
readelf -h "$program" | grep -q 'Type: *DYN' || fail "not a position-independent executable"
readelf -d "$program" | grep -q 'BIND_NOW' || fail "no bind-now"
readelf -lW "$program" | grep -q 'GNU_RELRO' || fail "no RELRO"
symbols="$(nm -D "$program")"
grep -q '__[a-z]*_chk@' <<<"$symbols" || fail "no fortified C library call"
grep -q '__stack_chk_fail@' <<<"$symbols" || fail "no stack protector"

worked_example "$release/rwmaxima" "$work/release"
if worked_example "$work/deb/usr/bin/rwmaxima" "$work/packaged"; then
  same_worked_example "$work/release" "$work/packaged" "packaged program against the Release build"
else
  fail "packaged program failed"
fi
# The packaged picture, from the packaged files alone, is the README's
# picture of the worked example.
if "$work/deb/usr/bin/rwmaxima-picture" "$work/packaged/$worked_example_result" "$work/packaged.png"; then
  cmp "$root/docs/worked-example.png" "$work/packaged.png" ||
    fail "the packaged rwmaxima-picture paints another picture"
else
  fail "the packaged rwmaxima-picture failed"
fi

cmake --install "$release" --prefix "$work/prefix" >/dev/null
[ "$(files_of "$work/prefix")" = "$(sed 's|/usr/|/|' <<<"$expected_files")" ] ||
  fail "cmake --install gives: $(files_of "$work/prefix")"
cmp "$release/rwmaxima" "$work/prefix/bin/rwmaxima" || fail "installed program differs"
cmp "$root/share/radolan-rw.prj" "$work/prefix/share/rwmaxima/radolan-rw.prj" ||
  fail "installed projection file differs"

checks_passed
