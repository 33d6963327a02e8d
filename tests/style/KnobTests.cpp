/*
 * Binds ZVKnob to the parameters of a real QuorlinProcessor and checks its layout, its texts and
 * the traffic of values in both directions. init() gives the knob its caption, slider and
 * parameter, so the helpers that reach those children by index work after it and not before. A
 * change goes from the value box or dial through the slider to the parameter, and from
 * setParameter() back to the dial. GoogleTest builds a new fixture, and with it a new processor,
 * for each test, so parameters start at their defaults.
 */
#include <gtest/gtest.h>

#include "plugin/QuorlinProcessor.h"
#include "style/ZVKnob.h"
#include "style/ZulvaneLAF.h"
#include "../editor/MessagePump.h"

namespace
{
    // The knob's children are its caption and its slider, in that order; the
    // slider's value box is its label child.
    juce::Label& captionOf (ZVKnob& knob) { return *dynamic_cast<juce::Label*> (knob.getChildComponent (0)); }
    // The result is dereferenced at once, so init() must have run: before it the knob has no child
    // to find.
    juce::Slider& sliderOf (ZVKnob& knob) { return *dynamic_cast<juce::Slider*> (knob.getChildComponent (1)); }

    juce::Label* valueBoxOf (juce::Slider& slider)
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;

        return nullptr;
    }

    struct KnobTest : public ::testing::Test
    {
        KnobTest() { knob.setLookAndFeel (&laf); }
        // The look-and-feel is a member too, so the knob lets go of it before the members are
        // destroyed.
        ~KnobTest() override { knob.setLookAndFeel (nullptr); }

        float valueOf (const char* id) const { return processor.apvts.getRawParameterValue (id)->load(); }

        // setValueNotifyingHost() takes a value from 0 to 1, so the plain value is converted
        // first: for inputGain, -18 dB goes in as 0 and 0 dB as 1.
        void setParameter (const char* id, float value)
        {
            auto* parameter = processor.apvts.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        // Members are destroyed from the last to the first, so the knob goes while the parameters
        // and the look-and-feel it uses still exist.
        QuorlinProcessor processor;
        ZulvaneLAF laf;
        ZVKnob knob;
    };

    struct GestureCounter : public juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool starting) override { ++(starting ? starts : ends); }

        int changes = 0, starts = 0, ends = 0;
    };
}

TEST_F (KnobTest, BeforeInitItShowsNothing)
{
    EXPECT_EQ (knob.getNumChildComponents(), 0);
}

TEST_F (KnobTest, CaptionSliderAndValueBoxTakeTheirFixedRectangles)
{
    knob.init ("LOOKAHEAD", processor.apvts, "lookahead", 1);

    struct Case
    {
        int width;
        juce::Rectangle<int> valueBox;
    };
    // The box is centred below the dial: (80 - 60) / 2 = 10 and (86 - 60) / 2 = 13 from the left,
    // and 88 - 16 = 72 from the top of the slider.
    const Case cases[] { { 80, { 10, 72, 60, 16 } }, { 86, { 13, 72, 60, 16 } } };

    for (const auto& c : cases)
    {
        knob.setSize (c.width, 102);
        auto& slider = sliderOf (knob);

        EXPECT_EQ (captionOf (knob).getBounds(), juce::Rectangle<int> (0, 0, c.width, 14));
        EXPECT_EQ (slider.getBounds(), juce::Rectangle<int> (0, 14, c.width, 88));

        // The look-and-feel's rectangles are relative to the slider. The child's real bounds are
        // checked too, since the layout could be right and not applied.
        const auto layout = slider.getLookAndFeel().getSliderLayout (slider);
        EXPECT_EQ (layout.textBoxBounds, c.valueBox) << "width " << c.width;
        EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (0, 0, c.width, 72)) << "width " << c.width;
        EXPECT_EQ (valueBoxOf (slider)->getBounds(), c.valueBox) << "width " << c.width;
    }

    // A knob no higher than the caption band gives it the whole height.
    knob.setSize (80, 12);
    EXPECT_EQ (captionOf (knob).getBounds(), juce::Rectangle<int> (0, 0, 80, 12));
    // The caption takes all 12 pixels, so the slider gets 12 - 12 = 0 and not a negative height.
    EXPECT_EQ (sliderOf (knob).getHeight(), 0);
}

