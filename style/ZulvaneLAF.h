#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The plug-in's look-and-feel: the framework's V4 scheme recoloured from the
    palette, with its own rotary dial and combo-box text.

    The dial ignores the slider it is given, so a knob looks the same whether
    it is enabled, hovered or dragged, and whatever colours it carries.
*/
class ZulvaneLAF : public juce::LookAndFeel_V4
{
public:
    ZulvaneLAF();
    ~ZulvaneLAF() override;

    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float startAngle, float endAngle, juce::Slider& slider) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZulvaneLAF)
};
