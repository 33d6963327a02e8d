#include "QuorlinProcessor.h"

#include "ProcessorCreationWatch.h"
#include "QuorlinParameters.h"
#include "editor/QuorlinEditor.h"
#include "state/PluginState.h"

#include <cmath>
#include <cstring>

namespace
{
    uint32_t bitsOf (float value) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    // Compared by bit pattern: writing the same value again recomputes nothing.
    // A NaN or infinity (a broken automation lane) is never taken: the last
    // finite value stays in force.
    bool takeIfChanged (float value, uint32_t& lastBits) noexcept
    {
        if (bitsOf (value) == lastBits || ! std::isfinite (value))
            return false;

        lastBits = bitsOf (value);
        return true;
    }
}

QuorlinProcessor::QuorlinProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, quorlinParameterTreeType, createQuorlinParameterLayout())
{
    namespace ids = QuorlinParameterIDs;
    lookaheadParam = apvts.getRawParameterValue (ids::lookahead);
    sensitivityParam = apvts.getRawParameterValue (ids::sensitivity);
    inputGainParam = apvts.getRawParameterValue (ids::inputGain);
    outputVolumeParam = apvts.getRawParameterValue (ids::outputVolume);

    ProcessorCreationWatch::noteCreated (*this);
}

QuorlinProcessor::~QuorlinProcessor() = default;

//==============================================================================
void QuorlinProcessor::prepareToPlay (double sampleRate, int)
{
    // prepare() first: a first prepare computes the initial boost from the
    // compressor's own sensitivity, and the parameters are applied right after.
    dsp.prepare (sampleRate);
    syncParameters();
    readOutputVolume();
    bypassPath.prepare (dsp.sampleRate);
    freshStartPending.store (false);
}

void QuorlinProcessor::releaseResources() {}

void QuorlinProcessor::reset()
{
    // A host that stops processing and starts it again without re-activating
    // (the VST3's setProcessing, from its UI thread or its audio thread) must
    // not hear the lookahead's old content either.
    startOverBeforeNextBlock();
}

void QuorlinProcessor::startOverBeforeNextBlock() noexcept
{
    freshStartPending.store (true);
}

void QuorlinProcessor::startOver() noexcept
{
    // As prepareToPlay starts over: the signal state first, at the settings
    // in force, then this block's parameters.
    dsp.startOver();
    bypassPath.startOver (dsp.sampleRate);
}

void QuorlinProcessor::syncParameters() noexcept
{
    const auto lookahead = lookaheadParam->load();
    const auto sensitivity = sensitivityParam->load();
    const auto inputGain = inputGainParam->load();

    const auto lookaheadChanged = takeIfChanged (lookahead, lastLookaheadBits);
    const auto sensitivityChanged = takeIfChanged (sensitivity, lastSensitivityBits);

    if (lookaheadChanged)
        dsp.lookaheadMs = (double) lookahead;

    if (sensitivityChanged)
        dsp.sensitivity = (double) sensitivity;

    if (lookaheadChanged || sensitivityChanged)
        dsp.updateParams();

    if (takeIfChanged (inputGain, lastInputGainBits))
        dsp.inputGainDb = inputGain;

    const auto latency = (int) dsp.lookaheadSamples;

    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void QuorlinProcessor::readOutputVolume() noexcept
{
    if (const auto volume = outputVolumeParam->load(); std::isfinite (volume))
        outputVolumeDb = volume;
}

void QuorlinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

void QuorlinProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, true);
}

void QuorlinProcessor::process (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    // A fresh start a host's thread asked for happens here, between two blocks
    // on the audio thread, so it never meets a block or the editor half way.
    if (freshStartPending.load() && dsp.isPrepared() && freshStartPending.exchange (false))
        startOver();

    syncParameters();

    const auto numChannels = buffer.getNumChannels();

    // Before the first prepareToPlay there are no delay lines: leave the audio as it is.
    if (numChannels == 0 || ! dsp.isPrepared())
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = numChannels > 1 ? buffer.getWritePointer (1) : left;

    const auto inputGainFactor = (float) std::pow (10.0, (double) dsp.inputGainDb * 0.05);

    bypassPath.setTarget (bypassed);

    if (bypassPath.isProcessing())
    {
        bypassPath.pushInput (left, right, buffer.getNumSamples());
        compress (left, right, 0, buffer.getNumSamples(), inputGainFactor);

        // Read after the loop, so a change made during it already applies.
        readOutputVolume();
        const auto gOut = std::pow (10.0f, outputVolumeDb / 20.0f);
        buffer.applyGain (gOut);
        return;
    }

    // Bypassed or fading: the compressor still runs, so its delay line and
    // side chain follow the input, and returning fades into fresh audio.
    readOutputVolume();
    const auto gOut = std::pow (10.0f, outputVolumeDb / 20.0f);
    bypassPath.process (buffer, getLatencySamples(), gOut, dsp, [&] (int start, int count) {
        compress (left, right, start, count, inputGainFactor);
    });
}

void QuorlinProcessor::compress (float* left, float* right, int start, int numSamples, float inputGainFactor) noexcept
{
    dsp.processBlock (left + start, right + start, numSamples, inputGainFactor);
}

//==============================================================================
juce::AudioProcessorEditor* QuorlinProcessor::createEditor()
{
    return new QuorlinEditor (*this);
}

bool QuorlinProcessor::hasEditor() const { return true; }
const juce::String QuorlinProcessor::getName() const { return JucePlugin_Name; }
bool QuorlinProcessor::acceptsMidi() const { return false; }
bool QuorlinProcessor::producesMidi() const { return false; }
bool QuorlinProcessor::isMidiEffect() const { return false; }
double QuorlinProcessor::getTailLengthSeconds() const { return 0.0; }

int QuorlinProcessor::getNumPrograms() { return 1; }
int QuorlinProcessor::getCurrentProgram() { return 0; }
void QuorlinProcessor::setCurrentProgram (int) {}
const juce::String QuorlinProcessor::getProgramName (int) { return "Default"; }
void QuorlinProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void QuorlinProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    PluginState::write (apvts, destData);
}

void QuorlinProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    PluginState::restore (apvts, data, sizeInBytes);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuorlinProcessor();
}
