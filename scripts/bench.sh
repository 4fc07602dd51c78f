#!/bin/sh
# Builds the Linux benchmarks and measures, in one run: the add-on's load and lifecycle against an
# empty module with the same libraries (callgrind instructions and wall time), the add-on's share
# of the open command, the host's and TRIQ Engineer's peak memory on a 1000x model, and the
# workbook benchmarks. Prints the figures and their ratios. Not a test: the numbers depend on the
# machine and how busy it is.
#
#   scripts/bench.sh [--no-build] [measure options: --pairs N --callgrind-runs N --quick]
set -eu
cd "$(dirname "$0")/.."
case "${1:-}" in
--help | -h)
    sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
    python3 bench/measure.py --help | sed -n '/^options:/,$p'
    exit 0
    ;;
--no-build)
    shift
    ;;
*)
    cmake --preset linux >/dev/null
    cmake --build --preset linux --target bench
    ;;
esac
exec python3 bench/measure.py --bin build/linux/bin --bench-bin build/linux/bench/bin "$@"
