#!/usr/bin/env bash
# Builds everything with the tests and runs them all with ctest (build/tests).
# Then builds the engine and state tests and the fuzz replays (the FFmpeg
# decoder's among them, built from its own few sources) under
# AddressSanitizer and UndefinedBehaviorSanitizer (build/asan), and the
# concurrency test under ThreadSanitizer (build/tsan), and runs those too.
# Each sanitizer build compiles the shared code once and only the targets
# its run needs. QUORLIN_JOBS limits the parallel jobs (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/tools/packages.sh"
bash "$root/tools/ensure-packages.sh" "${QUORLIN_BUILD_PACKAGES[@]}" "${QUORLIN_TEST_PACKAGES[@]}"

parallel=(--parallel ${QUORLIN_JOBS:-})
testJobs="${QUORLIN_JOBS:-$(nproc)}"
failed=()

build="$root/build/tests"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORLIN_BUILD_TESTS=ON
cmake --build "$build" "${parallel[@]}"
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$testJobs" || failed+=("tests")

# sanitizedBuild FOLDER SANITIZERS TARGET...
sanitizedBuild() {
    local folder="$1" sanitizers="$2"
    shift 2
    cmake -S "$root" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLIN_BUILD_TESTS=ON \
        -DQUORLIN_BUILD_HOST=OFF -DQUORLIN_BUILD_BENCHMARKS=OFF \
        -DCMAKE_PROJECT_INCLUDE="$root/cmake/Sanitizers.cmake" -DQUORLIN_SANITIZE="$sanitizers"
    cmake --build "$folder" "${parallel[@]}" --target "$@"
}

asan="$root/build/asan"
sanitizedBuild "$asan" address,undefined quorlin_engine_tests quorlin_state_tests \
    quorlin_fuzz_replay_state_restore quorlin_fuzz_replay_preset_reader quorlin_fuzz_replay_processor_audio \
    quorlin_fuzz_replay_settings_file quorlin_fuzz_replay_media_decoder quorlin_fuzz_replay_audio_file_reader
# The other areas are not built here: skip their placeholders and the
# concurrency test, which has its own build below.
ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:print_summary=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:report_error_type=1" \
    ctest --test-dir "$asan" --output-on-failure --timeout 600 -j "$testJobs" -E '_NOT_BUILT$|^Concurrency$' \
    || failed+=("AddressSanitizer and UndefinedBehaviorSanitizer")

tsan="$root/build/tsan"
sanitizedBuild "$tsan" thread quorlin_concurrency_tests
TSAN_OPTIONS="second_deadlock_stack=1:suppressions=$root/tests/concurrency/tsan-framework.supp" \
    ctest --test-dir "$tsan" --output-on-failure --timeout 600 -R '^Concurrency$' \
    || failed+=("ThreadSanitizer")

if [ ${#failed[@]} -gt 0 ]; then
    printf 'Failed: %s\n' "${failed[@]}" >&2
    exit 1
fi
