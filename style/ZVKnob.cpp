#include "ZVKnob.h"

#include "ZVFonts.h"
#include "ZVPalette.h"
#include "plugin/QuorlinNumberText.h"

#include <cmath>

namespace
{
    // Whether the text starts with a number in plain or exponent notation that
    // is finite as a float: "nan", "inf", "1e999", "abc" and empty text are
    // not. Only such text reaches the framework's own reader.
    bool startsWithFiniteNumber (const juce::String& text)
    {
        return QuorlinNumberText::readLeading (text.trimStart()).has_value();
    }
}

ZVKnob::ZVKnob() = default;

// The attachment is declared last, so it goes first and stops listening while
// the slider still exists.
ZVKnob::~ZVKnob() = default;

void ZVKnob::setTooltip (const juce::String& text)
{
    label.setTooltip (text);
    slider.setTooltip (text);
}

void ZVKnob::init (const juce::String& caption, juce::AudioProcessorValueTreeState& state,
                   const juce::String& parameterID, int decimals)
{
    label.setText (caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (zvFont ("Arial", "Regular", 9.5f));
    label.setColour (juce::Label::textColourId, zv::LABEL);
    addAndMakeVisible (label);

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setNumDecimalPlacesToDisplay (decimals);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 16);
    slider.setColour (juce::Slider::textBoxTextColourId, zv::VALUE);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (slider);

    auto* const parameter = state.getParameter (parameterID);

    // The framework's attachment asserts on an unknown ID; without a parameter
    // there is nothing to bind, so the slider is simply left unbound.
    auto newAttachment = parameter != nullptr
                             ? std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterID, slider)
                             : nullptr;

    // The earlier binding, if any, is released only once the new one is in place.
    attachment.swap (newAttachment);

    if (parameter != nullptr)
    {
        slider.setTextValueSuffix (parameter->getLabel());

        // Typed text that is not a finite number keeps the current value, so
        // "nan" can never reach the parameter or the dial.
        slider.valueFromTextFunction = [this, readText = slider.valueFromTextFunction] (const juce::String& text) {
            return startsWithFiniteNumber (text) ? readText (text) : slider.getValue();
        };
    }
}

void ZVKnob::resized()
{
    auto area = getLocalBounds();
    label.setBounds (area.removeFromTop (juce::jmin (14, area.getHeight())));
    slider.setBounds (area);
}
