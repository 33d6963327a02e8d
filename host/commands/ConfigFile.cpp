#include "ConfigFile.h"
#include "text/MessageText.h"

#include <cstdlib>

juce::File configFile()
{
    const auto* xdg = std::getenv ("XDG_CONFIG_HOME");
    const auto base = xdg != nullptr && juce::File::isAbsolutePath (xdg) ? juce::File (xdg)
                                                                         : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return base.getChildFile ("quorlin/host.conf");
}

bool addConfigDefaults (Arguments& args, const juce::String& command, juce::String& error)
{
    const auto file = configFile();

    if (! file.exists())
        return true;

    if (! file.existsAsFile())
    {
        error = file.getFullPathName() + " is not a regular file; the defaults file must be one";
        return false;
    }

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
    {
        error = "cannot read " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage();
        return false;
    }

    const auto lines = juce::StringArray::fromLines (stream.readEntireStreamAsString());
    juce::StringArray defaults;
    juce::String section;

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].upToFirstOccurrenceOf ("#", false, false).trim();
        const auto where = file.getFullPathName() + ":" + juce::String (i + 1) + ": ";

        if (line.isEmpty())
            continue;

        if (line.startsWithChar ('[') && line.endsWithChar (']'))
        {
            section = line.substring (1, line.length() - 1).trim();
            continue;
        }

        if (! line.startsWithChar ('-') || line == "--")
        {
            error = where + "\"" + QuorlinHost::quotedValue (line) + "\" is not an option; each line is one, as on the command line (--target-lufs podcast)";
            return false;
        }

        if (section.isNotEmpty() && section != command)
            continue;

        const auto name = line.upToFirstOccurrenceOf (" ", false, false);
        defaults.add (name);

        if (line.containsChar (' '))
            defaults.add (line.fromFirstOccurrenceOf (" ", false, false).trim());
    }

    args.addDefaults (defaults, file.getFullPathName());
    return true;
}
