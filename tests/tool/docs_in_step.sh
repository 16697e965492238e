#!/usr/bin/env bash
# The manual page and the shell completions against the tool's own help: each
# names every command, option and check id that `pelmor --help` and
# `pelmor COMMAND --help` list; the bash completion offers exactly each
# command's options; and the page renders without a warning.
# Usage: docs_in_step.sh TOOL MAN_PAGE BASH_COMPLETION ZSH_COMPLETION
# Exit 77 (skipped) without groff to render the page.
set -euo pipefail
tool=$1 page=$2 bash_completion=$3 zsh_completion=$4
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
command -v groff >/dev/null || {
  echo "groff is not installed: nothing renders the manual page"
  exit 77
}

words() { tr ' ' '\n' <<<"$*" | LC_ALL=C sort -u | tr '\n' ' '; }

mapfile -t commands < <("$tool" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
[ "${#commands[@]}" -ge 10 ] || fail "pelmor --help lists ${#commands[@]} commands: ${commands[*]}"
mapfile -t checks < <("$tool" check --help | sed -n '/^Checks/,/^$/s/^  \([a-z0-9-]*\) .*/\1/p')
[ "${#checks[@]}" -ge 20 ] || fail "pelmor check --help lists ${#checks[@]} checks"
# command_options COMMAND: the options of its help, and --help itself.
command_options() {
  words "$("$tool" "$1" --help | sed -n 's/^  \(--[a-z-]*\) .*/\1/p' | tr '\n' ' ')--help"
}
all_options="--help --version"
for command in "${commands[@]}"; do
  all_options+=" $(command_options "$command")"
done
all_options=$(words "$all_options")

warnings=$(LC_ALL=C.UTF-8 groff -t -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff cannot render $page"
[ -z "$warnings" ] || fail "groff warns about $page: $warnings"
# The page as a reader sees it, without bold and underline.
rendered=$(LC_ALL=C.UTF-8 groff -t -man -Tutf8 -P-cbou "$page" 2>/dev/null)
if command -v man >/dev/null; then
  man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) ||
    fail "man -l $page failed"
  [ -z "$man_warnings" ] || fail "man -l warns about $page: $man_warnings"
fi
# section NAME: the rendered lines of one section of the page. Held in a
# variable, not piped: grep -q stops reading at its match, and under pipefail
# the writer's broken pipe would fail the line.
section() { sed -n "/^$1\$/,/^[A-Z]/p" <<<"$rendered"; }
commands_section=$(section COMMANDS)
options_section=$(section OPTIONS)
checks_section=$(section CHECKS)
for command in "${commands[@]}"; do
  grep -q "^       $command " <<<"$commands_section" || fail "the manual page does not describe the command $command"
done
for option in $all_options; do
  grep -q -- "^       $option\\b" <<<"$options_section" || fail "the manual page does not describe the option $option"
done
for check in "${checks[@]}"; do
  grep -q "^       $check " <<<"$checks_section" || fail "the manual page does not list the check $check"
done

# The bash completion, asked as bash asks it. complete_words WORD...: what
# it offers for the last word.
# shellcheck source=/dev/null
source "$bash_completion"
complete_words() {
  COMP_WORDS=(pelmor "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _pelmor
  words "${COMPREPLY[*]}"
}
got=$(complete_words "")
for command in "${commands[@]}"; do
  [[ " $got " == *" $command "* ]] || fail "bash: 'pelmor <TAB>' does not offer $command (offers: $got)"
done
[ "$(complete_words --)" = "$(words --help --version)" ] || fail "bash: 'pelmor --<TAB>' offers $(complete_words --)"
for command in "${commands[@]}"; do
  want=$(command_options "$command")
  got=$(complete_words "$command" --)
  [ "$got" = "$want" ] || fail "bash: 'pelmor $command --<TAB>' offers '$got', the help lists '$want'"
  # Options before the command and their values do not hide it.
  got=$(complete_words --res x.ini "$command" --)
  [ "$got" = "$want" ] || fail "bash: 'pelmor --res x.ini $command --<TAB>' offers '$got', not '$want'"
done
for option in --disable --enable; do
  got=$(complete_words check "$option" "")
  [ "$got" = "$(words "${checks[*]}")" ] || fail "bash: 'pelmor check $option <TAB>' offers '$got'"
done
# The values that the help names.
values_cases=(
  "check --format |text json sarif html"
  "init --encoding |utf-8 utf-16le"
  "check --format s|sarif"
  "check --placeholders |printf formatmessage brace"
)
for row in "${values_cases[@]}"; do
  read -r -a line <<<"${row%%|*}"
  [[ ${row%%|*} == *" " ]] && line+=("")
  got=$(complete_words "${line[@]}")
  [ "$got" = "$(words "${row#*|}")" ] || fail "bash: 'pelmor ${row%%|*}<TAB>' offers '$got', not '${row#*|}'"
done
# The help is read whole first: grep -q stops at its match, and a tool still
# writing into the closed pipe would fail the pipeline.
check_help=$("$tool" check --help)
init_help=$("$tool" init --help)
for value in text json sarif html; do
  grep -q -- "--format FORMAT.*$value" <<<"$check_help" || fail "check --help no longer names --format $value"
done
for value in printf formatmessage brace; do
  grep -A2 -- "--placeholders LIST" <<<"$check_help" | grep -- "$value" >/dev/null || fail "check --help no longer names --placeholders $value"
done
for value in utf-8 utf-16le; do
  grep -q -- "--encoding NAME.*$value" <<<"$init_help" || fail "init --help no longer names --encoding $value"
done

# The zsh completion: each command with its summary, each option and check.
if command -v zsh >/dev/null; then
  zsh -n "$zsh_completion" || fail "zsh cannot parse $zsh_completion"
fi
while read -r command summary; do
  grep -qF -- "'$command:$summary'" "$zsh_completion" || grep -qF -- "\"$command:$summary\"" "$zsh_completion" ||
    fail "zsh: the command '$command' is not offered as '$command:$summary'"
done < <("$tool" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\)  *\(.*\)/\1 \2/p')
for option in $all_options; do
  grep -q -- "${option}[]=[}]" "$zsh_completion" || fail "zsh: the option $option is not offered"
done
for check in "${checks[@]}"; do
  grep -qw -- "$check" "$zsh_completion" || fail "zsh: the check $check is not offered"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures differences between the help and the manual page or completions"
  exit 1
fi
echo "the manual page and the completions name the ${#commands[@]} commands, $(wc -w <<<"$all_options") options and ${#checks[@]} checks"
