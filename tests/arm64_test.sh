#!/usr/bin/env bash
# The 64-bit ARM build of scripts/build-arm64: an aarch64 executable whose
# worked example, run under qemu-user, gives the console lines and result
# bytes of the x86-64 Release build.
#
#   tests/arm64_test.sh RELEASE ARM64    the two build folders
. "$(dirname "$0")/shell_test.sh"
release="$(cd "$1" && pwd)"
arm64="$(cd "$2" && pwd)"

machine="$(readelf -h "$arm64/rwmaxima" | sed -n 's/^ *Machine: *//p')"
class="$(readelf -h "$arm64/rwmaxima" | sed -n 's/^ *Class: *//p')"
[ "$machine $class" = "AArch64 ELF64" ] || fail "$arm64/rwmaxima is '$machine $class'"

worked_example "$release/rwmaxima" "$work/x86-64"
if worked_example "$arm64/rwmaxima" "$work/arm64" "$root/scripts/arm64-run"; then
  same_worked_example "$work/x86-64" "$work/arm64" "ARM build against the x86-64 build"
else
  fail "the ARM build failed on the worked example"
fi

checks_passed
