# install-into.sh: sourced by install-plugin.sh.
#
# install_builds ARTEFACTS HOST installs the plug-in's builds from a build's
# artefacts folder (Quorlin_artefacts/Release) and the command-line host HOST
# into this user's home, each with install_into. The host lands beside the
# standalone program in ~/.local/bin, and finds the VST3 in ~/.vst3 from there.
#
# install_into SOURCE DEST copies SOURCE (a file or a folder) beside DEST and
# only then moves it into place, so a failed copy leaves the old install as it
# was. A folder cannot be renamed over another: the old one steps aside first.
# An interruption (SIGINT, SIGTERM, SIGHUP) that comes between those two
# renames waits until they are done, and anything that ends the script between
# them puts the old one back, so there is always an install there: the old one
# or the new one. The copies set aside are removed when the script ends. Only
# SIGKILL can come between the renames unheeded; the next install then finds
# the old copy set aside by a process that is gone, and puts it back first.
staged=()
swap_dest="" swap_old="" deferred_signal=""

finish_installs() {
    if [ -n "$swap_old" ] && [ ! -e "$swap_dest" ] && [ -e "$swap_old" ]; then
        mv -T "$swap_old" "$swap_dest" || true
    fi
    rm -rf "${staged[@]}"
}
trap finish_installs EXIT

install_into() {
    local source="$1" dest="$2"
    local new old
    new="$(dirname "$dest")/.$(basename "$dest").new.$$"
    old="$(dirname "$dest")/.$(basename "$dest").old.$$"
    staged+=("$new" "$old")

    mkdir -p "$(dirname "$dest")"
    if [ ! -e "$dest" ]; then
        local stale
        for stale in "$(dirname "$dest")/.$(basename "$dest").old."*; do
            [ -e "$stale" ] && ! kill -0 "${stale##*.}" 2>/dev/null || continue
            mv -T "$stale" "$dest" && break
        done
    fi
    rm -rf "$new"
    cp -R "$source" "$new" || return 1

    if [ -d "$dest" ] && [ ! -L "$dest" ]; then
        deferred_signal=""
        trap 'deferred_signal=INT' INT
        trap 'deferred_signal=TERM' TERM
        trap 'deferred_signal=HUP' HUP
        swap_dest="$dest" swap_old="$old"

        # A Ctrl-C reaches mv too, which may end before or after its rename:
        # what is on disk says what happened.
        mv -T "$dest" "$old" || true
        if [ ! -e "$dest" ] && [ -e "$old" ]; then
            mv -T "$new" "$dest" || true
            [ -e "$dest" ] || mv -T "$old" "$dest" || true
        fi
        local swapped=false
        [ -e "$new" ] || swapped=true

        swap_dest="" swap_old=""
        trap - INT TERM HUP

        if [ -n "$deferred_signal" ]; then
            kill -s "$deferred_signal" $$
        fi
        $swapped || return 1
        rm -rf "$old"
    else
        mv -fT "$new" "$dest"
    fi

    echo "Installed: $dest"
}

install_builds() {
    local artefacts="$1" host="$2"
    install_into "$artefacts/VST3/Quorlin.vst3" "$HOME/.vst3/Quorlin.vst3"
    install_into "$artefacts/LV2/Quorlin.lv2" "$HOME/.lv2/Quorlin.lv2"
    install_into "$artefacts/LADSPA/quorlin.so" "$HOME/.ladspa/quorlin.so"
    install_into "$artefacts/Standalone/Quorlin" "$HOME/.local/bin/quorlin"
    install_into "$host" "$HOME/.local/bin/quorlin-host"
}
