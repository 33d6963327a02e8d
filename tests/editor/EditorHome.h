#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

/** Points HOME at a fresh empty folder for as long as it lives, so that an
    editor's preset panel lists only the files a test puts there. The folder's
    name is unique, as test programs run side by side. */
class EditorHome
{
public:
    EditorHome()
        : previous (std::getenv ("HOME") != nullptr ? juce::String (std::getenv ("HOME")) : juce::String()),
          hadPrevious (std::getenv ("HOME") != nullptr),
          folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("quorlin-editor-home-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~EditorHome()
    {
        if (hadPrevious)
            setenv ("HOME", previous.toRawUTF8(), 1);
        else
            unsetenv ("HOME");

        folder.deleteRecursively();
    }

    juce::File presetFolder() const     { return folder.getChildFile (".vst3/presets/Ostravel/Quorlin"); }

    /** Writes a small user preset of the given name into the preset folder. */
    void addPreset (const juce::String& name) const
    {
        presetFolder().createDirectory();
        presetFolder().getChildFile (name + ".preset")
            .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Parameters>\r\n"
                              "  <PARAM id=\"sensitivity\" value=\"7.0\"/>\r\n</Parameters>\r\n");
    }

private:
    const juce::String previous;
    const bool hadPrevious;
    const juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (EditorHome)
};
