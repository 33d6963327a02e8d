#pragma once

#include "Arguments.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** A decimal option within low to high; absent leaves the value as it was.
    Refused: "NAME must be WHAT, got "VALUE"". */
bool takeDecimal (Arguments& args, const juce::String& name, double low, double high, const juce::String& what,
                  std::optional<double>& value, juce::String& error);

/** A whole-number option within low to high; absent leaves the value as it
    was. Refused: "NAME must be WHAT". */
bool takeWholeNumber (Arguments& args, const juce::String& name, juce::int64 low, juce::int64 high, const juce::String& what,
                      int& value, juce::String& error);

/** As takeWholeNumber, the refusal naming the range and the value given:
    "NAME must be a whole number from LOW to HIGH, got "VALUE"". */
bool takeWholeNumberInRange (Arguments& args, const juce::String& name, juce::int64 low, juce::int64 high, int& value,
                             juce::String& error);

/** -q or --quiet: no progress bar and no report but the errors (and the JSON, when asked). */
bool takeQuiet (Arguments& args);

/** --target-lufs (a loudness from -70 to 0, or a named target, which also
    sets its ceiling) and --max-true-peak (the ceiling, only with a target;
    -1 dBTP when neither it nor the name sets one), as render and mix take them. */
bool takeTarget (Arguments& args, std::optional<double>& targetLufs, double& maxTruePeakDbtp, juce::String& error);

/** Applies the preset (when one is named) and then each --set ID=VALUE, so
    --set overrides the preset; render and mix configure the plug-in so. */
bool applySettings (juce::AudioPluginInstance& plugin, const juce::String& preset, const juce::StringArray& settings,
                    juce::String& error);
