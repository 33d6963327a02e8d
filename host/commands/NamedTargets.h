#pragma once

#include <juce_core/juce_core.h>

/** A loudness target that a platform or a broadcast norm publishes: the
    integrated loudness, the true-peak ceiling, and how far from the loudness
    a file may lie and still comply. */
struct NamedTarget
{
    const char* name;
    double lufs, maxTruePeakDbtp, toleranceLu;
    const char* source;
};

/** The target of that name, or nullptr. */
const NamedTarget* findNamedTarget (const juce::String& name);

/** Every named target, in the order they are listed. */
const std::vector<NamedTarget>& namedTargets();

/** The names, separated by commas, for messages. */
juce::String namedTargetsText();
