/*
 * Looks through the default search list for an entry behind the chosen bundle that holds a newer
 * module. newerHiddenBundle does the walk and compares the times that moduleTime supplies.
 */
#include "BundleShadow.h"

#include "HostedPlugin.h"

namespace QuorlinHost
{
    juce::Time moduleTime (const juce::File& bundle)
    {
        auto newest = bundle.getLastModificationTime();
        const auto modules = bundle.getChildFile ("Contents/x86_64-linux").findChildFiles (juce::File::findFiles, false, "*.so");

        if (! modules.isEmpty())
        {
            // Starts again from a module's time, so a bundle folder changed later than its modules
            // does not count.
            newest = modules.getFirst().getLastModificationTime();

            for (const auto& module : modules)
                newest = juce::jmax (newest, module.getLastModificationTime());
        }

        return newest;
    }

    juce::File newerHiddenBundle (const juce::File& chosen)
    {
        const auto places = defaultBundles();
        const auto at = places.indexOf (chosen);

        // A bundle from outside the default list hides nothing, so the answer is none.
        if (at < 0 || ! chosen.exists())
            return {};

        const auto chosenTime = moduleTime (chosen);

        for (int i = at + 1; i < places.size(); ++i)
            if (places[i].isDirectory() && moduleTime (places[i]) > chosenTime)
                return places[i];

        return {};
    }
}
