// Arbitrary bytes as an MP3, M4A, Opus or Ogg Vorbis file, read the way the
// command-line host reads one: opened and decoded through FFmpeg to its end,
// and its tags and cover read. Whatever the bytes, an input that opens has a
// channel count and a rate within the host's limits, no read hands out more
// frames than asked for, and the tags kept are within their limits too.

#include "FuzzSupport.h"

#include "audiofiles/FfmpegDecoder.h"
#include "audiofiles/MediaLimits.h"
#include "audiofiles/MediaTags.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
    using FuzzSupport::expect;
    using FuzzSupport::maxFramesDecoded;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const FuzzSupport::InputFile input { "quorlin-fuzz-media-" };

    if (! input.file.replaceWithData (data, size))
        return 0;

    QuorlinHost::FfmpegDecoder decoder;
    juce::String why;

    if (decoder.open (input.file, why))
    {
        const auto channels = decoder.getNumChannels();
        expect (channels >= 1 && channels <= QuorlinHost::MediaLimits::maxDecodedChannels, "a channel count past the limit");
        expect (QuorlinHost::isSupportedSampleRate (decoder.getSampleRate()), "a sample rate outside the range");
        expect (decoder.getStatedLength() >= 0, "a negative length");

        juce::AudioBuffer<float> block (channels, 4096);
        juce::int64 decoded = 0;

        for (auto got = block.getNumSamples(); got == block.getNumSamples() && decoded < maxFramesDecoded;)
        {
            if (! decoder.read (block, block.getNumSamples(), got, why))
            {
                expect (why.isNotEmpty(), "a failed read without a reason");
                break;
            }

            expect (got >= 0 && got <= block.getNumSamples(), "a read of more frames than asked for");
            decoded += got;
        }
    }
    else
    {
        expect (why.isNotEmpty(), "a refusal without a reason");
    }

    const auto tags = QuorlinHost::readMediaTags (input.file);
    expect (QuorlinHost::tagsWithinLimits (tags, why), "tags past their limits were kept");
    expect (tags.cover.isEmpty() == tags.coverMimeType.isEmpty(), "a cover without its type");
    return 0;
}
