/*
 * Tests a hosted plugin's editor in two ways: directly, through a window object driven in this
 * process, and from outside, by running the host's editor command and reading its output and
 * screenshot. The direct tests load the plugin, start background audio on the instance, then open
 * the window, so audio is active during the window calls. Both ways pass their pictures to one
 * pixel check, which counts exact colour matches rather than comparing with a stored image.
 */
#include "HostTestSupport.h"
#include "TestBundle.h"

#include "editor/QuorlinLayout.h"
#include "desktop/BackgroundAudio.h"
#include "desktop/EditorWindow.h"

namespace
{
    constexpr juce::uint32 headerBand = 0xff1c1c20;

    /** Share of the pixels in the area that have exactly the colour. */
    double shareOf (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 argb)
    {
        // An empty area would divide zero by zero and give NaN, which fails both greater-than and
        // less-than checks.
        auto matching = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                matching += image.getPixelAt (x, y).getARGB() == argb ? 1 : 0;

        return (double) matching / (double) area.getWidth() / (double) area.getHeight();
    }

    void expectHeaderAndTitle (const juce::Image& image)
    {
        // A failed assertion here returns from this helper only; the calling test carries on.
        ASSERT_TRUE (image.isValid());
        // The band behind the title fills most of the top 40 rows; the title
        // "QUORLIN" is drawn in white at its left.
        EXPECT_GT (shareOf (image, { 0, 0, image.getWidth(), 40 }, headerBand), 0.5);
        // The area holds 90 x 30 = 2700 pixels, so more than 81 must be pure white; blended glyph
        // edges don't count.
        EXPECT_GT (shareOf (image, { 10, 5, 90, 30 }, 0xffffffff), 0.03);
        // In a 560 x 180 image the top 40 rows are about 22% of the pixels, so 0.6 leaves room for
        // the same colour elsewhere.
        EXPECT_LT (shareOf (image, { 0, 0, image.getWidth(), image.getHeight() }, headerBand), 0.6)
            << "more than the header band is drawn";
    }

    TEST (HostedEditor, OpensAndClosesTwentyTimesWhileAudioRuns)
    {
        auto plugin = loadTestPlugin();
        ASSERT_NE (plugin.instance, nullptr);
        const QuorlinHost::BackgroundAudio audio (*plugin.instance);
        // Declared last so that it is destroyed first: the window goes before the audio, and the
        // audio before the plugin.
        QuorlinHost::EditorWindow window (*plugin.instance);

        for (int i = 0; i < 20; ++i)
        {
            SCOPED_TRACE ("opening " + juce::String (i + 1));
            juce::String error;
            ASSERT_TRUE (window.open (error)) << error;
            EXPECT_EQ (window.getBounds().getWidth(), 560);
            EXPECT_EQ (window.getBounds().getHeight(), 180);
            window.run (0.05);
            window.close();
        }

        // This is a total over all openings, not a count for each one.
        EXPECT_GT (audio.blocksProcessed(), 20);
    }

    TEST (HostedEditor, PresetsButtonWidensTheWindowForThePresetPanel)
    {
        auto plugin = loadTestPlugin();
        ASSERT_NE (plugin.instance, nullptr);
        const QuorlinHost::BackgroundAudio audio (*plugin.instance);
        QuorlinHost::EditorWindow window (*plugin.instance);

        juce::String error;
        ASSERT_TRUE (window.open (error)) << error;
        expectHeaderAndTitle (window.capture());

        ASSERT_TRUE (window.clickAt (QuorlinLayout::presetsButton.getCentre()));
        EXPECT_EQ (window.getBounds().getWidth(), 760);
        EXPECT_EQ (window.getBounds().getHeight(), 180);

        // The preset panel takes the new strip on the right; it is drawn, not left black.
        const auto wide = window.capture();
        // Stops here on a wrong width, since the strip checked below spans x 560 to 759.
        ASSERT_EQ (wide.getWidth(), 760);
        expectHeaderAndTitle (wide);
        EXPECT_LT (shareOf (wide, { 560, 0, 200, 180 }, 0xff000000), 0.5);
    }

    TEST (HostedEditor, CommandReportsTheSizeAndWritesAScreenshot)
    {
        const TemporaryFolder folder;

        struct Case
        {
            bool presets;
            int width;
        };

        for (const auto& c : { Case { false, 560 }, Case { true, 760 } })
        {
            SCOPED_TRACE (c.presets ? "with --presets" : "without --presets");
            const auto png = folder.file (c.presets ? "wide.png" : "editor.png");
            juce::StringArray args { "editor", "--seconds", "0.5", "--screenshot", png.getFullPathName() };

            // The second screenshot replaces a file already there, as --force allows.
            if (c.presets)
            {
                // Plain text can't load as an image, so the valid image further down shows that
                // the file was replaced.
                png.replaceWithText ("an earlier screenshot");
                args.addArray ({ "--presets", "--force" });
            }

            const auto result = runHost (args, folder.get());
            ASSERT_EQ (result.exitCode, 0) << result.output;
            EXPECT_TRUE (result.output.contains ("Editor: 560 x 180")) << result.output;
            // Checks both directions: the line must appear with the option and be absent without
            // it.
            EXPECT_EQ (result.output.contains ("After PRESETS: 760 x 180"), c.presets) << result.output;

            const auto image = juce::ImageFileFormat::loadFrom (png);
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getWidth(), c.width);
            EXPECT_EQ (image.getHeight(), 180);
            expectHeaderAndTitle (image);
        }
    }

    TEST (HostedEditor, CommandFailsClearlyWithoutADisplay)
    {
        const TemporaryFolder folder;
        // Removes DISPLAY for the child process alone and captures only stderr, so the message
        // must arrive there.
        const auto result = runProcess ({ "env", "-u", "DISPLAY", "HOME=" + folder.get().getFullPathName(), QUORLIN_HOST_EXE,
                                          "editor", "--plugin", testBundle().getFullPathName() },
                                        Capture::stderrOnly);
        EXPECT_NE (result.exitCode, 0);
        // A nonzero exit could have other causes; the text ties it to the display.
        EXPECT_TRUE (result.output.contains ("X display")) << result.output;
    }
}
