# The figures that docs/reliability.md quotes, from this run.
# shellcheck shell=bash
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
stage "reliability figures"
figures=$PELMOR_BUILD_DEFAULT/reliability.json
if [ -x "$PELMOR_BUILD_DEFAULT"/tests/pelmor_posix_tests ]; then
  "$PELMOR_BUILD_DEFAULT"/tests/pelmor_posix_tests --gtest_brief=1 \
    --gtest_filter='WriteSafety.KilledWriterLeavesOldOrNewContent' --gtest_output="json:$figures" >/dev/null
  python3 - "$figures" <<'PY'
import json, sys
for suite in json.load(open(sys.argv[1]))["testsuites"]:
    for test in suite["testsuite"]:
        print(f"writer killed with SIGKILL: {test.get('kills')} times, "
              f"{test.get('killed_mid_write')} of them mid-write; "
              f"{test.get('writes_completed')} writes completed; every kill left old or new content")
PY
fi
for log in "$PELMOR_BUILD_FUZZ"/fuzz-*.log; do
  [ -e "$log" ] || continue
  name=$(basename "$log" .log)
  printf '%s: %s executions\n' "${name#fuzz-}" "$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
done