TEST_F (KnobTest, InitSetsCaptionSliderStyleAndValueBox)
{
    knob.init ("INPUT dB", processor.apvts, "inputGain", 1);

    auto& caption = captionOf (knob);
    EXPECT_EQ (caption.getText(), "INPUT dB");
    EXPECT_EQ (caption.getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (caption.getFont().getTypefaceName(), "Arial");
    EXPECT_EQ (caption.getFont().getTypefaceStyle(), "Regular");
    EXPECT_FLOAT_EQ (caption.getFont().getHeight(), 9.5f);
    EXPECT_EQ (caption.findColour (juce::Label::textColourId).getARGB(), 0xffbbbbbbu);

    auto& slider = sliderOf (knob);
    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (slider.isTextBoxEditable());
    EXPECT_EQ (slider.getTextBoxWidth(), 60);
    EXPECT_EQ (slider.getTextBoxHeight(), 16);
    EXPECT_EQ (slider.findColour (juce::Slider::textBoxTextColourId).getARGB(), 0xffffaa00u);
    EXPECT_EQ (slider.findColour (juce::Slider::textBoxBackgroundColourId).getARGB(), 0u);
    EXPECT_EQ (slider.findColour (juce::Slider::textBoxOutlineColourId).getARGB(), 0u);

    const auto rotary = slider.getRotaryParameters();
    // Angles run clockwise from 12 o'clock: 1.2 pi is 216 degrees and 2.8 pi is 504, the same
    // direction as 144. The sweep is 288 degrees, with a gap of 72 at the bottom.
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, 1.2f * juce::MathConstants<float>::pi);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, 2.8f * juce::MathConstants<float>::pi);
    EXPECT_TRUE (rotary.stopAtEnd);
}

TEST_F (KnobTest, ValueTextsCarryTheParameterUnit)
{
    struct Case
    {
        const char* id;
        int decimals;
        float value;
        const char* text;
    };
    const Case cases[] {
        { "lookahead", 1, 10.0f, "10.0 ms" },
        { "lookahead", 1, 7.5f, "7.5 ms" },
        { "sensitivity", 0, 5.0f, "5" },
        { "sensitivity", 0, 7.0f, "7" },
        { "inputGain", 1, 0.0f, "0.0 dB" },
        { "inputGain", 1, -6.5f, "-6.5 dB" },
        { "outputVolume", 1, -3.2f, "-3.2 dB" },
        // The parameter's own text wins over the knob's decimal places.
        { "outputVolume", 3, 4.0f, "4.0 dB" },
    };

    for (const auto& c : cases)
    {
        ZVKnob caseKnob;
        caseKnob.setLookAndFeel (&laf);
        // Set before init(), so the knob has to pick up the value the parameter already has.
        setParameter (c.id, c.value);
        caseKnob.init ("KNOB", processor.apvts, c.id, c.decimals);
        caseKnob.setSize (80, 102);

        auto& slider = sliderOf (caseKnob);
        EXPECT_EQ (slider.getTextFromValue (slider.getValue()), c.text) << c.id;
        EXPECT_EQ (valueBoxOf (slider)->getText(), c.text) << c.id;
        caseKnob.setLookAndFeel (nullptr);
    }
}

TEST_F (KnobTest, TypedValueWithOrWithoutUnitSetsTheSameValue)
{
    knob.init ("LOOKAHEAD", processor.apvts, "lookahead", 1);
    knob.setSize (80, 102);
    auto* valueBox = valueBoxOf (sliderOf (knob));
    ASSERT_NE (valueBox, nullptr);

    for (const auto* typed : { "7.5 ms", "7.5", "  7.5 ms" })
    {
        // Each round leaves 7.5 behind. Without the reset, a text that was ignored would pass in
        // the next round.
        setParameter ("lookahead", 6.0f);
        ASSERT_FLOAT_EQ (valueOf ("lookahead"), 6.0f);

        // What the value box does when the user finishes typing.
        valueBox->setText (typed, juce::sendNotificationSync);

        EXPECT_FLOAT_EQ (valueOf ("lookahead"), 7.5f) << "typed \"" << typed << "\"";
        EXPECT_EQ (valueBox->getText(), "7.5 ms");
    }
}

