#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "state/PresetRows.h"

/**
    Lists the user's presets under a USER header (factory ones under FACTORY,
    when there are any), loads one with a click, and saves the current
    settings under a typed name.

    The file work lives in the preset store (state/); this class only shows
    the rows, keeps the highlight and forwards clicks and the save button.
*/
class ZVPresetPanel : public juce::Component,
                      private juce::ListBoxModel
{
public:
    using Row = PresetRow;

    ZVPresetPanel();
    ~ZVPresetPanel() override;

    void init (juce::AudioProcessorValueTreeState& state, const juce::File& folder, const juce::StringArray& factoryPresetNames);
    void refresh();
    void applyXml (const juce::String& xmlText);

    void paint (juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& event) override;

    /** The rows shown, headers included. */
    const juce::Array<Row>& getRows() const noexcept { return rows; }

    /** Index of the highlighted row, or -1. */
    int getSelectedRow() const noexcept { return selectedRow; }

private:
    void saveTypedName();
    bool isPresetRow (int row) const;

    juce::AudioProcessorValueTreeState* apvts = nullptr;
    juce::File presetDir;
    juce::StringArray factoryNames;
    juce::Array<Row> rows;
    int selectedRow = -1;

    juce::ListBox listBox;
    juce::TextEditor nameEditor;
    juce::TextButton saveButton { "SAVE" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZVPresetPanel)
};
