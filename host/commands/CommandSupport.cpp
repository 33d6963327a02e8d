#include "CommandSupport.h"

#include "audiofiles/FileIdentity.h"

#include <iostream>

int fail (const juce::String& message)
{
    std::cerr << "quorlin-host: " << message << std::endl;
    return 1;
}

bool chooseBundle (Arguments& args, juce::File& bundle, juce::String& error)
{
    juce::String path;

    if (! args.takeOption ("--plugin", path, error))
        return false;

    bundle = path.isEmpty() ? QuorlinHost::defaultBundle()
                            : juce::File::getCurrentWorkingDirectory().getChildFile (path);
    return true;
}

QuorlinHost::HostedPlugin loadOrReport (const juce::File& bundle, double sampleRate, int blockSize)
{
    juce::String error;
    auto plugin = QuorlinHost::loadPlugin (bundle, sampleRate, blockSize, error);

    if (plugin.instance == nullptr)
        fail (error);

    return plugin;
}

juce::String notAFileToReplace (const juce::File& file)
{
    return file.getFullPathName() + " exists and is not a regular file; only a file is ever replaced";
}

juce::String whyNotWritable (const juce::File& file, const juce::String& namedBy, bool mayReplace, const juce::String& hint)
{
    if (QuorlinHost::existsAsNonFile (file))
        return namedBy + notAFileToReplace (file);

    if (file.exists() && ! mayReplace)
        return file.getFullPathName() + " exists (" + hint + ")";

    return {};
}
