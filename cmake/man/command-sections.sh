#!/usr/bin/env bash
# Writes a help2man include file with a section that holds the --help of each
# command a program lists in its own --help (lines "  COMMAND ARGS  what it
# does"), so that a command or an option added to the program shows up in
# its manual page by itself.
#
#   command-sections.sh PROGRAM OUTPUT
set -euo pipefail
(($# == 2)) || { sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
program=$1 output=$2
commands=$("$program" --help | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')
[[ -n $commands ]] || { echo "command-sections.sh: $program --help lists no commands" >&2; exit 1; }
{
  echo "[COMMANDS]"
  for command in $commands; do
    echo ".SS $command"
    echo ".nf"
    # Lines that begin with a dot or a quote would be taken as requests.
    "$program" "$command" --help | sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
    echo ".fi"
  done
} >"$output.part"
mv "$output.part" "$output"
