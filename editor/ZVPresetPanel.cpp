#include "ZVPresetPanel.h"

ZVPresetPanel::ZVPresetPanel() = default;
ZVPresetPanel::~ZVPresetPanel() = default;

void ZVPresetPanel::init (juce::AudioProcessorValueTreeState& state, const juce::File& folder, const juce::StringArray& factoryPresetNames)
{
    apvts = &state;
    presetDir = folder;
    factoryNames = factoryPresetNames;
    listBox.setModel (this);
    addAndMakeVisible (listBox);
    addAndMakeVisible (nameEditor);
    addAndMakeVisible (saveButton);
    refresh();
}

void ZVPresetPanel::refresh()                 { listBox.updateContent(); }
void ZVPresetPanel::applyXml (const juce::String&) {}
void ZVPresetPanel::paint (juce::Graphics&)   {}
void ZVPresetPanel::resized()                 {}
int ZVPresetPanel::getNumRows()               { return rows.size(); }
void ZVPresetPanel::paintListBoxItem (int, juce::Graphics&, int, int, bool) {}
void ZVPresetPanel::listBoxItemClicked (int, const juce::MouseEvent&) {}
