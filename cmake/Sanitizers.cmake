# Sanitizer and fuzzing builds.
#
# Read right after project() through CMAKE_PROJECT_INCLUDE, so the flags reach
# every target of the build, the framework's modules compiled into the shared
# code included, and the shared code is still compiled only once:
#
#   cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
#         -DCMAKE_PROJECT_INCLUDE="$PWD/cmake/Sanitizers.cmake" -DQUORLIN_SANITIZE=address,undefined
#   cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
#         -DCMAKE_PROJECT_INCLUDE="$PWD/cmake/Sanitizers.cmake" -DQUORLIN_SANITIZE=thread
#   CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz \
#         -DCMAKE_PROJECT_INCLUDE="$PWD/cmake/Sanitizers.cmake" \
#         -DQUORLIN_SANITIZE=address,undefined -DQUORLIN_FUZZ=ON
#
# QUORLIN_FUZZ adds the coverage hooks libFuzzer needs to all code and the
# libFuzzer targets of tests/fuzz (clang only).

set(QUORLIN_SANITIZE "" CACHE STRING "Sanitizers for the whole build, comma-separated, e.g. address,undefined or thread")
option(QUORLIN_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(QUORLIN_SANITIZE)
    # Built as RelWithDebInfo, a sanitizer build takes -O1, the sanitizers'
    # own advice: whole stacks in the reports, and a fraction of an optimised
    # build's compile time (the framework adds -O3 to Release builds only).
    set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -DNDEBUG")

    # Line tables are enough for readable reports and keep the build small.
    add_compile_options(-fsanitize=${QUORLIN_SANITIZE} -fno-omit-frame-pointer -g1)
    add_link_options(-fsanitize=${QUORLIN_SANITIZE})

    # Undefined behaviour ends the program, so it fails the test that hit it.
    if(QUORLIN_SANITIZE MATCHES "undefined")
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()

    # The framework's module sources compiled into the shared code are checked
    # by their own makers; instrumenting them for AddressSanitizer and
    # UndefinedBehaviorSanitizer costs most of the build's time and finds
    # nothing of ours. Allocations and copies are still caught where our code
    # makes them, and the framework's inline code in our files is instrumented.
    # ThreadSanitizer needs every access and fence it can see, so a thread
    # build instruments them all; a fuzzing build too, as the framework's
    # parsers' coverage leads the fuzzer to inputs that reach our code.
    if(NOT QUORLIN_SANITIZE MATCHES "thread" AND NOT QUORLIN_FUZZ)
        function(quorlin_leave_framework_uninstrumented)
            file(GLOB frameworkSources "${JUCE_MODULES_DIR}/*/*.cpp")
            set_source_files_properties(${frameworkSources} DIRECTORY "${CMAKE_SOURCE_DIR}"
                PROPERTIES COMPILE_OPTIONS "-fno-sanitize=all")
        endfunction()

        cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL quorlin_leave_framework_uninstrumented)
    endif()
endif()

if(QUORLIN_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "QUORLIN_FUZZ needs clang (libFuzzer)")
    endif()

    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
