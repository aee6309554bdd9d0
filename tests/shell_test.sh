# What the shell tests share: a scratch folder, the count of their failed
# checks, and the README's worked example. Sourced by tests/*_test.sh.
#
#   work                         the scratch folder, removed at exit
#   fail TEXT                    a failed check: TEXT on stderr, counted
#   checks_passed                at the end: the test passes when no check failed
#   worked_example BINARY DIR    runs the worked example in DIR (below)
#   version                      the program's version, from CMakeLists.txt
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
test_name="$(basename "$0" .sh)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
version="$(sed -n 's/^project(rwmaxima VERSION \([^ ]*\) .*/\1/p' "$root/CMakeLists.txt")"

fail() {
  echo "$test_name: $*" >&2
  failures=$((failures + 1))
}

checks_passed() { ((failures == 0)); }

# The worked example: the two real RW files of examples/archive/, 3 to 11
# August 2014, the result written into the working directory. Leaves
# DIR/console (standard output) and DIR/$worked_example_result.
worked_example_result=Maxima_20140803_20140811.asc

worked_example() {
  local exe="$1" dir="$2"
  mkdir -p "$dir"
  if ! (cd "$dir" && printf '2014\n8\n3\n2014\n8\n11\n%s\n\n' "$root/examples/archive/" |
      "$exe" >console); then
    fail "$exe failed on the worked example"
    return 1
  fi
}
