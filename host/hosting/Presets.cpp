#include "Presets.h"

#include "PluginParameters.h"
#include "audiofiles/PartFile.h"

#include "plugin/QuorlinParameters.h"
#include "state/PresetFiles.h"
#include "state/PresetXml.h"

namespace QuorlinHost
{
    juce::File presetFolder()
    {
        return PresetFiles::defaultFolder();
    }

    juce::File resolvePreset (const juce::String& nameOrFile)
    {
        const auto here = juce::File::getCurrentWorkingDirectory();

        if (nameOrFile.containsChar ('/'))
            return here.getChildFile (nameOrFile);

        // A plain name is a file's name as it stands: the framework would take
        // one that starts with "~" for a home folder.
        if (const auto asFile = PresetFiles::fileFor (here, nameOrFile, ""); asFile.existsAsFile())
            return asFile;

        const auto preset = PresetFiles::fileFor (presetFolder(), nameOrFile, PresetFiles::userExtension);
        return preset != juce::File() ? preset : presetFolder().getChildFile ("./" + nameOrFile + PresetFiles::userExtension);
    }

    bool applyPreset (juce::AudioPluginInstance& plugin, const juce::File& file, juce::String& error)
    {
        if (const auto why = whyNotThere (file); why.isNotEmpty() && ! file.isSymbolicLink())
        {
            error = "no preset file " + file.getFullPathName() + " (" + why + ")";
            return false;
        }

        const auto prefix = "preset " + file.getFullPathName() + ": ";
        const auto loaded = PresetFiles::loadUserPreset (file);

        if (! loaded.wasRead())
        {
            error = prefix + "the file " + loaded.problem;
            return false;
        }

        const auto reading = PresetXml::read (loaded.text);

        if (! reading.isDocument())
        {
            error = prefix + "not a preset (no well-formed \"" + quorlinParameterTreeType.toString()
                    + "\" document within " + juce::String (static_cast<juce::uint64> (SafeXml::maxTextBytes))
                    + " bytes and " + juce::String (SafeXml::maxDepth) + " levels)";
            return false;
        }

        if (! reading.unusableIds.isEmpty())
        {
            error = prefix + "value of " + reading.unusableIds[0] + " is not a finite number";
            return false;
        }

        // The values go through the plug-in's own text conversion, which clamps
        // them into range as the preset panel's conversion does.
        for (const auto& named : reading.values)
        {
            if (auto* parameter = findParameter (plugin, named.id))
            {
                const auto normalised = named.hasValue || reading.setsNamedValues
                                            ? parameter->getValueForText (juce::String (named.value))
                                            : parameter->getDefaultValue();
                parameter->setValueNotifyingHost (normalised);
            }
        }

        return true;
    }
}
