#!/usr/bin/env bash
# render-table.sh BUILD_DIR INPUTS_DIR OUT_DIR
# render-table.sh --compare OUT_DIR_A OUT_DIR_B
#
# Renders one table of inputs, output formats and options with the
# quorlin-host and the VST3 of BUILD_DIR into OUT_DIR: every output, every
# loudness picture and what the program printed. INPUTS_DIR holds the inputs;
# those missing are made first (the demo recording, sox's signals, espeak-ng's
# talkers, and lossy files encoded by ffmpeg), so two builds render the very
# same inputs. With --compare it compares two such folders file by file with
# cmp (the render times and OUT_DIR's own path
# left out of what the program prints) and prints one line per
# case; it exits non-zero when any differs. Changing the code without changing
# what it renders: render with the old build, then with the new, and compare.
set -euo pipefail

if [ "${1:-}" = "--compare" ]; then
    a="$(cd "${2:?usage: render-table.sh --compare OUT_DIR_A OUT_DIR_B}" && pwd)"
    b="$(cd "${3:?usage: render-table.sh --compare OUT_DIR_A OUT_DIR_B}" && pwd)"
    status=0
    while read -r name; do
        case "$name" in
            *.txt) if cmp -s <(sed "s|$a/|OUT/|g; s/\"seconds\": [0-9.]*//" "$a/$name") \
                          <(sed "s|$b/|OUT/|g; s/\"seconds\": [0-9.]*//" "$b/$name"); then
                       verdict=same; else verdict=DIFFERENT; status=1; fi ;;
            *) if [ -e "$b/$name" ] && cmp -s "$a/$name" "$b/$name"; then verdict=same; else verdict=DIFFERENT; status=1; fi ;;
        esac
        printf '%-60s %s\n' "$name" "$verdict"
    done < <(cd "$a" && find . -type f | sed 's|^\./||' | sort)
    if [ "$(cd "$a" && find . -type f | wc -l)" != "$(cd "$b" && find . -type f | wc -l)" ]; then
        echo "the two folders hold different numbers of files"
        status=1
    fi
    exit $status
fi

build="$(cd "${1:?usage: render-table.sh BUILD_DIR INPUTS_DIR OUT_DIR}" && pwd)"
inputs="${2:?usage: render-table.sh BUILD_DIR INPUTS_DIR OUT_DIR}"
out="${3:?usage: render-table.sh BUILD_DIR INPUTS_DIR OUT_DIR}"
host="$build/host/quorlin-host"
plugin="$build/Quorlin_artefacts/Release/VST3/Quorlin.vst3"
mkdir -p "$inputs" "$out"
inputs="$(cd "$inputs" && pwd)"
out="$(cd "$out" && pwd)"

make_inputs() {
    [ -e "$inputs/talkers.wav" ] || "$build/host/quorlin-demo-recording" "$inputs/talkers.wav"
    [ -e "$inputs/tremolo-44k-16.wav" ] ||
        sox -R -n -r 44100 -b 16 -c 2 "$inputs/tremolo-44k-16.wav" synth 6 pinknoise tremolo 0.5 90 gain -20
    [ -e "$inputs/mono-24.wav" ] ||
        sox -R -n -r 48000 -b 24 -c 1 "$inputs/mono-24.wav" synth 4 sine 220 tremolo 0.3 80 gain -25
    [ -e "$inputs/eight-bit.wav" ] ||
        sox -R -n -r 22050 -b 8 -c 2 "$inputs/eight-bit.wav" synth 3 brownnoise gain -15
    [ -e "$inputs/float.wav" ] ||
        sox -R -n -r 96000 -e floating-point -b 32 -c 2 "$inputs/float.wav" synth 3 pinknoise tremolo 1 70 gain -30
    if [ ! -e "$inputs/two-talkers.wav" ]; then
        espeak-ng -v en -s 150 -w "$inputs/.loud.wav" "Welcome back to the show. Today we talk about levelling voices."
        espeak-ng -v en+f3 -s 140 -w "$inputs/.quiet.wav" "Thank you for having me. It is a pleasure to be here."
        sox "$inputs/.loud.wav" "$inputs/.loud48.wav" rate 48000 gain -6
        sox "$inputs/.quiet.wav" "$inputs/.quiet48.wav" rate 48000 gain -26 pad 1 1
        sox "$inputs/.loud48.wav" "$inputs/.quiet48.wav" "$inputs/.loud48.wav" -c 2 "$inputs/two-talkers.wav"
        rm -f "$inputs"/.loud*.wav "$inputs"/.quiet*.wav
    fi
    [ -e "$inputs/tagged.mp3" ] ||
        ffmpeg -nostdin -v error -i "$inputs/talkers.wav" -metadata title="A title" -metadata artist="Someone" \
            -c:a libmp3lame -b:a 128k -fflags +bitexact "$inputs/tagged.mp3"
    [ -e "$inputs/speech.m4a" ] ||
        ffmpeg -nostdin -v error -i "$inputs/two-talkers.wav" -c:a aac -b:a 96k -fflags +bitexact "$inputs/speech.m4a"
    [ -e "$inputs/speech.opus" ] ||
        ffmpeg -nostdin -v error -i "$inputs/two-talkers.wav" -c:a libopus -b:a 64k -fflags +bitexact "$inputs/speech.opus"
    [ -e "$inputs/empty.wav" ] || sox -n -r 48000 -b 16 -c 2 "$inputs/empty.wav" trim 0 0
    [ -e "$inputs/three-channels.wav" ] ||
        sox -R -n -r 48000 -b 16 -c 3 "$inputs/three-channels.wav" synth 1 pinknoise gain -20
    [ -e "$inputs/Warm.preset" ] ||
        printf '%s' "<?xml version=\"1.0\"?><Parameters><PARAM id='inputGain' value='-3'/><PARAM id='sensitivity' value='8'/></Parameters>" \
            >"$inputs/Warm.preset"
}
make_inputs

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

