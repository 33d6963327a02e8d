#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them, the audio path's and the
# editor's; extra arguments go to both, e.g. --benchmark_filter=ProcessBlock
# or --benchmark_format=json.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/tools/packages.sh"
bash "$root/tools/ensure-packages.sh" "${QUORLIN_BUILD_PACKAGES[@]}" "${QUORLIN_BENCH_PACKAGES[@]}"

build="${QUORLIN_BENCH_BUILD:-$root/build/bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUORLIN_BUILD_TESTS=OFF -DQUORLIN_BUILD_HOST=OFF -DQUORLIN_BUILD_BENCHMARKS=ON
cmake --build "$build" --target quorlin_bench quorlin_editor_bench --parallel
"$build/bench/quorlin_bench" "$@"
"$build/bench/quorlin_editor_bench" "$@"
