#include "OutputShape.h"

#include "audiofiles/Resampler.h"

namespace
{
    /** The channels' mean: a mono output of a stereo input that holds the same
        signal in both channels keeps its sample peak. */
    void downMix (const juce::AudioBuffer<float>& block, juce::AudioBuffer<float>& mono, int numFrames)
    {
        mono.copyFrom (0, 0, block, 0, 0, numFrames);

        for (int ch = 1; ch < block.getNumChannels(); ++ch)
            mono.addFrom (0, 0, block, ch, 0, numFrames);

        mono.applyGain (0, 0, numFrames, 1.0f / (float) block.getNumChannels());
    }

    bool writeBlock (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& block, int numFrames, const juce::File& file,
                     juce::String& error)
    {
        if (numFrames == 0 || writer.writeFromAudioSampleBuffer (block, 0, numFrames))
            return true;

        error = "cannot write the staging file " + file.getFullPathName() + ": " + QuorlinHost::whyFileCameOutShort (file);
        return false;
    }
}

juce::int64 OutputShape::framesToRender (const RenderPlan& plan, int inputChannels, double inputRate, juce::int64 inputLength)
{
    const auto shapedLength = QuorlinHost::Resampler::lengthAt (inputLength, inputRate, rateFor (plan, inputRate));
    return (changes (plan, inputChannels, inputRate) ? inputLength : 0) + shapedLength * plan.passes();
}

bool OutputShape::apply (const RenderPlan& plan, const juce::File& output, QuorlinHost::AudioFileReader& reader,
                         QuorlinHost::AudioFileReader& shaped, std::atomic<juce::int64>& framesRead, juce::String& error)
{
    const auto inputChannels = reader.getNumChannels();
    const auto inputRate = reader.getSampleRate();

    if (! changes (plan, inputChannels, inputRate))
        return true;

    const auto channels = channelsFor (plan, inputChannels);
    const auto rate = rateFor (plan, inputRate);
    staging = std::make_unique<QuorlinHost::PartFile> (output.getSiblingFile (output.getFileName() + ".shaped.wav"), QuorlinHost::Replacing::allowed);

    if (! staging->create (error))
        return false;

    const auto& file = staging->getFile();
    std::unique_ptr<juce::AudioFormatWriter> writer;

    {
        auto stream = std::make_unique<juce::FileOutputStream> (file);

        if (! stream->openedOk())
        {
            error = "cannot write the staging file " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage();
            return false;
        }

        writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), rate, (unsigned int) channels, 32, {}, 0));

        if (writer == nullptr)
        {
            error = "cannot write the staging file " + file.getFullPathName();
            return false;
        }

        stream.release(); // now the writer's
    }

    constexpr int blockSize = 4096;
    juce::AudioBuffer<float> block (inputChannels, blockSize), mixed (channels, blockSize);
    const auto resampling = rate != inputRate;
    QuorlinHost::Resampler resampler (channels, inputRate, rate, reader.getLength());

    if (resampling && ! resampler.isReady (error))
        return false;

    reader.rewind();

    for (juce::int64 pos = 0; pos < reader.getLength(); pos += blockSize)
    {
        const auto numFrames = (int) juce::jmin ((juce::int64) blockSize, reader.getLength() - pos);

        if (! reader.read (block, numFrames, error))
            return false;

        if (channels != inputChannels)
            downMix (block, mixed, numFrames);

        const auto& toWrite = channels != inputChannels ? mixed : block;

        if (resampling ? ! writeBlock (*writer, resampler.output(), resampler.push (toWrite, numFrames), file, error)
                       : ! writeBlock (*writer, toWrite, numFrames, file, error))
            return false;

        framesRead += numFrames;
    }

    if (resampling && ! writeBlock (*writer, resampler.output(), resampler.finish(), file, error))
        return false;

    writer.reset(); // writes the header's final sizes and closes the file

    if (! shaped.open (file, error))
    {
        error = "cannot read back the staging file: " + error;
        return false;
    }

    return true;
}
