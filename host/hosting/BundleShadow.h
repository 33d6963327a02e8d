#pragma once

#include <juce_core/juce_core.h>

namespace QuorlinHost
{
    /** A bundle that the search without --plugin passes over for `chosen`
        although its module is newer: an older copy in ~/.vst3, left from an
        install before the package was upgraded, hides the newer one. The
        first such bundle of defaultBundles() after `chosen`, or none. */
    juce::File newerHiddenBundle (const juce::File& chosen);

    /** When the bundle's module was last written: the newest of the shared
        objects in its Contents/x86_64-linux folder, or the bundle's own time
        when it holds none. */
    juce::Time moduleTime (const juce::File& bundle);
}
