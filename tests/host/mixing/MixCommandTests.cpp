#include "MixFigures.h"

#include "HostTestSupport.h"
#include "TestBundle.h"
#include "audiofiles/AudioFiles.h"
#include "loudness/Loudness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    /** Two microphones in one room, a short exchange: enough for the command's behaviour. */
    Multitrack shortEpisode (const juce::File& folder)
    {
        const auto clips = folder.getChildFile ("clips");
        clips.createDirectory();
        return makeMultitrack (clips, { { false, "en-us", 40, -20.0, -62.0 }, { false, "en+m3", 60, -30.0, -64.0 } },
                               { { {}, { 15.0, 5.0 } }, { { 18.0, 8.0 }, {} } }, { 2, 1, 0, 0, 0.5, 0.5, 4 });
    }

    juce::File writeTrack (const juce::File& file, const juce::AudioBuffer<float>& samples)
    {
        QuorlinHost::AudioFile audio { samples, 48000.0, 24 };
        juce::String error;
        EXPECT_TRUE (QuorlinHost::writeWavFile (file, audio, error)) << error;
        return file;
    }

    juce::StringArray pathsOf (const std::vector<juce::File>& files)
    {
        juce::StringArray paths;

        for (const auto& file : files)
            paths.add (file.getFullPathName());

        return paths;
    }
}

TEST (MixCommand, OneTrackGivesWhatRenderLevelVoicesGives)
{
    TemporaryFolder home;
    const auto episode = shortEpisode (home.get());
    const auto track = writeTrack (home.file ("host.wav"), episode.microphones[0]);
    const auto rendered = home.file ("rendered.wav"), mixed = home.file ("mixed.wav");

    const auto render = runHost ({ "render", track.getFullPathName(), "-o", rendered.getFullPathName(), "--level-voices" }, home.get());
    ASSERT_EQ (render.exitCode, 0) << render.output;
    const auto mix = runHost ({ "mix", track.getFullPathName(), "-o", mixed.getFullPathName() }, home.get());
    ASSERT_EQ (mix.exitCode, 0) << mix.output;

    // The mix is stereo, the track in both channels: its loudness stands 3.01 dB over the mono render's.
    // Without a target, so no limiter acts on the mono file's peaks, which stand 3 dB higher.
    EXPECT_LE (largestStretchDifferenceDb (rendered, mixed, 10.0 * std::log10 (2.0)), 0.5);
}

TEST (MixCommand, TakesANamedTargetAndQuietAsRenderDoes)
{
    TemporaryFolder home;
    const auto episode = shortEpisode (home.get());
    const auto host = writeTrack (home.file ("host.wav"), episode.microphones[0]);
    const auto guest = writeTrack (home.file ("guest.wav"), episode.microphones[1]);
    const auto mixed = home.file ("mixed.wav");

    // A name sets the loudness and the ceiling its publisher gives (-24 LUFS, -2 dBTP), as in render.
    const auto quiet = runHost ({ "mix", host.getFullPathName(), guest.getFullPathName(), "-o", mixed.getFullPathName(), "--target-lufs", "atsc-a85",
                                  "-q" },
                                home.get(), Capture::stdoutOnly);
    ASSERT_EQ (quiet.exitCode, 0) << quiet.output;
    EXPECT_TRUE (quiet.output.isEmpty()) << quiet.output;
    QuorlinHost::AudioFile file;
    juce::String error;
    ASSERT_TRUE (QuorlinHost::readAudioFile (mixed, file, error)) << error;
    const auto written = QuorlinHost::measureLoudness (file.samples, file.sampleRate);
    EXPECT_NEAR (written.integratedLufs, -24.0, 0.1);
    EXPECT_LE (written.truePeakDbtp, -2.0 + 0.05);

    const auto json = runHost ({ "mix", host.getFullPathName(), guest.getFullPathName(), "-o", mixed.getFullPathName(), "--force",
                                 "--target-lufs", "atsc-a85", "--quiet", "--json" },
                               home.get(), Capture::stdoutOnly);
    ASSERT_EQ (json.exitCode, 0) << json.output;
    const auto report = juce::JSON::parse (json.output);
    EXPECT_NEAR ((double) report["targetLufs"], -24.0, 0.001) << json.output;
    EXPECT_TRUE ((bool) report["targetReached"]) << json.output;

    const auto refused = runHost ({ "mix", host.getFullPathName(), "-o", mixed.getFullPathName(), "--force", "--target-lufs", "loud" }, home.get());
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_TRUE (refused.output.contains ("--target-lufs must be a loudness from -70 to 0 (LUFS) or one of podcast")) << refused.output;
    EXPECT_TRUE (refused.output.trimEnd().endsWith (", got \"loud\"")) << refused.output;
}

TEST (MixCommand, StemsSumToTheMixBeforeItsTargetGain)
{
    TemporaryFolder home;
    const auto episode = shortEpisode (home.get());
    const auto host = writeTrack (home.file ("host.wav"), episode.microphones[0]);
    const auto guest = writeTrack (home.file ("guest.wav"), episode.microphones[1]);
    const auto stems = home.file ("stems"), output = home.file ("mix.wav");

    const auto mix = runHost ({ "mix", host.getFullPathName(), guest.getFullPathName(), "-o", output.getFullPathName(), "--stems",
                                stems.getFullPathName() },
                              home.get());
    ASSERT_EQ (mix.exitCode, 0) << mix.output;

    const auto written = readWav (output);
    const auto hostStem = readWav (stems.getChildFile ("host.wav")), guestStem = readWav (stems.getChildFile ("guest.wav"));
    ASSERT_EQ (written.samples.getNumChannels(), 2);
    ASSERT_EQ (hostStem.samples.getNumSamples(), written.samples.getNumSamples());
    ASSERT_EQ (guestStem.samples.getNumSamples(), written.samples.getNumSamples());
    auto largest = 0.0f;

    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < written.samples.getNumSamples(); ++n)
            largest = juce::jmax (largest, std::abs (hostStem.samples.getSample (c, n) + guestStem.samples.getSample (c, n)
                                                     - written.samples.getSample (c, n)));

    // The mix is written at 24 bits; the stems as floats.
    EXPECT_LT (largest, 1.0e-5f);
}

