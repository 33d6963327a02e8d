#include "QuorlinParameters.h"

namespace
{
    std::unique_ptr<juce::AudioParameterFloat> makeParameter (const char* id, const char* name,
                                                              juce::NormalisableRange<float> range,
                                                              float defaultValue, const char* label)
    {
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name, range, defaultValue,
                                                            juce::AudioParameterFloatAttributes().withLabel (label));
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout createQuorlinParameterLayout()
{
    namespace ids = QuorlinParameterIDs;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (makeParameter (ids::lookahead,    "Lookahead (ms)",     { 5.0f, 10.0f, 0.5f, 1.0f },   10.0f, " ms"),
                makeParameter (ids::sensitivity,  "Sensitivity",        { 1.0f, 10.0f, 1.0f, 1.0f },   5.0f,  ""),
                makeParameter (ids::inputGain,    "Input Gain (dB)",    { -18.0f, 0.0f, 0.5f, 1.0f },  0.0f,  " dB"),
                makeParameter (ids::outputVolume, "Output Volume (dB)", { -24.0f, 12.0f, 0.1f, 1.0f }, 0.0f,  " dB"));
    return layout;
}
