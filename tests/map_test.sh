#!/usr/bin/env bash
# The worked example's result on the map: with share/radolan-rw.prj copied
# beside it under its name, GDAL reports the grid's polar stereographic CRS,
# places the raster's lower-left and upper-right corners at the published
# corners of the composite grid, and reads its values (0 to 421).
#
#   tests/map_test.sh BUILD    BUILD: the Release build folder
. "$(dirname "$0")/shell_test.sh"
release="$(cd "$1" && pwd)"

worked_example "$release/rwmaxima" "$work"
result="$work/$worked_example_result"
cp "$root/share/radolan-rw.prj" "${result%.asc}.prj"
# Statistics and the CRS without an .aux.xml file beside the result.
gdal=(--config GDAL_PAM_ENABLED NO)

crs="$(gdalinfo "${gdal[@]}" -proj4 "$result" | sed -n "s/^'\(+proj=.*\)'$/\1/p")"
expected_crs="+proj=stere +lat_0=90 +lat_ts=60 +lon_0=10 +x_0=0 +y_0=0 +R=6370040 +units=km +no_defs"
[ "$crs" = "$expected_crs" ] || fail "CRS '$crs', expected '$expected_crs'"

# Pixel and line of the corners (900 × 900 cells) against the published
# corners, to 0.0001° (about 10 m, a hundredth of a cell): the published
# figures have four decimals.
while read -r corner pixel line lon lat; do
  read -r got_lon got_lat _ < <(echo "$pixel $line" |
    gdaltransform "${gdal[@]}" "$result" -t_srs EPSG:4326 -output_xy)
  awk -v a="$got_lon" -v b="$got_lat" -v x="$lon" -v y="$lat" \
      'function abs(v) { return v < 0 ? -v : v }
       BEGIN { exit !(abs(a - x) <= 0.0001 && abs(b - y) <= 0.0001) }' ||
    fail "$corner corner at $got_lon $got_lat, expected $lon $lat"
done <<'CORNERS'
lower-left 0 900 3.5889 46.9526
upper-right 900 0 15.7208 54.7405
CORNERS

stats="$(gdalinfo "${gdal[@]}" -stats "$result")"
for expected in "Size is 900, 900" "NoData Value=-1" "STATISTICS_MINIMUM=0" "STATISTICS_MAXIMUM=421"; do
  grep -qF "$expected" <<<"$stats" || fail "gdalinfo -stats lacks '$expected'"
done

checks_passed
