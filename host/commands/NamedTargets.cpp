#include "NamedTargets.h"

const std::vector<NamedTarget>& namedTargets()
{
    // The figures as their publishers give them; where a platform gives no
    // tolerance, 1 LU, as for the podcast recommendation.
    static const std::vector<NamedTarget> targets {
        { "podcast", -16.0, -1.0, 1.0, "AES TD1004.1.15-10, loudness for streaming and network file playback" },
        { "apple-podcasts", -16.0, -1.0, 1.0, "Apple Podcasts, audio requirements" },
        { "spotify", -14.0, -1.0, 1.0, "Spotify for Artists, loudness normalization" },
        { "ebu-r128", -23.0, -1.0, 0.5, "EBU R 128, loudness normalisation and permitted maximum level" },
        { "atsc-a85", -24.0, -2.0, 2.0, "ATSC A/85, techniques for establishing and maintaining audio loudness" },
    };
    return targets;
}

const NamedTarget* findNamedTarget (const juce::String& name)
{
    for (const auto& target : namedTargets())
        if (name == target.name)
            return &target;

    return nullptr;
}

juce::String namedTargetsText()
{
    juce::StringArray names;

    for (const auto& target : namedTargets())
        names.add (target.name);

    return names.joinIntoString (", ");
}
