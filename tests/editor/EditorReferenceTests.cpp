#include "EditorFixture.h"

#include "helpers/ReferenceImage.h"
#include "plugin/QuorlinParameters.h"
#include "style/ZVFonts.h"

#include <cstdlib>

// The whole window, children included, compared with stored renders pixel
// for pixel: any change of what the editor draws, however it draws it, shows
// here. The fonts come from one folder only (the Liberation faces), so the
// renders do not depend on what else the machine has installed.
namespace
{
    const juce::File referenceFolder { QUORLIN_REFERENCE_DIR };
    const juce::File failureFolder { QUORLIN_REFERENCE_FAILURE_DIR };

    struct Render
    {
        const char* name;
        QuorlinEditor::MeterMode mode;
        float value;
        bool presetsOpen;
        float scale;
    };

    using Mode = QuorlinEditor::MeterMode;

    // Names the case in test output instead of dumping its bytes.
    [[maybe_unused]] void PrintTo (const Render& r, std::ostream* out) { *out << r.name; }

    const Render renders[] {
        { "closed-boost-0", Mode::Boost, 0.0f, false, 1.0f },
        { "closed-boost-3", Mode::Boost, 3.0f, false, 1.0f },
        { "closed-boost-12", Mode::Boost, 12.0f, false, 1.0f },
        { "closed-boost-30", Mode::Boost, 30.0f, false, 1.0f },
        { "closed-in-silent", Mode::In, -96.0f, false, 1.0f },
        { "closed-in-30", Mode::In, -30.0f, false, 1.0f },
        { "closed-in-3", Mode::In, -3.0f, false, 1.0f },
        { "closed-out-12", Mode::Out, -12.0f, false, 1.0f },
        { "closed-out-over", Mode::Out, 2.0f, false, 1.0f },
        { "open-boost-6", Mode::Boost, 6.0f, true, 1.0f },
        { "open-in-20", Mode::In, -20.0f, true, 1.0f },
        { "closed-boost-9-x2", Mode::Boost, 9.0f, false, 2.0f },
        { "closed-out-3-x2", Mode::Out, -3.0f, false, 2.0f },
        { "open-in-20-x2", Mode::In, -20.0f, true, 2.0f },
    };
}

struct EditorReference : public EditorFixture
{
    static void SetUpTestSuite()
    {
        // Read once, when the first font is made, so it must be set before.
        setenv ("JUCE_FONT_PATH", QUORLIN_REFERENCE_FONT_DIR, 1);
    }

    // The buttons' handlers are called directly, not clicked: a clicked button
    // looks pressed until a timer of its own lets it go, which would make the
    // picture depend on how long the test takes.
    juce::Image render (const Render& r)
    {
        if (r.presetsOpen)
        {
            home.addPreset ("Warm Voice");
            Access::presetsButton (*editor).onClick();
        }

        Access::modeButton (*editor, r.mode).onClick();
        MessagePump::deliverPending();

        // After the messages, which may hold a timer tick.
        Access::setMeterValue (*editor, r.value);

        return editor->createComponentSnapshot (editor->getLocalBounds(), true, r.scale);
    }
};

TEST_F (EditorReference, FontsComeFromTheLiberationFolder)
{
    // Both families the editor asks for end up on a face of that folder:
    // the same text has the same width as in the Liberation face.
    const juce::String text ("QUORLIN -24 +12.0 dB");
    const auto liberation = zvFont ("Liberation Sans", "Regular", 13.0f).getStringWidthFloat (text);

    EXPECT_FLOAT_EQ (zvFont ("Arial", "Regular", 13.0f).getStringWidthFloat (text), liberation);
    EXPECT_GT (liberation, 0.0f);
}

class EditorReferenceRender : public EditorReference,
                              public ::testing::WithParamInterface<Render>
{
};

TEST_P (EditorReferenceRender, MatchesTheStoredRender)
{
    const auto& r = GetParam();
    const auto image = render (r);

    EXPECT_EQ (image.getWidth(), juce::roundToInt ((r.presetsOpen ? 760.0f : 560.0f) * r.scale));
    EXPECT_TRUE (ReferenceImage::matches (image, referenceFolder, r.name, failureFolder));
}

TEST_F (EditorReference, RepeatedPaintsAreIdentical)
{
    // The editor's own drawing after other modes, values, widths and scales
    // is the first picture again, whatever is kept between paints.
    const auto ownDrawing = [this] (float scale) {
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) editor->getWidth() * scale),
                           juce::roundToInt ((float) editor->getHeight() * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        editor->paint (g);
        return image;
    };

    Access::setMeterValue (*editor, 3.0f);
    const auto first = ownDrawing (1.0f);
    const auto firstDouble = ownDrawing (2.0f);

    Access::setMeterMode (*editor, Mode::In);
    Access::setMeterValue (*editor, -20.0f);
    ownDrawing (1.0f);
    togglePresets();
    ownDrawing (2.0f);
    togglePresets();

    Access::setMeterMode (*editor, Mode::Boost);
    Access::setMeterValue (*editor, 3.0f);
    EXPECT_EQ (ReferenceImage::countDifferences (first, ownDrawing (1.0f)), 0);
    EXPECT_EQ (ReferenceImage::countDifferences (firstDouble, ownDrawing (2.0f)), 0);
}

TEST_F (EditorReference, WhatChangesAfterAPaintReachesTheNextOne)
{
    // An editor painted before each change shows afterwards exactly what a
    // new editor made after it shows: a knob turned, a mode switched, the
    // panel opened, closed and opened again.
    const auto snapshot = [] (QuorlinEditor& e, float scale) {
        return e.createComponentSnapshot (e.getLocalBounds(), true, scale);
    };

    home.addPreset ("Warm Voice");

    for (const auto scale : { 1.0f, 2.0f })
    {
        snapshot (*editor, scale);

        auto* sensitivity = processor.apvts.getParameter (QuorlinParameterIDs::sensitivity);
        sensitivity->setValueNotifyingHost (sensitivity->convertTo0to1 (scale == 1.0f ? 8.0f : 3.0f));
        MessagePump::deliverPending();
        snapshot (*editor, scale);

        Access::outButton (*editor).onClick();
        Access::setMeterValue (*editor, -9.0f);
        snapshot (*editor, scale);

        Access::presetsButton (*editor).onClick();
        snapshot (*editor, scale);
        Access::presetsButton (*editor).onClick();
        snapshot (*editor, scale);
        Access::presetsButton (*editor).onClick();

        MessagePump::deliverPending();
        Access::setMeterValue (*editor, -9.0f);
        const auto changed = snapshot (*editor, scale);

        QuorlinEditor fresh (processor);
        Access::outButton (fresh).onClick();
        Access::presetsButton (fresh).onClick();
        MessagePump::deliverPending();
        Access::setMeterValue (fresh, -9.0f);

        EXPECT_EQ (ReferenceImage::countDifferences (snapshot (fresh, scale), changed), 0) << "scale " << scale;

        Access::presetsButton (*editor).onClick();
    }
}

INSTANTIATE_TEST_SUITE_P (Renders, EditorReferenceRender, ::testing::ValuesIn (renders),
                          [] (const ::testing::TestParamInfo<Render>& param) {
                              return juce::String (param.param.name).replaceCharacter ('-', '_').toStdString();
                          });
