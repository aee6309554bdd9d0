# The tally of a test run: every suite adds how many of its tests passed and
# failed, and tally_summary ends the run with their sums on one line,
# "N passed, M failed". Sourced by the scripts that run tests.
#
#   tally_start FILE                 once, before the suites: a new tally in FILE
#   tally_add SUITE PASSED FAILED    a suite's counts
#   tally_ctest SUITE DIR [ARG...]   runs ctest in the build DIR, adds its counts
#   tally_check SUITE COMMAND...     runs COMMAND, a suite of its own (below)
#   tally_summary                    the sums; fails when a test failed or none ran
#
# The counts are kept in the file named by RWMAXIMA_TALLY, so that scripts
# started from the one that keeps the tally add theirs to it with tally_add.
# Without a running tally (a script started on its own), tally_add records
# nothing.

tally_start() {
  RWMAXIMA_TALLY="$1"
  export RWMAXIMA_TALLY
  mkdir -p "$(dirname "$RWMAXIMA_TALLY")"
  : >"$RWMAXIMA_TALLY"
}

tally_add() {
  [ -n "${RWMAXIMA_TALLY:-}" ] || return 0
  printf '%s\t%d\t%d\n' "$1" "$2" "$3" >>"$RWMAXIMA_TALLY"
  if (($3)); then echo "$1: $3 FAILED" >&2; fi
}

# ctest prints "100% tests passed, 0 tests failed out of 245"; a run that
# ends without that line (no tests found, ctest itself broken) counts as one
# failure.
tally_ctest() {
  local suite="$1" dir="$2"; shift 2
  local log
  log="$(mktemp "${TMPDIR:-/tmp}/rwmaxima-ctest.XXXXXX")"
  ctest --test-dir "$dir" "$@" 2>&1 | tee "$log" || true
  local counts
  counts="$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 \2/p' "$log" | tail -n 1)"
  rm -f "$log"
  if [ -z "$counts" ]; then
    tally_add "$suite" 0 1
    return
  fi
  local failed="${counts% *}" total="${counts#* }"
  tally_add "$suite" "$((total - failed))" "$failed"
}

# A command that adds counts of its own is taken at its word; one that adds
# none counts as one test. A command that fails without having added a
# failure adds one, so that no failure goes uncounted.
tally_check() {
  local suite="$1"; shift
  local entries_before failures_before status=0
  entries_before="$(tally_entries)"
  failures_before="$(tally_failures)"
  "$@" || status=$?
  if (($(tally_entries) == entries_before)); then
    if ((status == 0)); then tally_add "$suite" 1 0; else tally_add "$suite" 0 1; fi
  elif ((status != 0 && $(tally_failures) == failures_before)); then
    tally_add "$suite" 0 1
  fi
}

tally_entries() { wc -l <"$RWMAXIMA_TALLY"; }
tally_failures() { awk -F'\t' '{ f += $3 } END { print f + 0 }' "$RWMAXIMA_TALLY"; }

tally_summary() {
  local passed failed
  read -r passed failed < <(awk -F'\t' '{ p += $2; f += $3 } END { print p + 0, f + 0 }' \
    "$RWMAXIMA_TALLY")
  echo "$passed passed, $failed failed"
  ((failed == 0 && passed > 0))
}
