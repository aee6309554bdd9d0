#!/usr/bin/env bash
# scripts/picture remakes the README's picture, docs/worked-example.png, from
# the worked example's result byte for byte (with Debian's GDAL, GMT and
# Ghostscript), twice the same, and it stays a small PNG.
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

checks_passed
