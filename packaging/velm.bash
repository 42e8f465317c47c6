# bash completion for velm and velmsum.
#
# velm: its switches (/A to /Z with + and -, /E with the target types of the
# VELM.CFG in use, /D with its letters), its own options, list files after
# "@", and file names. velmsum: its list file.

# The VELM.CFG that velm would read, found the way velm finds it: the
# directories of VELM, the current directory, velm's own directory and PATH,
# then the per-user and the installed configuration directories.
_velm_configuration() {
  local program=$1 own prefix dir name
  own=$(command -v -- "$program" 2>/dev/null) && own=$(readlink -f -- "$own") && own=${own%/*}
  prefix=${own%/*}
  local -a places=()
  local IFS=':;'
  places+=(${VELM-} . "$own" ${PATH-})
  places+=("${XDG_CONFIG_HOME:-$HOME/.config}/velm")
  [[ -n $own ]] && places+=("$prefix/etc/velm")
  [[ $prefix == /usr ]] && places+=(/etc/velm)
  IFS=$' \t\n'
  for dir in "${places[@]}"; do
    [[ -n $dir && -d $dir ]] || continue
    [[ -f $dir/VELM.CFG ]] && { printf '%s\n' "$dir/VELM.CFG"; return; }
    for name in "$dir"/*; do
      [[ -f $name && ${name##*/} == [Vv][Ee][Ll][Mm].[Cc][Ff][Gg] ]] &&
        { printf '%s\n' "$name"; return; }
    done
  done
}

# The target types of a configuration: those with an ARC= (packer) line.
_velm_target_types() {
  local config
  config=$(_velm_configuration "$1")
  [[ -n $config ]] || return
  sed -n 's/^[[:space:]]*[Aa][Rr][Cc]=[[:space:]]*\([^[:space:]]\{1,\}\).*/\1/p' "$config"
}

# True when $1 is made of whole switches only (/R/T-/Ezip), as velm reads an
# argument of switches; an empty text is too.
_velm_switches() {
  local rest=$1 item
  while [[ -n $rest ]]; do
    [[ $rest == /?* ]] || return 1
    item=${rest:1}
    item=/${item%%/*}
    rest=${rest:${#item}}
    case ${item^^} in
      /[ABCFIKLMNOPRSTVXYZ] | /[ABCFIKLMNOPRSTVXYZ][+-] | /E* | /D | /D?) ;;
      /J*) [[ ${item:2} =~ ^[0-9]*$ ]] || return 1 ;;
      *) return 1 ;;
    esac
  done
}

_velm() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  case $cur in
    @*)
      local IFS=$'\n'
      COMPREPLY=($(compgen -P @ -f -- "${cur#@}"))
      compopt -o filenames 2>/dev/null
      return ;;
    -*)
      COMPREPLY=($(compgen -W '--help -h --version --programs --dry-run -n --quiet -q
        --shard= --gone= --report --html=' -- "$cur"))
      # An option that takes its value glued to it: no blank after it yet.
      [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
      return ;;
  esac

  # Switches glue together (/R/T-): complete the last one, keep the others.
  # What can still become a switch completes as switches only, in the letter
  # case typed; a path from the root completes once it can be no switch
  # ("/ho", "/us", or "//").
  local done=${cur%/*}
  if [[ $cur == /* && $cur != //* ]] && _velm_switches "$done"; then
    local last=/${cur##*/} letter value lower
    local -a candidates=()
    letter=${last:1:1}
    value=${last:2}
    # A value (/Ezip, /DL) follows the case of what is typed of it, else the letter's.
    lower=$letter
    [[ -n $value ]] && lower=${value:0:1}
    if [[ $lower == [[:lower:]] ]]; then lower=1; else lower=; fi
    case ${letter^^} in
      E)
        local type
        for type in $(_velm_target_types "${COMP_WORDS[0]}"); do
          [[ -n $lower ]] && type=${type,,} || type=${type^^}
          candidates+=("$done/$letter$type")
        done ;;
      D)
        local c
        for c in T L O; do
          [[ -n $lower ]] && c=${c,,}
          candidates+=("$done/$letter$c")
        done ;;
      J)
        # Workers: one per processor, or a number the user types.
        candidates=("$done/$letter" "$done/$letter$(nproc 2>/dev/null || echo 2)") ;;
      '')
        for letter in A B C D E F I J K L M N O P R S T V X Y Z; do
          candidates+=("$done/$letter")
        done ;;
      [ABCFIKLMNOPRSTVXYZ])
        candidates=("$done/$letter" "$done/$letter+" "$done/$letter-") ;;
    esac
    local candidate
    for candidate in "${candidates[@]}"; do
      # What the user typed stays as typed; the rest is the candidate's.
      [[ ${candidate,,} == "${cur,,}"* ]] && COMPREPLY+=("$cur${candidate:${#cur}}")
    done
    if [[ ${#COMPREPLY[@]} -gt 0 ]]; then
      # /E and /D take their value glued to them: no blank after them yet.
      [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]^^} =~ ^.*/[ED]$ ]] && compopt -o nospace 2>/dev/null
      return
    fi
  fi
  local IFS=$'\n'
  COMPREPLY=($(compgen -f -- "$cur"))
  compopt -o filenames 2>/dev/null
}

_velmsum() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  # One argument: the list file (FILES.CRC when none is given).
  [[ $COMP_CWORD -eq 1 ]] || return
  local IFS=$'\n'
  COMPREPLY=($(compgen -f -- "$cur"))
  compopt -o filenames 2>/dev/null
}

complete -F _velm velm
complete -F _velmsum velmsum
