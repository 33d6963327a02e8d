#include "EditorFixture.h"

#include "style/ZVPalette.h"

#include <functional>

namespace
{
    using MeterMode = QuorlinEditor::MeterMode;

    struct Lit
    {
        bool in, boost, out;
    };

    Lit litButtons (QuorlinEditor& editor)
    {
        return { QuorlinEditorTestAccess::inButton (editor).getToggleState(),
                 QuorlinEditorTestAccess::boostButton (editor).getToggleState(),
                 QuorlinEditorTestAccess::outButton (editor).getToggleState() };
    }

    struct Placement
    {
        const char* name;
        juce::Component& child;
        juce::Rectangle<int> bounds;
    };

    std::vector<Placement> fixedPlacements (QuorlinEditor& e)
    {
        using A = QuorlinEditorTestAccess;
        return { { "presetsButton", A::presetsButton (e), { 468, 8, 80, 24 } },
                 { "inputKnob", A::inputKnob (e), { 8, 68, 80, 102 } },
                 { "lookaheadKnob", A::lookaheadKnob (e), { 88, 68, 80, 102 } },
                 { "sensitivityKnob", A::sensitivityKnob (e), { 168, 68, 80, 102 } },
                 { "volumeKnob", A::volumeKnob (e), { 466, 68, 86, 102 } },
                 { "inButton", A::inButton (e), { 334, 46, 38, 14 } },
                 { "boostButton", A::boostButton (e), { 372, 46, 38, 14 } },
                 { "outButton", A::outButton (e), { 410, 46, 38, 14 } } };
    }
}

TEST_F (EditorFixture, ProcessorCreatesThisEditor)
{
    EXPECT_TRUE (processor.hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditor());
    EXPECT_NE (dynamic_cast<QuorlinEditor*> (created.get()), nullptr);
}

TEST_F (EditorFixture, NewEditorIsClosedWithBoostSelected)
{
    // The panel and the meter mode are not part of the plug-in's state: an
    // editor opened after one that was left open on OUT starts afresh.
    struct Case
    {
        const char* name;
        std::function<void (EditorFixture&)> before;
    };
    const Case cases[] {
        { "first editor", {} },
        { "after an editor left open on OUT", [] (EditorFixture& f) {
             f.togglePresets();
             f.selectMode (MeterMode::Out);
             f.editor.reset();
             f.editor = std::make_unique<QuorlinEditor> (f.processor);
         } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        if (c.before)
            c.before (*this);

        EXPECT_EQ (editor->getWidth(), 560);
        EXPECT_EQ (editor->getHeight(), 180);
        EXPECT_FALSE (editor->isResizable());

        // No resize limits: the framework's own constrainer keeps its defaults.
        const juce::ComponentBoundsConstrainer untouched;
        auto* constrainer = editor->getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        EXPECT_EQ (constrainer->getMinimumWidth(), untouched.getMinimumWidth());
        EXPECT_EQ (constrainer->getMinimumHeight(), untouched.getMinimumHeight());
        EXPECT_EQ (constrainer->getMaximumWidth(), untouched.getMaximumWidth());
        EXPECT_EQ (constrainer->getMaximumHeight(), untouched.getMaximumHeight());

        EXPECT_FALSE (Access::presetsOpen (*editor));
        EXPECT_FALSE (Access::presetsButton (*editor).getToggleState());
        EXPECT_FALSE (Access::presetPanel (*editor).isVisible());
        EXPECT_EQ (Access::presetPanel (*editor).getParentComponent(), editor.get());

        const auto lit = litButtons (*editor);
        EXPECT_FALSE (lit.in);
        EXPECT_TRUE (lit.boost);
        EXPECT_FALSE (lit.out);
        EXPECT_EQ (Access::meterMode (*editor), MeterMode::Boost);
        EXPECT_EQ (Access::meterValue (*editor), 0.0f);

        EXPECT_EQ (&editor->getLookAndFeel(), static_cast<const juce::LookAndFeel*> (&Access::lookAndFeel (*editor)));
    }
}

TEST_F (EditorFixture, ChildrenComeInZOrderWithTheirTextsAndColours)
{
    using A = Access;
    const std::vector<juce::Component*> expected { &A::presetsButton (*editor), &A::presetPanel (*editor),
                                                   &A::inputKnob (*editor), &A::lookaheadKnob (*editor),
                                                   &A::sensitivityKnob (*editor), &A::volumeKnob (*editor),
                                                   &A::inButton (*editor), &A::boostButton (*editor), &A::outButton (*editor) };

    ASSERT_EQ (editor->getNumChildComponents(), (int) expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (editor->getChildComponent ((int) i), expected[i]) << "child " << i;

    struct Case
    {
        juce::TextButton& button;
        const char* text;
        juce::Colour onColour;
    };
    const Case cases[] { { A::presetsButton (*editor), "PRESETS", zv::KNOB_ARC.withAlpha (0.5f) },
                         { A::inButton (*editor), "IN", zv::HDR_BLUE },
                         { A::boostButton (*editor), "BOOST", zv::HDR_BLUE },
                         { A::outButton (*editor), "OUT", zv::HDR_BLUE } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.button.getButtonText(), c.text);
        EXPECT_TRUE (c.button.isToggleable()) << c.text;
        EXPECT_FALSE (c.button.getClickingTogglesState()) << c.text;
        EXPECT_TRUE (c.button.isVisible()) << c.text;
        EXPECT_EQ (c.button.findColour (juce::TextButton::buttonColourId).getARGB(), 0xff2a2a2eu) << c.text;
        EXPECT_EQ (c.button.findColour (juce::TextButton::buttonOnColourId).getARGB(), c.onColour.getARGB()) << c.text;
        EXPECT_EQ (c.button.findColour (juce::TextButton::textColourOffId).getARGB(), zv::LABEL.getARGB()) << c.text;
        EXPECT_EQ (c.button.findColour (juce::TextButton::textColourOnId).getARGB(), 0xffffffffu) << c.text;
    }
}

TEST_F (EditorFixture, ModeButtonsKeepExactlyOneOn)
{
    struct Case
    {
        MeterMode clicked;
        Lit expected;
    };
    const Case cases[] {
        { MeterMode::Boost, { false, true, false } }, // clicking the current mode changes nothing
        { MeterMode::In, { true, false, false } },
        { MeterMode::In, { true, false, false } },
        { MeterMode::Out, { false, false, true } },
        { MeterMode::Boost, { false, true, false } },
        { MeterMode::Out, { false, false, true } },
        { MeterMode::In, { true, false, false } },
    };

    for (const auto& c : cases)
    {
        selectMode (c.clicked);

        const auto lit = litButtons (*editor);
        EXPECT_EQ (Access::meterMode (*editor), c.clicked);
        EXPECT_EQ (lit.in, c.expected.in);
        EXPECT_EQ (lit.boost, c.expected.boost);
        EXPECT_EQ (lit.out, c.expected.out);
    }
}

TEST_F (EditorFixture, PresetsWidensTheWindowAndRescansEachTimeItOpens)
{
    auto& panel = Access::presetPanel (*editor);
    EXPECT_EQ (panel.getNumRows(), 1); // the USER header: no factory presets, no FACTORY heading

    home.addPreset ("Warm");

    togglePresets();
    EXPECT_TRUE (Access::presetsOpen (*editor));
    EXPECT_TRUE (Access::presetsButton (*editor).getToggleState());
    EXPECT_EQ (editor->getWidth(), 760);
    EXPECT_EQ (editor->getHeight(), 180);
    EXPECT_TRUE (panel.isVisible());
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (560, 0, 200, 180));
    ASSERT_EQ (panel.getNumRows(), 2);
    EXPECT_EQ (panel.getRows()[1].name, "Warm");
    EXPECT_FALSE (panel.getRows()[1].isHeader);

    // Closing does not rescan.
    home.addPreset ("Cold");

    togglePresets();
    EXPECT_FALSE (Access::presetsOpen (*editor));
    EXPECT_FALSE (Access::presetsButton (*editor).getToggleState());
    EXPECT_EQ (editor->getWidth(), 560);
    EXPECT_EQ (editor->getHeight(), 180);
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (560, 0, 200, 180));
    EXPECT_EQ (panel.getNumRows(), 2);

    togglePresets();
    EXPECT_EQ (editor->getWidth(), 760);
    EXPECT_EQ (panel.getNumRows(), 3);
}