// Typed as a user types: the value box opened, the text typed into its
// editor and Return pressed. Text that is not a finite number keeps the old
// value; a finite number is limited to the range and snapped to the step.
TEST_F (KnobTest, TypedTextThatIsNotAFiniteNumberKeepsTheOldValue)
{
    struct Case
    {
        const char* id;
        int decimals;
        float before;
        const char* typed;
        float after;
        const char* text;
    };
    // -1e39 is outside the range of a float and counts as not finite, while -3e38 still fits and
    // is limited to -18. For inputGain, 3 is limited to 0 and -7.3 snaps to -7.5. 0e99999999999
    // keeps the old value although its mantissa is zero.
    const Case cases[] {
        { "inputGain", 1, -6.0f, "nan", -6.0f, "-6.0 dB" },
        { "inputGain", 1, -6.0f, "NaN dB", -6.0f, "-6.0 dB" },
        { "inputGain", 1, -6.0f, "-nan", -6.0f, "-6.0 dB" },
        { "inputGain", 1, -6.0f, "inf", -6.0f, "-6.0 dB" },
        { "inputGain", 1, -6.0f, "-inf", -6.0f, "-6.0 dB" },
        { "inputGain", 1, -6.0f, "1e999", -6.0f, "-6.0 dB" },
        { "inputGain", 1, -6.0f, "-1e39", -6.0f, "-6.0 dB" },
        { "inputGain", 1, -6.0f, "", -6.0f, "-6.0 dB" },
        { "inputGain", 1, -6.0f, " dB", -6.0f, "-6.0 dB" },
        { "inputGain", 1, -6.0f, "abc", -6.0f, "-6.0 dB" },
        { "inputGain", 1, -6.0f, "-.", -6.0f, "-6.0 dB" },
        { "inputGain", 1, -6.0f, "0e99999999999", -6.0f, "-6.0 dB" },
        { "inputGain", 1, -6.0f, "-1e9928474426", -6.0f, "-6.0 dB" },
        { "lookahead", 1, 6.0f, "nan ms", 6.0f, "6.0 ms" },
        { "sensitivity", 0, 3.0f, "infinity", 3.0f, "3" },
        { "outputVolume", 1, 4.2f, "nan", 4.2f, "4.2 dB" },
        { "outputVolume", 1, 4.2f, "-inf dB", 4.2f, "4.2 dB" },

        // Finite numbers as before.
        { "inputGain", 1, -6.0f, "-3", -3.0f, "-3.0 dB" },
        { "inputGain", 1, -6.0f, "3", 0.0f, "0.0 dB" },
        { "inputGain", 1, -6.0f, "-7.3 dB", -7.5f, "-7.5 dB" },
        { "inputGain", 1, -6.0f, "-1e1", -10.0f, "-10.0 dB" },
        { "inputGain", 1, -6.0f, "-.5", -0.5f, "-0.5 dB" },
        { "inputGain", 1, -6.0f, "-3e38", -18.0f, "-18.0 dB" },
        { "inputGain", 1, -6.0f, "+0", 0.0f, "0.0 dB" },
        { "sensitivity", 0, 3.0f, "6.4", 6.0f, "6" },
        { "outputVolume", 1, 4.2f, "-30", -24.0f, "-24.0 dB" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " typed \"" + c.typed + "\"");
        ZVKnob caseKnob;
        caseKnob.setLookAndFeel (&laf);
        caseKnob.init ("KNOB", processor.apvts, c.id, c.decimals);
        caseKnob.setSize (80, 102);
        // Set after init(), so the value reaches the slider through the binding before anything is
        // typed.
        setParameter (c.id, c.before);

        auto& slider = sliderOf (caseKnob);
        auto* valueBox = valueBoxOf (slider);
        ASSERT_NE (valueBox, nullptr);

        valueBox->showEditor();
        auto* editor = valueBox->getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        // false holds back the change message, so the text is taken over by the Return key below.
        editor->setText (c.typed, false);
        editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        MessagePump::deliverPending();

        // The editor closes for refused text too; the value then has to agree in the parameter,
        // the slider and the box.
        EXPECT_EQ (valueBox->getCurrentTextEditor(), nullptr);
        EXPECT_FLOAT_EQ (valueOf (c.id), c.after);
        EXPECT_FLOAT_EQ ((float) slider.getValue(), c.after);
        EXPECT_EQ (valueBox->getText(), c.text);

        auto* parameter = processor.apvts.getParameter (c.id);
        // getValue() is the 0 to 1 value a host sees, so it is converted back before it is
        // compared with the plain one.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getValue()), c.after);
        caseKnob.setLookAndFeel (nullptr);
    }
}

