#pragma once

#include <juce_core/juce_core.h>

/** The command line after the command word: options are taken out by name,
    and what is left must be the positional arguments. */
class Arguments
{
public:
    Arguments (int argc, char** argv, int first);

    bool takeFlag (const juce::String& name);

    /** The value after the option (last one wins); fails when it has none or an empty one. */
    bool takeOption (const juce::String& name, juce::String& value, juce::String& error);

    /** Every value given for a repeatable option, in order. */
    bool takeAll (const juce::String& name, juce::StringArray& values, juce::String& error);

    /** What is left, then everything after "--"; fails on an option nobody took. */
    bool positional (juce::StringArray& values, juce::String& error) const;

private:
    juce::StringArray args;

    // After "--", which ends the options: a file may be named "-dash.wav".
    juce::StringArray afterOptions;
};
