#include <gtest/gtest.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "plugin/QuorlinProcessor.h"

// The standalone program plays the processor through the framework's
// processor player. When its audio device stops and starts again (another
// device, rate or buffer size chosen under Options), the player prepares the
// processor afresh, which must leave nothing of the old audio in it.

namespace
{
    /** An open stereo device at a fixed rate and buffer size, as the player sees
        one; the test makes its callbacks itself. */
    class StereoDevice final : public juce::AudioIODevice
    {
    public:
        StereoDevice (double rate, int bufferSize)
            : juce::AudioIODevice ("Test device", "Test"), sampleRate (rate), bufferSamples (bufferSize)
        {
        }

        juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
        juce::StringArray getInputChannelNames() override { return { "Left", "Right" }; }
        juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
        juce::Array<int> getAvailableBufferSizes() override { return { bufferSamples }; }
        int getDefaultBufferSize() override { return bufferSamples; }
        juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
        void close() override {}
        bool isOpen() override { return true; }
        void start (juce::AudioIODeviceCallback*) override {}
        void stop() override {}
        bool isPlaying() override { return true; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return bufferSamples; }
        double getCurrentSampleRate() override { return sampleRate; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return 3; }
        juce::BigInteger getActiveInputChannels() const override { return 3; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

    private:
        double sampleRate;
        int bufferSamples;
    };

    /** Plays the input through the player in device buffers; returns the peak of the output. */
    float play (juce::AudioProcessorPlayer& player, const std::vector<float>& input, int bufferSize)
    {
        std::vector<float> left ((size_t) bufferSize), right ((size_t) bufferSize);
        std::vector<float> outLeft ((size_t) bufferSize), outRight ((size_t) bufferSize);
        auto peak = 0.0f;

        for (size_t start = 0; start + (size_t) bufferSize <= input.size(); start += (size_t) bufferSize)
        {
            std::copy_n (input.begin() + (std::ptrdiff_t) start, bufferSize, left.begin());
            std::copy_n (input.begin() + (std::ptrdiff_t) start, bufferSize, right.begin());
            const float* inputs[] { left.data(), right.data() };
            float* outputs[] { outLeft.data(), outRight.data() };
            player.audioDeviceIOCallbackWithContext (inputs, 2, outputs, 2, bufferSize, {});

            for (int i = 0; i < bufferSize; ++i)
                peak = juce::jmax (peak, std::abs (outLeft[(size_t) i]), std::abs (outRight[(size_t) i]));
        }

        return peak;
    }
}

TEST (StandaloneDevice, ARestartedDevicePlaysNothingFromBefore)
{
    struct Case
    {
        double rateBefore, rateAfter;
        int bufferBefore, bufferAfter;
    };
    const Case cases[] { { 48000.0, 48000.0, 256, 256 }, { 48000.0, 44100.0, 256, 512 }, { 44100.0, 48000.0, 128, 64 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rateBefore) + " Hz to " + juce::String (c.rateAfter) + " Hz");
        QuorlinProcessor processor;
        juce::AudioProcessorPlayer player;
        player.setProcessor (&processor);

        StereoDevice before (c.rateBefore, c.bufferBefore);
        player.audioDeviceAboutToStart (&before);
        std::vector<float> loud ((size_t) c.bufferBefore * 100);
        juce::Random random (4);

        for (auto& sample : loud)
            sample = 0.5f * (2.0f * random.nextFloat() - 1.0f);

        ASSERT_GT (play (player, loud, c.bufferBefore), 0.1f);

        // Stopped in the middle of the music, then started again.
        player.audioDeviceStopped();
        StereoDevice after (c.rateAfter, c.bufferAfter);
        player.audioDeviceAboutToStart (&after);
        EXPECT_EQ (processor.dsp.sampleRate, c.rateAfter);
        EXPECT_EQ (play (player, std::vector<float> ((size_t) c.bufferAfter * 20), c.bufferAfter), 0.0f);

        player.audioDeviceStopped();
        player.setProcessor (nullptr);
    }
}
