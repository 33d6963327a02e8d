#include "HostTestSupport.h"

#include "TestBundle.h"

#include <gtest/gtest.h>

TemporaryFolder::TemporaryFolder()
    : folder (juce::File::createTempFile ("quorlin-host-test"))
{
    folder.createDirectory();
}

TemporaryFolder::~TemporaryFolder()
{
    folder.deleteRecursively();
}

namespace
{
    /** The framework's child process leaves out empty arguments; a shell given
        the whole command as one quoted line passes them on. */
    juce::StringArray keepingEmptyArguments (const juce::StringArray& command)
    {
        if (! command.contains (juce::String()))
            return command;

        juce::StringArray quoted;

        for (const auto& word : command)
            quoted.add ("'" + word.replace ("'", "'\\''") + "'");

        return { "sh", "-c", "exec " + quoted.joinIntoString (" ") };
    }
}

ProcessResult runProcess (const juce::StringArray& given, Capture capture)
{
    ProcessResult result;
    juce::ChildProcess process;
    const auto command = keepingEmptyArguments (given);
    const auto streams = capture == Capture::stdoutOnly   ? juce::ChildProcess::wantStdOut
                         : capture == Capture::stderrOnly ? juce::ChildProcess::wantStdErr
                                                          : juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr;

    if (! process.start (command, streams))
        return result;

    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    result.exitCode = (int) process.getExitCode();
    return result;
}

HostForAnyUser::HostForAnyUser (const juce::File& folder)
{
    const auto open = folder.getChildFile ("for-any-user");
    EXPECT_TRUE (open.createDirectory());
    host = open.getChildFile ("quorlin-host");
    bundle = open.getChildFile (testBundle().getFileName());

    const auto copied = runProcess ({ "cp", "-R", QUORLIN_HOST_EXE, host.getFullPathName() });
    const auto copiedBundle = runProcess ({ "cp", "-R", testBundle().getFullPathName(), bundle.getFullPathName() });
    // The copies and the way to them; nothing else of the folder changes.
    const auto opened = runProcess ({ "sh", "-c", "chmod -R a+rX \"$0\" && chmod a+x \"$1\"", open.getFullPathName(), folder.getFullPathName() });
    EXPECT_EQ (copied.exitCode + copiedBundle.exitCode + opened.exitCode, 0) << copied.output << copiedBundle.output << opened.output;
}

ProcessResult runHost (const juce::StringArray& args, const juce::File& home, Capture capture)
{
    // The defaults file, too, is looked for in the home given, whatever the environment names.
    juce::StringArray command { "env", "-u", "XDG_CONFIG_HOME", "HOME=" + home.getFullPathName(), QUORLIN_HOST_EXE };
    command.addArray (args);
    command.addArray ({ "--plugin", testBundle().getFullPathName() });
    return runProcess (command, capture);
}

juce::StringArray messageLines (const juce::String& output)
{
    juce::StringArray lines;

    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.trim().isNotEmpty() && ! line.startsWith ("JUCE "))
            lines.add (line);

    return lines;
}

int peakIndex (const juce::AudioBuffer<float>& audio)
{
    auto best = -1;
    auto bestMagnitude = 0.0f;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (std::abs (audio.getSample (ch, i)) > bestMagnitude)
            {
                bestMagnitude = std::abs (audio.getSample (ch, i));
                best = i;
            }

    return best;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

QuorlinHost::AudioFile readWav (const juce::File& file)
{
    QuorlinHost::AudioFile audio;
    juce::String error;
    EXPECT_TRUE (QuorlinHost::readAudioFile (file, audio, error)) << error;
    return audio;
}
