// Arbitrary audio, parameter changes and re-prepares through the processor,
// as a careless host or a broken automation lane would send them.
//
// Two processors run the same program. The second is spared every parameter
// change that would leave a value that is not a finite number, so the two
// must stay identical bit for bit: such a value must leave the last finite
// one in force. On top of that every output sample of the compressed pair is
// finite and within +-1 before the output volume, and the meters are finite.
// At low rates, where it is cheap, a long quiet signal at the end must bring
// the processor to the same boost as a freshly prepared one: no state may
// stay broken until the next prepare.

#include "FuzzChecks.h"
#include "FuzzInput.h"

#include <limits>

namespace
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();
    constexpr auto maxFloat = std::numeric_limits<float>::max();

    const float specialValues[] = { nan, -nan, inf, -inf, 0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.0f, 1.0e-40f, -1.0e-40f,
                                    std::numeric_limits<float>::min(), 3.4e38f, -3.4e38f, maxFloat, -maxFloat, 1.0e-20f };

    const double commonRates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 22050.0, 32000.0,
                                   8000.0, 11025.0, 1000.0, 384000.0, 44100.5, 47999.99, 1.0, 768000.0 };

    constexpr int maxBlockSize = 4096;
    constexpr int64_t maxSamplesPerInput = 1 << 19;
    constexpr int maxOperations = 256;

    // Long enough at any rate for the detector to fall from the largest
    // float to the probe's level and for the boost to settle after it.
    constexpr double probeSeconds = 48.0;
    constexpr double maxProbedRate = 1000.0;

    struct Pair
    {
        QuorlinProcessor heard, reference;
        bool prepared = false;
        double sampleRate = 0.0;
        juce::MidiBuffer midi;
    };

    void prepare (Pair& pair, FuzzInput& in)
    {
        const auto rate = (in.byte() & 1) != 0 ? in.pick (commonRates)
                                               : 1.0 + (double) (in.quad() % 1000000u) + in.byte() / 256.0;
        const int blockSize = in.word();

        pair.heard.prepareToPlay (rate, blockSize);
        pair.reference.prepareToPlay (rate, blockSize);
        pair.prepared = true;
        pair.sampleRate = rate;

        const auto latency = pair.heard.getLatencySamples();
        FuzzChecks::expect (latency >= 1 && latency < 8192, "the latency lies outside 1 to 8191 samples");
        FuzzChecks::expect (latency == pair.reference.getLatencySamples(), "the latencies differ");
    }

    void changeParameter (Pair& pair, FuzzInput& in)
    {
        const auto* const paramID = in.pick (FuzzChecks::parameterIDs);
        auto* const heard = pair.heard.apvts.getParameter (paramID);
        auto* const reference = pair.reference.apvts.getParameter (paramID);

        auto normalised = 0.0f;

        switch (in.byte() % 4)
        {
            case 0: normalised = in.pick (specialValues); break;
            case 1: normalised = in.rawFloat(); break;
            case 2: normalised = heard->convertTo0to1 (in.rawFloat()); break;
            default: normalised = in.byte() / 255.0f; break;
        }

        heard->setValueNotifyingHost (normalised);

        if (std::isfinite (FuzzChecks::valueOf (pair.heard.apvts, paramID)))
            reference->setValueNotifyingHost (normalised);
    }

    float sampleFrom (FuzzInput& in, int kind)
    {
        switch (kind)
        {
            case 0: return in.rawFloat();
            case 1: return in.pick (specialValues);
            default: return (float) (int8_t) in.byte() / 127.0f * std::pow (10.0f, -(float) (in.byte() % 121) / 20.0f);
        }
    }

    void checkBlock (Pair& pair, const juce::AudioBuffer<float>& input,
                     const juce::AudioBuffer<float>& heard, const juce::AudioBuffer<float>& reference)
    {
        for (int ch = 0; ch < heard.getNumChannels(); ++ch)
            for (int i = 0; i < heard.getNumSamples(); ++i)
                FuzzChecks::expect (FuzzChecks::sameBits (heard.getSample (ch, i), reference.getSample (ch, i)),
                                    "a value that is not finite changed the audio");

        if (! pair.prepared)
        {
            for (int ch = 0; ch < heard.getNumChannels(); ++ch)
                for (int i = 0; i < heard.getNumSamples(); ++i)
                    FuzzChecks::expect (FuzzChecks::sameBits (heard.getSample (ch, i), input.getSample (ch, i)),
                                        "audio before the first prepare was changed");
            return;
        }

        // The reference holds the output volume in force.
        const auto volumeDb = FuzzChecks::valueOf (pair.reference.apvts, QuorlinParameterIDs::outputVolume);
        const auto limit = std::pow (10.0f, volumeDb / 20.0f) * (1.0f + 1.0e-5f);

        for (int ch = 0; ch < std::min (2, heard.getNumChannels()); ++ch)
        {
            for (int i = 0; i < heard.getNumSamples(); ++i)
            {
                const auto sample = heard.getSample (ch, i);
                FuzzChecks::expect (std::isfinite (sample), "an output sample is not finite");
                FuzzChecks::expect (std::abs (sample) <= limit, "an output sample exceeds full scale before the output volume");
            }
        }

        const auto& dsp = pair.heard.dsp;
        const auto boost = dsp.boostDb.load();
        const auto inputLevel = dsp.inputLevelDb.load();
        const auto outputLevel = dsp.outputLevelDb.load();

        FuzzChecks::expect (std::isfinite (boost) && boost >= 0.0f, "the boost meter is not finite or below 0 dB");
        FuzzChecks::expect (std::isfinite (inputLevel), "the input meter is not finite");
        FuzzChecks::expect (std::isfinite (outputLevel) && outputLevel <= 0.0f, "the output meter is not finite or above 0 dB");
        FuzzChecks::expect (FuzzChecks::sameBits (boost, pair.reference.dsp.boostDb.load())
                                && FuzzChecks::sameBits (inputLevel, pair.reference.dsp.inputLevelDb.load())
                                && FuzzChecks::sameBits (outputLevel, pair.reference.dsp.outputLevelDb.load()),
                            "a value that is not finite changed the meters");
    }

    int64_t processBlock (Pair& pair, FuzzInput& in)
    {
        const auto numChannels = in.byte() % 4;
        const auto numSamples = in.word() % (maxBlockSize + 1);
        const auto patternLength = 1 + in.byte() % 16;
        const auto kind = in.byte() % 3;
        const auto channelShift = in.byte();

        float pattern[16];

        for (int i = 0; i < patternLength; ++i)
            pattern[i] = sampleFrom (in, kind);

        juce::AudioBuffer<float> input (numChannels, numSamples);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                input.setSample (ch, i, pattern[(i + ch * channelShift) % patternLength]);

        auto heard = input;
        auto reference = input;
        pair.heard.processBlock (heard, pair.midi);
        pair.reference.processBlock (reference, pair.midi);

        checkBlock (pair, input, heard, reference);
        return numSamples;
    }

    void setPlainValue (QuorlinProcessor& processor, const char* paramID, float value)
    {
        auto* parameter = processor.apvts.getParameter (paramID);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** A quiet square wave at half the rate, which the side chain passes. */
    void runProbe (QuorlinProcessor& processor, int numSamples, juce::MidiBuffer& midi)
    {
        juce::AudioBuffer<float> buffer (2, 512);

        for (int done = 0; done < numSamples; done += buffer.getNumSamples())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, i % 2 == 0 ? 0.03f : -0.03f);

            processor.processBlock (buffer, midi);
        }
    }

    void expectRecovery (Pair& pair)
    {
        if (! pair.prepared || pair.sampleRate > maxProbedRate)
            return;

        QuorlinProcessor fresh;

        for (const auto* paramID : FuzzChecks::parameterIDs)
            setPlainValue (fresh, paramID, FuzzChecks::valueOf (pair.reference.apvts, paramID));

        // Where the boost is plainly audible, on both.
        for (auto* processor : { &pair.heard, &fresh })
        {
            setPlainValue (*processor, QuorlinParameterIDs::sensitivity, 10.0f);
            setPlainValue (*processor, QuorlinParameterIDs::inputGain, 0.0f);
        }

        fresh.prepareToPlay (pair.sampleRate, 512);

        const auto numSamples = (int) (probeSeconds * pair.sampleRate);
        runProbe (pair.heard, numSamples, pair.midi);
        runProbe (fresh, numSamples, pair.midi);

        FuzzChecks::expect (std::abs (pair.heard.dsp.boostDb.load() - fresh.dsp.boostDb.load()) < 0.05f,
                            "the boost did not recover: some state stayed broken");
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzChecks::startFramework();

    FuzzInput in (data, size);
    Pair pair;
    int64_t samples = 0;

    for (int op = 0; op < maxOperations && ! in.exhausted() && samples < maxSamplesPerInput; ++op)
    {
        switch (in.byte() % 8)
        {
            case 0: prepare (pair, in); break;
            case 1:
            case 2: changeParameter (pair, in); break;
            default: samples += processBlock (pair, in); break;
        }
    }

    expectRecovery (pair);

    return 0;
}
