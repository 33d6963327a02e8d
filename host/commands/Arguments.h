#pragma once

#include <juce_core/juce_core.h>

/** The command line after the command word: options are taken out by name,
    and what is left must be the positional arguments. A long option's value
    may follow it as the next word or after "=" (--target-lufs=-16). */
class Arguments
{
public:
    Arguments (int argc, char** argv, int first);

    /** Options that go before the command line's, so its own win; an unknown one among them is said to come from origin. */
    void addDefaults (const juce::StringArray& defaults, const juce::String& origin);

    bool takeFlag (const juce::String& name);

    /** The value after the option (last one wins); fails when it has none or an empty one. */
    bool takeOption (const juce::String& name, juce::String& value, juce::String& error);

    /** Every value given for a repeatable option, in order. */
    bool takeAll (const juce::String& name, juce::StringArray& values, juce::String& error);

    /** What is left, then everything after "--"; fails on an option nobody
        took, naming the nearest option that was asked for. */
    bool positional (juce::StringArray& values, juce::String& error) const;

private:
    juce::StringArray args;

    // After "--", which ends the options: a file may be named "-dash.wav".
    juce::StringArray afterOptions;

    // What the command line itself gave, and the defaults put before it and where they come from.
    juce::StringArray given, defaultsGiven;
    juce::String defaultsOrigin;

    // Every option name asked for, and which of them take no value, for what an unknown one is told.
    juce::StringArray known, flags;
};
