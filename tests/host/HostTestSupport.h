#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "audiofiles/AudioFiles.h"
#include "helpers/RawAudio.h"

/** A fresh empty folder, deleted with everything in it at the end of the test. */
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    const juce::File& get() const noexcept { return folder; }

private:
    juce::File folder;
};

/** Result of running one of the built programs. */
struct ProcessResult
{
    int exitCode = -1;
    juce::String output;
};

/** Which of a program's output streams a run collects. */
enum class Capture
{
    everything,
    stdoutOnly,
    stderrOnly
};

ProcessResult runProcess (const juce::StringArray& command, Capture capture = Capture::everything);

/** quorlin-host with the freshly built bundle and the given home folder. */
ProcessResult runHost (const juce::StringArray& args, const juce::File& home, Capture capture = Capture::everything);

/** The host and the plug-in under test where any user may run them: copies in
    a folder open to all inside the folder given. A test that runs the host as
    another user (nobody, when the tests run as root) runs these, since the
    build tree may lie below a folder closed to others (a home folder). */
struct HostForAnyUser
{
    explicit HostForAnyUser (const juce::File& folder);

    juce::File host, bundle;
};

/** The output's non-empty lines, without those a Debug build of the framework
    adds on its own (its version greeting and assertion notes, "JUCE ..."). */
juce::StringArray messageLines (const juce::String& output);

/** Index of the sample with the largest magnitude in any channel. */
int peakIndex (const juce::AudioBuffer<float>& audio);

/** Whether the two buffers hold the same bits in every sample. */
bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** The file's bytes; empty when it cannot be read. */
juce::MemoryBlock bytesOf (const juce::File& file);

/** A whole audio file as the host reads it; a file it cannot read fails the test. */
QuorlinHost::AudioFile readWav (const juce::File& file);
