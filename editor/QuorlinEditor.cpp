#include "QuorlinEditor.h"

#include "style/ZVPalette.h"

namespace
{
    const juce::Colour buttonOffColour { 0xff2a2a2e };

    void setUpButton (juce::TextButton& button, juce::Colour onColour)
    {
        button.setColour (juce::TextButton::buttonColourId, buttonOffColour);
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

    presetPanel.init (processorRef.apvts,
                      juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                          .getChildFile (".vst3/presets/Ostravel/Quorlin"),
                      juce::StringArray());
    addAndMakeVisible (presetPanel);
    presetPanel.setVisible (false);

    inputKnob.init ("INPUT dB", processorRef.apvts, "inputGain", 1);
    lookaheadKnob.init ("LOOKAHEAD", processorRef.apvts, "lookahead", 1);
    sensitivityKnob.init ("SENSITIVITY", processorRef.apvts, "sensitivity", 0);
    volumeKnob.init ("VOLUME", processorRef.apvts, "outputVolume", 1);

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

    setSize (560, 180);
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

    if (presetsOpen)
        presetPanel.refresh();

    setSize (presetsOpen ? 760 : 560, 180);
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
    presetsButton.setBounds (468, 8, 80, 24);

    // A hidden panel keeps the bounds it last had.
    if (presetsOpen)
        presetPanel.setBounds (560, 0, 200, 180);

    inputKnob.setBounds (8, 68, 80, 102);
    lookaheadKnob.setBounds (88, 68, 80, 102);
    sensitivityKnob.setBounds (168, 68, 80, 102);
    volumeKnob.setBounds (466, 68, 86, 102);

    inButton.setBounds (334, 46, 38, 14);
    boostButton.setBounds (372, 46, 38, 14);
    outButton.setBounds (410, 46, 38, 14);
}

void QuorlinEditor::timerCallback()
{
    auto& dsp = processorRef.dsp;

    switch (meterMode)
    {
        case MeterMode::In:     meterValue = dsp.inputLevelDb.load();  break;
        case MeterMode::Boost:  meterValue = dsp.boostDb.load();       break;
        case MeterMode::Out:    meterValue = dsp.outputLevelDb.load(); break;
    }

    repaint();
}
