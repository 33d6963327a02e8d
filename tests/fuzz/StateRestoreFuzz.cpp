// Arbitrary bytes as the state block a host hands back from a project: the
// restore must leave usable values, and what it leaves must save cleanly and
// restore to the same values and the same bytes.

#include "FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzChecks::startFramework();

    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    QuorlinProcessor processor;
    processor.setStateInformation (data, (int) size);
    FuzzChecks::expectUsableValues (processor.apvts);

    const auto saved = FuzzChecks::expectCleanState (processor);

    // A fresh instance, as when the project is opened again.
    QuorlinProcessor reopened;
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    FuzzChecks::expectSameValues (processor.apvts, reopened.apvts);
    FuzzChecks::expect (FuzzChecks::expectCleanState (reopened) == saved, "a restored state saves other bytes");

    // The same instance, as when the host restores the state it just saved.
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    FuzzChecks::expect (FuzzChecks::expectCleanState (processor) == saved, "restoring a saved state changes it");
    return 0;
}
