#!/usr/bin/env bash
# scripts/picture remakes the README's picture, docs/worked-example.png, from
# the worked example's result byte for byte (with Debian's GDAL, GMT and
# Ghostscript), twice the same, and it stays a small PNG. Its classes follow
# the duration of a result's sums, and a result of 24-hour sums is painted
# in them.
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

checks_passed
