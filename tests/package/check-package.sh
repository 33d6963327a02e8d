#!/usr/bin/env bash
# check-package.sh BUILD_DIR render|lintian [with-ladspa]
#
# Packages the built BUILD_DIR with tools/make-package.sh into a temporary
# folder, without compiling anything again, and then:
#   render   unpacks it with dpkg-deb -x (nothing is installed) and checks
#            its files, its menu entry and icons, and that its own
#            quorlin-host, with no ~/.vst3, finds its own VST3 beside it and
#            renders the very file the build's host and plug-in render, and
#            takes a bundle in ~/.vst3 before its own, and one in the
#            folders QUORLIN_VST3_PATH names in place of both;
#   lintian  runs lintian on it and fails on any error or warning.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "$1" && pwd)"
mode="$2"
ladspa="${3:-}"

# The search for the bundle is the default one unless a check names folders.
unset QUORLIN_VST3_PATH

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

package="$(bash "$root/tools/make-package.sh" --from "$build" --out "$tmp/out" --no-lintian | tail -n 1)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ "$(basename "$package")" = "quorlin_${version}_amd64.deb" ] || fail "the package is named $(basename "$package")"
[ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "the package's version is not the project's $version"

if [ "$mode" = lintian ]; then
    findings="$(lintian "$package" 2>&1 | grep -v '^running with root privileges' || true)"
    printf '%s\n' "$findings"
    if grep -qE '^[EW]: ' <<<"$findings"; then
        fail "lintian reports errors or warnings"
    fi
    exit 0
fi

[ "$mode" = render ] || fail "unknown mode $mode"
unpacked="$tmp/root"
dpkg-deb -x "$package" "$unpacked"

for file in \
    usr/lib/vst3/Quorlin.vst3/Contents/x86_64-linux/Quorlin.so \
    usr/lib/lv2/Quorlin.lv2/manifest.ttl usr/lib/lv2/Quorlin.lv2/libQuorlin.so \
    usr/bin/quorlin usr/bin/quorlin-host \
    usr/share/man/man1/quorlin.1.gz usr/share/man/man1/quorlin-host.1.gz \
    usr/share/applications/quorlin.desktop \
    usr/share/bash-completion/completions/quorlin-host \
    usr/share/zsh/vendor-completions/_quorlin-host usr/share/fish/vendor_completions.d/quorlin-host.fish \
    usr/share/doc/quorlin/copyright usr/share/doc/quorlin/changelog.gz; do
    [ -f "$unpacked/$file" ] || fail "the package has no /$file"
done

if [ "$ladspa" = with-ladspa ]; then
    [ -f "$unpacked/usr/lib/ladspa/quorlin.so" ] || fail "the package has no /usr/lib/ladspa/quorlin.so"
    file "$unpacked/usr/lib/ladspa/quorlin.so" | grep -q ', stripped' || fail "/usr/lib/ladspa/quorlin.so is not stripped"
    # Stripped, it still offers its descriptor to hosts, and nothing else.
    [ "$(nm -D --defined-only "$unpacked/usr/lib/ladspa/quorlin.so" | awk '{ print $3 }')" = ladspa_descriptor ] \
        || fail "/usr/lib/ladspa/quorlin.so exports more or less than ladspa_descriptor"
fi

# Stripped as Debian ships binaries.
for binary in usr/bin/quorlin usr/bin/quorlin-host usr/lib/vst3/Quorlin.vst3/Contents/x86_64-linux/Quorlin.so; do
    file "$unpacked/$binary" | grep -q ', stripped' || fail "/$binary is not stripped"
done

# Manual pages: gzipped roff with the project's version in the footer.
for page in quorlin quorlin-host $([ "$ladspa" = with-ladspa ] && echo quorlin-microphone); do
    zcat "$unpacked/usr/share/man/man1/$page.1.gz" | grep -q "^\.TH \"${page^^}\" \"1\" .*\"Quorlin $version\"" \
        || fail "$page.1 is not a manual page of version $version"
done

# The menu entry and its icons, laid out as freedesktop.org desktops look for them.
desktop-file-validate "$unpacked/usr/share/applications/quorlin.desktop" || fail "the desktop entry is not valid"
grep -qx 'Exec=quorlin' "$unpacked/usr/share/applications/quorlin.desktop" || fail "the desktop entry does not start quorlin"
grep -qx 'Icon=quorlin' "$unpacked/usr/share/applications/quorlin.desktop" || fail "the desktop entry names no quorlin icon"
icons=("$unpacked"/usr/share/icons/hicolor/*/apps/quorlin.png)
[ ${#icons[@]} -ge 4 ] || fail "only ${#icons[@]} icon sizes"
for icon in "${icons[@]}"; do
    size="$(basename "$(dirname "$(dirname "$icon")")")"
    [ "$(identify -format '%wx%h' "$icon")" = "$size" ] || fail "$icon is not $size"
done

# The package's own host, with an empty home folder, finds the package's own
# VST3 beside its bin folder, and renders what the build renders.
home="$tmp/home"
mkdir -p "$home"
(cd "$tmp" && "$build/host/quorlin-demo-recording" talk.wav 4 >/dev/null)

HOME="$home" LD_DEBUG=files "$unpacked/usr/bin/quorlin-host" render "$tmp/talk.wav" -o "$tmp/packaged.wav" \
    >"$tmp/packaged.txt" 2>"$tmp/loader.txt" || { cat "$tmp/packaged.txt"; fail "the package's quorlin-host failed"; }
grep -q "file=$unpacked/usr/lib/vst3/Quorlin.vst3/Contents/x86_64-linux/Quorlin.so" "$tmp/loader.txt" \
    || fail "the package's quorlin-host did not load the package's VST3"
grep -q '^  after: ' "$tmp/packaged.txt" || fail "no loudness report: $(cat "$tmp/packaged.txt")"

HOME="$home" "$build/host/quorlin-host" render "$tmp/talk.wav" -o "$tmp/built.wav" \
    --plugin "$build/Quorlin_artefacts/Release/VST3/Quorlin.vst3" >/dev/null
cmp "$tmp/packaged.wav" "$tmp/built.wav" || fail "the package renders other samples than the build"
[ -z "$(ls -A "$home")" ] || fail "the render left files in the home folder"
# The user's own ~/.vst3 comes first: a bundle there, here an empty one, is
# the one loaded, and the package's is not taken in its place.
mkdir -p "$home/.vst3/Quorlin.vst3"
if HOME="$home" "$unpacked/usr/bin/quorlin-host" info >"$tmp/info.txt" 2>&1; then
    fail "quorlin-host passed over the bundle in ~/.vst3"
fi
grep -q "$home/.vst3/Quorlin.vst3" "$tmp/info.txt" || fail "no word of ~/.vst3: $(cat "$tmp/info.txt")"
# Folders named in QUORLIN_VST3_PATH are searched in order instead: the first
# holds none, the second the build's, which is taken over ~/.vst3's and the
# package's.
built="$tmp/built-vst3"
mkdir -p "$built"
ln -s "$build/Quorlin_artefacts/Release/VST3/Quorlin.vst3" "$built/Quorlin.vst3"
HOME="$home" QUORLIN_VST3_PATH="$tmp/none:$built" LD_DEBUG=files "$unpacked/usr/bin/quorlin-host" info \
    >"$tmp/info.txt" 2>"$tmp/loader.txt" || fail "quorlin-host found no bundle in QUORLIN_VST3_PATH: $(cat "$tmp/info.txt")"
grep -q "file=$built/Quorlin.vst3/Contents/x86_64-linux/Quorlin.so" "$tmp/loader.txt" \
    || fail "quorlin-host did not load the bundle in QUORLIN_VST3_PATH"
rm -rf "$home/.vst3/Quorlin.vst3"

# info names the bundle it loaded, and warns when an older copy in ~/.vst3
# hides the package's newer one (as after an upgrade); a copy as new as the
# package's brings no warning.
cp -R "$unpacked/usr/lib/vst3/Quorlin.vst3" "$home/.vst3/"
HOME="$home" "$unpacked/usr/bin/quorlin-host" info >"$tmp/info.txt" 2>"$tmp/warning.txt" || fail "info with a copy in ~/.vst3 failed"
grep -qx "Bundle: *$home/.vst3/Quorlin.vst3" "$tmp/info.txt" || fail "info does not name the bundle it loaded: $(head -n 3 "$tmp/info.txt")"
[ ! -s "$tmp/warning.txt" ] || fail "a warning for a copy as new as the package's: $(cat "$tmp/warning.txt")"
touch -d '2020-01-01' "$home/.vst3/Quorlin.vst3/Contents/x86_64-linux/Quorlin.so"
HOME="$home" "$unpacked/usr/bin/quorlin-host" info >"$tmp/info.txt" 2>"$tmp/warning.txt" || fail "info with an old copy in ~/.vst3 failed"
grep -q "warning: $home/.vst3/Quorlin.vst3 .*hides the newer $unpacked/usr/lib/vst3/Quorlin.vst3" "$tmp/warning.txt" \
    || fail "no warning of the older copy in ~/.vst3: $(cat "$tmp/warning.txt")"
echo "ok: $package"
