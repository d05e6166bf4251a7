# bash completion for nuvaudio: commands, each command's options, folders
# after --output-dir and files elsewhere.

# Appends the files (-f) or folders (-d) that begin with $2, one a line, so
# that a name with spaces or wildcards stays one word.
_nuvaudio_add() {
  mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen "$1" -- "$2")
}

_nuvaudio() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD-1]}
  local commands="convert info compare help"
  local opts=""

  if (( COMP_CWORD == 1 )); then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
      _nuvaudio_add -f "$cur"
    fi
    return
  fi

  case ${COMP_WORDS[1]} in
    convert)
      case $prev in
        -o|--output-dir) COMPREPLY=(); _nuvaudio_add -d "$cur"; return ;;
        -j|--jobs) COMPREPLY=(); return ;;
      esac
      opts="--jobs --output-dir --recursive --no-clobber --quiet --help -j -o -r -n -q -h"
      ;;
    info|compare) opts="--json --help -h" ;;
    help)
      (( COMP_CWORD == 2 )) && COMPREPLY=($(compgen -W "$commands" -- "$cur"))
      return
      ;;
  esac

  if [[ $cur == -* && -n $opts ]]; then
    COMPREPLY=($(compgen -W "$opts" -- "$cur"))
  else
    COMPREPLY=()
    _nuvaudio_add -f "$cur"
  fi
}
complete -o filenames -F _nuvaudio nuvaudio
