#pragma once

#include "helpers/TempHome.h"
#include "state/PresetFiles.h"

/** A temporary HOME (see TempHome) in which an editor's preset panel lists
    only the files a test puts there. */
class EditorHome : public TempHome
{
public:
    juce::File presetFolder() const { return PresetFiles::defaultFolder(); }

    /** Writes a small user preset of the given name into the preset folder. */
    void addPreset (const juce::String& name) const
    {
        presetFolder().createDirectory();
        presetFolder().getChildFile (name + ".preset").replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Parameters>\r\n"
                                                                        "  <PARAM id=\"sensitivity\" value=\"7.0\"/>\r\n</Parameters>\r\n");
    }
};
