# Fish completion for quorlin-host: its commands, each command's options, the
# parameter IDs after --set, the named targets after --target-lufs, user
# preset names after --preset, and files.

set -l commands render mix analyse info editor help
complete -c quorlin-host -f -n "not __fish_seen_subcommand_from $commands" -a "render" -d "level audio files through the plug-in"
complete -c quorlin-host -f -n "not __fish_seen_subcommand_from $commands" -a "mix" -d "mix one speech track per microphone into an episode"
complete -c quorlin-host -f -n "not __fish_seen_subcommand_from $commands" -a "analyse" -d "measure files without writing anything"
complete -c quorlin-host -f -n "not __fish_seen_subcommand_from $commands" -a "info" -d "what a host sees of the plug-in"
complete -c quorlin-host -f -n "not __fish_seen_subcommand_from $commands" -a "editor" -d "open the plug-in window"
complete -c quorlin-host -f -n "not __fish_seen_subcommand_from $commands" -a "help" -d "print the usage"
complete -c quorlin-host -f -n "not __fish_seen_subcommand_from $commands" -l version -d "print the program's version"

# Every command
complete -c quorlin-host -n "__fish_seen_subcommand_from $commands" -l plugin -r -F -d "the VST3 bundle to load"
complete -c quorlin-host -s h -l help -d "print the usage"

# render
set -l render "__fish_seen_subcommand_from render"
complete -c quorlin-host -n $render -s o -r -F -d "the output file or folder"
complete -c quorlin-host -n $render -l set -x -a "lookahead= sensitivity= inputGain= outputVolume=" -d "a parameter, ID=VALUE"
complete -c quorlin-host -n $render -l preset -x -a "(path basename -E ~/.vst3/presets/Ostravel/Quorlin/*.preset 2>/dev/null)" -d "a user preset or preset file"
complete -c quorlin-host -n $render -l block -x -d "block size in samples"
complete -c quorlin-host -n $render -l float -d "write 32-bit float WAV"
complete -c quorlin-host -n $render -l keep-latency -d "keep the lookahead delay"
complete -c quorlin-host -n $render -l force -d "replace outputs that exist"
complete -c quorlin-host -n $render -l skip-existing -d "keep outputs that exist"
complete -c quorlin-host -n $render -s j -x -d "files at once"
complete -c quorlin-host -n $render -l pre-gain -x -a "auto" -d "a gain before the plug-in"
complete -c quorlin-host -n $render -l level-voices -d "even out talkers before the plug-in"
complete -c quorlin-host -n $render -l target-lufs -x -a "podcast apple-podcasts spotify ebu-r128 atsc-a85" -d "a loudness target"
complete -c quorlin-host -n $render -l max-true-peak -x -d "the true-peak ceiling"
complete -c quorlin-host -n $render -l plot -r -F -d "the loudness picture or its folder"
complete -c quorlin-host -n $render -l json -d "one JSON line per file"
complete -c quorlin-host -n $render -l bitrate -x -d "kb/s of a lossy output"
complete -c quorlin-host -n $render -l format -x -a "wav flac aiff mp3 opus m4a" -d "the format of outputs into a folder"
complete -c quorlin-host -n $render -s q -l quiet -d "no progress bar, no text report"
complete -c quorlin-host -n $render -l tag -x -a "title= artist= album= album_artist= genre= comment= track= date=" -d "a tag, KEY=VALUE"
complete -c quorlin-host -n $render -l cover -r -F -d "a JPEG or PNG front cover"
complete -c quorlin-host -n $render -l chapters -r -F -d "a chapter file"
complete -c quorlin-host -n $render -l bits -x -a "8 16 24" -d "the bit depth of a WAV, FLAC or AIFF"
complete -c quorlin-host -n $render -l vbr -x -a "0 1 2 3 4 5 6 7 8 9" -d "a variable-bit-rate MP3 of this quality"
complete -c quorlin-host -n $render -l mono -d "down-mix the output to one channel"
complete -c quorlin-host -n $render -l sample-rate -x -a "16000 22050 24000 32000 44100 48000 96000" -d "the output's sample rate"

# mix
set -l mix "__fish_seen_subcommand_from mix"
complete -c quorlin-host -n $mix -s o -r -F -d "the mixed output file"
complete -c quorlin-host -n $mix -l offset -r -F -d "a track started late, TRACK=SECONDS"
complete -c quorlin-host -n $mix -l music -r -F -d "a music file placed at a time, FILE@SECONDS"
complete -c quorlin-host -n $mix -l music-level -x -d "the music against the speech, in LU"
complete -c quorlin-host -n $mix -l duck -x -d "how far music comes down under speech"
complete -c quorlin-host -n $mix -l spill -x -d "how far a track comes down while its talker is silent"
complete -c quorlin-host -n $mix -l rate -x -d "the sample rate of the mix"
complete -c quorlin-host -n $mix -l stems -r -F -d "a folder for each track as it enters the mix"
complete -c quorlin-host -n $mix -l set -x -a "lookahead= sensitivity= inputGain= outputVolume=" -d "a parameter, ID=VALUE"
complete -c quorlin-host -n $mix -l preset -x -a "(path basename -E ~/.vst3/presets/Ostravel/Quorlin/*.preset 2>/dev/null)" -d "a user preset or preset file"
complete -c quorlin-host -n $mix -l block -x -d "block size in samples"
complete -c quorlin-host -n $mix -l force -d "replace outputs that exist"
complete -c quorlin-host -n $mix -s j -x -d "tracks at once"
complete -c quorlin-host -n $mix -l target-lufs -x -a "podcast apple-podcasts spotify ebu-r128 atsc-a85" -d "a loudness target"
complete -c quorlin-host -n $mix -l max-true-peak -x -d "the true-peak ceiling"
complete -c quorlin-host -n $mix -l plot -r -F -d "the loudness picture"
complete -c quorlin-host -n $mix -l json -d "one JSON object"
complete -c quorlin-host -n $mix -l bitrate -x -d "kb/s of a lossy output"
complete -c quorlin-host -n $mix -s q -l quiet -d "no progress bar, no text report"

# analyse
set -l analyse "__fish_seen_subcommand_from analyse"
complete -c quorlin-host -n $analyse -l json -d "one JSON line per file"
complete -c quorlin-host -n $analyse -l level-voices -d "the gains and talkers of the voice levelling"
complete -c quorlin-host -n $analyse -l target-lufs -x -a "podcast apple-podcasts spotify ebu-r128 atsc-a85" -d "the loudness target a render would meet"
complete -c quorlin-host -n $analyse -l max-true-peak -x -d "the true-peak ceiling"
complete -c quorlin-host -n $analyse -l pre-gain -x -a "auto" -d "a gain before the plug-in"
complete -c quorlin-host -n $analyse -l set -x -a "lookahead= sensitivity= inputGain= outputVolume=" -d "a parameter, ID=VALUE"
complete -c quorlin-host -n $analyse -l preset -x -a "(path basename -E ~/.vst3/presets/Ostravel/Quorlin/*.preset 2>/dev/null)" -d "a user preset or preset file"

# info
complete -c quorlin-host -n "__fish_seen_subcommand_from info" -l json -d "print it as JSON"

# editor
set -l editor "__fish_seen_subcommand_from editor"
complete -c quorlin-host -n $editor -l screenshot -r -F -d "save the window as a PNG"
complete -c quorlin-host -n $editor -l force -d "replace a screenshot that exists"
complete -c quorlin-host -n $editor -l presets -d "open the preset panel first"
complete -c quorlin-host -n $editor -l seconds -x -d "how long the window stays open"
