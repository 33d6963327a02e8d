#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "BypassPath.h"
#include "QuorlinDSP.h"

/**
    The plug-in's audio processor: input gain, the lookahead compressor on the
    first two channels, and the output volume over the whole block. The
    lookahead is reported to the host as latency; bypassed, the input comes
    out delayed by that latency (BypassPath).
*/
class QuorlinProcessor : public juce::AudioProcessor
{
public:
    QuorlinProcessor();
    ~QuorlinProcessor() override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;

    /** Asks for a fresh start before the next block: the delay lines, side
        chain, boost and bypass fade begin again from silence there, while
        parameters and state stay. Any thread may call it at any time, a
        block in progress or not: it sets a flag, and the audio thread does
        the work between two blocks, allocating nothing. */
    void startOverBeforeNextBlock() noexcept;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlockBypassed;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    const juce::String getName() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    double getTailLengthSeconds() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    juce::AudioProcessorValueTreeState apvts;
    QuorlinDSP dsp;

private:
    void process (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;
    void startOver() noexcept;
    void compress (float* left, float* right, int start, int numSamples, float inputGainFactor) noexcept;
    void syncParameters() noexcept;
    void readOutputVolume() noexcept;

    std::atomic<float>* lookaheadParam = nullptr;
    std::atomic<float>* sensitivityParam = nullptr;
    std::atomic<float>* inputGainParam = nullptr;
    std::atomic<float>* outputVolumeParam = nullptr;

    uint32_t lastLookaheadBits = 0;
    uint32_t lastSensitivityBits = 0;
    uint32_t lastInputGainBits = 0;

    // The output volume is read afresh in every block and at prepareToPlay;
    // this is the last finite value read, in force while the raw value is not.
    float outputVolumeDb = 0.0f;

    BypassPath bypassPath;

    std::atomic<bool> freshStartPending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorlinProcessor)
};
