#include "Commands.h"
#include "CommandSupport.h"

#include "hosting/BundleShadow.h"
#include "hosting/PluginReport.h"
#include "text/MessageText.h"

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

    // A copy in ~/.vst3 wins the search even when it is older than the one
    // the package installed: say so, so an upgrade that seems to change
    // nothing is explained.
    if (const auto newer = QuorlinHost::newerHiddenBundle (bundle); newer != juce::File())
    {
        // A bundle records no build time: what is compared, and shown, is when
        // each one's module file was written (built, or copied without its time).
        std::cerr << "quorlin-host: warning: " << QuorlinHost::printable (bundle.getFullPathName()) << " (module written "
                  << QuorlinHost::moduleTime (bundle).toString (true, true) << ") hides the newer "
                  << QuorlinHost::printable (newer.getFullPathName()) << " (module written " << QuorlinHost::moduleTime (newer).toString (true, true)
                  << "); remove the older copy, or choose one with --plugin" << std::endl;
    }

    const auto report = QuorlinHost::makeReport (plugin, bundle);
    std::cout << (json ? QuorlinHost::toJson (report) + "\n" : QuorlinHost::toText (report));
    return 0;
}
