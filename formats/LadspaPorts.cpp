#include "LadspaPorts.h"

#include "plugin/QuorlinParameters.h"

const std::array<const char*, LadspaPorts::numControls> LadspaPorts::controlIDs {
    QuorlinParameterIDs::lookahead, QuorlinParameterIDs::sensitivity, QuorlinParameterIDs::inputGain,
    QuorlinParameterIDs::outputVolume
};

LADSPA_PortRangeHintDescriptor ladspaDefaultHint (float defaultValue, float lower, float upper)
{
    // The values the LADSPA header defines for each hint, in its own terms.
    const struct
    {
        LADSPA_PortRangeHintDescriptor hint;
        float value;
    } candidates[] {
        { LADSPA_HINT_DEFAULT_MINIMUM, lower },
        { LADSPA_HINT_DEFAULT_MAXIMUM, upper },
        { LADSPA_HINT_DEFAULT_0, 0.0f },
        { LADSPA_HINT_DEFAULT_1, 1.0f },
        { LADSPA_HINT_DEFAULT_MIDDLE, lower * 0.5f + upper * 0.5f },
        { LADSPA_HINT_DEFAULT_LOW, lower * 0.75f + upper * 0.25f },
        { LADSPA_HINT_DEFAULT_HIGH, lower * 0.25f + upper * 0.75f },
        { LADSPA_HINT_DEFAULT_100, 100.0f },
        { LADSPA_HINT_DEFAULT_440, 440.0f },
    };

    for (const auto& candidate : candidates)
        if (candidate.value == defaultValue)
            return candidate.hint;

    return LADSPA_HINT_DEFAULT_NONE;
}

float LadspaPorts::declaredLowerBound (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    const auto defaultValue = parameter.convertFrom0to1 (parameter.getDefaultValue());

    if (ladspaDefaultHint (defaultValue, range.start, range.end) != LADSPA_HINT_DEFAULT_NONE)
        return range.start;

    // No hint names this default: the range is declared reaching down so
    // that its middle is the default, and the plug-in holds values below its
    // own lower end at that end. A host that applies the hints then starts
    // the control where every other build starts it.
    const auto lower = 2.0f * defaultValue - range.end;
    return lower < range.start ? lower : range.start;
}

LadspaPorts::LadspaPorts (QuorlinProcessor& processor)
{
    names[inputLeft] = "inLeft";
    names[inputRight] = "inRight";
    names[outputLeft] = "outLeft";
    names[outputRight] = "outRight";
    names[latency] = "latency";

    for (auto port : { inputLeft, inputRight })
        descriptors[port] = LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO;

    for (auto port : { outputLeft, outputRight })
        descriptors[port] = LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO;

    for (unsigned long i = 0; i < numControls; ++i)
    {
        const auto port = firstControl + i;
        auto* parameter = processor.apvts.getParameter (controlIDs[i]);
        const auto& range = parameter->getNormalisableRange();
        const auto defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());

        names[port] = controlIDs[i];
        descriptors[port] = LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL;

        // A whole-number step is an integer control; finer steps have no
        // hint in LADSPA, and the plug-in rounds to them as the parameter does.
        const auto integer = range.interval == 1.0f && range.start == std::floor (range.start);

        const auto lower = declaredLowerBound (*parameter);

        hints[port].HintDescriptor = LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE
                                     | (integer ? LADSPA_HINT_INTEGER : 0)
                                     | ladspaDefaultHint (defaultValue, lower, range.end);
        hints[port].LowerBound = lower;
        hints[port].UpperBound = range.end;
    }

    // The lookahead in samples, written after every block.
    descriptors[latency] = LADSPA_PORT_OUTPUT | LADSPA_PORT_CONTROL;
    hints[latency].HintDescriptor = LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_INTEGER | LADSPA_HINT_DEFAULT_0;
    hints[latency].LowerBound = 0.0f;

    for (unsigned long port = 0; port < numPorts; ++port)
        namePointers[port] = names[port].c_str();
}
