#include "AudioFiles.h"

namespace QuorlinHost
{
    namespace
    {
        std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file, juce::String& error)
        {
            if (! file.existsAsFile())
            {
                error = "cannot read " + file.getFullPathName() + ": no such file";
                return {};
            }

            juce::AudioFormatManager formats;
            formats.registerFormat (new juce::WavAudioFormat(), true);
            formats.registerFormat (new juce::AiffAudioFormat(), false);
            formats.registerFormat (new juce::FlacAudioFormat(), false);

            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

            if (reader == nullptr)
            {
                error = "cannot read " + file.getFullPathName()
                      + ": not a WAV, AIFF or FLAC file in an encoding it can decode";
                return {};
            }

            if (reader->lengthInSamples > std::numeric_limits<int>::max() || reader->numChannels == 0)
            {
                error = "cannot read " + file.getFullPathName() + ": unsupported length or channel count";
                return {};
            }

            return reader;
        }
    }

    bool readChannelCount (const juce::File& file, int& numChannels, juce::String& error)
    {
        const auto reader = openReader (file, error);

        if (reader == nullptr)
            return false;

        numChannels = (int) reader->numChannels;
        return true;
    }

    bool readAudioFile (const juce::File& file, AudioFile& result, juce::String& error)
    {
        const auto reader = openReader (file, error);

        if (reader == nullptr)
            return false;

        const auto length = (int) reader->lengthInSamples;
        result.samples.setSize ((int) reader->numChannels, length);
        result.sampleRate = reader->sampleRate;
        result.bitsPerSample = (int) reader->bitsPerSample;

        if (! reader->read (&result.samples, 0, length, 0, true, true))
        {
            error = "cannot read " + file.getFullPathName() + ": the audio data is damaged";
            return false;
        }

        return true;
    }

    bool writeWavFile (const juce::File& file, const AudioFile& audio, juce::String& error)
    {
        const auto fail = [&] (const juce::String& why)
        {
            error = "cannot write " + file.getFullPathName() + ": " + why;
            return false;
        };

        if (file.isDirectory())
            return fail ("it is a folder");

        if (! file.getParentDirectory().isDirectory())
            return fail ("its folder does not exist");

        juce::TemporaryFile temporary (file);
        juce::WavAudioFormat wav;

        {
            auto stream = temporary.getFile().createOutputStream();

            if (stream == nullptr)
                return fail ("the folder is not writable");

            const std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (stream.get(), audio.sampleRate, (unsigned int) audio.samples.getNumChannels(),
                                     audio.bitsPerSample, {}, 0));

            if (writer == nullptr)
                return fail ("WAV cannot hold " + juce::String (audio.bitsPerSample) + "-bit audio at this rate");

            stream.release(); // the writer owns the stream now

            if (! writer->writeFromAudioSampleBuffer (audio.samples, 0, audio.samples.getNumSamples()))
                return fail ("writing failed (disk full?)");
        }

        if (! temporary.overwriteTargetFileWithTemporary())
            return fail ("the file could not be replaced");

        return true;
    }
}
