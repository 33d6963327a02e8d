#include <gtest/gtest.h>

#include "EngineSignals.h"
#include "helpers/BitsOf.h"
#include "plugin/QuorlinDSP.h"
#include "plugin/QuorlinParameters.h"
#include "plugin/QuorlinProcessor.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>

namespace
{
    namespace ids = QuorlinParameterIDs;

    constexpr auto quietNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<float>::infinity();
    constexpr auto largest = std::numeric_limits<float>::max();

    /** FNV-1a over 32-bit words: a fingerprint of every bit of a long render. */
    class Fingerprint
    {
    public:
        void add (uint32_t word) noexcept
        {
            for (int byte = 0; byte < 4; ++byte)
            {
                hash ^= (word >> (8 * byte)) & 0xffu;
                hash *= 0x100000001b3ull;
            }
        }

        void add (float value) noexcept { add (bitsOf (value)); }

        uint64_t value() const noexcept { return hash; }

    private:
        uint64_t hash = 0xcbf29ce484222325ull;
    };

    struct Case
    {
        const char* name;
        double sampleRate;
        int numChannels;
        double seconds;
        bool faultyInput; // NaN and infinity bursts, overflowing and subnormal samples
        bool faultyParameters; // NaN and infinity stored into the parameters between real changes
        uint64_t expected;
    };

    // Bursts of bad samples on one channel, the other and both; finite samples
    // of alternating sign at the float limit, which overflow the side chain's
    // high-pass; and subnormal samples, which the processor flushes to zero.
    float faulty (float sample, int channel, int64_t index)
    {
        static constexpr float bad[] = { quietNaN, infinity, -infinity, -quietNaN };
        const auto phase = index % 24000;
        const auto pick = bad[(size_t) (index + channel) % std::size (bad)];

        if (channel == 0 && phase >= 1000 && phase < 1300)
            return pick;
        if (channel == 1 && phase >= 5000 && phase < 5003)
            return pick;
        if (phase == 9000)
            return quietNaN;
        if (phase >= 12000 && phase < 12480)
            return index % 2 == 0 ? infinity : -infinity;
        if (channel == 0 && phase >= 15000 && phase < 15010)
            return index % 2 == 0 ? largest : -largest;
        if (phase >= 18000 && phase < 18100)
            return 1.0e-40f;

        return sample;
    }

    // Changes of every parameter at irregular block numbers, within their
    // ranges; with faultyParameters, non-finite values in between.
    void changeParameters (QuorlinProcessor& processor, int block, bool faultyParameters)
    {
        auto& tree = processor.apvts;

        if (block % 37 == 5)
            tree.getRawParameterValue (ids::sensitivity)->store (1.0f + (float) (block % 10));
        if (block % 53 == 11)
            tree.getRawParameterValue (ids::lookahead)->store (5.0f + 0.5f * (float) (block % 11));
        if (block % 29 == 3)
            tree.getRawParameterValue (ids::inputGain)->store (-0.5f * (float) (block % 37));
        if (block % 41 == 7)
            tree.getRawParameterValue (ids::outputVolume)->store (-24.0f + 0.1f * (float) (block % 360));

        if (faultyParameters && block % 17 == 9)
        {
            const float bad[] = { quietNaN, infinity, -infinity };
            const char* const allIds[] = { ids::lookahead, ids::sensitivity, ids::inputGain, ids::outputVolume };
            tree.getRawParameterValue (allIds[block % 4])->store (bad[block % 3]);
        }
    }

    /** Renders the case through the processor in blocks of changing sizes
        (empty blocks among them) and fingerprints every output sample of every
        channel, the three meter values and the latency after each block. */
    uint64_t render (const Case& c)
    {
        static constexpr int blockSizes[] = { 512, 1, 64, 4096, 7, 0, 333, 2048, 128, 2 };

        QuorlinProcessor processor;
        processor.prepareToPlay (c.sampleRate, 4096);

        std::vector<std::vector<float>> input;
        const auto length = (int) (c.seconds * c.sampleRate);

        for (int ch = 0; ch < c.numChannels; ++ch)
            input.push_back (engine_test::movingNoise (length, c.sampleRate, 11 + ch));

        Fingerprint fingerprint;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;

        for (int position = 0, block = 0; position < length; ++block)
        {
            const auto size = std::min (blockSizes[(size_t) block % std::size (blockSizes)], length - position);
            buffer.setSize (c.numChannels, size, false, false, true);

            for (int ch = 0; ch < c.numChannels; ++ch)
                for (int i = 0; i < size; ++i)
                {
                    const auto sample = input[(size_t) ch][(size_t) (position + i)];
                    buffer.setSample (ch, i, c.faultyInput ? faulty (sample, ch, position + i) : sample);
                }

            changeParameters (processor, block, c.faultyParameters);
            processor.processBlock (buffer, midi);

            for (int ch = 0; ch < c.numChannels; ++ch)
                for (int i = 0; i < size; ++i)
                    fingerprint.add (buffer.getSample (ch, i));

            fingerprint.add (processor.dsp.inputLevelDb.load());
            fingerprint.add (processor.dsp.boostDb.load());
            fingerprint.add (processor.dsp.outputLevelDb.load());
            fingerprint.add ((uint32_t) processor.getLatencySamples());
            position += size;
        }

        return fingerprint.value();
    }
}

