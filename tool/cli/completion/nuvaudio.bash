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
  local commands="convert info compare review bank build help"
  local opts=""
  # The preparation options of both conversion forms.
  local prep="--profile --rate --channels --trim-silence --pad --loudness --peak --set
              --speech-level --limit --band --remove-dc --fade
              --target-snr --max-bytes --loop-to-block --strict --dll-compatible"
  # What a coded output is written as: every form that writes files.
  local coding="--to --block-size --samples-per-block --arithmetic --encoder"
  local formats="adp wav ima-wav ms-wav ulaw-wav alaw-wav ima ima-le ulaw alaw"
  # The one-file form's options.
  local single="--mode --bits --decision-delay --no-clobber --force --quiet --verbose --help
                --version -m -b -n -f -q -v -h $prep $coding"

  if (( COMP_CWORD == 1 )) && [[ $cur != -* ]]; then
    COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    _nuvaudio_add -f "$cur"
    return
  fi
  case $prev in
    -m|--mode) COMPREPLY=($(compgen -W "0 1 2 3 4 5 13" -- "$cur")); return ;;
    -b|--bits) COMPREPLY=($(compgen -W "2 4 5 6 7 8" -- "$cur")); return ;;
    --profile) COMPREPLY=($(compgen -W "telephony" -- "$cur")); return ;;
    --channels) COMPREPLY=($(compgen -W "1 2" -- "$cur")); return ;;
    --to|--from) COMPREPLY=($(compgen -W "$formats" -- "$cur")); return ;;
    --arithmetic) COMPREPLY=($(compgen -W "product shift-add either floor truncate" -- "$cur")); return ;;
    --encoder) COMPREPLY=($(compgen -W "search greedy" -- "$cur")); return ;;
    --samples-per-block) COMPREPLY=($(compgen -W "32 64 128 256 512 505 1017 2041" -- "$cur")); return ;;
    --block-size) COMPREPLY=($(compgen -W "256 512 1024 2048" -- "$cur")); return ;;
    --rate|--pad|--loudness|--peak|--speech-level|--limit|--fade|--target-snr|--max-bytes)
      COMPREPLY=(); return ;;
    --decision-delay) COMPREPLY=($(compgen -W "0 128" -- "$cur")); return ;;
    --band) COMPREPLY=($(compgen -W "300-3400" -- "$cur")); return ;;
  esac

  case ${COMP_WORDS[1]} in
    convert)
      case $prev in
        -o|--output-dir) COMPREPLY=(); _nuvaudio_add -d "$cur"; return ;;
        -j|--jobs) COMPREPLY=(); return ;;
      esac
      case $prev in
        --review) COMPREPLY=(); _nuvaudio_add -f "$cur"; return ;;
      esac
      opts="--jobs --output-dir --recursive --mode --bits --decision-delay --no-clobber --force
            --dry-run --quiet --verbose --review --report --set-file --help -j -o -r -m -b -n -f -q
            -v -h $prep $coding"
      ;;
    build)
      case $prev in
        -o|--output-dir) COMPREPLY=(); _nuvaudio_add -d "$cur"; return ;;
        --bank-format) COMPREPLY=($(compgen -W "c bin" -- "$cur")); return ;;
        -j|--jobs|--tts|--min-snr|--tolerance|--bank-name) COMPREPLY=(); return ;;
      esac
      # Every preparation option but --dll-compatible (--set is refused
      # with its reason).
      opts="--output-dir --review --bank --bank-format --bank-name --tts --require-recordings
            --min-snr --tolerance --mode --bits --decision-delay --force --jobs --quiet --verbose
            --help -o -m -b -f -j -q -v -h $prep $coding "
      opts=${opts/--dll-compatible/}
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
        --name) COMPREPLY=(); return ;;
      esac
      opts="--output --format --mode --bits --decision-delay --dll-compatible --name --help
            -o -f -m -b -h"
      ;;
    info|compare) opts="--json --recursive --from --arithmetic --rate --channels --help -r -h" ;;
    help)
      (( COMP_CWORD == 2 )) && COMPREPLY=($(compgen -W "$commands profiles formats" -- "$cur"))
      return
      ;;
    *) opts=$single ;;
  esac

  if [[ $cur == -* && -n $opts ]]; then
    COMPREPLY=($(compgen -W "$opts" -- "$cur"))
  else
    COMPREPLY=()
    _nuvaudio_add -f "$cur"
  fi
}
complete -o filenames -F _nuvaudio nuvaudio
