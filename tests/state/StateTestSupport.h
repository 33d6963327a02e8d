#pragma once

#include <gtest/gtest.h>

#include "plugin/QuorlinProcessor.h"

#include <cstring>
#include <ostream>

namespace juce
{
    // Readable failure messages for lists of names.
    inline void PrintTo (const StringArray& names, std::ostream* out)
    {
        *out << "{" << names.joinIntoString (", ") << "}";
    }
}

namespace StateTest
{
    /** The four plain parameter values, in the order the host lists them. */
    struct Values
    {
        float lookahead, sensitivity, inputGain, outputVolume;

        bool operator== (const Values& other) const
        {
            // Bit patterns, so a restore that is off by one ulp shows up.
            return std::memcmp (this, &other, sizeof (Values)) == 0;
        }
    };

    inline std::ostream& operator<< (std::ostream& out, const Values& v)
    {
        return out << "{lookahead " << v.lookahead << ", sensitivity " << v.sensitivity
                   << ", inputGain " << v.inputGain << ", outputVolume " << v.outputVolume << "}";
    }

    inline constexpr Values defaults { 10.0f, 5.0f, 0.0f, 0.0f };

    /** The state block the processor hands its host now. */
    inline juce::MemoryBlock saveState (QuorlinProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    inline float valueOf (juce::AudioProcessorValueTreeState& state, const char* paramID)
    {
        return state.getRawParameterValue (paramID)->load();
    }

    inline Values valuesOf (juce::AudioProcessorValueTreeState& state)
    {
        return { valueOf (state, "lookahead"), valueOf (state, "sensitivity"),
                 valueOf (state, "inputGain"), valueOf (state, "outputVolume") };
    }

    inline void setValue (juce::AudioProcessorValueTreeState& state, const char* paramID, float plainValue)
    {
        auto* parameter = state.getParameter (paramID);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    inline void setValues (juce::AudioProcessorValueTreeState& state, const Values& v)
    {
        setValue (state, "lookahead", v.lookahead);
        setValue (state, "sensitivity", v.sensitivity);
        setValue (state, "inputGain", v.inputGain);
        setValue (state, "outputVolume", v.outputVolume);
    }

    /** A state block around the given text: magic, length, text, zero byte.
        A length other than -1 is written instead of the text's size. */
    inline juce::MemoryBlock makeBlock (const juce::String& text, int lengthField = -1)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt (lengthField != -1 ? lengthField : (int) text.getNumBytesAsUTF8());
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    inline juce::String paramsDocument (const juce::String& rootTag, const juce::String& children)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + rootTag + ">" + children + "</" + rootTag + ">";
    }

    inline juce::String param (const juce::String& paramID, const juce::String& value)
    {
        return "<PARAM id=\"" + paramID + "\" value=\"" + value + "\"/>";
    }
}