// Long renders, clean and faulty, must come out bit for bit as the engine
// has always rendered them: the fingerprints were taken from the per-sample
// engine, so a faster engine cannot drift by a single bit unnoticed.
TEST (OutputFixture, LongRendersMatchTheRecordedFingerprints)
{
    const Case cases[] = {
        { "stereo at 48 kHz", 48000.0, 2, 30.0, false, false, 0xa156814b605ce12cull },
        { "stereo at 48 kHz, faulty input", 48000.0, 2, 30.0, true, false, 0x9a238fac6bb1c8d8ull },
        { "stereo at 44.1 kHz, faulty input and parameters", 44100.0, 2, 20.0, true, true, 0x1e14a5b4238fb824ull },
        { "mono at 44.1 kHz, faulty input", 44100.0, 1, 20.0, true, false, 0xe6e6b41d8f9654c3ull },
        { "three channels at 96 kHz, faulty input and parameters", 96000.0, 3, 15.0, true, true, 0x7878afb14c38b292ull },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto actual = render (c);
        EXPECT_EQ (actual, c.expected) << std::hex << "0x" << actual << "ull";
    }
}

// The processor runs whole blocks; tests and the per-frame interface run one
// frame at a time. Both give the same bits, the same state and the same meter
// values, also for a mono buffer whose two channel pointers are one.
TEST (OutputFixture, ABlockRunsAsItsFramesOneByOne)
{
    constexpr auto sampleRate = 48000.0;
    constexpr auto length = 10 * (int) sampleRate;
    const auto signalL = engine_test::movingNoise (length, sampleRate, 21);
    const auto signalR = engine_test::movingNoise (length, sampleRate, 22);

    for (const auto mono : { false, true })
    {
        SCOPED_TRACE (mono ? "mono" : "stereo");
        QuorlinDSP byBlock, byFrame;
        byBlock.prepare (sampleRate);
        byFrame.prepare (sampleRate);

        std::vector<float> left, right;

        for (int position = 0, block = 0; position < length; ++block)
        {
            const auto size = std::min (block % 2 == 0 ? 1000 + block : block % 7, length - position);
            left.resize ((size_t) size);
            right.resize ((size_t) size);

            for (int i = 0; i < size; ++i)
            {
                left[(size_t) i] = faulty (signalL[(size_t) (position + i)], 0, position + i);
                right[(size_t) i] = faulty (signalR[(size_t) (position + i)], 1, position + i);
            }

            const auto gain = block % 5 == 0 ? 1.7f : 0.8f;
            auto expectedL = left, expectedR = mono ? left : right;

            for (size_t i = 0; i < (size_t) size; ++i)
            {
                const auto out = byFrame.processFrame (expectedL[i], expectedR[i], gain);
                expectedL[i] = out.left;
                expectedR[i] = out.right;
            }

            byBlock.processBlock (left.data(), mono ? left.data() : right.data(), size, gain);

            for (size_t i = 0; i < (size_t) size; ++i)
            {
                ASSERT_EQ (bitsOf (left[i]), bitsOf (mono ? expectedR[i] : expectedL[i])) << "sample " << position + (int) i;
                if (! mono)
                {
                    ASSERT_EQ (bitsOf (right[i]), bitsOf (expectedR[i])) << "sample " << position + (int) i;
                }
            }

            ASSERT_EQ (byBlock.envelope, byFrame.envelope);
            ASSERT_EQ (byBlock.gainDb, byFrame.gainDb);
            ASSERT_EQ (byBlock.gainLinear, byFrame.gainLinear);
            ASSERT_EQ (byBlock.writePos, byFrame.writePos);
            ASSERT_EQ (bitsOf (byBlock.highPassL.lastOutput), bitsOf (byFrame.highPassL.lastOutput));
            ASSERT_EQ (bitsOf (byBlock.highPassR.lastInput), bitsOf (byFrame.highPassR.lastInput));
            ASSERT_EQ (bitsOf (byBlock.inputPeak), bitsOf (byFrame.inputPeak));
            ASSERT_EQ (bitsOf (byBlock.outputPeak), bitsOf (byFrame.outputPeak));
            ASSERT_EQ (bitsOf (byBlock.inputLevelDb.load()), bitsOf (byFrame.inputLevelDb.load()));
            ASSERT_EQ (bitsOf (byBlock.boostDb.load()), bitsOf (byFrame.boostDb.load()));
            ASSERT_EQ (bitsOf (byBlock.outputLevelDb.load()), bitsOf (byFrame.outputLevelDb.load()));
            position += size;
        }
    }
}
