#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

/** The plug-in's output of one pass, kept in a temporary file as 32-bit
    floats, so a later pass that would play the same input to the same plug-in
    (the writing pass after the one that measures the target) reads it back
    instead: the plug-in is deterministic, so what it would give is what it
    gave. The file goes in $TMPDIR (else /tmp) and is deleted with
    this object, or by the interrupt handler. When the file cannot be written
    (no room, say), it is simply not there, and the plug-in runs again. */
class KeptPluginOutput
{
public:
    explicit KeptPluginOutput (int numChannels);
    ~KeptPluginOutput();

    /** Appends numFrames of the block, from its first frame. False, and the
        file no longer counts, when it cannot be written. */
    bool append (const juce::AudioBuffer<float>& block, int numFrames);

    /** Ends the writing; true when every frame given is in the file. */
    bool finishWriting();

    /** Whether the whole output is there to be read back. */
    bool isComplete() const noexcept { return complete; }

    juce::int64 getLength() const noexcept { return length; }

    /** Starts reading from the first frame again. */
    bool rewind();

    /** The next numFrames into the block, from its first frame. */
    bool read (juce::AudioBuffer<float>& block, int numFrames);

private:
    const int channels;
    juce::TemporaryFile file;
    int cleanupSlot = -1;
    std::unique_ptr<juce::FileOutputStream> output;
    std::unique_ptr<juce::InputStream> input;
    std::vector<float> interleaved;
    juce::int64 length = 0;
    bool failed = false, complete = false;
};
