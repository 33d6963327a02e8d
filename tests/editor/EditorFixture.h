#pragma once

#include <gtest/gtest.h>

#include "EditorHome.h"
#include "EditorTestAccess.h"
#include "MessagePump.h"

/** A processor and a freshly opened editor on it, with HOME pointing at an
    empty temporary folder. */
struct EditorFixture : public ::testing::Test
{
    using Access = QuorlinEditorTestAccess;
    using MeterMode = QuorlinEditor::MeterMode;

    EditorFixture() { editor = std::make_unique<QuorlinEditor> (processor); }
    ~EditorFixture() override { editor.reset(); }

    /** A click as the framework delivers it: posted, then handled by the loop. */
    static void click (juce::Button& button)
    {
        button.triggerClick();
        MessagePump::deliverPending();
    }

    void selectMode (MeterMode mode) { click (Access::modeButton (*editor, mode)); }
    void togglePresets() { click (Access::presetsButton (*editor)); }

    EditorHome home;
    QuorlinProcessor processor;
    std::unique_ptr<QuorlinEditor> editor;
};
