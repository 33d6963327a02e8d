#include "HostTestSupport.h"
#include "TestBundle.h"

#include "audiofiles/AudioFiles.h"
#include "loudness/Loudness.h"
#include "signals/SpeechLikeSignal.h"

#include <cmath>

// The formats of a podcast in and out of quorlin-host: the ffmpeg program makes
// the inputs and decodes the outputs, as a player would.
namespace
{
    ProcessResult ffmpeg (const juce::StringArray& args)
    {
        juce::StringArray command { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y" };
        command.addArray (args);
        return runProcess (command);
    }

    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double rate, int bits = 24)
    {
        juce::String error;
        ASSERT_TRUE (QuorlinHost::writeWavFile (file, { samples, rate, bits }, error)) << error;
    }

    /** The file as FFmpeg decodes it, in 32-bit float. */
    QuorlinHost::AudioFile decode (const juce::File& file)
    {
        const auto wav = file.getSiblingFile (file.getFileName() + ".decoded.wav");
        const auto result = ffmpeg ({ "-i", file.getFullPathName(), "-map", "0:a", "-c:a", "pcm_f32le", wav.getFullPathName() });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        auto audio = readWav (wav);
        wav.deleteFile();
        return audio;
    }

    /** A talk of three phrases at different levels. */
    juce::AudioBuffer<float> talk (double rate, int channels, int seed = 3)
    {
        return QuorlinHost::makeSpeechLike (rate, channels, { -20.0f, -12.0f, -26.0f }, 1.5, seed);
    }

    /** By how many frames b runs late against a (first channel, first second). */
    int lagOf (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int maxLag)
    {
        const auto span = juce::jmin (48000, a.getNumSamples() - 2 * maxLag, b.getNumSamples() - 2 * maxLag);
        const auto* x = a.getReadPointer (0);
        const auto* y = b.getReadPointer (0);
        auto best = -1.0e300;
        auto bestLag = 0;

        for (int lag = -maxLag; lag <= maxLag; ++lag)
        {
            double sum = 0.0;

            for (int i = maxLag; i < maxLag + span; ++i)
                sum += (double) x[i] * (double) y[i + lag];

            if (sum > best)
            {
                best = sum;
                bestLag = lag;
            }
        }

        return bestLag;
    }

