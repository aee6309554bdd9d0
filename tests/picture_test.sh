#!/usr/bin/env bash
# scripts/picture remakes the README's picture, docs/worked-example.png, from
# the worked example's result byte for byte (with Debian's GDAL, GMT and
# Ghostscript), twice the same, and from the same cells as a GeoTIFF or a
# NetCDF file, and it stays a small PNG. A band of a series is painted as the
# result of its segment alone. Its classes follow
# the duration of a result's sums, and a result of 24-hour sums is painted
# in them. Results of hours or of episodes are refused.
#
#   tests/picture_test.sh BUILD    BUILD: the Release build folder
. "$(dirname "$0")/shell_test.sh"
release="$(cd "$1" && pwd)"

worked_example "$release/rwmaxima" "$work"
picture="$root/docs/worked-example.png"
for run in 1 2; do
  if "$root/scripts/picture" "$work/$worked_example_result" "$work/picture$run.png"; then
    cmp "$picture" "$work/picture$run.png" ||
      fail "run $run of scripts/picture differs from docs/worked-example.png"
  else
    fail "scripts/picture failed"
  fi
done
# Nothing left beside the result or the picture.
[ "$(ls "$work" | sort | tr '\n' ' ')" = "$worked_example_result console picture1.png picture2.png " ] ||
  fail "left behind: $(ls "$work")"
