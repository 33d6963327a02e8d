#!/usr/bin/env bash
# fuzz.sh SECONDS
#
# Builds the libFuzzer targets of tests/fuzz with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (build/fuzz) and runs all six side by side for
# SECONDS each. Each works on a corpus in build/fuzz/corpus/<target>, seeded
# from tests/fuzz/corpus/<target>; every input that crashes, hangs, leaks or
# runs out of memory is copied into tests/fuzz/corpus/<target>, where the
# ordinary test run replays it. Prints each target's execution count.
# QUORLIN_JOBS limits the build's parallel jobs (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

seconds="${1:-}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: bash tools/fuzz.sh SECONDS" >&2
    exit 2
fi

source "$root/tools/packages.sh"
bash "$root/tools/ensure-packages.sh" "${QUORLIN_BUILD_PACKAGES[@]}" "${QUORLIN_TEST_PACKAGES[@]}" \
    "${QUORLIN_FUZZ_PACKAGES[@]}"

targets=(state_restore preset_reader processor_audio settings_file media_decoder audio_file_reader)
# Just past the 64 KiB at which state, preset and settings text is refused; audio
# programs need no more to reach every operation. A media file of that length
# holds seconds of audio and tags just past their limits.
declare -A maxLength=([state_restore]=70000 [preset_reader]=70000 [processor_audio]=4096 [settings_file]=70000
    [media_decoder]=70000 [audio_file_reader]=70000)

build="$root/build/fuzz"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUORLIN_BUILD_TESTS=ON -DQUORLIN_BUILD_HOST=OFF -DQUORLIN_BUILD_BENCHMARKS=OFF \
    -DCMAKE_PROJECT_INCLUDE="$root/cmake/Sanitizers.cmake" \
    -DQUORLIN_SANITIZE=address,undefined -DQUORLIN_FUZZ=ON
cmake --build "$build" --parallel "${QUORLIN_JOBS:-$(nproc)}" \
    --target "${targets[@]/#/quorlin_fuzz_}"

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

pids=()
for target in "${targets[@]}"; do
    kept="$root/tests/fuzz/corpus/$target"
    work="$build/corpus/$target"
    artifacts="$build/artifacts/$target"
    rm -rf "$artifacts"
    mkdir -p "$kept" "$work" "$artifacts" "$build/logs"

    # Fork mode with the ignore flags keeps fuzzing after a fault, so one
    # run collects every fault it meets instead of stopping at the first.
    "$build/tests/fuzz/quorlin_fuzz_$target" "$work" "$kept" \
        -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time="$seconds" -max_len="${maxLength[$target]}" \
        -timeout=20 -rss_limit_mb=2048 -artifact_prefix="$artifacts/" \
        > "$build/logs/$target.log" 2>&1 &
    pids+=($!)
done

for pid in "${pids[@]}"; do
    wait "$pid" || true
done

# The first line that says what went wrong: a failed check, undefined
# behaviour, a sanitizer's or libFuzzer's summary (crash, timeout, leak).
signatureOf() {
    local binary="$1" input="$2"
    { "$binary" -timeout=20 -rss_limit_mb=2048 "$input" 2>&1 || true; } \
        | grep -m 1 -oE 'fuzz check failed:.*|[^ ]+: runtime error:.*|SUMMARY: [A-Za-z]+: .*' \
        || echo "unknown"
}

status=0
echo
for target in "${targets[@]}"; do
    binary="$build/tests/fuzz/quorlin_fuzz_$target"
    kept="$root/tests/fuzz/corpus/$target"
    executions="$(grep -oE '^#[0-9]+' "$build/logs/$target.log" | tail -n 1 | tr -d '#')"

    # A fault met once is usually met many times: of the new inputs, the two
    # smallest of each kind are kept.
    declare -A keptOfKind=()
    found=()
    while IFS= read -r input; do
        name="$(basename "$input")"
        [ -f "$kept/$name" ] && continue
        signature="$(signatureOf "$binary" "$input")"
        count="${keptOfKind[$signature]:-0}"
        [ "$count" -ge 2 ] && continue
        keptOfKind[$signature]=$((count + 1))
        cp "$input" "$kept/$name"
        found+=("$name: $signature")
    done < <(find "$build/artifacts/$target" -maxdepth 1 -type f \
                 \( -name 'crash-*' -o -name 'timeout-*' -o -name 'leak-*' -o -name 'oom-*' \) \
                 -printf '%s %p\n' | sort -n | cut -d' ' -f2-)
    unset keptOfKind

    echo "$target: ${executions:-0} executions, ${#found[@]} fault inputs kept (log: build/fuzz/logs/$target.log)"
    for line in "${found[@]}"; do
        echo "  tests/fuzz/corpus/$target/$line"
        status=1
    done
done
exit "$status"
