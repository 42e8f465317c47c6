# bash completion for velm and velmsum.
#
# velm: its switches (/A to /Z with + and -, /E with the target types of the
# VELM.CFG in use, /D with its letters), its own options, list files after
# "@", and file names. velmsum: its list file.

# The VELM.CFG that velm would read, found the way velm finds it: the current
# directory, the directories of VELM, velm's own directory and PATH, then the
# per-user and the installed configuration directories.
_velm_configuration() {
  local program=$1 own prefix dir name
  own=$(command -v -- "$program" 2>/dev/null) && own=$(readlink -f -- "$own") && own=${own%/*}
  prefix=${own%/*}
  local -a places=(.)
  local IFS=':;'
  places+=(${VELM-} "$own" ${PATH-})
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
      COMPREPLY=($(compgen -W '--help --version --dry-run -n' -- "$cur"))
      return ;;
  esac

  # Switches glue together (/R/T-): complete the last one, keep the others.
  local -a candidates=()
  if [[ $cur == /* ]]; then
    local done=${cur%/*} last=/${cur##*/} letter upper
    letter=${last:1:1}
    upper=${letter^^}
    if [[ $upper == E ]]; then
      local type
      for type in $(_velm_target_types "${COMP_WORDS[0]}"); do
        # The type in the letter case the user writes the switch in.
        [[ $letter == e ]] && type=${type,,}
        candidates+=("$done/$letter$type")
      done
    elif [[ $upper == D ]]; then
      local c
      for c in T L O; do
        [[ $letter == d ]] && c=${c,,}
        candidates+=("$done/$letter$c")
      done
    elif [[ $upper == J ]]; then
      # Workers: one per processor, or a number the user types.
      candidates=("$done/$letter" "$done/$letter$(nproc 2>/dev/null || echo 2)")
    elif [[ -n $letter ]]; then
      candidates=("$done/$letter" "$done/$letter+" "$done/$letter-")
    else
      for letter in A B C D E F I J K L M N O P R S T V X Y Z; do candidates+=("$done/$letter"); done
    fi
    local candidate
    for candidate in "${candidates[@]}"; do
      # Switch letters are case-blind; what the user typed stays as typed.
      [[ ${candidate,,} == "${cur,,}"* ]] && COMPREPLY+=("$cur${candidate:${#cur}}")
    done
    # /E and /D take their value glued to them: no blank after them yet.
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]^^} =~ ^.*/[ED]$ ]] && compopt -o nospace 2>/dev/null
  fi
  # A file specification may begin with "/" too (an absolute path).
  local IFS=$'\n'
  COMPREPLY+=($(compgen -f -- "$cur"))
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
