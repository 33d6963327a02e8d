/*
 * Renders audio through the hosted module and checks timing, sample accuracy and loudness. Several
 * tests compare the result bit for bit with a separate reference program, which exchanges raw
 * sample files with this one. Renders come in two forms: raw, where the plug-in's latency delays
 * the signal, and aligned, where the delay is removed and the length kept. The last test drives an
 * instance directly to follow a latency change while it is running.
 */
#include "HostTestSupport.h"
#include "HostedRender.h"

#include "loudness/Loudness.h"
#include "signals/SpeechLikeSignal.h"

namespace
{
    // Puts one sample of 0.25 at frame at in each channel and leaves the rest silent. The index
    // must be below length, as setSample does not extend the buffer.
    juce::AudioBuffer<float> impulse (int numChannels, int length, int at)
    {
        juce::AudioBuffer<float> audio (numChannels, length);
        audio.clear();

        for (int ch = 0; ch < numChannels; ++ch)
            audio.setSample (ch, at, 0.25f);

        return audio;
    }

    // Takes the largest absolute sample over all channels, so a negative peak counts as much as a
    // positive one.
    float peakOf (const juce::AudioBuffer<float>& audio)
    {
        auto peak = 0.0f;

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            peak = juce::jmax (peak, audio.getMagnitude (ch, 0, audio.getNumSamples()));

        return peak;
    }

    juce::AudioBuffer<float> referenceRender (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                                              const Settings& settings, bool aligned = false)
    {
        const TemporaryFolder folder;
        RawAudio::write (folder.file ("in.f32"), input);

        // The program takes input, output, channel count, rate and block size by position. The
        // optional flag and the id=value settings have to follow them.
        juce::StringArray command { QUORLIN_REFERENCE_RENDER, folder.file ("in.f32").getFullPathName(),
                                    folder.file ("out.f32").getFullPathName(), juce::String (input.getNumChannels()),
                                    juce::String (sampleRate), juce::String (blockSize) };

        if (aligned)
            command.add ("--aligned");

        for (const auto& [id, value] : settings)
            command.add (id + "=" + value);

        const auto result = runProcess (command);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        // The output is read before folder goes out of scope, so the returned buffer does not
        // depend on the temporary files.
        return RawAudio::read (folder.file ("out.f32"), input.getNumChannels());
    }

    TEST (HostedRendering, ImpulseComesOutAfterTheReportedLatencyOrAtItsOwnPlace)
    {
        struct Case
        {
            const char* lookahead;
            double sampleRate;
            int latency;
        };
        // Latency is lookahead times rate: 10 ms at 48 kHz is 480 samples and 7.5 ms is 360. At
        // 44.1 kHz, 5 ms is 220.5, and the expected 220 shows that the half sample is not rounded
        // up.
        const Case cases[] { { "10", 48000.0, 480 }, { "5", 44100.0, 220 }, { "7.5", 48000.0, 360 } };
        const auto input = impulse (2, 6000, 1000);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.lookahead);
            // Starts at a value no latency can have, so a render that never fills it in fails the
            // check.
            int latency = -1;
            // With true the delay stays in the audio, so the impulse from frame 1000 peaks at 1480
            // in the first case. With false it is back at 1000. Both renders keep the input's 6000
            // frames.
            const auto raw = hostRender (input, c.sampleRate, 512, { { "lookahead", c.lookahead } }, true, &latency);
            const auto aligned = hostRender (input, c.sampleRate, 512, { { "lookahead", c.lookahead } }, false);

