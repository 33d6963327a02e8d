#!/usr/bin/env bash
# check-format.sh [CLANG_FORMAT]
#
# Fails, naming the files, when a C++ source of the project is not laid out as
# .clang-format says. Run clang-format -i on a named file to mend it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
formatter="${1:-clang-format-14}"
cd "$root"

mapfile -t sources < <(find plugin state editor style formats host tests tools bench \
    -type f \( -name '*.cpp' -o -name '*.h' \) -not -path '*/corpus/*' | sort)

unformatted=()
for source in "${sources[@]}"; do
    if ! "$formatter" --dry-run --Werror "$source" >/dev/null 2>&1; then
        unformatted+=("$source")
    fi
done

if [ ${#unformatted[@]} -gt 0 ]; then
    echo "Not formatted as .clang-format says (run $formatter -i on them):"
    printf '  %s\n' "${unformatted[@]}"
    exit 1
fi
echo "${#sources[@]} sources formatted as .clang-format says"
