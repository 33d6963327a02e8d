#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/ZVPresetPanel.h"
#include "plugin/QuorlinProcessor.h"
#include "style/ZVKnob.h"
#include "style/ZulvaneLAF.h"

/**
    The plug-in's window: four knobs, a level meter that shows the input, the
    boost or the output, and a preset panel that widens the window while it
    is shown.

    The size is fixed (560 x 180, or 760 x 180 with the panel); a 33 ms timer
    samples the chosen meter value and repaints.
*/
class QuorlinEditor : public juce::AudioProcessorEditor,
                      private juce::Timer
{
public:
    /** What the meter shows. */
    enum class MeterMode : int
    {
        In = 0,
        Boost = 1,
        Out = 2
    };

    explicit QuorlinEditor (QuorlinProcessor& processorToEdit);
    ~QuorlinEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;

    /** The drawing that is the same on every tick, for the current width,
        meter mode and the given pixel scale; redrawn only when one of them
        has changed. */
    struct StaticLayers
    {
        juce::Image withScale; // background to meter box, and the meter's scale over it
        juce::Image withoutScale; // the same without the scale, for under the bar
        juce::Image withChildren; // withScale with the visible children painted over it
        int width = 0;
        float scale = 0.0f;
        MeterMode mode = MeterMode::Boost;
        bool childrenValid = false;
    };

    const StaticLayers& staticLayersFor (float scale);
    juce::Image childrenPictureFor (float scale);
    void paintChildrenPicture();

    void togglePresets();
    void selectMeterMode (MeterMode mode);
    void showMeterMode();

    QuorlinProcessor& processorRef;

    // Declared before every child, so it outlives them all.
    ZulvaneLAF laf;

    // Before the children too: their images report changes here until they are gone.
    StaticLayers staticLayers;

    bool presetsOpen = false;
    juce::TextButton presetsButton { "PRESETS" };
    ZVPresetPanel presetPanel;

    ZVKnob inputKnob;
    ZVKnob lookaheadKnob;
    ZVKnob sensitivityKnob;
    ZVKnob volumeKnob;

    // One tooltip window for every editor this module opens, not a child of
    // any: each editor's own would show every tip once more.
    juce::SharedResourcePointer<juce::TooltipWindow> tooltipWindow;

    MeterMode meterMode = MeterMode::Boost;
    juce::TextButton inButton { "IN" };
    juce::TextButton boostButton { "BOOST" };
    juce::TextButton outButton { "OUT" };

    // The meter reading the timer sampled last; painting reads only this.
    float meterValue = 0.0f;

    friend struct QuorlinEditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorlinEditor)
};