TEST_F (KnobTest, DoubleClickResetsToTheDefaultAndTellsTheHost)
{
    knob.init ("SENSITIVITY", processor.apvts, "sensitivity", 0);
    knob.setSize (80, 102);
    setParameter ("sensitivity", 9.0f);

    GestureCounter host;
    auto* parameter = processor.apvts.getParameter ("sensitivity");
    // Added after setParameter(), so the move to 9 is not counted.
    parameter->addListener (&host);

    auto& slider = sliderOf (knob);
    // The event sits at (40, 36), the middle of the 80 x 72 dial area, with a click count of 2 and
    // no drag.
    const juce::MouseEvent doubleClick (juce::Desktop::getInstance().getMainMouseSource(), { 40.0f, 36.0f }, {},
                                        juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                        &slider, &slider, juce::Time::getCurrentTime(), { 40.0f, 36.0f },
                                        juce::Time::getCurrentTime(), 2, false);
    slider.mouseDoubleClick (doubleClick);

    parameter->removeListener (&host);

    EXPECT_FLOAT_EQ (valueOf ("sensitivity"), 5.0f);
    EXPECT_FLOAT_EQ ((float) slider.getValue(), 5.0f);
    // The number of change messages is left open, but the host must see exactly one gesture begin
    // and one end.
    EXPECT_GE (host.changes, 1);
    EXPECT_EQ (host.starts, 1);
    EXPECT_EQ (host.ends, 1);
}

TEST_F (KnobTest, DraggingTheSliderMovesTheParameter)
{
    knob.init ("VOLUME", processor.apvts, "outputVolume", 1);
    // With the synchronous notification the parameter has changed by the time setValue() returns.
    sliderOf (knob).setValue (-12.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (valueOf ("outputVolume"), -12.0f);

    // And the host moving the parameter moves the dial.
    setParameter ("outputVolume", 6.0f);
    EXPECT_FLOAT_EQ ((float) sliderOf (knob).getValue(), 6.0f);
}

TEST_F (KnobTest, InitAgainMovesTheBindingToTheNewParameter)
{
    knob.init ("LOOKAHEAD", processor.apvts, "lookahead", 1);
    knob.init ("INPUT dB", processor.apvts, "inputGain", 1);
    knob.setSize (80, 102);

    auto& slider = sliderOf (knob);
    // Still two: the second init() must reuse or replace the children and not add another pair.
    EXPECT_EQ (knob.getNumChildComponents(), 2);
    EXPECT_EQ (captionOf (knob).getText(), "INPUT dB");
    EXPECT_EQ (slider.getTextValueSuffix(), " dB");
    EXPECT_DOUBLE_EQ (slider.getMinimum(), -18.0);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 0.0);

    slider.setValue (-9.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (valueOf ("inputGain"), -9.0f);
    EXPECT_FLOAT_EQ (valueOf ("lookahead"), 10.0f);

    // The earlier parameter no longer moves the dial.
    setParameter ("lookahead", 6.0f);
    EXPECT_FLOAT_EQ ((float) slider.getValue(), -9.0f);
}

TEST_F (KnobTest, UnknownIdLeavesTheSliderUnbound)
{
    knob.init ("NOTHING", processor.apvts, "noSuchParameter", 2);
    knob.setSize (80, 102);

    auto& slider = sliderOf (knob);
    EXPECT_EQ (captionOf (knob).getText(), "NOTHING");
    EXPECT_TRUE (slider.isVisible());
    EXPECT_TRUE (slider.getTextValueSuffix().isEmpty());
    // 0 to 10 is the range a juce::Slider has by itself, as no parameter supplies one.
    EXPECT_DOUBLE_EQ (slider.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 10.0);
    // With no parameter text to use, the knob's own 2 decimal places apply: 0 gives 0.00 and
    // 3.14159 gives 3.14.
    EXPECT_EQ (valueBoxOf (slider)->getText(), "0.00");

    slider.setValue (3.14159, juce::sendNotificationSync);
    EXPECT_EQ (valueBoxOf (slider)->getText(), "3.14");

    struct Case
    {
        const char* id;
        float value;
    };
    // The four parameters still hold their defaults, so the unbound slider wrote to none of them.
    for (const auto& c : { Case { "lookahead", 10.0f }, Case { "sensitivity", 5.0f },
                           Case { "inputGain", 0.0f }, Case { "outputVolume", 0.0f } })
        EXPECT_FLOAT_EQ (valueOf (c.id), c.value) << c.id;
}