[ "$(head -c 8 "$picture" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "not a PNG"
size="$(stat -c %s "$picture")"
((size <= 300000)) || fail "docs/worked-example.png has $size bytes, more than 300,000"

# The same cells as a batch run's GeoTIFF and NetCDF file: the same picture,
# from the projection each holds, and nothing left beside them.
for form in tif nc; do
  mkdir -p "$work/$form"
  "$release/rwmaxima" --format=$form 2014-08-03 2014-08-11 "$root/examples/archive/" "$work/$form" \
    >/dev/null || fail "the batch run with --format=$form failed"
  if "$root/scripts/picture" "$work/$form/Maxima_20140803_20140811.$form" "$work/$form/picture.png"; then
    cmp "$picture" "$work/$form/picture.png" ||
      fail "the picture of the $form result differs from docs/worked-example.png"
  else
    fail "scripts/picture failed on the $form result"
  fi
  [ "$(ls "$work/$form" | tr '\n' ' ')" = "Maxima_20140803_20140811.$form picture.png " ] ||
    fail "left beside the $form result: $(ls "$work/$form")"
done

# A series from 25 July 2014: its first band (or time step) July, all dry,
# its second August, the worked example's cells. Band 2 is painted as
# August's own result, 1 to 10 August, is; without --band, or with a band the
# file does not hold, nothing is painted.
mkdir -p "$work/series"
cd "$work/series"
cp "$work/$worked_example_result" Maxima_20140801_20140811.asc
"$root/scripts/picture" Maxima_20140801_20140811.asc august.png || fail "scripts/picture failed on August"
gdal_translate -q -scale 0 1 0 0 "$work/tif/Maxima_20140803_20140811.tif" dry.tif
gdalbuildvrt -q -separate series.vrt dry.tif "$work/tif/Maxima_20140803_20140811.tif"
sed -i -e '/band="1"/a <Description>2014-07</Description>' \
  -e '/band="2"/a <Description>2014-08</Description>' series.vrt
gdal_translate -q -co COMPRESS=DEFLATE series.vrt Maxima_20140725_20140811.tif
# The NetCDF series from the worked example's file: a time step a month, in
# days since 1970, July's cells 0.
july="$(($(date -u -d 2014-07-25 +%s) / 86400))" august="$(($(date -u -d 2014-08-01 +%s) / 86400))"
ncdump "$work/nc/Maxima_20140803_20140811.nc" | awk -v july="$july" -v august="$august" '
  /^dimensions:/ { print; print "\ttime = 2 ;"; next }
  /^\tint Maxima\(y, x\) ;/ {
    print "\tdouble time(time) ;"
    print "\t\ttime:units = \"days since 1970-01-01 00:00:00\" ;"
    print "\tint Maxima(time, y, x) ;"
    next
  }
  /^ Maxima =/ {
    print " time = " july ", " august " ;"
    print
    for (i = 0; i < 900 * 900; i++) printf "0, "
    print ""
    next
  }
  { print }' | ncgen -o Maxima_20140725_20140811.nc
for form in tif nc; do
  series="Maxima_20140725_20140811.$form"
  if "$root/scripts/picture" --band 2 "$series" band2.png; then
    cmp august.png band2.png || fail "band 2 of the $form series is not August's picture"
  else
    fail "scripts/picture failed on band 2 of the $form series"
  fi
  "$root/scripts/picture" --band 1 "$series" band1.png || fail "band 1 of the $form series"
  cmp -s band1.png band2.png && fail "band 1 of the $form series is painted as band 2"
  while IFS='|' read -r band expected; do
    "$root/scripts/picture" $band "$series" wrong.png 2>error && fail "$form $band: painted"
    [ "$(cat error)" = "picture: $series $expected" ] || fail "$form $band: $(cat error)"
    [ ! -e wrong.png ] || fail "$form $band: a picture left"
  done <<'CASES'
|holds 2 bands: choose one with --band N
--band 3|holds 2 band(s), not 3
CASES
  rm -f band1.png band2.png wrong.png
done
# A GeoTIFF band's segment from its description, within the file's period:
# a year, a winter from the December before it, a summer cut at the end. Each
# band painted as the ASCII result of that segment alone.
while IFS='|' read -r series descriptions band segment; do
  read -ra described <<<"$descriptions"
  sources=()
  for _ in "${described[@]}"; do sources+=("$work/tif/Maxima_20140803_20140811.tif"); done
  gdalbuildvrt -q -separate segments.vrt "${sources[@]}"
  for i in "${!described[@]}"; do
    sed -i "/band=\"$((i + 1))\"/a <Description>${described[i]}</Description>" segments.vrt
  done
  gdal_translate -q segments.vrt "$series"
  cp "$work/$worked_example_result" "$segment"
  if "$root/scripts/picture" --band "$band" "$series" band.png &&
    "$root/scripts/picture" "$segment" segment.png; then
    cmp -s band.png segment.png || fail "band $band of $series ($descriptions) is not $segment"
  else
    fail "scripts/picture failed on band $band of $series or on $segment"
  fi
  rm -f "$series" "$segment" band.png segment.png
done <<'CASES'
Maxima_20131201_20140811.tif|2013 2014|2|Maxima_20140101_20140811.asc
Maxima_20131101_20140811.tif|2013-SON 2014-DJF 2014-MAM 2014-JJA|2|Maxima_20131201_20140301.asc
Maxima_20131101_20140811.tif|2013-SON 2014-DJF 2014-MAM 2014-JJA|4|Maxima_20140601_20140811.asc
Maxima_20131101_20140811.tif|2013-11 2013-12|1|Maxima_20131101_20131201.asc
CASES
cd "$root"

# The worked example's cells on the extended grid of the reprocessed products
# (1,100 rows of 900, 80 km east and 100 km south): the 900 x 900 grid's
# column x and row y are its column x - 80 and row y + 100, the rest dry. Its
# map covers the whole grid, the same twice, and differs from the same cells
# left where they stand in the 900 x 900 result (80 km west and 100 km north
# of their place).
mkdir -p "$work/extended"
extended() { # SHIFT: 1 to put the cells in their place
  awk -v shift="$1" 'BEGIN { RS = " "; ORS = " " }
    NR == 1 { sub(/.*NODATA_VALUE -1\r\n/, "") }
    { cell[n++] = $0 }
    END {
      printf "NCOLS 900\r\nNROWS 1100\r\nXLLCORNER -443,4622\r\nYLLCORNER -4758,645\r\n"
      printf "CELLSIZE 1\r\nNODATA_VALUE -1\r\n"
      for (y = 1100; y >= 1; y--) {
        for (x = 1; x <= 900; x++) {
          rw_x = shift ? x + 80 : x; rw_y = shift ? y - 100 : y
          if (rw_x > 900 || rw_y < 1 || rw_y > 900) printf "0 "
          else printf "%s ", cell[(900 - rw_y) * 900 + rw_x - 1]
        }
      }
    }' "$work/$worked_example_result"
}
extended 1 >"$work/extended/$worked_example_result"
mkdir -p "$work/extended/unshifted"
extended 0 >"$work/extended/unshifted/$worked_example_result"
[ "$(head -c 12 "$work/extended/$worked_example_result")" = "$(printf 'NCOLS 900\r\nN')" ] ||
  fail "the extended result was not made"
for run in 1 2; do
  "$root/scripts/picture" "$work/extended/$worked_example_result" "$work/extended/picture$run.png" ||
    fail "scripts/picture failed on the extended grid"
done
cmp "$work/extended/picture1.png" "$work/extended/picture2.png" ||
  fail "two pictures of the extended grid differ"
[ "$(head -c 8 "$work/extended/picture1.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
  fail "the extended grid's picture is not a PNG"
"$root/scripts/picture" "$work/extended/unshifted/$worked_example_result" "$work/extended/unshifted.png" ||
  fail "scripts/picture failed on the unshifted cells"
cmp -s "$work/extended/picture1.png" "$work/extended/unshifted.png" &&
  fail "the cells in their place and 100 km north of it give the same picture"
cmp -s "$work/extended/picture1.png" "$picture" &&
  fail "the extended grid's picture is the 900 x 900 one"

# The key's classes for each duration, as the result's name gives it; the
# cells of no data apart from the dry ones, where the result has any.
mkdir -p "$work/classes"
while IFS='|' read -r name cells expected; do
  printf 'ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -1\n%s ' \
    "$cells" >"$work/classes/$name"
  classes="$("$root/scripts/picture" --classes "$work/classes/$name" | tr '\n' ' ')"
  [ "$classes" = "$expected " ] || fail "$name: classes $classes"
done <<'CASES'
Maxima_20140803_20140811.asc|0 421|dry 0.1-0.9 1-4.9 5-9.9 10-24.9 25 and more
Maxima_20140803_20140811_2h.asc|0 421|dry 0.1-1.1 1.2-5.7 5.8-11.9 12-28.9 29 and more
Maxima_20140803_20140811_6h.asc|0 421|dry 0.1-1.3 1.4-6.9 7-13.9 14-34.9 35 and more
Maxima_20140803_20140811_12h.asc|0 421|dry 0.1-1.6 1.7-8.4 8.5-16.9 17-42.9 43 and more
Maxima_20140803_20140811_24h.asc|0 421|dry 0.1-1.9 2-9.9 10-19.9 20-49.9 50 and more
Maxima_20140803_20140811_72h.asc|-1 421|no data dry 0.1-2.4 2.5-11.9 12-24.9 25-61.9 62 and more
other.asc|5 -1|no data dry 0.1-0.9 1-4.9 5-9.9 10-24.9 25 and more
CASES

# The cells of no data of a batch run with --nodata (all of them: no six
# hours in a row), found in every form; none in the worked example's.
mkdir -p "$work/nodata"
for form in asc tif nc; do
  "$release/rwmaxima" --nodata -d 6 --format=$form 2014-08-03 2014-08-11 "$root/examples/archive/" \
    "$work/nodata" >/dev/null || fail "the batch run with --nodata --format=$form failed"
  classes="$("$root/scripts/picture" --classes "$work/nodata/Maxima_20140803_20140811_6h.$form" | tr '\n' ' ')"
  [ "$classes" = "no data dry 0.1-1.3 1.4-6.9 7-13.9 14-34.9 35 and more " ] ||
    fail "$form with --nodata: classes $classes"
done
for form in tif nc; do
  classes="$("$root/scripts/picture" --classes "$work/$form/Maxima_20140803_20140811.$form" | tr '\n' ' ')"
  [ "$classes" = "dry 0.1-0.9 1-4.9 5-9.9 10-24.9 25 and more " ] || fail "$form: classes $classes"
done

# The worked example's cells as sums over 24 hours: painted in those classes,
# under that title.
mkdir -p "$work/sums"
cp "$work/$worked_example_result" "$work/sums/Maxima_20140803_20140811_24h.asc"
if "$root/scripts/picture" "$work/sums/Maxima_20140803_20140811_24h.asc" "$work/sums.png"; then
  [ "$(head -c 8 "$work/sums.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
    fail "the 24-hour picture is not a PNG"
  cmp -s "$work/sums.png" "$picture" && fail "the 24-hour picture is the 1-hour one"
else
  fail "scripts/picture failed on the 24-hour sums"
fi

# Results of hours or of counts of episodes are refused with what they hold,
# and nothing is painted.
while IFS='|' read -r name holds; do
  cp "$work/classes/Maxima_20140803_20140811.asc" "$work/classes/$name"
  status=0
  message="$("$root/scripts/picture" "$work/classes/$name" "$work/refused.png" 2>&1)" ||
    status=$?
  [ "$status" = 2 ] || fail "$name: exit status $status"
  [ "$message" = "picture paints maxima; $name holds $holds" ] || fail "$name: $message"
  [ -e "$work/refused.png" ] && fail "$name: painted"
done <<'CASES'
Maxima_20140803_20140811_6h_Zeit.asc|hours
Maxima_20140803_20140811_Stunden.asc|hours
Maxima_20140803_20140811_6h_35mm.asc|counts of episodes
Maxima_20140803_20140811_1h_12.5mm.asc|counts of episodes
CASES

checks_passed
