#pragma once

#include "audiofiles/MediaTags.h"
#include "audiofiles/PartFile.h"
#include "loudness/Loudness.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <optional>

/** What every file of one render shares. */
struct RenderPlan
{
    /** The plug-in as the scan before the batch found it; every file creates
        its instance from this, so the bundle is scanned once. */
    juce::PluginDescription plugin;
    int blockSize = 512;
    bool asFloat = false, keepLatency = false;

    /** Whether the finished output and picture may take the place of files
        found where they go; otherwise a file made there while rendering wins. */
    QuorlinHost::Replacing outputReplacing = QuorlinHost::Replacing::never, plotReplacing = QuorlinHost::Replacing::never;

    /** Applies the preset and the settings; run on the message thread. */
    std::function<bool (juce::AudioPluginInstance&, juce::String&)> configure;

    std::optional<double> targetLufs;
    double maxTruePeakDbtp = -1.0;

    /** The bit rate (kb/s) of a lossy output; 0 gives the format's standard one. */
    int bitrateKbps = 0;

    /** A lossless output's sample depth (0: the input's, as near as the format
        takes), and an MP3's variable-bit-rate quality (-1: a constant bit rate). */
    int bitsPerSample = 0, vbrQuality = -1;

    /** The output down-mixed to one channel, and its sample rate (0: the
        input's), both applied to the input before every pass. */
    bool mono = false;
    int sampleRate = 0;

    /** A constant gain before the plug-in, or autoPreGain to pick one per file. */
    double preGainDb = 0.0;
    bool autoPreGain = false;

    /** Tags, a cover and chapters set over the input's in a lossy output. */
    QuorlinHost::TagChanges tagChanges;

    /** Evens out talkers and passages between the pre-gain and the plug-in. */
    bool levelVoices = false;

    /** Whether each file's measuring and writing run on threads of their own,
        beside the plug-in: worth it when there are more cores than files at once. */
    bool pipelined = false;

    /** How many times each file is streamed: one measuring pass of the input for an
        automatic pre-gain and the voice levelling, one for a loudness target, and
        the one that is written. */
    int passes() const noexcept { return 1 + (autoPreGain || levelVoices ? 1 : 0) + (targetLufs.has_value() ? 1 : 0); }
};

/** What became of one file. */
struct FileOutcome
{
    bool ok = false;
    juce::String error;
    QuorlinHost::Loudness before, after;
    double preGainDb = 0.0, gainDb = 0.0;

    /** With the voice levelling: the lowest and the highest gain it applied. */
    juce::Range<double> levelVoicesDb;

    /** With a target: whether the true-peak ceiling stopped the gain short of
        it (no longer, since the limiter takes what the ceiling would stop). */
    bool heldByCeiling = false;

    /** With a target: whether the target gain's bound stopped it short of the
        target, its own (maxTargetGainDb) or the limiter's (maxLimiterTakeDb). */
    bool heldByGainBound = false, heldByLimiterBound = false;

    /** With a target: the true-peak limiter after the plug-in ran; its largest
        gain reduction, and its typical one where it acted, in dB. */
    bool limited = false;
    double limiterLargestDb = 0.0, limiterTypicalDb = 0.0;

    /** For a lossy output: how many times it was encoded (more than once when
        the decoded file passed the true-peak ceiling and the gain came down). */
    int encodings = 0;

    /** With a target and a lossy output: whether the decoded file stayed
        further from the target than a lossless one would, the encoder's
        loudness following the gain only loosely (at very low bit rates). */
    bool missedByEncoder = false;
    double seconds = 0.0;

    /** For a lossy output: the audio's bit rate as encoded (kb/s), which the
        encoder may keep below what was asked. */
    double encodedKbps = 0.0;

    /** What of the input's tags or cover was left out for passing the limits, one line each. */
    juce::StringArray notes;
};

/** Whether the plug-in takes a file of that many channels (mono or stereo); the message says why not. */
bool checkChannelCount (const juce::File& input, int numChannels, juce::String& error);

/** Renders one file into its output (its format chosen by the output's
    extension), and draws its loudness into the plot
    file unless that is juce::File(). Runs on any thread: what the VST3 hosting
    wants on the message thread (creating, configuring, preparing, releasing and
    destroying the plug-in) is handed to it. Every frame read adds to framesRead. */
FileOutcome renderFile (const RenderPlan& plan, const juce::File& input, const juce::File& output,
                        const juce::File& plot, std::atomic<juce::int64>& framesRead);
