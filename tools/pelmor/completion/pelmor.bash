# shellcheck shell=bash
# Bash completion for pelmor: its commands, each command's options, the
# values that --format, --encoding, --codepage, --placeholders, --target,
# --disable and --enable take,
# and files or folders where an option or operand names one. Kept in step with
# `pelmor --help` and `pelmor COMMAND --help` by tests/tool/docs_in_step.sh.

_pelmor() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="text bitmap icon file set unset list check merge init help"
  local checks="utf8-bom-header utf8-bom utf16be utf16-without-bom nul-character
    non-ascii-without-bom windows-reading invalid-encoding codepage-hint codepage-mismatch mixed-line-ends stray-line unknown-ignore duplicate-section
    duplicate-key index-missing no-index index-key-missing index-table-missing table-unnamed
    empty-value text-too-long path-too-long path-outside-base file-missing file-case
    path-backslash key-missing key-extra same-as-reference placeholder-mismatch
    accelerator-mismatch whitespace-mismatch leading-whitespace-mismatch
    punctuation-mismatch escape-mismatch bracket-mismatch quote-mismatch number-mismatch
    url-mismatch tag-mismatch repeated-word text-much-longer"

  # The command is the first word that is no option and no option's value.
  local command="" i word
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      --res | --table | --base | --reference | --format | --encoding | --codepage | --placeholders | --target | --disable | --enable | --severity | --config) ((i++)) ;;
      -*) ;;
      *)
        command=$word
        break
        ;;
    esac
  done

  case $prev in
    --res | --reference)
      compopt -o filenames 2>/dev/null || true
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    --base)
      compopt -o filenames 2>/dev/null || true
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return
      ;;
    --table) return ;;
    --format)
      local formats="text json sarif html"
      [ "$command" = list ] && formats="text json"
      mapfile -t COMPREPLY < <(compgen -W "$formats" -- "$cur") && return
      ;;
    --placeholders) mapfile -t COMPREPLY < <(compgen -W "printf formatmessage brace" -- "$cur") && return ;;
    --encoding) mapfile -t COMPREPLY < <(compgen -W "utf-8 utf-16le" -- "$cur") && return ;;
    --codepage) mapfile -t COMPREPLY < <(compgen -W "874 932 936 949 950 1250 1251 1252 1253 1254 1255 1256 1257 1258" -- "$cur") && return ;;
    --target) mapfile -t COMPREPLY < <(compgen -W "linux windows" -- "$cur") && return ;;
    --severity) return ;;
    --config)
      compopt -o filenames 2>/dev/null || true
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    --disable | --enable) mapfile -t COMPREPLY < <(compgen -W "$checks" -- "$cur") && return ;;
  esac

  local options
  case $command in
    "") options="--help --version" ;;
    text | set | unset) options="--res --table --codepage --help" ;;
    bitmap | icon | file) options="--res --base --table --codepage --help" ;;
    list) options="--res --format --codepage --help" ;;
    check) options="--reference --base --format --placeholders --werror --disable --enable --severity --statistics --codepage --target --config --no-config --help" ;;
    merge) options="--reference --dry-run --codepage --help" ;;
    init) options="--plain --encoding --help" ;;
    *) options="--help" ;;
  esac

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  elif [ -z "$command" ]; then
    mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
  elif [ "$command" = help ]; then
    mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
  else
    case $command in
      check | merge | init)
        compopt -o filenames 2>/dev/null || true
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        ;;
      *) COMPREPLY=() ;; # keys and texts: nothing to offer
    esac
  fi
}
complete -F _pelmor pelmor
