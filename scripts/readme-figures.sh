#!/usr/bin/env bash
# Writes the README's figures from the benchmarks' output.
#
#   scripts/readme-figures.sh [--check] [--readme FILE] [--from OUTPUT]...
#
# Builds the checkout (in QVN_BUILD_DIR, default build), runs every benchmark
# that owns figures (the list the build writes, bench/readme-figures.list),
# one after the other, and puts each block it prints, the lines from
# "<!-- figures:NAME -->" to "<!-- /figures:NAME -->", in place of the block
# of the same name in README.md. The rest of the README stays as it is.
#
#   --check          compare instead of writing: status 1 when a block of
#                    the README differs from the benchmarks' (named on
#                    standard error)
#   --readme FILE    the README to write (default README.md of the checkout)
#   --from OUTPUT    take the blocks from a saved benchmark output instead
#                    of building and running (may be given again)
#
# A block of the README that no benchmark printed, or a printed block with no
# place in the README, is an error that names it. Exit status: 0 done (or up
# to date), 1 stale with --check, 2 bad usage or an error (nothing written).
set -euo pipefail

usage() {
  sed -n '2,21p' "$0" | sed -e 's/^# \{0,1\}//' -e "s|scripts/readme-figures.sh|$(basename "$0")|"
}

misuse() {
  usage >&2
  exit 2
}

fail() {
  echo "readme-figures.sh: $*" >&2
  exit 2
}

root=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
check=0
readme=$root/README.md
outputs=()
while (($#)); do
  case "$1" in
    --check) check=1; shift ;;
    --readme) (($# >= 2)) || misuse; readme=$2; shift 2 ;;
    --from) (($# >= 2)) || misuse; outputs+=("$2"); shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "readme-figures.sh: unknown argument $1" >&2; misuse ;;
  esac
done
[[ -f $readme ]] || fail "no such file: $readme"
for output in "${outputs[@]}"; do
  [[ -r $output && ! -d $output ]] || fail "cannot read $output"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ((${#outputs[@]} == 0)); then
  build=${QVN_BUILD_DIR:-build}
  [[ $build = /* ]] || build=$root/$build
  if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
  fi
  cmake --build "$build" >&2
  list=$build/bench/readme-figures.list
  [[ -f $list ]] || fail "no list of benchmarks in $list"
  # Each line: the benchmark's program, then its arguments, separated by tabs.
  while IFS=$'\t' read -r -a line; do
    ((${#line[@]})) || continue
    program=${line[0]}
    name=$(basename "$program")
    [[ -x $program ]] || fail "$name is not built ($program)"
    echo "readme-figures.sh: running $name${line[1]:+ ${line[*]:1}}" >&2
    status=0
    "$program" "${line[@]:1}" >"$work/$name" || status=$?
    if ((status)); then
      tail -n 20 "$work/$name" >&2
      fail "$name failed (status $status); nothing written"
    fi
    outputs+=("$work/$name")
  done <"$list"
  ((${#outputs[@]})) || fail "no benchmark owns figures in $list"
fi

# The README with every block replaced; the names of the blocks that changed
# go to $work/changed, one a line. awk's status is 2 after any error.
awk -v readme="$readme" -v changed="$work/changed" '
  function complain(message) { print "readme-figures.sh: " message > "/dev/stderr"; failed = 1 }
  function opening(line) { return line ~ /^<!-- figures:[A-Za-z0-9_.-]+ -->$/ ? substr(line, 14, length(line) - 17) : "" }
  function marker(line) { return line ~ /^<!-- \/?figures:/ }
  function source(file) { n = split(file, parts, "/"); return parts[n] }

  # A block left open at the end of a benchmark output.
  FNR == 1 && open != "" { complain("block " open " is not closed in " source(from[open])); open = "" }

  FILENAME != readme {
    if (open == "") {
      name = opening($0)
      if (name != "") {
        if (name in text) complain("block " name " is printed by " source(from[name]) " and " source(FILENAME))
        open = name; text[name] = ""; from[name] = FILENAME; order[++count] = name
      } else if (marker($0)) {
        complain("stray marker in " source(FILENAME) ": " $0)
      }
    } else if ($0 == "<!-- /figures:" open " -->") {
      open = ""
    } else if (marker($0)) {
      complain("block " open " in " source(FILENAME) " is not closed before: " $0); open = ""
    } else {
      text[open] = text[open] $0 "\n"
    }
    next
  }

  inside == "" {
    print
    name = opening($0)
    if (name != "") {
      if (name in placed) complain("README block " name " appears twice (line " FNR ")")
      placed[name] = 1
      if (!(name in text)) complain("README block " name " (line " FNR "): no benchmark printed it")
      inside = name; old = ""
      printf "%s", text[name]
    } else if (marker($0)) {
      complain("stray marker in the README (line " FNR "): " $0)
    }
    next
  }
  $0 == "<!-- /figures:" inside " -->" {
    if (old != text[inside]) print inside > changed
    print; inside = ""; next
  }
  marker($0) { complain("README block " inside " is not closed before line " FNR ": " $0); inside = ""; print; next }
  { old = old $0 "\n" }

  END {
    if (open != "") complain("block " open " is not closed in " source(from[open]))
    if (inside != "") complain("README block " inside " is not closed")
    for (i = 1; i <= count; ++i)
      if (!(order[i] in placed)) complain("block " order[i] " printed by " source(from[order[i]]) " has no place in the README")
    close(changed)
    exit failed ? 2 : 0
  }
' "${outputs[@]}" "$readme" >"$work/README.new" && status=0 || status=$?
((status == 0)) || exit 2
touch "$work/changed"

if ((check)); then
  if [[ -s $work/changed ]]; then
    echo "readme-figures.sh: stale in $readme: $(paste -sd' ' "$work/changed")" >&2
    diff -u "$readme" "$work/README.new" >&2 || true
    exit 1
  fi
  echo "readme-figures.sh: $readme is up to date" >&2
  exit 0
fi
if [[ -s $work/changed ]]; then
  cat "$work/README.new" >"$readme"
  echo "readme-figures.sh: rewrote $(paste -sd' ' "$work/changed") in $readme" >&2
else
  echo "readme-figures.sh: $readme is up to date" >&2
fi
