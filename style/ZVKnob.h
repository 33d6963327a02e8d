#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    A captioned rotary knob bound to one parameter of a parameter tree: the
    caption on top, the dial below it and the value box under the dial.

    The knob paints nothing itself; its dial is drawn by the look-and-feel it
    inherits from its parent.
*/
class ZVKnob : public juce::Component
{
public:
    ZVKnob();
    ~ZVKnob() override;

    /** Sets up the caption and the slider and binds the slider to the
        parameter called parameterID. With an ID the tree does not hold, the
        slider stays unbound and shows its own value with the given number of
        decimal places. */
    void init (const juce::String& caption, juce::AudioProcessorValueTreeState& state,
               const juce::String& parameterID, int decimals);

    /** The text a tooltip window shows over the caption and the dial. */
    void setTooltip (const juce::String& text);

    void resized() override;

private:
    juce::Label label;
    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZVKnob)
};
