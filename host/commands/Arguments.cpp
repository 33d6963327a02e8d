#include "Arguments.h"

#include "OptionSuggestion.h"
#include "text/MessageText.h"

Arguments::Arguments (int argc, char** argv, int first)
{
    auto ended = false;

    for (int i = first; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);

        if (arg == "--" && ! ended)
            ended = true;
        else
            (ended ? afterOptions : args).add (arg);
    }

    given = args;
}

void Arguments::addDefaults (const juce::StringArray& defaults, const juce::String& origin)
{
    defaultsGiven = defaults;
    defaultsOrigin = origin;

    for (int i = defaults.size(); --i >= 0;)
        args.insert (0, defaults[i]);
}

bool Arguments::takeFlag (const juce::String& name)
{
    known.addIfNotAlreadyThere (name);
    flags.addIfNotAlreadyThere (name);
    const auto found = args.contains (name);
    args.removeString (name);
    return found;
}

bool Arguments::takeOption (const juce::String& name, juce::String& value, juce::String& error)
{
    juce::StringArray values;

    if (! takeAll (name, values, error))
        return false;

    if (! values.isEmpty())
        value = values[values.size() - 1];

    return true;
}

bool Arguments::takeAll (const juce::String& name, juce::StringArray& values, juce::String& error)
{
    known.addIfNotAlreadyThere (name);
    const auto joined = name + "=";

    for (int i = 0; i < args.size();)
    {
        if (name.startsWith ("--") && args[i].startsWith (joined))
        {
            values.add (args[i].substring (joined.length()));
            args.remove (i);

            if (values[values.size() - 1].isEmpty())
            {
                error = name + " needs a value";
                return false;
            }

            continue;
        }

        if (args[i] != name)
        {
            ++i;
            continue;
        }

        // An empty value ("") is as good as none: it would silently mean the default.
        if (i + 1 >= args.size() || args[i + 1].isEmpty())
        {
            error = name + " needs a value";
            return false;
        }

        values.add (args[i + 1]);
        args.removeRange (i, 2);
    }

    return true;
}

bool Arguments::positional (juce::StringArray& values, juce::String& error) const
{
    for (const auto& arg : args)
    {
        if (arg.startsWith ("-") && arg.length() > 1)
        {
            if (const auto name = arg.upToFirstOccurrenceOf ("=", false, false); arg.containsChar ('=') && flags.contains (name))
                error = name + " takes no value, got \"" + QuorlinHost::quotedValue (arg) + "\"";
            else
                error = "unknown option " + arg + (given.contains (arg) || ! defaultsGiven.contains (arg) ? "" : " in " + defaultsOrigin)
                        + unknownOptionHint (arg.upToFirstOccurrenceOf ("=", false, false), known);

            return false;
        }

        values.add (arg);
    }

    values.addArray (afterOptions);
    return true;
}
