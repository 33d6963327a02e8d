#include "QuorlinParameters.h"

#include <cmath>

namespace
{
    /** A float parameter whose value never becomes NaN: a host or script that
        sends NaN leaves the last finite value in force, in the parameter tree,
        in what the host reads back and in every later save. */
    class FiniteFloatParameter : public juce::AudioParameterFloat
    {
    public:
        FiniteFloatParameter (const juce::ParameterID& parameterID, const juce::String& parameterName,
                              juce::NormalisableRange<float> valueRange, float defaultValue,
                              const juce::AudioParameterFloatAttributes& attributes)
            : juce::AudioParameterFloat (parameterID, parameterName, valueRange, defaultValue, attributes),
              lastFiniteValue (defaultValue)
        {
        }

    protected:
        // The framework's setValue cannot be wrapped, so a value it stored that
        // is not finite is replaced at once by the last finite one, before any
        // listener or the parameter tree reads it.
        void valueChanged (float newValue) override
        {
            if (std::isfinite (newValue))
            {
                lastFiniteValue = newValue;
                return;
            }

            juce::AudioProcessorParameter& parameter = *this;
            parameter.setValue (convertTo0to1 (lastFiniteValue.load()));
        }

    private:
        std::atomic<float> lastFiniteValue;
    };

    std::unique_ptr<juce::AudioParameterFloat> makeParameter (const char* id, const char* name,
                                                              juce::NormalisableRange<float> range,
                                                              float defaultValue, const char* label)
    {
        return std::make_unique<FiniteFloatParameter> (juce::ParameterID { id, 0 }, name, range, defaultValue,
                                                       juce::AudioParameterFloatAttributes().withLabel (label));
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout createQuorlinParameterLayout()
{
    namespace ids = QuorlinParameterIDs;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (makeParameter (ids::lookahead, "Lookahead (ms)", { 5.0f, 10.0f, 0.5f, 1.0f }, 10.0f, " ms"),
                makeParameter (ids::sensitivity, "Sensitivity", { 1.0f, 10.0f, 1.0f, 1.0f }, 5.0f, ""),
                makeParameter (ids::inputGain, "Input Gain (dB)", { -18.0f, 0.0f, 0.5f, 1.0f }, 0.0f, " dB"),
                makeParameter (ids::outputVolume, "Output Volume (dB)", { -24.0f, 12.0f, 0.1f, 1.0f }, 0.0f, " dB"));
    return layout;
}
