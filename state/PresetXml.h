#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** Reading a state or preset document, and applying a preset's XML text to
    the parameter tree. */
namespace PresetXml
{
    /** One child of the root that names a parameter value. */
    struct NamedValue
    {
        juce::String id; // its "id", empty when it has none
        float value = 0.0f; // its "value", 0 when it has none
        bool hasValue = false; // false when the child carries no "value"
    };

    /** What a document asks for, without any parameter tree at hand. */
    struct Reading
    {
        /** The root's tag is the tree's type exactly: the children set the
            parameters they name and leave the others alone. */
        bool setsNamedValues = false;

        /** The root's tag matches the tree's type only when letter case is
            ignored: the document replaces the whole state. */
        bool replacesWholeState = false;

        /** The children with a usable value, or none, in document order. */
        std::vector<NamedValue> values;

        /** The ids of children whose value is not a finite number (or no
            number at all): those keep the value in force. */
        juce::StringArray unusableIds;

        bool isDocument() const noexcept { return setsNamedValues || replacesWholeState; }
    };

    /** Reads a document element as a state or preset. */
    Reading read (const juce::XmlElement& root);

    /** Reads a state or preset text through the guarded parser; a refused
        text, one that does not parse or has another root reads as nothing. */
    Reading read (const juce::String& xmlText);

    /** A root tagged exactly "Parameters" sets each parameter its children
        name, in document order, and leaves the others alone; a root whose tag
        matches the tree's type only when letter case is ignored replaces the
        whole state, as a restored host state does. Anything else, and any
        value that is not a finite number, changes nothing. */
    void apply (juce::AudioProcessorValueTreeState& state, const juce::String& xmlText);

    /** The same for a reading already made. */
    void apply (juce::AudioProcessorValueTreeState& state, const Reading& reading);
}