    /** How far b is from a, in dB of a's power over that of the difference, over the first frames. */
    double snrDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int frames)
    {
        double signal = 0.0, noise = 0.0;

        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < frames; ++i)
            {
                const auto s = (double) a.getSample (ch, i);
                signal += s * s;
                noise += (s - (double) b.getSample (ch, i)) * (s - (double) b.getSample (ch, i));
            }

        return 10.0 * std::log10 (signal / juce::jmax (noise, 1.0e-30));
    }

    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int frames)
    {
        auto largest = 0.0f;

        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < frames; ++i)
                largest = juce::jmax (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

        return largest;
    }

    bool leavesNoPartFile (const juce::File& folder)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::no))
            if (entry.getFile().getFileName().contains (".part-"))
                return false;

        return true;
    }

    /** Tags and cover of a file, as ffprobe reports them (file and stream tags together). */
    struct Probed
    {
        juce::StringPairArray tags;
        bool hasCover = false;
    };

    Probed probe (const juce::File& file)
    {
        const auto result = runProcess ({ "ffprobe", "-v", "error", "-show_entries", "format_tags:stream_tags:stream=codec_type:stream_disposition=attached_pic",
                                          "-of", "json", file.getFullPathName() },
                                        Capture::stdoutOnly);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        const auto json = juce::JSON::parse (result.output);
        Probed probed;
        const auto take = [&probed] (const juce::var& tags) {
            if (auto* object = tags.getDynamicObject())
                for (const auto& property : object->getProperties())
                    probed.tags.set (property.name.toString().toLowerCase(), property.value.toString());
        };

        take (json["format"]["tags"]);

        if (const auto* streams = json["streams"].getArray())
            for (const auto& stream : *streams)
            {
                // The cover's own tags (its picture type) are not the recording's.
                if (stream["codec_type"].toString() == "audio")
                    take (stream["tags"]);

                probed.hasCover = probed.hasCover || (int) stream["disposition"]["attached_pic"] == 1;
            }

        return probed;
    }

    juce::MemoryBlock coverOf (const juce::File& file, const juce::String& extension)
    {
        const auto picture = file.getSiblingFile (file.getFileName() + ".cover." + extension);
        const auto result = ffmpeg ({ "-i", file.getFullPathName(), "-map", "0:v", "-c", "copy", "-f", "image2", picture.getFullPathName() });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        juce::MemoryBlock data;
        picture.loadFileAsData (data);
        picture.deleteFile();
        return data;
    }

    TEST (HostMediaFormats, WritesEachFormatInLineWithItsWavOutput)
    {
        struct Case
        {
            const char* extension;
            double rate;
            int channels;
            double minimumSnrDb; // 0: lossless, the same samples as the WAV output
            int lengthSlack; // frames a decoder may add at the end (the last AAC frame's padding)
        };

        // Opus's waveform comes back a fraction of a sample early: the best
        // whole-sample match lies one sample early, with FFmpeg's own encoder too.
        const auto lagTolerance = [] (const char* extension) { return juce::String (extension) == "opus" ? 1 : 0; };

        const Case cases[] {
            { "flac", 48000.0, 2, 0.0, 0 },
            { "aiff", 48000.0, 2, 0.0, 0 },
            { "AIF", 44100.0, 1, 0.0, 0 },
            { "mp3", 48000.0, 2, 12.0, 0 },
            { "mp3", 44100.0, 1, 12.0, 0 },
            { "m4a", 48000.0, 2, 12.0, 1024 },
            { "m4a", 44100.0, 1, 12.0, 1024 },
            { "opus", 48000.0, 2, 12.0, 0 },
            { "opus", 44100.0, 2, 12.0, 0 },
            { "MP3", 48000.0, 2, 12.0, 0 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.extension) + " at " + juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " channels");
            const TemporaryFolder folder;
            writeWav (folder.file ("in.wav"), talk (c.rate, c.channels), c.rate);
            const auto out = folder.file (juce::String ("out.") + c.extension);

            for (const auto& target : { folder.file ("reference.wav"), out })
            {
                const auto result = runHost ({ "render", folder.file ("in.wav").getFullPathName(), "-o", target.getFullPathName() }, folder.get());
                ASSERT_EQ (result.exitCode, 0) << result.output;
            }

            const auto reference = readWav (folder.file ("reference.wav"));
            auto written = decode (out);
            const auto resampled = written.sampleRate != c.rate;
            const auto slack = resampled ? 4 : 0; // rounding in the resampling there and back

            // Opus runs at 48 kHz: its decoded file goes back to the input's rate to compare.
            if (resampled)
            {
                const auto back = folder.file ("back.wav");
                ASSERT_EQ (ffmpeg ({ "-i", out.getFullPathName(), "-ar", juce::String ((int) c.rate), "-c:a", "pcm_f32le", back.getFullPathName() }).exitCode, 0);
                written = readWav (back);
            }

            const auto length = reference.samples.getNumSamples();
            ASSERT_EQ (written.samples.getNumChannels(), c.channels);
            EXPECT_GE (written.samples.getNumSamples(), length - slack);
            EXPECT_LE (written.samples.getNumSamples(), length + c.lengthSlack + slack);
            const auto compared = juce::jmin (length, written.samples.getNumSamples());

            if (c.minimumSnrDb == 0.0)
            {
                EXPECT_EQ (written.samples.getNumSamples(), length);
                EXPECT_EQ (largestDifference (reference.samples, written.samples, compared), 0.0f);
                continue;
            }

            EXPECT_LE (std::abs (lagOf (reference.samples, written.samples, 1200)), lagTolerance (c.extension)) << "the decoded file lines up with the input";
            EXPECT_GE (snrDb (reference.samples, written.samples, compared), c.minimumSnrDb);
        }
    }

    TEST (HostMediaFormats, ReadsEachFormatAsFfmpegDecodesIt)
    {
        struct Case
        {
            const char* extension;
            juce::StringArray codec;
        };

        const Case cases[] {
            { "mp3", { "-c:a", "libmp3lame", "-b:a", "160k" } },
            { "m4a", { "-c:a", "aac" } },
            { "opus", { "-c:a", "libopus" } },
            { "ogg", { "-c:a", "libvorbis" } },
            { "flac", { "-c:a", "flac" } },
            { "aiff", { "-c:a", "pcm_s16be" } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.extension);
            const TemporaryFolder folder;
            const auto source = talk (48000.0, 2);
            writeWav (folder.file ("source.wav"), source, 48000.0, 16);
            const auto in = folder.file (juce::String ("in.") + c.extension);
            juce::StringArray make { "-i", folder.file ("source.wav").getFullPathName() };
            make.addArray (c.codec);
            make.add (in.getFullPathName());
            ASSERT_EQ (ffmpeg (make).exitCode, 0);

            // The same samples, once decoded by the host and once by FFmpeg into a float WAV.
            const auto decodedByFfmpeg = decode (in);
            writeWav (folder.file ("decoded.wav"), decodedByFfmpeg.samples, 48000.0, 32);

            for (const auto& [input, output] : { std::pair { in, folder.file ("direct.wav") }, std::pair { folder.file ("decoded.wav"), folder.file ("via.wav") } })
            {
                const auto result = runHost ({ "render", input.getFullPathName(), "-o", output.getFullPathName(), "--float" }, folder.get());
                ASSERT_EQ (result.exitCode, 0) << result.output;
            }

            const auto direct = readWav (folder.file ("direct.wav"));
            const auto via = readWav (folder.file ("via.wav"));
            EXPECT_EQ (direct.samples.getNumSamples(), source.getNumSamples()) << "the encoder's delay and padding are left out";
            EXPECT_LE (std::abs (lagOf (source, decodedByFfmpeg.samples, 1200)), juce::String (c.extension) == "opus" ? 1 : 0);

            // The plug-in looks ahead: the last moments depend on what follows the
            // end, which FFmpeg's AAC decoding pads with one frame more.
            const auto compared = source.getNumSamples() - 24000;
            EXPECT_LT (largestDifference (direct.samples, via.samples, compared), 1.0e-6f);
        }
    }

    TEST (HostMediaFormats, KeepsTagsAndCoverWhereTheContainerHoldsThem)
    {
        const TemporaryFolder folder;
        writeWav (folder.file ("source.wav"), talk (48000.0, 2), 48000.0);
        ASSERT_EQ (ffmpeg ({ "-f", "lavfi", "-i", "color=c=red:s=40x30", "-frames:v", "1", folder.file ("cover.png").getFullPathName() }).exitCode, 0);
        ASSERT_EQ (ffmpeg ({ "-f", "lavfi", "-i", "color=c=blue:s=32x32", "-frames:v", "1", folder.file ("cover.jpg").getFullPathName() }).exitCode, 0);

        const juce::StringPairArray expected ([] {
            juce::StringPairArray tags;
            tags.set ("title", juce::CharPointer_UTF8 ("Episode 7 \xe2\x80\x93 \xc3\x9c"
                                                       "ber Stimmen"));
            tags.set ("artist", "Ann Example");
            tags.set ("album", "The Show");
            tags.set ("comment", "Levelled");
            tags.set ("track", "7");
            tags.set ("date", "2025");
            return tags;
        }());

        struct Input
        {
            const char* name;
            const char* cover;
            juce::StringArray codec;
        };

        const Input inputs[] {
            { "in.mp3", "cover.jpg", { "-c:a", "libmp3lame", "-id3v2_version", "3" } },
            { "in.m4a", "cover.png", { "-c:a", "aac" } },
            { "in.flac", "cover.jpg", { "-c:a", "flac" } },
        };

        for (const auto& input : inputs)
        {
            juce::StringArray make { "-i", folder.file ("source.wav").getFullPathName(), "-i", folder.file (input.cover).getFullPathName(),
                                     "-map", "0:a", "-map", "1", "-c:v", "copy", "-disposition:v", "attached_pic" };
            make.addArray (input.codec);

            for (const auto& key : expected.getAllKeys())
                make.addArray ({ "-metadata", key + "=" + expected[key] });

            make.add (folder.file (input.name).getFullPathName());
            ASSERT_EQ (ffmpeg (make).exitCode, 0) << input.name;

            for (const auto* extension : { "mp3", "m4a", "opus" })
            {
                SCOPED_TRACE (juce::String (input.name) + " -> " + extension);
                const auto out = folder.file (juce::String (input.name).replace (".", "-") + "." + extension);
                const auto result = runHost ({ "render", folder.file (input.name).getFullPathName(), "-o", out.getFullPathName() }, folder.get());
                ASSERT_EQ (result.exitCode, 0) << result.output;

                const auto probed = probe (out);

                for (const auto& key : expected.getAllKeys())
                    EXPECT_EQ (probed.tags[key], expected[key]) << key;

                ASSERT_TRUE (probed.hasCover);
                juce::MemoryBlock original;
                folder.file (input.cover).loadFileAsData (original);
                EXPECT_TRUE (coverOf (out, juce::File (input.cover).getFileExtension().substring (1)) == original);
            }
        }

        // An Opus file's cover, a picture block in its comments, is read back too.
        const auto again = folder.file ("from-opus.mp3");
        ASSERT_EQ (runHost ({ "render", folder.file ("in-mp3.opus").getFullPathName(), "-o", again.getFullPathName() }, folder.get()).exitCode, 0);
        EXPECT_TRUE (probe (again).hasCover);
        EXPECT_EQ (probe (again).tags["title"], expected["title"]);

        // The lossless outputs are written as before, without tags.
        const auto wav = folder.file ("in-mp3.wav");
        ASSERT_EQ (runHost ({ "render", folder.file ("in.mp3").getFullPathName(), "-o", wav.getFullPathName() }, folder.get()).exitCode, 0);
        EXPECT_FALSE (probe (wav).hasCover);
    }

    TEST (HostMediaFormats, HoldsTheTargetAndTheCeilingInTheDecodedFile)
    {
        struct Case
        {
            const char* extension;
            const char* bitrate;
            double targetLufs;
        };

        // -9 LUFS needs the limiter under -1 dBTP for this talk; at these low
        // bit rates the encoder's peaks follow it loosely and the decoded file
        // may stay up to 1 LU short, which the report says.
        const Case cases[] {
            { "mp3", "128", -16.0 },
            { "mp3", "64", -9.0 },
            { "m4a", "128", -16.0 },
            { "m4a", "96", -9.0 },
            { "opus", "96", -16.0 },
            { "opus", "32", -9.0 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.extension) + " at " + c.bitrate + " kb/s, target " + juce::String (c.targetLufs));
            const TemporaryFolder folder;
            writeWav (folder.file ("in.wav"), talk (48000.0, 2), 48000.0);
            const auto out = folder.file (juce::String ("out.") + c.extension);
            const auto result = runHost ({ "render", folder.file ("in.wav").getFullPathName(), "-o", out.getFullPathName(), "--target-lufs",
                                           juce::String (c.targetLufs), "--max-true-peak", "-1", "--bitrate", c.bitrate, "--json" },
                                         folder.get(), Capture::stdoutOnly);
            ASSERT_EQ (result.exitCode, 0) << result.output;

            const auto decoded = decode (out);
            const auto loudness = QuorlinHost::measureLoudness (decoded.samples, decoded.sampleRate);
            const auto report = juce::JSON::parse (result.output);
            EXPECT_LE (loudness.truePeakDbtp, -1.0);
            EXPECT_NEAR ((double) report["after"]["truePeakDbtp"], loudness.truePeakDbtp, 0.02) << "the report is of the decoded file";
            EXPECT_NEAR ((double) report["after"]["integratedLufs"], loudness.integratedLufs, 0.02);

            if (c.targetLufs > -10.0)
            {
                EXPECT_GT ((double) report["limiterReductionDb"]["largest"], 0.5) << "the limiter took what the ceiling would stop";
                EXPECT_NEAR (loudness.integratedLufs, c.targetLufs, (bool) report["targetReached"] ? 0.1 : 1.0);
            }
            else
            {
                EXPECT_TRUE ((bool) report["targetReached"]) << result.output;
                EXPECT_NEAR (loudness.integratedLufs, c.targetLufs, 0.1);
            }
        }
    }

    TEST (HostMediaFormats, RefusesDamagedFilesAndWritesNothing)
    {
        const TemporaryFolder folder;
        writeWav (folder.file ("source.wav"), talk (48000.0, 2), 48000.0);
        const auto source = folder.file ("source.wav").getFullPathName();
        ASSERT_EQ (ffmpeg ({ "-i", source, "-c:a", "libmp3lame", folder.file ("whole.mp3").getFullPathName() }).exitCode, 0);
        ASSERT_EQ (ffmpeg ({ "-i", source, "-c:a", "aac", folder.file ("whole.m4a").getFullPathName() }).exitCode, 0);
        ASSERT_EQ (ffmpeg ({ "-i", source, "-c:a", "aac", "-movflags", "+faststart", folder.file ("front.m4a").getFullPathName() }).exitCode, 0);
        ASSERT_EQ (ffmpeg ({ "-i", source, "-c:a", "libopus", folder.file ("whole.opus").getFullPathName() }).exitCode, 0);
        ASSERT_EQ (ffmpeg ({ "-i", source, "-c:a", "libvorbis", folder.file ("whole.ogg").getFullPathName() }).exitCode, 0);

        const auto damaged = [&] (const char* from, const char* to, double keep, bool scramble) {
            juce::MemoryBlock data;
            folder.file (from).loadFileAsData (data);
            auto* bytes = static_cast<uint8_t*> (data.getData());
            const auto middle = data.getSize() / 2;

            if (scramble)
                for (size_t i = middle; i < middle + 2000; ++i)
                    bytes[i] = (uint8_t) (bytes[i] * 7 + 13);

            // The framework's replaceWithData deletes the file for no bytes at all.
            const auto file = folder.file (to);
            ASSERT_TRUE (keep > 0.0 ? file.replaceWithData (data.getData(), (size_t) ((double) data.getSize() * keep)) : file.create().wasOk());
        };

        damaged ("whole.mp3", "cut.mp3", 0.5, false);
        damaged ("whole.m4a", "cut.m4a", 0.5, false);
        damaged ("front.m4a", "cut-front.m4a", 0.5, false);
        damaged ("whole.opus", "cut.opus", 0.6, false);
        damaged ("whole.ogg", "cut.ogg", 0.6, false);
        damaged ("whole.mp3", "garbled.mp3", 1.0, true);
        damaged ("front.m4a", "garbled.m4a", 1.0, true);
        damaged ("whole.mp3", "empty.mp3", 0.0, false);
        damaged ("whole.m4a", "header-only.m4a", 0.001, false);

        for (const auto* name : { "cut.mp3", "cut.m4a", "cut-front.m4a", "cut.opus", "cut.ogg", "garbled.mp3", "garbled.m4a", "empty.mp3", "header-only.m4a" })
            for (const auto* extension : { "wav", "mp3" })
            {
                SCOPED_TRACE (juce::String (name) + " -> " + extension);
                const auto out = folder.file (juce::String ("out.") + extension);
                const auto result = runHost ({ "render", folder.file (name).getFullPathName(), "-o", out.getFullPathName() }, folder.get());
                EXPECT_NE (result.exitCode, 0);
                const auto lines = messageLines (result.output);
                ASSERT_EQ (lines.size(), 1) << result.output;
                EXPECT_TRUE (lines[0].startsWith ("quorlin-host: cannot read " + folder.file (name).getFullPathName())) << lines[0];
                EXPECT_FALSE (out.exists());
                EXPECT_TRUE (leavesNoPartFile (folder.get()));
            }

        // The whole files read.
        for (const auto* name : { "whole.mp3", "whole.m4a", "front.m4a", "whole.opus", "whole.ogg" })
            EXPECT_EQ (runHost ({ "render", folder.file (name).getFullPathName(), "-o", folder.file ("fine.wav").getFullPathName(), "--force" }, folder.get()).exitCode, 0) << name;
    }

    TEST (HostMediaFormats, RefusesOutputsItCannotWriteBeforeRendering)
    {
        const TemporaryFolder folder;
        writeWav (folder.file ("a.wav"), talk (48000.0, 2, 1), 48000.0);
        writeWav (folder.file ("b.wav"), talk (48000.0, 2, 2), 48000.0);
        const auto a = folder.file ("a.wav").getFullPathName();
        const auto b = folder.file ("b.wav").getFullPathName();
        const auto at = [&] (const char* name) { return folder.file (name).getFullPathName(); };

        struct Case
        {
            const char* what;
            juce::StringArray args;
            const char* message;
        };

        const Case cases[] {
            { "Ogg", { a, "-o", at ("out.ogg") }, "the extension names no format it writes" },
            { "text", { a, "-o", at ("out.txt") }, "the extension names no format it writes" },
            { "no extension", { a, "-o", at ("out") }, "the extension names no format it writes" },
            { "a dot alone", { a, "-o", at ("out.") }, "the extension names no format it writes" },
            { "upper-case Ogg", { a, "-o", at ("OUT.OGG") }, "the extension names no format it writes" },
            { "several into an MP3", { a, b, "-o", at ("out.mp3") }, "several inputs need a folder for their outputs" },
            { "several into a text", { a, b, "-o", at ("out.txt") }, "several inputs need a folder for their outputs" },
            { "folder of Ogg", { a, b, "-o", at ("out/"), "--format", "ogg" }, "--format must name a format it writes" },
            { "format for a file", { a, "-o", at ("out.wav"), "--format", "mp3" }, "--format is for outputs into a folder" },
            { "MP3 bit rate too low", { a, "-o", at ("out.mp3"), "--bitrate", "16" }, "--bitrate for MP3 must be from 32 to 320 (kb/s)" },
            { "Opus bit rate too high", { a, "-o", at ("out.opus"), "--bitrate", "600" }, "--bitrate for Opus must be from 6 to 510 (kb/s)" },
            { "M4A bit rate too high", { a, "-o", at ("out.m4a"), "--bitrate", "321" }, "--bitrate for M4A must be from 32 to 320 (kb/s)" },
            { "bit rate not a number", { a, "-o", at ("out.mp3"), "--bitrate", "128k" }, "--bitrate must be a whole number of kb/s" },
            { "bit rate for WAV", { a, "-o", at ("out.wav"), "--bitrate", "128" }, "--bitrate is for MP3, Opus and M4A outputs" },
            { "bit rate for a folder of FLAC", { a, b, "-o", at ("out/"), "--format", "flac", "--bitrate", "128" }, "--bitrate is for MP3, Opus and M4A outputs" },
            { "float MP3", { a, "-o", at ("out.mp3"), "--float" }, "--float writes 32-bit float WAV" },
            { "float FLAC", { a, "-o", at ("out.flac"), "--float" }, "--float writes 32-bit float WAV" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            juce::StringArray args { "render" };
            args.addArray (c.args);
            const auto result = runHost (args, folder.get());
            EXPECT_EQ (result.exitCode, 1);
            const auto lines = messageLines (result.output);
            ASSERT_EQ (lines.size(), 1) << result.output;
            EXPECT_TRUE (lines[0].contains (c.message)) << lines[0];
            EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << "nothing is written";
        }

        // Opus takes at most 256 kb/s a channel: a mono input is refused above that, before rendering.
        writeWav (folder.file ("mono.wav"), talk (48000.0, 1), 48000.0);
        const auto mono = runHost ({ "render", at ("mono.wav"), "-o", at ("mono.opus"), "--bitrate", "300" }, folder.get());
        EXPECT_EQ (mono.exitCode, 1);
        EXPECT_TRUE (mono.output.contains ("--bitrate for a mono Opus output must be at most 256 (kb/s)")) << mono.output;
        EXPECT_FALSE (folder.file ("mono.opus").exists());
        folder.file ("mono.wav").deleteFile();

        // Upper-case extensions name their formats too.
        const auto result = runHost ({ "render", a, "-o", at ("LOUD.MP3") }, folder.get());
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (runProcess ({ "ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of", "csv=p=0", at ("LOUD.MP3") }).output.startsWith ("mp3"));
    }

    TEST (HostMediaFormats, RefusesMoreThanTwoChannels)
    {
        const TemporaryFolder folder;
        writeWav (folder.file ("source.wav"), talk (48000.0, 2), 48000.0);
        const auto source = folder.file ("source.wav").getFullPathName();

        struct Case
        {
            const char* name;
            const char* channels;
            const char* codec;
        };

        for (const auto& c : { Case { "surround.m4a", "6", "aac" }, Case { "surround.opus", "6", "libopus" }, Case { "quad.mp4", "4", "aac" }, Case { "four.ogg", "4", "libvorbis" } })
        {
            SCOPED_TRACE (c.name);
            ASSERT_EQ (ffmpeg ({ "-i", source, "-ac", c.channels, "-c:a", c.codec, folder.file (c.name).getFullPathName() }).exitCode, 0);
            const auto out = folder.file ("out.mp3");
            const auto result = runHost ({ "render", folder.file (c.name).getFullPathName(), "-o", out.getFullPathName() }, folder.get());
            EXPECT_EQ (result.exitCode, 1);
            const auto lines = messageLines (result.output);
            ASSERT_EQ (lines.size(), 1) << result.output;
            EXPECT_TRUE (lines[0].contains ("has " + juce::String (c.channels) + " channels; only mono and stereo files can be rendered")) << lines[0];
            EXPECT_FALSE (out.exists());
        }
    }

    TEST (HostMediaFormats, WritesTheSameBytesWhateverTheJobs)
    {
        const TemporaryFolder folder;
        juce::StringArray inputs;

        for (int i = 0; i < 3; ++i)
        {
            const auto in = folder.file ("talk" + juce::String (i) + ".wav");
            writeWav (in, talk (i == 1 ? 44100.0 : 48000.0, i == 2 ? 1 : 2, i + 1), i == 1 ? 44100.0 : 48000.0);
            inputs.add (in.getFullPathName());
        }

        for (const auto* format : { "mp3", "opus", "m4a", "flac", "aiff" })
        {
            SCOPED_TRACE (format);

            for (const auto* jobs : { "1", "3" })
            {
                juce::StringArray args { "render" };
                args.addArray (inputs);
                args.addArray ({ "-o", folder.file (juce::String (format) + "-j" + jobs).getFullPathName() + "/", "--format", format, "-j", jobs,
                                 "--target-lufs", "-16" });
                const auto result = runHost (args, folder.get());
                ASSERT_EQ (result.exitCode, 0) << result.output;
            }

            for (int i = 0; i < 3; ++i)
            {
                const auto name = "talk" + juce::String (i) + "." + format;
                juce::MemoryBlock one, three;
                ASSERT_TRUE (folder.file (juce::String (format) + "-j1").getChildFile (name).loadFileAsData (one)) << name;
                ASSERT_TRUE (folder.file (juce::String (format) + "-j3").getChildFile (name).loadFileAsData (three)) << name;
                EXPECT_TRUE (one == three) << name;
            }
        }
    }
    TEST (HostMediaFormats, ShortRecordingsKeepTheirLengthAndEmptyOnesAreNotEncoded)
    {
        struct Case
        {
            const char* extension;
            int endSlack; // FFmpeg's AAC encoder rounds the last frame's length
        };

        for (const auto& c : { Case { "mp3", 0 }, Case { "opus", 0 }, Case { "m4a", 128 } })
            for (const auto frames : { 1000, 5000, 48333 })
            {
                SCOPED_TRACE (juce::String (c.extension) + ", " + juce::String (frames) + " frames");
                const TemporaryFolder folder;
                juce::AudioBuffer<float> tone (2, frames);

                for (int i = 0; i < frames; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        tone.setSample (ch, i, 0.25f * std::sin (0.05f * (float) i));

                writeWav (folder.file ("in.wav"), tone, 48000.0);
                const auto encoded = folder.file (juce::String ("in.") + c.extension);

                for (const auto& [from, to] : { std::pair { folder.file ("in.wav"), encoded }, std::pair { encoded, folder.file ("back.wav") } })
                {
                    const auto result = runHost ({ "render", from.getFullPathName(), "-o", to.getFullPathName() }, folder.get());
                    ASSERT_EQ (result.exitCode, 0) << result.output;
                }

                EXPECT_NEAR (readWav (folder.file ("back.wav")).samples.getNumSamples(), frames, c.endSlack);
            }

        const TemporaryFolder folder;
        writeWav (folder.file ("empty.wav"), juce::AudioBuffer<float> (2, 0), 48000.0);

        for (const auto* extension : { "mp3", "opus", "m4a" })
        {
            const auto out = folder.file (juce::String ("empty.") + extension);
            const auto result = runHost ({ "render", folder.file ("empty.wav").getFullPathName(), "-o", out.getFullPathName() }, folder.get());
            EXPECT_EQ (result.exitCode, 1);
            ASSERT_EQ (messageLines (result.output).size(), 1) << result.output;
            EXPECT_TRUE (messageLines (result.output)[0].contains ("empty.wav holds no audio to encode")) << result.output;
            EXPECT_FALSE (out.exists());
            EXPECT_TRUE (leavesNoPartFile (folder.get()));
        }
    }

    // A resampling encoder keeps back what its filter has not reached: a
    // recording of a few frames at a rate Opus does not take still gives it
    // audio, and every output reads back, as the loudness target needs.
    TEST (HostMediaFormats, RecordingsOfAFewFramesEncodeAtAnyRate)
    {
        for (const auto rate : { 44100.0, 48000.0, 22050.0 })
            for (const auto frames : { 1, 10, 11 })
                for (const auto* extension : { "opus", "mp3" })
                {
                    SCOPED_TRACE (juce::String (extension) + ", " + juce::String (frames) + " frames at " + juce::String (rate));
                    const TemporaryFolder folder;
                    juce::AudioBuffer<float> tone (2, frames);

                    for (int i = 0; i < frames; ++i)
                        for (int ch = 0; ch < 2; ++ch)
                            tone.setSample (ch, i, 0.25f * std::sin (0.3f * (float) i));

                    writeWav (folder.file ("in.wav"), tone, rate);
                    const auto out = folder.file (juce::String ("out.") + extension);
                    const auto result = runHost ({ "render", folder.file ("in.wav").getFullPathName(), "-o", out.getFullPathName(), "--target-lufs", "-16" },
                                                 folder.get());
                    EXPECT_EQ (result.exitCode, 0) << result.output;
                    EXPECT_EQ (runHost ({ "render", out.getFullPathName(), "-o", folder.file ("back.wav").getFullPathName() }, folder.get()).exitCode, 0);
                }
    }
}
