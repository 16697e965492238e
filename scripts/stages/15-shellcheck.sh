# The shell scripts through shellcheck: every tracked *.sh, the bash
# completion (*.bash), the CI entry point and the stages, with the files
# they source followed.
# shellcheck shell=bash
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
stage "shell scripts (shellcheck)"
if have shellcheck && have git && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t shell_files < <(git ls-files -- '*.sh' '*.bash' .ci/run | LC_ALL=C sort -u)
  shellcheck --external-sources "${shell_files[@]}"
  echo "${#shell_files[@]} scripts pass shellcheck"
else
  skip "shellcheck (needs shellcheck, and git for the list of tracked files)"
fi
