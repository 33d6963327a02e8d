#include "editor/ZVPresetPanel.h"
#include "plugin/QuorlinProcessor.h"
#include "LinkedSettings.h"
#include "state/PresetFiles.h"

#include <iostream>

// Saves a user preset the way a user does: the preset panel on a processor,
// a name typed into its name box and its SAVE button pressed. The preset goes
// into the folder under $HOME, for the host tests to load through the module.
//
// usage: quorlin-write-preset NAME [ID=VALUE]...
int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: quorlin-write-preset NAME [ID=VALUE]..." << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    QuorlinProcessor processor;

    if (! applyLinkedSettings (processor, argv + 2, argc - 2))
        return 1;

    ZVPresetPanel panel;
    panel.init (processor.apvts, PresetFiles::defaultFolder(), {});

    juce::TextEditor* nameBox = nullptr;
    juce::Button* saveButton = nullptr;

    for (auto* child : panel.getChildren())
    {
        if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
            nameBox = editor;
        else if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "SAVE")
            saveButton = button;
    }

    if (nameBox == nullptr || saveButton == nullptr || saveButton->onClick == nullptr)
        return 1;

    nameBox->setText (juce::String::fromUTF8 (argv[1]), false);
    saveButton->onClick();
    return 0;
}
