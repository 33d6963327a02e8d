#pragma once

#include <juce_graphics/juce_graphics.h>

/** A font asked for by family, style and height, everything else at the
    framework's defaults. The one place that knows how each framework version
    spells that. */
inline juce::Font zvFont (const juce::String& family, const juce::String& style, float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (family, style, height));
#else
    return juce::Font (family, style, height);
#endif
}
