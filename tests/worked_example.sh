# The README's worked example: the two real RW files of examples/archive/,
# 3 to 11 August 2014, the result written into the working directory.
# Sourced by the tests that run an installed or packaged program.
#
#   worked_example BINARY DIR    runs it in DIR: DIR/console (standard output)
#                                and DIR/Maxima_20140803_20140811.asc
worked_example_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
worked_example_result=Maxima_20140803_20140811.asc

worked_example() {
  local exe="$1" dir="$2"
  mkdir -p "$dir"
  if ! (cd "$dir" && printf '2014\n8\n3\n2014\n8\n11\n%s\n\n' \
      "$worked_example_root/examples/archive/" | "$exe" >console); then
    echo "$exe failed on the worked example" >&2
    return 1
  fi
}
