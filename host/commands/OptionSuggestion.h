#pragma once

#include <juce_core/juce_core.h>

/** What follows "unknown option X": the nearest of the known options when one
    is near (a letter or two wrong, swapped or missing, another case, or the
    start of one option alone), and where the options are listed. */
juce::String unknownOptionHint (const juce::String& given, const juce::StringArray& known);
