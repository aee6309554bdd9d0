# The tally of a test run: every suite adds how many of its tests passed,
# failed and were skipped, and tally_summary ends the run with their sums on
# one line, "N passed, M failed, K skipped", right after one line for each
# failing suite and test. Sourced by the scripts that run tests.
#
#   tally_start FILE                 once, before the suites: a new tally in FILE
#   tally_add SUITE PASSED FAILED [SKIPPED [TEST...]]
#                                    a suite's counts, and the names of its
#                                    failing tests (none: the suite itself)
#   tally_ctest SUITE DIR [ARG...]   runs ctest in the build DIR, adds its counts
#   tally_check SUITE COMMAND...     runs COMMAND, a suite of its own (below)
#   tally_summary                    the failures and the sums; fails when a
#                                    test failed or none passed
#
# The counts are kept in the file named by RWMAXIMA_TALLY, so that scripts
# started from the one that keeps the tally add theirs to it with tally_add.
# Without a running tally (a script started on its own), tally_add records
# nothing. Its lines: "count SUITE PASSED FAILED SKIPPED" and "failed SUITE
# TEST", tab-separated.

tally_start() {
  RWMAXIMA_TALLY="$1"
  export RWMAXIMA_TALLY
  mkdir -p "$(dirname "$RWMAXIMA_TALLY")"
  : >"$RWMAXIMA_TALLY"
}

tally_add() {
  [ -n "${RWMAXIMA_TALLY:-}" ] || return 0
  local suite="$1" passed="$2" failed="$3" skipped="${4:-0}" name
  shift "$(($# < 4 ? $# : 4))"
  printf 'count\t%s\t%d\t%d\t%d\n' "$suite" "$passed" "$failed" "$skipped" >>"$RWMAXIMA_TALLY"
  if (($# == 0 && failed)); then printf 'failed\t%s\t\n' "$suite" >>"$RWMAXIMA_TALLY"; fi
  for name in "$@"; do printf 'failed\t%s\t%s\n' "$suite" "$name" >>"$RWMAXIMA_TALLY"; done
  if ((failed)); then echo "$suite: $failed FAILED" >&2; fi
}

# The counts come from ctest's JUnit report: a test that ran and passed, one
# that failed or timed out, one skipped (GTEST_SKIP, or disabled). A test
# that did not run for any other reason (its executable missing, a set-up
# fixture that failed) is a failure. The set-up and clean-up fixtures (the
# wineserver of the Windows suite) are no tests: they count only when they
# fail. A run that reports no test at all counts as one failure.
tally_ctest() {
  local suite="$1" dir="$2"; shift 2
  local junit
  junit="$(cd "$dir" 2>/dev/null && pwd || echo "$dir")/tally-junit.xml"  # ctest reads it from DIR
  rm -f "$junit"
  ctest --test-dir "$dir" --output-junit "$junit" "$@" 2>&1 || true
  if [ ! -s "$junit" ]; then
    tally_add "$suite" 0 1 0 "(no test report)"
    return
  fi
  local fixtures counts
  fixtures="$(find "$dir" -name CTestTestfile.cmake -exec sed -n \
    's/^set_tests_properties(\[=\[\(.*\)\]=\] PROPERTIES .* FIXTURES_\(SETUP\|CLEANUP\) .*/\1/p' \
    {} +)"
  counts="$(awk -v fixtures="$fixtures" '
    BEGIN { n = split(fixtures, f, "\n"); for (i = 1; i <= n; i++) fixture[f[i]] = 1 }
    function attribute(line, key,    v) {
      v = line; if (!sub(".*" key "=\"", "", v)) return ""; sub(/".*/, "", v); return v
    }
    function judge(name, outcome) {
      if (name in fixture && outcome != "failed") return
      count[outcome]++
      if (outcome == "failed") failures[++nf] = name
    }
    /<testcase / {
      name = attribute($0, "name"); status = attribute($0, "status"); waiting = 0
      if (status == "run") judge(name, "passed")
      else if (status == "disabled") judge(name, "skipped")
      else if (status == "notrun") waiting = 1
      else judge(name, "failed")
      next
    }
    waiting && /<skipped / {
      message = attribute($0, "message"); waiting = 0
      if (message ~ /^SKIP_/) judge(name, "skipped")
      else { judge(name, "failed"); failures[nf] = name " (" message ")" }
    }
    END {
      print count["passed"] + 0, count["failed"] + 0, count["skipped"] + 0
      for (i = 1; i <= nf; i++) print failures[i]
    }' "$junit")"
  local passed failed skipped names=()
  read -r passed failed skipped <<<"${counts%%$'\n'*}"
  if [[ "$counts" == *$'\n'* ]]; then mapfile -t names <<<"${counts#*$'\n'}"; fi
  if ((passed + failed + skipped == 0)); then
    tally_add "$suite" 0 1 0 "(no tests found)"
    return
  fi
  tally_add "$suite" "$passed" "$failed" "$skipped" "${names[@]}"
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

tally_entries() { awk -F'\t' '$1 == "count"' "$RWMAXIMA_TALLY" | wc -l; }
tally_failures() { awk -F'\t' '$1 == "count" { f += $4 } END { print f + 0 }' "$RWMAXIMA_TALLY"; }

tally_summary() {
  local passed failed skipped
  awk -F'\t' '$1 == "failed" { print "FAILED " $2 ($3 == "" ? "" : ": " $3) }' "$RWMAXIMA_TALLY"
  read -r passed failed skipped < <(awk -F'\t' \
    '$1 == "count" { p += $3; f += $4; s += $5 } END { print p + 0, f + 0, s + 0 }' \
    "$RWMAXIMA_TALLY")
  echo "$passed passed, $failed failed, $skipped skipped"
  ((failed == 0 && passed > 0))
}
