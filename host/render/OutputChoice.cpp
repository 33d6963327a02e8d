#include "OutputChoice.h"

#include "audiofiles/ChapterFile.h"
#include "audiofiles/MediaTags.h"

#include <vector>

namespace
{
    int outputBits (QuorlinHost::OutputFormat format, int inputBits, bool asFloat)
    {
        // The framework writes FLAC at 16 or 24 bits and AIFF at 8, 16 or 24.
        const auto depths = format == QuorlinHost::OutputFormat::flac   ? std::vector<int> { 16, 24 }
                            : format == QuorlinHost::OutputFormat::aiff ? std::vector<int> { 8, 16, 24 }
                                                                        : std::vector<int> { 8, 16, 24, 32 };

        if (asFloat && format == QuorlinHost::OutputFormat::wav)
            return 32;

        for (const auto bits : depths)
            if (inputBits == bits)
                return bits;

        return format == QuorlinHost::OutputFormat::flac && inputBits == 8 ? 16 : 24;
    }
}

int standardBitrateKbps (QuorlinHost::OutputFormat format, double sampleRate)
{
    const auto standard = QuorlinHost::bitrateRangeOf (format).standard;
    return format == QuorlinHost::OutputFormat::mp3 ? juce::jmin (standard, QuorlinHost::highestMp3KbpsFor (sampleRate)) : standard;
}

bool chooseOutputSettings (const RenderPlan& plan, const QuorlinHost::AudioFileReader& reader, int inputBits, const juce::File& input,
                           const juce::File& output, QuorlinHost::OutputSettings& settings, juce::String& error)
{
    const auto format = QuorlinHost::outputFormatFor (output).value_or (QuorlinHost::OutputFormat::wav);
    settings.format = format;
    settings.sampleRate = reader.getSampleRate();
    settings.numChannels = reader.getNumChannels();
    settings.bitsPerSample = plan.bitsPerSample > 0 ? plan.bitsPerSample : outputBits (format, inputBits, plan.asFloat);
    settings.vbrQuality = plan.vbrQuality;
    settings.bitrateKbps = plan.bitrateKbps > 0 ? plan.bitrateKbps : standardBitrateKbps (format, reader.getSampleRate());
    settings.replacing = plan.outputReplacing;

    if (! QuorlinHost::isLossy (format))
    {
        if (! plan.tagChanges.isEmpty())
            settings.tags.notes.add ("WAV, FLAC and AIFF outputs carry no tags: --tag, --cover and --chapters are left out of it");

        return true;
    }

    if (reader.getLength() == 0)
    {
        // An MP3, Opus or M4A file of no frames is one that players and FFmpeg refuse.
        error = "cannot write " + output.getFullPathName() + ": " + input.getFileName() + " holds no audio to encode";
        return false;
    }

    settings.tags = QuorlinHost::readMediaTags (reader.getOpenedFile(), input);
    QuorlinHost::applyTagChanges (plan.tagChanges, settings.tags);
    QuorlinHost::fitChapters (settings.tags.chapters, (double) reader.getLength() / reader.getSampleRate(), settings.tags.notes);
    return true;
}
