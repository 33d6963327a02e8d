#pragma once

#include "plugin/QuorlinParameters.h"
#include "plugin/QuorlinProcessor.h"

#include "FuzzSupport.h"

#include <cmath>
#include <cstring>

/** The entry point of every fuzz target, called by libFuzzer or by the replay driver. */
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

/** What every fuzz target holds the plug-in to, and the framework runtime
    they all need. A failed check prints what failed and aborts, so the
    fuzzer keeps the input and a replay names it. */
namespace FuzzChecks
{
    inline const char* const parameterIDs[] = { QuorlinParameterIDs::lookahead, QuorlinParameterIDs::sensitivity,
                                                QuorlinParameterIDs::inputGain, QuorlinParameterIDs::outputVolume };

    /** The message manager a parameter tree needs, made once on the calling
        thread and left alive until the process ends. */
    inline void startFramework()
    {
        static const auto* const runtime = new juce::ScopedJuceInitialiser_GUI();
        juce::ignoreUnused (runtime);
    }

    using FuzzSupport::expect;

    inline float valueOf (juce::AudioProcessorValueTreeState& state, const char* paramID)
    {
        return state.getRawParameterValue (paramID)->load();
    }

    inline bool sameBits (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    /** Every parameter holds a finite value inside its range. */
    inline void expectUsableValues (juce::AudioProcessorValueTreeState& state)
    {
        for (const auto* paramID : parameterIDs)
        {
            const auto value = valueOf (state, paramID);
            const auto range = state.getParameter (paramID)->getNormalisableRange();
            expect (std::isfinite (value), "a parameter value is not finite");
            expect (value >= range.start && value <= range.end, "a parameter value lies outside its range");
        }
    }

    /** Both trees hold the same four values, bit for bit. */
    inline void expectSameValues (juce::AudioProcessorValueTreeState& a, juce::AudioProcessorValueTreeState& b)
    {
        for (const auto* paramID : parameterIDs)
            expect (sameBits (valueOf (a, paramID), valueOf (b, paramID)), "a restored value differs from the saved one");
    }

    /** A saved document is exactly the root and one PARAM child per parameter,
        each with only "id" and "value", and every value is the one in force. */
    inline void expectCleanDocument (const juce::XmlElement& root, juce::AudioProcessorValueTreeState& state)
    {
        expect (root.getTagName() == quorlinParameterTreeType.toString(), "the saved root has another tag");
        expect (root.getNumAttributes() == 0, "the saved root carries attributes");
        expect (root.getNumChildElements() == (int) std::size (parameterIDs), "the saved root has other than one child per parameter");

        juce::StringArray seen;

        for (const auto* child : root.getChildIterator())
        {
            expect (child->getTagName() == "PARAM", "a saved child is not a PARAM");
            expect (child->getNumAttributes() == 2 && child->hasAttribute ("id") && child->hasAttribute ("value"),
                    "a saved PARAM has other attributes than id and value");
            expect (child->getFirstChildElement() == nullptr, "a saved PARAM has content");

            const auto paramID = child->getStringAttribute ("id");
            expect (state.getParameter (paramID) != nullptr, "a saved PARAM names no parameter");
            expect (! seen.contains (paramID), "a parameter is saved twice");
            seen.add (paramID);

            const auto saved = (float) child->getDoubleAttribute ("value");
            expect (sameBits (saved, valueOf (state, paramID.toRawUTF8())), "a saved value is not the value in force");
        }
    }

    /** Saves the processor's state and checks the block: a clean document
        holding the values in force, and the same bytes when saved again. */
    inline juce::MemoryBlock expectCleanState (QuorlinProcessor& processor)
    {
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);

        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        expect (xml != nullptr, "the saved state does not read back");
        expectCleanDocument (*xml, processor.apvts);

        juce::MemoryBlock again;
        processor.getStateInformation (again);
        expect (again == saved, "two saves in a row differ");
        return saved;
    }
}
