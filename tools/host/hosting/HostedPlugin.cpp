/*
 * Loads the first VST3 plug-in found in a bundle and runs the message loop for callers that need
 * queued messages handled. A failed load is signalled by a null instance in the returned
 * HostedPlugin, with the reason in error.
 */
#include "HostedPlugin.h"

namespace QuorlinHost
{
    juce::File defaultBundle()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                   .getChildFile (".vst3/Quorlin.vst3");
    }

    HostedPlugin loadPlugin (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
    {
        HostedPlugin result;

        if (! bundle.exists())
        {
            error = "no plug-in bundle at " + bundle.getFullPathName()
                  + " (install it with tools/install-plugin.sh, or give --plugin PATH)";
            return result;
        }

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());

        if (found.isEmpty())
        {
            error = "no VST3 plug-in found in " + bundle.getFullPathName();
            return result;
        }

        // Copied, because found owns the description and deletes it when this function returns.
        result.description = *found.getFirst();
        result.instance = format.createInstanceFromDescription (result.description, sampleRate, blockSize, error);

        // A message from the format itself takes precedence, and this one only fills an error left
        // empty.
        if (result.instance == nullptr && error.isEmpty())
            error = "the plug-in in " + bundle.getFullPathName() + " could not be instantiated";

        return result;
    }

    void deliverPluginMessages (int milliseconds)
    {
        // Blocks the caller for the given time and has to run on the message thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }
}