            EXPECT_EQ (latency, c.latency);
            EXPECT_EQ (raw.getNumSamples(), input.getNumSamples());
            EXPECT_EQ (peakIndex (raw), 1000 + c.latency);
            EXPECT_EQ (aligned.getNumSamples(), input.getNumSamples());
            EXPECT_EQ (peakIndex (aligned), 1000);
        }
    }

    TEST (HostedRendering, StreamEqualsTheProcessorLinkedDirectly)
    {
        struct Case
        {
            int channels;
            double sampleRate;
            int blockSize;
        };
        // The 7.5 ms lookahead is 720 frames at 96 kHz, longer than the block of 480, but 360
        // frames at 48 kHz, shorter than a block of 512. The table thus covers delays that span
        // several blocks and delays that fit in one.
        const Case cases[] {
            { 2, 44100.0, 512 },
            { 2, 48000.0, 64 },
            { 2, 96000.0, 480 },
            { 2, 48000.0, 480 },
            { 1, 44100.0, 64 },
            { 1, 48000.0, 512 },
            { 1, 96000.0, 480 },
        };

        const Settings settings { { "lookahead", "7.5" }, { "sensitivity", "7" }, { "inputGain", "-2" }, { "outputVolume", "-3.2" } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.channels) + " channels, " + juce::String (c.sampleRate) + " Hz, blocks of "
                          + juce::String (c.blockSize));
            const auto input = QuorlinHost::makeSpeechLike (c.sampleRate, c.channels, { -36.0f, -8.0f }, 1.0, 3);
            const auto hosted = hostRender (input, c.sampleRate, c.blockSize, settings, true);
            const auto direct = referenceRender (input, c.sampleRate, c.blockSize, settings);

            EXPECT_TRUE (identical (hosted, direct));
            // Two silent buffers would also be identical, so the output has to contain some
            // signal.
            EXPECT_GT (peakOf (hosted), 0.0f);
        }
    }

    // A tone with signal up to its last frame, so a lost tail shows.
    juce::AudioBuffer<float> toneToTheEnd (int numChannels, int length, double sampleRate)
    {
        juce::AudioBuffer<float> audio (numChannels, length);

        // Channel 0 carries 440 Hz and channel 1 carries 550 Hz, so swapped channels would not go
        // unnoticed.
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < length; ++i)
                audio.setSample (ch, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * (440.0 + 110.0 * ch) * i / sampleRate));

        return audio;
    }

    TEST (HostedRendering, AlignedOutputKeepsItsTailWhateverTheLastBlockHolds)
    {
        constexpr auto sampleRate = 48000.0;

        for (const auto lookaheadMs : { 5, 10 })
        {
            // At 48 kHz one millisecond is 48 frames, which gives latencies of 240 and 480.
            const auto latency = lookaheadMs * 48;

            for (const auto block : { 64, 480, 512 })
            {
                // Covers whole blocks, one frame more, one frame less, a partial last block and
                // inputs shorter than one block. For blocks of 512 and a latency of 480 the
                // lengths are 2048, 2049, 2047, 2288, 256 and 240.
                std::vector<int> lengths { 4 * block, 4 * block + 1, 4 * block - 1,
                                           4 * block + juce::jmin (block - 1, latency / 2), // last block shorter than the latency
                                           block / 2, latency / 2 };

                // The condition keeps the last block partial: with 512 and 480 it holds 481
                // frames, which still fits. With blocks of 64 no partial block could be longer
                // than the latency.
                if (block > latency + 1)
                    lengths.push_back (4 * block + latency + 1); // last block longer than the latency

                if (block == 512 && lookaheadMs == 10)
                    lengths.push_back (48240); // 1.005 s: a last block of 112 frames

                for (const auto length : lengths)
                {
                    SCOPED_TRACE (juce::String (lookaheadMs) + " ms, blocks of " + juce::String (block) + ", "
                                  + juce::String (length) + " frames");
                    const Settings settings { { "lookahead", juce::String (lookaheadMs) } };
                    const auto input = toneToTheEnd (2, length, sampleRate);
                    const auto hosted = hostRender (input, sampleRate, block, settings, false);
                    // The two flags have opposite senses: false asks hostRender for aligned
                    // output, and true asks the reference program for the same.
                    const auto direct = referenceRender (input, sampleRate, block, settings, true);

                    ASSERT_EQ (hosted.getNumSamples(), length);
                    EXPECT_TRUE (identical (hosted, direct));
                    // Looks at the last 16 frames, since a single one may fall on a zero crossing.
                    // The 440 Hz tone crosses zero about every 54.5 frames, so 16 in a row cannot
                    // all be near one.
                    EXPECT_GT (hosted.getMagnitude (0, juce::jmax (0, length - 16), juce::jmin (16, length)), 0.0f)
                        << "the last frames carry signal";
                }
            }
        }
    }

    TEST (HostedRendering, MonoComesOutAsEitherChannelOfTheSameStereoSignal)
    {
        const auto mono = QuorlinHost::makeSpeechLike (48000.0, 1, { -30.0f, -12.0f }, 1.0, 5);
        juce::AudioBuffer<float> stereo (2, mono.getNumSamples());
        stereo.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
        stereo.copyFrom (1, 0, mono, 0, 0, mono.getNumSamples());

        const auto fromMono = hostRender (mono, 48000.0, 512, {}, false);
        const auto fromStereo = hostRender (stereo, 48000.0, 512, {}, false);
        ASSERT_EQ (fromMono.getNumChannels(), 1);

        // The left channel is copied into a buffer of its own, so that both sides of the
        // comparison have one channel.
        juce::AudioBuffer<float> leftOnly (1, fromStereo.getNumSamples());
        leftOnly.copyFrom (0, 0, fromStereo, 0, 0, fromStereo.getNumSamples());
        EXPECT_TRUE (identical (fromMono, leftOnly));
    }

    TEST (HostedRendering, QuietSpeechComesOutLouderAndFullScaleStaysBelowClipping)
    {
        auto quiet = QuorlinHost::makeSpeechLike (48000.0, 2, { -25.0f, -25.0f, -25.0f }, 2.0, 11);
        // Dividing the target level by the measured one gives the factor: -40 dB is 0.01, so an
        // RMS of 0.05 would be scaled by 0.2. The RMS of channel 0 sets the gain for both
        // channels.
        quiet.applyGain (juce::Decibels::decibelsToGain (-40.0f) / quiet.getRMSLevel (0, 0, quiet.getNumSamples()));
        const auto quietOut = hostRender (quiet, 48000.0, 512, {}, false);
        const auto before = QuorlinHost::measureLoudness (quiet, 48000.0);
        const auto after = QuorlinHost::measureLoudness (quietOut, 48000.0);
        EXPECT_GT (after.integratedLufs, before.integratedLufs + 6.0);
        EXPECT_GT (after.truePeakDbtp, before.truePeakDbtp);

        const auto loud = QuorlinHost::makeSpeechLike (48000.0, 2, { 0.0f, 0.0f, 0.0f }, 2.0, 13);
        const auto loudOut = hostRender (loud, 48000.0, 512, { { "sensitivity", "10" } }, false);
        EXPECT_LT (peakOf (loudOut), 1.0f);
        // The lower bound keeps the clipping check honest, as a silent or nearly silent output
        // would pass it too.
        EXPECT_GT (peakOf (loudOut), 0.25f);
    }

    TEST (HostedRendering, LevellingRaisesTheLoudnessAndNarrowsItsRange)
    {
        // The requested levels swing between loud and quiet by up to 28 dB, which gives the input
        // a wide loudness range to narrow.
        const auto varied = QuorlinHost::makeSpeechLike (48000.0, 2, { -12.0f, -34.0f, -18.0f, -40.0f }, 2.5, 7);
        const auto levelled = hostRender (varied, 48000.0, 512, {}, false);
        const auto before = QuorlinHost::measureLoudness (varied, 48000.0);
        const auto after = QuorlinHost::measureLoudness (levelled, 48000.0);

        EXPECT_GT (after.integratedLufs, before.integratedLufs);
        EXPECT_LT (after.rangeLu, before.rangeLu);
    }

    TEST (HostedLatency, FollowsALookaheadChangeMadeThroughTheHost)
    {
        auto plugin = loadTestPlugin (48000.0, 512);
        ASSERT_NE (plugin.instance, nullptr);
        auto& instance = *plugin.instance;

        instance.prepareToPlay (48000.0, 512);
        // Settles the host on the default 480 first, so that the 360 expected later has to come
        // from the change.
        EXPECT_EQ (hostLatencyOnceDelivered (instance, 480), 480);

        juce::String error;
        ASSERT_TRUE (QuorlinHost::setPlainValue (*QuorlinHost::findParameter (instance, "lookahead"), "7.5", error));

        juce::AudioBuffer<float> block (2, 512);
        // A new buffer of this type holds undefined samples, so it is cleared before the plug-in
        // reads it.
        block.clear();
        juce::MidiBuffer midi;
        instance.processBlock (block, midi);

        // One block has been processed since the change. 7.5 ms at 48 samples per millisecond
        // makes 360, which the plug-in reports at once and the host has to see after delivery.
        EXPECT_EQ (QuorlinHost::reportedLatency (instance), 360);
        EXPECT_EQ (hostLatencyOnceDelivered (instance, 360), 360);
        instance.releaseResources();
    }
}
