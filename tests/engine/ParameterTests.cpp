/*
 * Pins down the parameter set as a host meets it: order, ranges, defaults, text conversion and
 * lookup by id. The tests build their own processor and never prepare it, since no audio is
 * rendered. Where a test writes a value, it goes in through the parameter's normalised 0 to 1
 * interface and is read back in plain units from the atomic of the value tree state, so the
 * snapping and the link between the two are checked together.
 */
#include <gtest/gtest.h>

#include "plugin/QuorlinParameters.h"
#include "plugin/QuorlinProcessor.h"

namespace
{
    // Text conversion is reached as a host reaches it, through the base class.
    juce::RangedAudioParameter& floatParameter (QuorlinProcessor& processor, const char* id)
    {
        // The id must belong to a float parameter. gtest's ASSERT macros return from void
        // functions only, so a mismatch is recorded with EXPECT here.
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (processor.apvts.getParameter (id));
        EXPECT_NE (parameter, nullptr) << id;
        return *parameter;
    }

    // Takes the value in the parameter's own units, while the host call expects 0 to 1: a
    // sensitivity of 4 in the range 1 to 10 goes in as (4 - 1) / 9, one third.
    void setPlain (juce::RangedAudioParameter& parameter, float value)
    {
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    }
}

TEST (QuorlinParameters, TheFourParametersInHostOrder)
{
    struct Case
    {
        const char* id;
        const char* name;
        float minimum, maximum, step, defaultValue;
        const char* label;
    };
    // Row i is compared with the parameter at index i, so the order of the rows is itself part of
    // the test.
    const Case cases[] = {
        { "lookahead", "Lookahead (ms)", 5.0f, 10.0f, 0.5f, 10.0f, " ms" },
        { "sensitivity", "Sensitivity", 1.0f, 10.0f, 1.0f, 5.0f, "" },
        { "inputGain", "Input Gain (dB)", -18.0f, 0.0f, 0.5f, 0.0f, " dB" },
        { "outputVolume", "Output Volume (dB)", -24.0f, 12.0f, 0.1f, 0.0f, " dB" },
    };

    QuorlinProcessor processor;
    const auto& parameters = processor.getParameters();
    // Must stop the test on a mismatch, because the loop indexes the processor's list by the
    // length of the table.
    ASSERT_EQ (parameters.size(), (int) std::size (cases));

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.id);

        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (parameters[(int) i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), juce::String (c.id));
        EXPECT_EQ (parameter->getVersionHint(), 0);
        EXPECT_EQ (parameter->getName (100), juce::String (c.name));
        EXPECT_EQ (parameter->getLabel(), juce::String (c.label));

        const auto& range = parameter->getNormalisableRange();
        EXPECT_EQ (range.start, c.minimum);
        EXPECT_EQ (range.end, c.maximum);
        EXPECT_EQ (range.interval, c.step);
        // A skew of 1 keeps the mapping between 0 to 1 and plain units linear.
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);

        EXPECT_EQ (parameter->get(), c.defaultValue);
        // AudioParameterFloat keeps its getDefaultValue override private, so the call goes through
        // the base class.
        const juce::RangedAudioParameter& ranged = *parameter;
        EXPECT_EQ (ranged.convertFrom0to1 (ranged.getDefaultValue()), c.defaultValue);
        EXPECT_EQ (processor.apvts.getRawParameterValue (c.id)->load(), c.defaultValue);
        EXPECT_EQ (processor.apvts.getParameter (c.id), parameter);

        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_FALSE (parameter->isOrientationInverted());
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);
    }

    EXPECT_EQ (processor.apvts.state.getType().toString(), "Parameters");
    EXPECT_EQ (processor.apvts.undoManager, nullptr);
}

TEST (QuorlinParameters, ValuesToText)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // Whole steps print without decimals and fractional steps with one, kept even when it is zero,
    // as in "-18.0". The unit label is not part of the text.
    const Case cases[] = {
        { "sensitivity", 7.0f, "7" },
        { "lookahead", 7.5f, "7.5" },
        { "outputVolume", -3.2f, "-3.2" },
        { "inputGain", -18.0f, "-18.0" },
    };

    QuorlinProcessor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& parameter = floatParameter (processor, c.id);
        EXPECT_EQ (parameter.getText (parameter.convertTo0to1 (c.value), 1024), juce::String (c.text));
    }
}

TEST (QuorlinParameters, TextToStoredValuesSnapsToTheGridAndRange)
{
    struct Case
    {
        const char* id;
        const char* text;
        float stored;
    };
    // Snapping takes the nearest step counted from the minimum: 7.3 lies 4.6 steps of 0.5 above 5
    // and becomes step 5, which is 7.5. Text beyond the range ends at its limit, so 3 dB becomes 0
    // and 2 ms becomes 5.
    const Case cases[] = {
        { "sensitivity", "6.4", 6.0f },
        { "inputGain", "3", 0.0f },
        { "lookahead", "7.3", 7.5f },
        { "lookahead", "2", 5.0f },
        { "outputVolume", "-3.2", -3.2f },
    };

    // One processor serves all rows, so the exact checks after the loop still find what "6.4" and
    // "3" left behind. A second row for either id would change what they see.
    QuorlinProcessor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.id << " " << c.text);
        auto& parameter = floatParameter (processor, c.id);
        parameter.setValueNotifyingHost (parameter.getValueForText (c.text));
        EXPECT_NEAR (processor.apvts.getRawParameterValue (c.id)->load(), c.stored, 1e-5f);
        EXPECT_NEAR (parameter.convertFrom0to1 (parameter.getValue()), c.stored, 1e-5f);
    }

    // Exactly on the step grid, not merely near it.
    EXPECT_EQ (processor.apvts.getRawParameterValue ("sensitivity")->load(), 6.0f);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("inputGain")->load(), 0.0f);
}

TEST (QuorlinParameters, EveryStoredValueLiesOnTheStepGrid)
{
    QuorlinProcessor processor;
    auto& sensitivity = floatParameter (processor, "sensitivity");

    for (int i = 0; i <= 100; ++i)
    {
        // Sweeps from 1 to 10 in steps of 0.09, mostly between grid points: i = 10 asks for 1.9,
        // which has to be stored as 2.
        setPlain (sensitivity, 1.0f + 0.09f * (float) i);
        const auto value = processor.apvts.getRawParameterValue ("sensitivity")->load();
        // With a minimum of 1 and a step of 1 the grid is the whole numbers, so rounding must
        // change nothing.
        ASSERT_EQ (value, std::round (value));
        ASSERT_GE (value, 1.0f);
        ASSERT_LE (value, 10.0f);
    }
}

TEST (QuorlinParameters, UnknownIdsFindNothing)
{
    QuorlinProcessor processor;

    // "Lookahead" and "outputvolume" differ from real ids in case alone, so the lookup has to be
    // case-sensitive.
    for (const auto* id : { "bypass", "Lookahead", "gain", "", "outputvolume" })
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (processor.apvts.getParameter (id), nullptr);
        EXPECT_EQ (processor.apvts.getRawParameterValue (id), nullptr);
    }
}
