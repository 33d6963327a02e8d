/*
 * Shows presets as a list with a name box and a save button beneath it, and passes clicks and
 * saves on to the preset store. init() must come first: it supplies the parameter tree, the folder
 * and the factory names the other steps work from. refresh() rebuilds the rows, which painting,
 * clicks and the search after a save then index. The highlight is this class's own row index,
 * separate from the ListBox's selection, so changing it needs a repaint.
 */
#include "ZVPresetPanel.h"

#include "QuorlinColours.h"
#include "state/PresetFiles.h"
#include "state/PresetXml.h"
#include "style/ZVFonts.h"
#include "style/ZVPalette.h"

namespace
{
    constexpr auto rowHeight = 22;
}

ZVPresetPanel::ZVPresetPanel() = default;
ZVPresetPanel::~ZVPresetPanel() = default;

// Keeps a pointer to the tree, which must therefore outlive the panel's use of it. The folder and
// names are stored before the closing refresh(), which builds the first rows from them.
void ZVPresetPanel::init (juce::AudioProcessorValueTreeState& state, const juce::File& folder, const juce::StringArray& factoryPresetNames)
{
    apvts = &state;
    presetDir = folder;
    factoryNames = factoryPresetNames;

    listBox.setModel (this);
    listBox.setColour (juce::ListBox::backgroundColourId, QuorlinColours::PANEL_BG);
    listBox.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    listBox.setRowHeight (rowHeight);
    listBox.setOutlineThickness (0);
    addAndMakeVisible (listBox);

    nameEditor.setColour (juce::TextEditor::backgroundColourId, QuorlinColours::NAME_BOX_BG);
    nameEditor.setColour (juce::TextEditor::textColourId, zv::VALUE);
    nameEditor.setColour (juce::TextEditor::outlineColourId, zv::BORDER);
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, zv::KNOB_ARC);
    nameEditor.setFont (zvFont ("Arial", "Regular", 11.0f));
    nameEditor.setTextToShowWhenEmpty ("New preset name...", zv::LABEL.withAlpha (0.35f));
    addAndMakeVisible (nameEditor);

    saveButton.setButtonText ("SAVE");
    saveButton.setColour (juce::TextButton::buttonColourId, zv::KNOB_ARC);
    saveButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    saveButton.onClick = [this] { saveTypedName(); };
    addAndMakeVisible (saveButton);

    refresh();
}

void ZVPresetPanel::refresh()
{
    rows = PresetRows::build (presetDir, factoryNames);
    // Has the list ask for the row count again; the repaint after it covers names that changed
    // while the count stayed the same.
    listBox.updateContent();
    listBox.repaint();
}

void ZVPresetPanel::applyXml (const juce::String& xmlText)
{
    if (apvts != nullptr)
        PresetXml::apply (*apvts, xmlText);
}

void ZVPresetPanel::paint (juce::Graphics& g)
{
    g.fillAll (QuorlinColours::PANEL_BG);
    g.setColour (zv::BORDER);
    g.fillRect (0, 0, 1, getHeight());
}

void ZVPresetPanel::resized()
{
    // In a panel of 200 by 180, the inner area is 184 by 164. The strip takes 26 and the gap 6,
    // leaving 132 for the list: six rows of 22.
    auto inner = getLocalBounds().reduced (8);
    auto strip = inner.removeFromBottom (26);
    inner.removeFromBottom (6);
    listBox.setBounds (inner);

    saveButton.setBounds (strip.removeFromRight (52));
    strip.removeFromRight (4);
    nameEditor.setBounds (strip);
}

int ZVPresetPanel::getNumRows()
{
    return rows.size();
}

void ZVPresetPanel::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool)
{
    // A ListBox also paints the empty space below the last row, passing row numbers past the end.
    if (! juce::isPositiveAndBelow (rowNumber, rows.size()))
        return;

    const auto& row = rows.getReference (rowNumber);

    if (row.isHeader)
    {
        g.setColour (QuorlinColours::LIST_HEADER_BG);
        g.fillRect (0, 0, width, height);
        g.setColour (zv::LABEL.withAlpha (0.45f));
        g.setFont (zvFont ("Trebuchet MS", "Bold", 8.5f));
        g.drawText (row.name, juce::Rectangle<float> (6.0f, 0.0f, (float) width - 6.0f, (float) height), juce::Justification::centredLeft, true);
        return;
    }

    if (rowNumber == selectedRow)
    {
        g.setColour (zv::KNOB_ARC.withAlpha (0.25f));
        g.fillRect (0, 0, width, height);
    }

    g.setColour (zv::LABEL.withAlpha (row.isFactory ? 0.6f : 1.0f));
    g.setFont (zvFont ("Arial", "Regular", 10.5f));
    g.drawText (row.name, juce::Rectangle<float> (14.0f, 0.0f, (float) width - 14.0f, (float) height), juce::Justification::centredLeft, true);

    g.setColour (zv::BORDER.withAlpha (0.15f));
    g.fillRect (0, height - 1, width, 1);
}

void ZVPresetPanel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (! isPresetRow (row))
        return;

    // The text is read anew at each click, so a preset changed on disk loads as it is now.
    const auto text = PresetRows::readText (presetDir, rows.getReference (row));

    if (text.isNotEmpty())
        applyXml (text);

    // A row whose file has gone still takes the highlight: the click landed.
    selectedRow = row;
    listBox.repaint();
}

void ZVPresetPanel::saveTypedName()
{
    if (apvts == nullptr)
        return;

    // The store returns the name it saved under, or an empty one on failure, which leaves the
    // typed text in place.
    const auto savedName = PresetFiles::save (*apvts, presetDir, nameEditor.getText());

    if (savedName.isEmpty())
        return;

    nameEditor.clear();
    refresh();

    for (int i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows.getReference (i);

        // Matches the returned name, not the typed one, and passes over a factory preset that
        // shares it.
        if (! row.isHeader && ! row.isFactory && row.name == savedName)
        {
            selectedRow = i;
            listBox.scrollToEnsureRowIsOnscreen (i);
            break;
        }
    }

    listBox.repaint();
}

bool ZVPresetPanel::isPresetRow (int row) const
{
    // The range test comes first, so that the row is read only when it exists.
    return juce::isPositiveAndBelow (row, rows.size()) && ! rows.getReference (row).isHeader;
}