TEST_F (EditorFixture, ChildrenKeepTheirPlacesAtBothWidths)
{
    const auto check = [this] (const char* when) {
        for (const auto& p : fixedPlacements (*editor))
            EXPECT_EQ (p.child.getBounds(), p.bounds) << p.name << " " << when;
    };

    check ("closed");

    // The panel gets its place only when it opens.
    EXPECT_TRUE (Access::presetPanel (*editor).getBounds().isEmpty());

    togglePresets();
    check ("open");
    EXPECT_EQ (Access::presetPanel (*editor).getBounds(), juce::Rectangle<int> (560, 0, 200, 180));

    selectMode (MeterMode::Out);
    check ("open, OUT selected");

    // No two children overlap.
    for (auto i = 0; i < editor->getNumChildComponents(); ++i)
        for (auto j = i + 1; j < editor->getNumChildComponents(); ++j)
            EXPECT_FALSE (editor->getChildComponent (i)->getBounds().intersects (editor->getChildComponent (j)->getBounds()))
                << "children " << i << " and " << j;

    togglePresets();
    check ("closed again");
}

TEST_F (EditorFixture, KnobsAreBoundToTheFourParameters)
{
    using A = Access;

    struct Case
    {
        ZVKnob& knob;
        const char* caption;
        const char* id;
        const char* text;
        const char* tipSays; // what its tooltip explains
    };
    const Case cases[] { { A::inputKnob (*editor), "INPUT dB", "inputGain", "0.0 dB", "before the leveller hears it" },
                         { A::lookaheadKnob (*editor), "LOOKAHEAD", "lookahead", "10.0 ms", "before a loud passage arrives" },
                         { A::sensitivityKnob (*editor), "SENSITIVITY", "sensitivity", "5", "how much of the quiet is lifted" },
                         { A::volumeKnob (*editor), "VOLUME", "outputVolume", "0.0 dB", "the level after the leveller" } };

    for (const auto& c : cases)
    {
        auto* caption = dynamic_cast<juce::Label*> (c.knob.getChildComponent (0));
        auto* slider = dynamic_cast<juce::Slider*> (c.knob.getChildComponent (1));
        ASSERT_NE (caption, nullptr);
        ASSERT_NE (slider, nullptr);

        EXPECT_EQ (caption->getText(), c.caption);
        EXPECT_EQ (slider->getTextFromValue (slider->getValue()), c.text) << c.id;

        // The tip shows over the dial and over its caption alike.
        EXPECT_TRUE (slider->getTooltip().contains (c.tipSays)) << c.id << ": " << slider->getTooltip();
        EXPECT_EQ (caption->getTooltip(), slider->getTooltip()) << c.id;

        auto* parameter = processor.apvts.getParameter (c.id);
        EXPECT_DOUBLE_EQ (slider->getMinimum(), parameter->getNormalisableRange().start) << c.id;
        EXPECT_DOUBLE_EQ (slider->getMaximum(), parameter->getNormalisableRange().end) << c.id;
    }
}
