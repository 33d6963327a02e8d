/*
 * Gives tests a way into a QuorlinEditor's private members, so they can drive and inspect the
 * window without real clicks or waiting. Modes and values come back as copies, while buttons,
 * knobs and the panel come back as references into the editor and last no longer than it does. The
 * two setters write a member directly and run none of the editor's handlers.
 */
#pragma once

#include "editor/QuorlinEditor.h"

/** The editor's private state, for tests. */
struct QuorlinEditorTestAccess
{
    using MeterMode = QuorlinEditor::MeterMode;

    static MeterMode meterMode (const QuorlinEditor& e) { return e.meterMode; }
    static float meterValue (const QuorlinEditor& e) { return e.meterValue; }
    static bool presetsOpen (const QuorlinEditor& e) { return e.presetsOpen; }

    /** Stands in for a timer tick that sampled the given value. */
    static void setMeterValue (QuorlinEditor& e, float value) { e.meterValue = value; }
    /* Leaves the mode buttons' toggle states as they were, and takes values outside the enum too. */
    static void setMeterMode (QuorlinEditor& e, MeterMode mode) { e.meterMode = mode; }

    /** One tick of the editor's timer, as the framework would deliver it. */
    static void tick (QuorlinEditor& e) { e.timerCallback(); }
    static int timerInterval (const QuorlinEditor& e) { return e.getTimerInterval(); }

    static juce::TextButton& presetsButton (QuorlinEditor& e) { return e.presetsButton; }
    static juce::TextButton& inButton (QuorlinEditor& e) { return e.inButton; }
    static juce::TextButton& boostButton (QuorlinEditor& e) { return e.boostButton; }
    static juce::TextButton& outButton (QuorlinEditor& e) { return e.outButton; }
    static ZVPresetPanel& presetPanel (QuorlinEditor& e) { return e.presetPanel; }
    static ZVKnob& inputKnob (QuorlinEditor& e) { return e.inputKnob; }
    static ZVKnob& lookaheadKnob (QuorlinEditor& e) { return e.lookaheadKnob; }
    static ZVKnob& sensitivityKnob (QuorlinEditor& e) { return e.sensitivityKnob; }
    static ZVKnob& volumeKnob (QuorlinEditor& e) { return e.volumeKnob; }
    static const ZulvaneLAF& lookAndFeel (const QuorlinEditor& e) { return e.laf; }

    /* Boost and values outside the enum both leave the switch for the last return, so there is a
       button for whatever mode is passed. */
    static juce::TextButton& modeButton (QuorlinEditor& e, MeterMode mode)
    {
        switch (mode)
        {
            case MeterMode::In: return e.inButton;
            case MeterMode::Out: return e.outButton;
            case MeterMode::Boost: break;
        }

        return e.boostButton;
    }
};
