#!/usr/bin/env bash
# mix-figures.sh BUILD_DIR
#
# Prints the figures of quorlin-host mix on the held-out set: episodes with
# voices, delays, levels and layouts the development table in
# tests/host/mixing/MixAimsTests.cpp never holds, and that nothing was tuned
# on; each figure's aim heads its column. BUILD_DIR is a build configured with
# -DQUORLIN_BUILD_TESTS=ON whose quorlin-mix-figures target is built.
set -euo pipefail
build="$(cd "${1:?usage: mix-figures.sh BUILD_DIR}" && pwd)"
figures="$build/tests/host/quorlin-mix-figures"
[ -x "$figures" ] || { echo "mix-figures.sh: $figures is missing (cmake --build $build --target quorlin-mix-figures)" >&2; exit 1; }
"$figures" --gtest_brief=1 | grep ' | '
