#include "HostTestSupport.h"
#include "TestBundle.h"

#include "audiofiles/AudioFiles.h"
#include "signals/SpeechLikeSignal.h"

namespace
{
    /** Talk with long pauses of room noise at -47 dBFS between its stretches:
        the plug-in lifts the noise with the quiet speech. */
    juce::AudioBuffer<float> talkWithNoisyPauses()
    {
        const auto speech = QuorlinHost::makeSpeechLike (48000.0, 2, { -12.0f, -34.0f, -18.0f }, 2.0, 7);
        const auto pause = 4 * 48000;
        const auto each = speech.getNumSamples() + pause;
        juce::AudioBuffer<float> audio (2, 3 * each);
        juce::Random noise (45);
        const auto level = juce::Decibels::decibelsToGain (-47.0f);

        for (int round = 0; round < 3; ++round)
            for (int ch = 0; ch < 2; ++ch)
            {
                audio.copyFrom (ch, round * each, speech, ch, 0, speech.getNumSamples());

                for (int i = 0; i < pause; ++i)
                    audio.setSample (ch, round * each + speech.getNumSamples() + i, level * (2.0f * noise.nextFloat() - 1.0f));
            }

        return audio;
    }

    double figureAfter (const juce::String& text, const juce::String& label)
    {
        return text.fromFirstOccurrenceOf (label, false, false).trim().getDoubleValue();
    }

    TEST (ReportWords, AWiderRangeWithoutTheVoiceLevellingSaysThePausesWereLifted)
    {
        const TemporaryFolder folder;
        juce::String error;
        const auto in = folder.file ("talk.wav");
        ASSERT_TRUE (QuorlinHost::writeWavFile (in, { talkWithNoisyPauses(), 48000.0, 24 }, error)) << error;
        const auto hint = "(the plug-in lifted the pauses into the range; --level-voices";

        for (const auto* levelled : { "", "--level-voices" })
        {
            SCOPED_TRACE (levelled);
            juce::StringArray args { "render", in.getFullPathName(), "-o", folder.file ("out.wav").getFullPathName(), "--force" };

            if (*levelled != 0)
                args.add (levelled);

            const auto result = runHost (args, folder.get(), Capture::stdoutOnly);
            ASSERT_EQ (result.exitCode, 0) << result.output;
            const auto rangeChange = figureAfter (result.output, ", range ");

            if (*levelled == 0)
            {
                EXPECT_GE (rangeChange, 1.0) << result.output;
                EXPECT_TRUE (result.output.contains (hint)) << result.output;
            }
            else
            {
                EXPECT_FALSE (result.output.contains (hint)) << result.output;
            }
        }
    }
}
