#!/usr/bin/env bash
# The bash completion of qvnpc and qvnbook, as bash-completion runs it: the
# words a partial command line completes to.
#
#   completion-test.sh COMPLETIONS_DIR BIN_DIR...
set -uo pipefail
(($# >= 2)) || { sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
dir=$1
shift
for bin in "$@"; do PATH=$(cd "$bin" && pwd):$PATH; done
source /usr/share/bash-completion/bash_completion || { echo "completion-test: bash-completion is not installed" >&2; exit 1; }
dir=$(cd "$dir" && pwd)
source "$dir/qvnpc"
source "$dir/qvnbook"
# Outside readline: compopt has no completion to act on, and the words are
# not split at ":" and "=" (so the completions are whole words).
compopt() { :; }
COMP_WORDBREAKS=${COMP_WORDBREAKS//[:=]/}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bookdir" && : >"$work/contacts.csv"
cd "$work"

# The completions of the last word of LINE, sorted, one line.
complete_line() {
  local line=$1
  COMP_LINE=$line COMP_POINT=${#line}
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  local function
  function=$(complete -p "${COMP_WORDS[0]}" | sed 's/.*-F \([^ ]*\) .*/\1/')
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

failures=0
# LINE, then the completions expected (a "~" before them: they need only be among the completions).
while IFS='|' read -r line expected; do
  got=$(complete_line "$line")
  if [[ $expected == '~'* ]]; then
    for word in ${expected#\~}; do
      [[ " $got " == *" $word "* ]] || { echo "completion-test: '$line' lacks $word: $got" >&2; failures=1; }
    done
  elif [[ $got != "$expected" ]]; then
    echo "completion-test: '$line' gives '$got', not '$expected'" >&2
    failures=1
  fi
done <<'CASES'
qvnbook im|import
qvnbook c|check compact config
qvnbook import --st|--strict
qvnbook import --cha|--charset
qvnbook import --charset |cp437 latin1 utf8
qvnbook list b --order |company name
qvnbook add b --number|--number1 --number2 --number3 --number4
qvnbook import cont|contacts.csv
qvnbook import contacts.csv book|bookdir
qvnbook config b --pre |~A= H=
qvnpc --com|--com1 --com2 --com3 --com4
qvnpc --ems|--ems-kb --ems-refuse
qvnpc --com2 sim:t|sim:then=busy sim:then=noanswer sim:then=nocarrier sim:then=ring sim:then=silent
qvnpc --com1 li|listen: listen:0
qvnpc --drive C=book|C=bookdir
qvnpc --|~--drive --env --headless --timeout --com1 --serial-log
CASES
((failures == 0)) && echo "completion-test: every case completes as expected"
exit "$failures"
