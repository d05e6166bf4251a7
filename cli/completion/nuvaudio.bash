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
  local commands="convert info compare review bank help"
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
      case $prev in
        --review) COMPREPLY=(); _nuvaudio_add -f "$cur"; return ;;
      esac
      opts="--jobs --output-dir --recursive --no-clobber --quiet --review --help -j -o -r -n -q -h"
      ;;
    review)
      case $prev in
        -j|--jobs) COMPREPLY=(); return ;;
      esac
      opts="--output --recursive --against --jobs --help -o -r -j -h"
      ;;
    bank)
      case $prev in
        -f|--format) COMPREPLY=($(compgen -W "c bin" -- "$cur")); return ;;
        -m|--mode) COMPREPLY=($(compgen -W "0 1 2 3 4 5 13" -- "$cur")); return ;;
        --name) COMPREPLY=(); return ;;
      esac
      opts="--output --format --mode --name --help -o -f -m -h"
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