# case NAME INPUT OUTPUT_EXTENSION_OR_FOLDER OPTIONS...: renders into OUT_DIR/NAME.*
case_() {
    local name="$1" input="$2" output="$3"
    shift 3
    local target="$name.$output"
    [ "$output" = "dir" ] && target="$name/"
    (cd "$out" && HOME="$home" "$host" render $input -o "$target" --plugin "$plugin" --force "$@" >"$name.txt" 2>&1) || true
}

t="$inputs/talkers.wav"
case_ wav "$t" wav
case_ wav-float "$t" wav --float
case_ flac "$t" flac
case_ aiff "$t" aiff
case_ mp3 "$t" mp3
case_ opus "$t" opus
case_ m4a "$t" m4a
case_ wav-j1 "$t" wav -j 1
case_ wav-block64-keep-latency "$t" wav --block 64 --keep-latency
case_ level-voices "$t" wav --level-voices
case_ target-16 "$t" wav --target-lufs -16
case_ target-16-mp3 "$t" mp3 --target-lufs -16
case_ target-16-m4a-64k "$t" m4a --target-lufs -16 --bitrate 64
case_ target-16-opus-j1 "$t" opus --target-lufs -16 -j 1
case_ voices-target-mp3-plot-json "$t" mp3 --level-voices --target-lufs -16 --plot "voices-target-mp3-plot-json.png" --json
case_ preset "$t" wav --preset "$inputs/Warm.preset"
case_ set "$t" flac --set sensitivity=8 --set outputVolume=-3.2 --set lookahead=6.5
case_ pre-gain-6 "$t" wav --pre-gain 6
case_ pre-gain-auto "$t" wav --pre-gain auto
case_ pre-gain-auto-voices-target-ceiling "$t" m4a --pre-gain auto --level-voices --target-lufs -16 --max-true-peak -2
case_ pre-gain-minus-voices-plot "$t" aiff --pre-gain -4 --level-voices --plot "pre-gain-minus-voices-plot.png"
case_ tremolo-44k "$inputs/tremolo-44k-16.wav" wav --target-lufs -20
case_ tremolo-44k-mp3 "$inputs/tremolo-44k-16.wav" mp3 --bitrate 96
case_ mono-24-wav "$inputs/mono-24.wav" wav --level-voices
case_ mono-24-flac "$inputs/mono-24.wav" flac
case_ mono-24-opus "$inputs/mono-24.wav" opus --bitrate 32 --target-lufs -18
case_ eight-bit-flac "$inputs/eight-bit.wav" flac
case_ eight-bit-aiff "$inputs/eight-bit.wav" aiff --pre-gain 3
case_ float-wav "$inputs/float.wav" wav --target-lufs -23
case_ float-flac "$inputs/float.wav" flac
case_ two-talkers-voices "$inputs/two-talkers.wav" wav --level-voices --target-lufs -16 --plot "two-talkers-voices.png"
case_ two-talkers-opus "$inputs/two-talkers.wav" opus --level-voices --target-lufs -16 --json
case_ tagged-mp3-to-m4a "$inputs/tagged.mp3" m4a --level-voices
case_ tagged-mp3-to-wav "$inputs/tagged.mp3" wav
case_ m4a-to-mp3 "$inputs/speech.m4a" mp3 --target-lufs -16
case_ opus-to-flac "$inputs/speech.opus" flac --pre-gain auto
case_ held-by-ceiling-wav "$t" wav --target-lufs -9
case_ held-by-ceiling-mp3-32k "$t" mp3 --target-lufs -9 --bitrate 32
case_ low-ceiling-m4a "$t" m4a --target-lufs -14 --max-true-peak -6 --level-voices
case_ empty-wav "$inputs/empty.wav" wav
case_ empty-mp3 "$inputs/empty.wav" mp3
case_ three-channels "$inputs/three-channels.wav" wav
mkdir -p "$out/batch-mp3-plots"
case_ batch-mp3 "$t $inputs/two-talkers.wav $inputs/tremolo-44k-16.wav" dir --format mp3 -j 2 --level-voices --target-lufs -16 --plot "batch-mp3-plots/" --json
case_ batch-wav "$t $inputs/mono-24.wav" dir --target-lufs -16
echo "rendered into $out"
