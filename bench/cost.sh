#!/usr/bin/env bash
# The cost of one run, with seven numbers from a file, of each program
# named (by default the release build), beside bench/stdio_reference.c, a
# small C program that writes the same prompts and reads the same numbers
# with stdio, with no pause. Instruction counts come from callgrind, wall
# times from hyperfine when it is installed.
#
#   bench/cost.sh [program...]
set -euo pipefail
cd "$(dirname "$0")/.."
programs=("${@:-build/release/elementi}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/c-stdio" bench/stdio_reference.c
programs+=("$work/c-stdio")
printf '1\n2\n3\n4\n5\n6\n7\n' >"$work/input"

# Every program runs with an empty environment (env -i), whose size would
# otherwise change the count from one shell to the next.
valgrind=$(command -v valgrind)
instructions() {
    env -i "$valgrind" --tool=callgrind --callgrind-out-file=/dev/null "$1" <"$work/input" 2>&1 >/dev/null |
        sed -n 's/.*Collected : //p'
}

# Each count beside the C program's, as a ratio.
reference=$(instructions "$work/c-stdio")
printf '%-40s %14s %12s\n' program instructions 'C program'
for program in "${programs[@]}"; do
    count=$(instructions "$program")
    printf '%-40s %14s %11.2fx\n' "${program#"$work/"}" "$count" "$(awk -v n="$count" -v d="$reference" 'BEGIN { print n / d }')"
done

if command -v hyperfine >/dev/null; then
    commands=()
    for program in "${programs[@]}"; do
        commands+=("$program <$work/input >/dev/null")
    done
    hyperfine --warmup 50 --runs 1000 "${commands[@]}"
fi
