#!/usr/bin/env bash
# Builds everything with the tests and runs them all with ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/tools/packages.sh"
bash "$root/tools/ensure-packages.sh" "${QUORLIN_BUILD_PACKAGES[@]}" "${QUORLIN_TEST_PACKAGES[@]}"

build="$root/build/tests"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORLIN_BUILD_TESTS=ON
cmake --build "$build" --parallel
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$(nproc)"