TEST (MixCommand, RefusesBeforeWritingAnything)
{
    TemporaryFolder home;
    const auto episode = shortEpisode (home.get());
    const auto host = writeTrack (home.file ("host.wav"), episode.microphones[0]);
    const auto broken = home.file ("broken.wav");
    broken.replaceWithText ("RIFF, but no audio in it");
    const auto output = home.file ("mix.wav");

    struct Case
    {
        juce::StringArray args;
        juce::String message;
    };

    const std::vector<Case> cases {
        { { host.getFullPathName(), broken.getFullPathName(), "-o", output.getFullPathName() }, broken.getFullPathName() },
        { { host.getFullPathName(), "-o", output.getFullPathName(), "--offset", "other.wav=3" }, "is not one of the speech tracks" },
        { { host.getFullPathName(), "-o", output.getFullPathName(), "--spill", "2" }, "--spill must be" },
        { { host.getFullPathName(), "-o", output.getFullPathName(), "--music", broken.getFullPathName() + "@4" }, broken.getFullPathName() },
        { { host.getFullPathName(), "-o", host.getFullPathName() }, "would replace the input" },
        { { host.getFullPathName(), "-o", home.file ("mix.xyz").getFullPathName() }, "names no format" },
        { { host.getFullPathName() }, "mix needs speech tracks and -o OUT" },
    };

    for (const auto& c : cases)
    {
        auto args = c.args;
        args.insert (0, "mix");
        const auto result = runHost (args, home.get());
        EXPECT_NE (result.exitCode, 0) << args.joinIntoString (" ");
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        EXPECT_FALSE (output.exists()) << args.joinIntoString (" ");
    }
}

TEST (MixCommand, PlacesALateTrackAndSaysWhichTracksEndEarly)
{
    TemporaryFolder home;
    const auto episode = shortEpisode (home.get());
    const auto host = writeTrack (home.file ("host.wav"), episode.microphones[0]);
    juce::AudioBuffer<float> shorter (1, episode.microphones[1].getNumSamples() / 2);
    shorter.copyFrom (0, 0, episode.microphones[1], 0, 0, shorter.getNumSamples());
    const auto guest = writeTrack (home.file ("guest.wav"), shorter);
    const auto output = home.file ("mix.flac"), plot = home.file ("mix.png");

    const auto mix = runHost ({ "mix", host.getFullPathName(), guest.getFullPathName(), "-o", output.getFullPathName(), "--offset",
                                guest.getFullPathName() + "=1.5", "--json", "--plot", plot.getFullPathName() },
                              home.get(),
                              Capture::everything);
    ASSERT_EQ (mix.exitCode, 0) << mix.output;
    EXPECT_TRUE (mix.output.contains ("guest.wav ends")) << mix.output;
    EXPECT_TRUE (plot.existsAsFile());

    const auto stdoutOnly = runHost ({ "mix", host.getFullPathName(), guest.getFullPathName(), "-o", output.getFullPathName(), "--offset",
                                       guest.getFullPathName() + "=1.5", "--json", "--force" },
                                     home.get(), Capture::stdoutOnly);
    const auto report = juce::JSON::parse (stdoutOnly.output);
    ASSERT_TRUE (report.isObject()) << stdoutOnly.output;
    EXPECT_NEAR ((double) report["tracks"][1]["offsetSeconds"], 1.5, 1.0e-9);
    EXPECT_NEAR ((double) report["seconds"], episode.microphones[0].getNumSamples() / 48000.0, 0.01);
    juce::ignoreUnused (pathsOf);
}

TEST (MixCommand, ALimitOnMemoryFailsTheMixWithAMessageAndLeavesNothingBehind)
{
    // Two minutes of two tracks, which the mix holds in memory: under these
    // limits on address space it runs out while it reads, plans or writes.
    TemporaryFolder home;
    juce::AudioBuffer<float> tone (1, 48000 * 120);

    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / 48000.0));

    const auto host = writeTrack (home.file ("host.wav"), tone), guest = writeTrack (home.file ("guest.wav"), tone);

    for (const auto* limitKb : { "300000", "450000", "600000" })
    {
        SCOPED_TRACE (juce::String ("ulimit -v ") + limitKb);
        const auto output = home.file ("mixed.wav"), stems = home.file ("stems");
        juce::StringArray command { "sh", "-c", juce::String ("ulimit -v ") + limitKb + " && \"$@\"; echo \"status $?\"", "sh", "env", "HOME=" + home.get().getFullPathName(),
                                    QUORLIN_HOST_EXE, "mix", host.getFullPathName(), guest.getFullPathName(), "-o", output.getFullPathName(),
                                    "--stems", stems.getFullPathName(), "--force", "--plugin", testBundle().getFullPathName() };
        const auto result = runProcess (command);

        // A message and status 1 where it ran out, never a signal; whatever it
        // did not finish leaves no part file.
        // (The shell reports the status, so a signal shows as 128 and more.)
        EXPECT_TRUE (result.output.contains ("status 0") || (result.output.contains ("status 1") && result.output.contains ("out of memory")))
            << result.output;

        for (const auto& folder : { home.get(), stems })
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
                EXPECT_FALSE (entry.getFile().getFileName().contains (".part-")) << entry.getFile().getFullPathName();
    }
}
