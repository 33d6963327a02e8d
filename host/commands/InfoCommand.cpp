#include "Commands.h"
#include "CommandSupport.h"

#include "hosting/PluginReport.h"

#include <iostream>

int runInfo (Arguments& args)
{
    juce::String error;
    juce::File bundle;
    const auto json = args.takeFlag ("--json");
    juce::StringArray rest;

    if (! chooseBundle (args, bundle, error) || ! args.positional (rest, error))
        return fail (error);

    if (! rest.isEmpty())
        return fail ("info takes no file arguments");

    auto plugin = loadOrReport (bundle, 48000.0, 512);

    if (plugin.instance == nullptr)
        return 1;

    const auto report = QuorlinHost::makeReport (plugin);
    std::cout << (json ? QuorlinHost::toJson (report) + "\n" : QuorlinHost::toText (report));
    return 0;
}
