#!/usr/bin/env bash
# Starts DOSBox with the dialer on an address book.
#
#   scripts/dosbox.sh [OPTIONS] BOOKDIR
#
# Drive C: is the folder of the DOS programs (QVND.COM), drive D: the book;
# QVNK is set to D:\ and QVND.COM runs. When the dialer ends you are at the
# DOSBox prompt (type EXIT to leave).
#
#   --resident       start the resident loader QVNLOAD instead (TEMP is D:\):
#                    at the prompt or over a program, Alt with the period key
#                    pops the dialer up; F10 and Y in it unload the loader
#   --programs DIR   the DOS programs (default: build/dos of this checkout,
#                    else the installed ones, share/quorvane/dos)
#   --serial VALUE   DOSBox's serial1 setting for a modem on COM1, such as
#                    "directserial realport:ttyUSB0" or
#                    "nullmodem server:127.0.0.1 port:5000 transparent:1"
#   --run COMMAND    the DOS command that starts the dialer (default QVND.COM,
#                    or QVNLOAD.COM with --resident)
#   --exit           leave DOSBox when the dialer ends (also QVN_DOSBOX_EXIT=1)
#   --print-config   write the generated configuration to standard output and
#                    start nothing
#
# DOSBox reads only the generated configuration (a private HOME), so the
# user's own DOSBox settings do not change the run. DOSBOX names another
# DOSBox binary. Exit status: DOSBox's, or 2 for bad usage.
set -euo pipefail

# The comment block above, without its "# " marks; asked for, it goes to
# standard output with status 0, after bad usage to standard error with 2.
usage() {
  sed -n '2,27p' "$0" | sed -e 's/^# \{0,1\}//' -e "s|scripts/dosbox.sh|$(basename "$0")|"
}

misuse() {
  usage >&2
  exit 2
}

here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
programs=
serial=
run=
resident=0
leave=${QVN_DOSBOX_EXIT:-0}
print_only=0
while (($#)); do
  case "$1" in
    --programs) (($# >= 2)) || misuse; programs=$2; shift 2 ;;
    --serial) (($# >= 2)) || misuse; serial=$2; shift 2 ;;
    --run) (($# >= 2)) || misuse; run=$2; shift 2 ;;
    --exit) leave=1; shift ;;
    --resident) resident=1; shift ;;
    --print-config) print_only=1; shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; break ;;
    -*) echo "dosbox.sh: unknown option $1" >&2; misuse ;;
    *) break ;;
  esac
done
(($# == 1)) || misuse
book=$1
[[ -d $book ]] || { echo "dosbox.sh: no such folder: $book" >&2; exit 2; }
book=$(cd "$book" && pwd)
if [[ -z $run ]]; then
  if ((resident)); then run=QVNLOAD.COM; else run=QVND.COM; fi
fi
# Installed as PREFIX/bin/qvn-dosbox, the programs are in PREFIX/share/quorvane/dos.
if [[ -z $programs ]]; then
  for candidate in "$here/../build/dos" "$here/../share/quorvane/dos" /usr/share/quorvane/dos; do
    if [[ -f $candidate/QVND.COM ]]; then programs=$candidate; break; fi
  done
  [[ -n $programs ]] || { echo "dosbox.sh: QVND.COM not found; build first or give --programs" >&2; exit 2; }
fi
[[ -d $programs ]] || { echo "dosbox.sh: no such folder: $programs" >&2; exit 2; }
programs=$(cd "$programs" && pwd)
# DOSBox's mount command takes a path in double quotes; one with a quote in
# it cannot be written there.
for path in "$programs" "$book"; do
  [[ $path != *'"'* ]] || { echo "dosbox.sh: a folder name with a double quote cannot be mounted: $path" >&2; exit 2; }
done

config() {
  cat <<CONF
[sdl]
fullscreen=false
output=surface
autolock=false

[dosbox]
machine=svga_s3
memsize=16

[cpu]
core=auto
cycles=auto

[dos]
xms=true
ems=true

CONF
  if [[ -n $serial ]]; then
    printf '[serial]\nserial1=%s\n\n' "$serial"
  fi
  printf '[autoexec]\n'
  printf 'mount c "%s"\n' "$programs"
  printf 'mount d "%s"\n' "$book"
  printf 'set QVNK=D:\\\n'
  # The loader's swap file, when neither EMS nor XMS takes the dialer, goes
  # to the book's folder: the programs' may not be writable.
  if ((resident)); then printf 'set TEMP=D:\\\n'; fi
  printf 'c:\n'
  printf '%s\n' "$run"
  if [[ $leave == 1 ]]; then printf 'exit\n'; fi
}

if ((print_only)); then
  config
  exit 0
fi

dosbox=${DOSBOX:-dosbox}
command -v "$dosbox" >/dev/null || { echo "dosbox.sh: $dosbox not found (apt-get install dosbox)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/qvn-dosbox.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config"
config >"$work/dosbox.conf"
set +e
HOME=$work/home XDG_CONFIG_HOME=$work/config "$dosbox" -conf "$work/dosbox.conf" -noconsole
status=$?
set -e
exit "$status"
