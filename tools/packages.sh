# Debian packages the project needs, sourced by the build and test scripts.
QUORLIN_BUILD_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    juce-modules-source libfreetype-dev libfontconfig1-dev fonts-liberation
    libebur128-dev libflac-dev libxtst-dev
    libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
    libasound2-dev libjack-jackd2-dev lv2-dev
    ladspa-sdk
)
# For the Debian package (tools/make-package.sh and its tests): the manual
# pages, icons and menu entry, and CPack's dependency scan; lintian checks it.
QUORLIN_PACKAGE_PACKAGES=(
    pandoc imagemagick gzip dpkg-dev file desktop-file-utils binutils
)
QUORLIN_TEST_PACKAGES=(
    libgtest-dev libgmock-dev
    xvfb xauth clang-format-14
    liblilv-dev sordi
    espeak-ng sox ffmpeg asterisk-core-sounds-en-wav
    "${QUORLIN_PACKAGE_PACKAGES[@]}" lintian bash-completion zsh fish
    pipewire pipewire-bin wireplumber ardour
)
# Only for tools/fuzz.sh: libFuzzer and the sanitizer runtimes come with clang.
QUORLIN_FUZZ_PACKAGES=(
    clang-14 libclang-rt-14-dev
)
QUORLIN_BENCH_PACKAGES=(
    libbenchmark-dev time
)
# Only for redrawing resources/logo.png with tools/make-logo.sh.
QUORLIN_LOGO_PACKAGES=(
    imagemagick fontconfig fonts-liberation
)
