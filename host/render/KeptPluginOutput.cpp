#include "KeptPluginOutput.h"

#include "audiofiles/InterruptCleanup.h"

#include <cstdlib>

namespace
{
    constexpr size_t streamBufferBytes = 1 << 16;

    /** Where the file goes: $TMPDIR, else /tmp, like the other temporary files of the host. */
    juce::File keptFileName()
    {
        const auto* folder = std::getenv ("TMPDIR");
        const juce::File temporary (folder != nullptr && juce::File::isAbsolutePath (folder) ? folder : "/tmp");
        return temporary.getChildFile ("quorlin-host-plugin-output.f32");
    }
}

KeptPluginOutput::KeptPluginOutput (int numChannels)
    : channels (juce::jmax (1, numChannels)),
      file (keptFileName())
{
    const auto& path = file.getFile();

    if (path.create().failed())
    {
        failed = true;
        return;
    }

    cleanupSlot = QuorlinHost::InterruptCleanup::add (path);
    output = std::make_unique<juce::FileOutputStream> (path, streamBufferBytes);

    if (! output->openedOk())
        failed = true;
}

KeptPluginOutput::~KeptPluginOutput()
{
    output.reset();
    input.reset();
    file.getFile().deleteFile();

    if (cleanupSlot >= 0)
        QuorlinHost::InterruptCleanup::remove (cleanupSlot);
}

bool KeptPluginOutput::append (const juce::AudioBuffer<float>& block, int numFrames)
{
    if (failed || output == nullptr || numFrames <= 0)
        return ! failed;

    interleaved.resize ((size_t) numFrames * (size_t) channels);

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* samples = block.getReadPointer (juce::jmin (ch, block.getNumChannels() - 1));

        for (int i = 0; i < numFrames; ++i)
            interleaved[(size_t) i * (size_t) channels + (size_t) ch] = ch < block.getNumChannels() ? samples[i] : 0.0f;
    }

    if (! output->write (interleaved.data(), interleaved.size() * sizeof (float)))
        failed = true;
    else
        length += numFrames;

    return ! failed;
}

bool KeptPluginOutput::finishWriting()
{
    if (output != nullptr)
    {
        output->flush();
        failed = failed || output->getStatus().failed();
        output.reset();
    }

    complete = ! failed && file.getFile().getSize() == length * channels * (juce::int64) sizeof (float);
    return complete;
}

bool KeptPluginOutput::rewind()
{
    if (! complete)
        return false;

    auto opened = std::make_unique<juce::FileInputStream> (file.getFile());

    if (! opened->openedOk())
        return false;

    input = std::make_unique<juce::BufferedInputStream> (opened.release(), (int) streamBufferBytes, true);
    return true;
}

bool KeptPluginOutput::read (juce::AudioBuffer<float>& block, int numFrames)
{
    if (input == nullptr || numFrames <= 0 || block.getNumChannels() < channels || block.getNumSamples() < numFrames)
        return numFrames <= 0;

    interleaved.resize ((size_t) numFrames * (size_t) channels);
    const auto bytes = (int) (interleaved.size() * sizeof (float));

    if (input->read (interleaved.data(), bytes) != bytes)
        return false;

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* samples = block.getWritePointer (ch);

        for (int i = 0; i < numFrames; ++i)
            samples[i] = interleaved[(size_t) i * (size_t) channels + (size_t) ch];
    }

    return true;
}
