/*
 * Turns a preset name or path into a file and applies the values in its XML to a plug-in. A
 * missing file or a wrong root element fails before any parameter is touched.
 */
#include "Presets.h"

#include "PluginParameters.h"

namespace QuorlinHost
{
    juce::File presetFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                   .getChildFile (".vst3/presets/Ostravel/Quorlin");
    }

    juce::File resolvePreset (const juce::String& nameOrFile)
    {
        const auto asPath = juce::File::getCurrentWorkingDirectory().getChildFile (nameOrFile);

        // A slash marks a path even if nothing exists there, and a file of that name in the
        // working directory wins over a preset. Otherwise "Soft" becomes Soft.preset in the preset
        // folder.
        if (nameOrFile.containsChar ('/') || asPath.existsAsFile())
            return asPath;

        return presetFolder().getChildFile (nameOrFile + ".preset");
    }

    bool applyPreset (juce::AudioPluginInstance& plugin, const juce::File& file, juce::String& error)
    {
        if (! file.existsAsFile())
        {
            error = "no preset file " + file.getFullPathName();
            return false;
        }

        const auto xml = juce::parseXML (file.loadFileAsString());

        if (xml == nullptr || ! xml->hasTagName ("Parameters"))
        {
            error = file.getFullPathName() + " is not a preset (no \"Parameters\" document)";
            return false;
        }

        // The values go through the plug-in's own text conversion, which reads
        // the number exactly as the preset panel does and clamps it into range.
        for (auto* child : xml->getChildIterator())
            if (auto* parameter = findParameter (plugin, child->getStringAttribute ("id")))
                parameter->setValueNotifyingHost (parameter->getValueForText (child->getStringAttribute ("value", "0")));

        // Reached even if no child matched: unknown IDs are passed over, and a matched child
        // without a value is applied as "0".
        return true;
    }
}
