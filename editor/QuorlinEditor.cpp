#include "QuorlinEditor.h"

#include "QuorlinChildImage.h"
#include "QuorlinColours.h"
#include "QuorlinLayout.h"
#include "plugin/QuorlinParameters.h"
#include "state/PresetFiles.h"
#include "style/ZVPalette.h"

namespace
{
    void setUpButton (juce::TextButton& button, juce::Colour onColour)
    {
        button.setColour (juce::TextButton::buttonColourId, QuorlinColours::BUTTON_OFF);
        button.setColour (juce::TextButton::buttonOnColourId, onColour);
        button.setColour (juce::TextButton::textColourOffId, zv::LABEL);
        button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);

        // The handlers set the toggle state themselves; a click alone changes nothing.
        button.setToggleable (true);
    }
}

QuorlinEditor::QuorlinEditor (QuorlinProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      processorRef (processorToEdit)
{
    setLookAndFeel (&laf);

    setUpButton (presetsButton, zv::KNOB_ARC.withAlpha (0.5f));
    presetsButton.onClick = [this] { togglePresets(); };
    addAndMakeVisible (presetsButton);

    presetPanel.init (processorRef.apvts, PresetFiles::defaultFolder(), juce::StringArray());
    addAndMakeVisible (presetPanel);
    presetPanel.setVisible (false);

    inputKnob.init ("INPUT dB", processorRef.apvts, QuorlinParameterIDs::inputGain, 1);
    lookaheadKnob.init ("LOOKAHEAD", processorRef.apvts, QuorlinParameterIDs::lookahead, 1);
    sensitivityKnob.init ("SENSITIVITY", processorRef.apvts, QuorlinParameterIDs::sensitivity, 0);
    volumeKnob.init ("VOLUME", processorRef.apvts, QuorlinParameterIDs::outputVolume, 1);

    inputKnob.setTooltip ("Input gain, -18 to 0 dB: lowers a loud source before the leveller hears it, "
                          "since its threshold and gate sit at fixed levels.");
    lookaheadKnob.setTooltip ("Lookahead, 5 to 10 ms: how far ahead the leveller listens, so the boost moves "
                              "before a loud passage arrives. The sound is delayed by as much.");
    sensitivityKnob.setTooltip ("Sensitivity, 1 to 10: how much of the quiet is lifted, and how far. Higher raises "
                                "the threshold (-24 to -12 dBFS), the ratio (2 to 5) and the make-up gain (+1 to +6 dB).");
    volumeKnob.setTooltip ("Output volume, -24 to +12 dB: the level after the leveller.");

    for (auto* knob : { &inputKnob, &lookaheadKnob, &sensitivityKnob, &volumeKnob })
        addAndMakeVisible (knob);

    const std::pair<juce::TextButton*, MeterMode> modeButtons[] { { &inButton, MeterMode::In },
                                                                  { &boostButton, MeterMode::Boost },
                                                                  { &outButton, MeterMode::Out } };

    for (const auto& [button, mode] : modeButtons)
    {
        setUpButton (*button, zv::HDR_BLUE);
        button->onClick = [this, buttonMode = mode] { selectMeterMode (buttonMode); };
        addAndMakeVisible (button);
    }

    showMeterMode();

    // Every tick repaints the whole window; the children change far less often.
    for (auto* child : { static_cast<juce::Component*> (&presetsButton), static_cast<juce::Component*> (&presetPanel),
                         static_cast<juce::Component*> (&inputKnob), static_cast<juce::Component*> (&lookaheadKnob),
                         static_cast<juce::Component*> (&sensitivityKnob), static_cast<juce::Component*> (&volumeKnob),
                         static_cast<juce::Component*> (&inButton), static_cast<juce::Component*> (&boostButton),
                         static_cast<juce::Component*> (&outButton) })
        child->setCachedComponentImage (new QuorlinChildImage (
            *child,
            [this] (float scale) { return childrenPictureFor (scale); },
            [this] { staticLayers.childrenValid = false; }));

    // Its painting covers every pixel, so whatever holds it need not paint behind it.
    setOpaque (true);

    setSize (QuorlinLayout::closedWidth, QuorlinLayout::windowHeight);
    startTimer (33);
}

QuorlinEditor::~QuorlinEditor()
{
    setLookAndFeel (nullptr);
}

void QuorlinEditor::togglePresets()
{
    presetsOpen = ! presetsOpen;
    presetsButton.setToggleState (presetsOpen, juce::dontSendNotification);
    presetPanel.setVisible (presetsOpen);
    staticLayers.childrenValid = false;

    if (presetsOpen)
        presetPanel.refresh();

    setSize (presetsOpen ? QuorlinLayout::openWidth : QuorlinLayout::closedWidth, QuorlinLayout::windowHeight);
}

void QuorlinEditor::selectMeterMode (MeterMode mode)
{
    // The next tick samples the new source and repaints.
    meterMode = mode;
    showMeterMode();
}

void QuorlinEditor::showMeterMode()
{
    inButton.setToggleState (meterMode == MeterMode::In, juce::dontSendNotification);
    boostButton.setToggleState (meterMode == MeterMode::Boost, juce::dontSendNotification);
    outButton.setToggleState (meterMode == MeterMode::Out, juce::dontSendNotification);
}

void QuorlinEditor::resized()
{
    staticLayers.childrenValid = false;

    presetsButton.setBounds (QuorlinLayout::presetsButton);

    // A hidden panel keeps the bounds it last had.
    if (presetsOpen)
        presetPanel.setBounds (QuorlinLayout::presetPanel);

    inputKnob.setBounds (QuorlinLayout::inputKnob);
    lookaheadKnob.setBounds (QuorlinLayout::lookaheadKnob);
    sensitivityKnob.setBounds (QuorlinLayout::sensitivityKnob);
    volumeKnob.setBounds (QuorlinLayout::volumeKnob);

    inButton.setBounds (QuorlinLayout::inButton);
    boostButton.setBounds (QuorlinLayout::boostButton);
    outButton.setBounds (QuorlinLayout::outButton);
}

void QuorlinEditor::timerCallback()
{
    auto& dsp = processorRef.dsp;

    switch (meterMode)
    {
        case MeterMode::In: meterValue = dsp.inputLevelDb.load(); break;
        case MeterMode::Boost: meterValue = dsp.boostDb.load(); break;
        case MeterMode::Out: meterValue = dsp.outputLevelDb.load(); break;
    }

    repaint();
}
