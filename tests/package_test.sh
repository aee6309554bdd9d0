#!/usr/bin/env bash
# The Debian package of scripts/package and `cmake --install`: the files they
# hold, and the packaged program giving the worked example's console lines
# and result bytes of the Release build.
#
#   tests/package_test.sh BUILD    BUILD: the Release build folder
. "$(dirname "$0")/shell_test.sh"
release="$(cd "$1" && pwd)"

# The files of a tree, as "./usr/bin/rwmaxima" lines, sorted.
files_of() { (cd "$1" && find . -type f | sort); }
expected_files="./usr/bin/rwmaxima
./usr/share/rwmaxima/radolan-rw.prj"

deb="$("$root/scripts/package" | tail -n 1)"
version="$(sed -n 's/^project(rwmaxima VERSION \([^ ]*\) .*/\1/p' "$root/CMakeLists.txt")"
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
# dpkg-shlibdeps finds at least the C and C++ libraries.
depends="$(dpkg-deb --field "$deb" Depends)"
[[ "$depends" == *libc6* && "$depends" == *libstdc++6* ]] || fail "Depends: $depends"

dpkg-deb -x "$deb" "$work/deb"
[ "$(files_of "$work/deb")" = "$expected_files" ] || fail "unpacked: $(files_of "$work/deb")"
cmp "$root/share/radolan-rw.prj" "$work/deb/usr/share/rwmaxima/radolan-rw.prj" ||
  fail "packaged projection file differs"

worked_example "$release/rwmaxima" "$work/release"
if worked_example "$work/deb/usr/bin/rwmaxima" "$work/packaged"; then
  same_worked_example "$work/release" "$work/packaged" "packaged program against the Release build"
else
  fail "packaged program failed"
fi

cmake --install "$release" --prefix "$work/prefix" >/dev/null
[ "$(files_of "$work/prefix")" = "$(sed 's|/usr/|/|' <<<"$expected_files")" ] ||
  fail "cmake --install gives: $(files_of "$work/prefix")"
cmp "$release/rwmaxima" "$work/prefix/bin/rwmaxima" || fail "installed program differs"
cmp "$root/share/radolan-rw.prj" "$work/prefix/share/rwmaxima/radolan-rw.prj" ||
  fail "installed projection file differs"

checks_passed
