#include "MixFigures.h"

#include "HostTestSupport.h"
#include "audiofiles/AudioFiles.h"
#include "levelling/FrameLoudness.h"
#include "loudness/Loudness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double rate = 48000.0;
    constexpr double frameSeconds = 0.01;

    double db (double energy) { return 10.0 * std::log10 (juce::jmax (energy, 1.0e-20)); }

    /** Mean squares of a channel in frames of 10 ms. */
    std::vector<double> frames (const juce::AudioBuffer<float>& audio, int channel = 0)
    {
        const auto perFrame = (int) (frameSeconds * rate);
        std::vector<double> out ((size_t) (audio.getNumSamples() / perFrame));

        for (size_t f = 0; f < out.size(); ++f)
        {
            auto sum = 0.0;
            const auto* s = audio.getReadPointer (channel, (int) f * perFrame);

            for (int n = 0; n < perFrame; ++n)
                sum += (double) s[n] * s[n];

            out[f] = sum / perFrame;
        }

        return out;
    }

    double meanOver (const std::vector<double>& energies, double from, double to)
    {
        const auto first = juce::jmax (0, (int) std::floor (from / frameSeconds));
        const auto last = juce::jmin ((int) energies.size(), (int) std::ceil (to / frameSeconds));
        auto sum = 0.0;

        for (int f = first; f < last; ++f)
            sum += energies[(size_t) f];

        return last > first ? sum / (last - first) : 0.0;
    }

    /** Whether anyone but the talker speaks between the times, or the talker themself when talker is -1. */
    bool someoneTalks (const Multitrack& episode, double from, double to, int besides)
    {
        for (const auto& span : episode.spans)
            if (span.talker != besides && span.start < to && span.end > from)
                return true;

        return false;
    }

    bool talks (const Multitrack& episode, int talker, double from, double to)
    {
        for (const auto& span : episode.spans)
            if (span.talker == talker && span.start < to && span.end > from)
                return true;

        return false;
    }

    void writeMono (const juce::File& file, const juce::AudioBuffer<float>& samples)
    {
        QuorlinHost::AudioFile audio { samples, rate, 24 };
        juce::String error;
        ASSERT_TRUE (QuorlinHost::writeWavFile (file, audio, error)) << error;
    }

    /** A file written through sox from a WAV, for the formats the framework does not write. */
    void writeAs (const juce::File& file, const juce::AudioBuffer<float>& samples, const juce::File& folder)
    {
        if (file.hasFileExtension ("wav"))
            return writeMono (file, samples);

        const auto wav = folder.getChildFile (file.getFileNameWithoutExtension() + "-source.wav");
        writeMono (wav, samples);
        const auto converted = runProcess ({ "ffmpeg", "-v", "error", "-y", "-i", wav.getFullPathName(), file.getFullPathName() });
        EXPECT_EQ (converted.exitCode, 0) << converted.output;
    }

    QuorlinHost::Loudness loudnessOf (const juce::AudioBuffer<float>& audio, double from, double to)
    {
        const auto first = juce::jlimit (0, audio.getNumSamples(), (int) (from * rate));
        const auto last = juce::jlimit (first, audio.getNumSamples(), (int) (to * rate));
        juce::AudioBuffer<float> part (audio.getNumChannels(), juce::jmax (1, last - first));
        part.clear();

        for (int c = 0; c < audio.getNumChannels(); ++c)
            part.copyFrom (c, 0, audio, c, first, last - first);

        return QuorlinHost::measureLoudness (part, rate);
    }
}

juce::AudioBuffer<float> makeMusic (double seconds, double rmsDbfs, int seed)
{
    juce::Random random (seed);
    const auto length = (int) (seconds * rate);
    juce::AudioBuffer<float> music (2, length);
    music.clear();
    const double roots[] { 220.0, 174.6, 196.0, 261.6, 233.1 };
    auto phase = 0.0;

    for (int n = 0; n < length; ++n)
    {
        const auto t = n / rate;
        const auto bar = (int) (t / 2.0);
        const auto root = roots[(bar + seed) % 5];
        const auto section = 0.6 + 0.4 * std::sin (t * 0.9 + seed); // a few dB of swell
        auto chord = 0.0;

        for (const auto ratio : { 1.0, 1.25, 1.5, 2.0 })
            chord += std::sin (2.0 * juce::MathConstants<double>::pi * root * ratio * t);

        const auto beat = std::fmod (t, 0.5);
        const auto kick = std::exp (-beat / 0.05) * std::sin (2.0 * juce::MathConstants<double>::pi * (60.0 + 60.0 * std::exp (-beat / 0.02)) * beat);
        const auto hat = std::fmod (t + 0.25, 0.5) < 0.03 ? 0.3 * (random.nextDouble() * 2.0 - 1.0) : 0.0;
        phase += 0.0;
        const auto left = section * (0.15 * chord + 0.8 * kick + hat);
        const auto right = section * (0.15 * chord * 0.9 + 0.8 * kick + hat * 0.7);
        music.setSample (0, n, (float) left);
        music.setSample (1, n, (float) right);
    }

    const auto rms = std::sqrt (0.5 * (std::pow (music.getRMSLevel (0, 0, length), 2.0) + std::pow (music.getRMSLevel (1, 0, length), 2.0)));
    music.applyGain ((float) (std::pow (10.0, rmsDbfs / 20.0) / juce::jmax (1.0e-9, rms)));
    const auto fade = (int) (0.05 * rate);
    music.applyGainRamp (0, fade, 0.0f, 1.0f);
    music.applyGainRamp (length - fade, fade, 1.0f, 0.0f);
    return music;
}

double largestStretchDifferenceDb (const juce::File& a, const juce::File& b, double offsetDb)
{
    const auto first = readWav (a), second = readWav (b);
    const auto stretch = (int) (0.1 * first.sampleRate);
    QuorlinHost::FrameLoudness one (first.samples.getNumChannels(), first.sampleRate, stretch, 0);
    QuorlinHost::FrameLoudness two (second.samples.getNumChannels(), second.sampleRate, stretch, 0);
    one.add (first.samples, 0, first.samples.getNumSamples());
    two.add (second.samples, 0, second.samples.getNumSamples());
    const auto x = one.finish(), y = two.finish();
    auto largest = 0.0;

    for (size_t k = 0; k < x.size() && k < y.size(); ++k)
        if (-0.691 + db (x[k]) > -50.0)
            largest = juce::jmax (largest, std::abs (db (y[k]) - db (x[k]) - offsetDb));

    return largest;
}

MixFigures mixAndMeasure (const juce::File& folder, const MixCase& mixCase)
{
    MixFigures figures;
    const auto clips = folder.getChildFile ("clips");
    clips.createDirectory();
    const auto episode = makeMultitrack (clips, mixCase.talkers, mixCase.bleed, mixCase.layout);
    const auto count = (int) episode.microphones.size();
    const char* const names[] { "host.wav", "guest.flac", "remote.wav" };
    juce::StringArray args { "mix" };

    for (int t = 0; t < count; ++t)
    {
        const auto file = folder.getChildFile (names[t]);
        writeAs (file, episode.microphones[(size_t) t], folder);
        args.add (file.getFullPathName());

        if (episode.offsets[(size_t) t] > 0.0)
            args.addArray ({ "--offset", file.getFullPathName() + "=" + juce::String (episode.offsets[(size_t) t]) });
    }

    std::vector<juce::AudioBuffer<float>> placedMusic;

    auto music = mixCase.music;

    for (auto& m : music)
        if (m.startSeconds < 0.0)
            m.startSeconds += episode.episodeSeconds;

    for (const auto& m : music)
    {
        auto made = makeMusic (m.seconds, m.rmsDbfs, (int) m.startSeconds + 3);
        const auto file = folder.getChildFile (m.name);
        QuorlinHost::AudioFile audio { made, rate, 24 };
        juce::String error;
        EXPECT_TRUE (QuorlinHost::writeWavFile (file, audio, error)) << error;
        args.addArray ({ "--music", file.getFullPathName() + "@" + juce::String (m.startSeconds) });
        placedMusic.push_back (std::move (made));
    }

    const auto output = folder.getChildFile (mixCase.outputName);
    const auto stems = folder.getChildFile ("stems");
    args.addArray ({ "-o", output.getFullPathName(), "--stems", stems.getFullPathName(), "--target-lufs", "-16", "--json",
                     "--music-level", juce::String (mixCase.musicLevelLu), "--duck", juce::String (mixCase.duckDb) });
    args.addArray (mixCase.extraArgs);
    const auto run = runHost (args, folder, Capture::stdoutOnly);
    figures.output = run.output;

    if (run.exitCode != 0)
    {
        ADD_FAILURE() << "mix failed: " << runHost (args, folder).output;
        return figures;
    }

    figures.ran = true;
    const auto report = juce::JSON::parse (run.output);

    // Each speech track's share of the mix, in the episode's time, and each talker's own microphone aligned to it.
    std::vector<std::vector<double>> stemFrames, micFrames;
    std::vector<juce::AudioBuffer<float>> stemAudio;

    for (int t = 0; t < count; ++t)
    {
        auto stem = readWav (stems.getChildFile (juce::File (names[t]).getFileNameWithoutExtension() + ".wav"));
        stemFrames.push_back (frames (stem.samples));
        stemAudio.push_back (std::move (stem.samples));
        juce::AudioBuffer<float> aligned (1, (int) (episode.episodeSeconds * rate) + 1);
        aligned.clear();
        const auto lead = (int) std::lround (episode.offsets[(size_t) t] * rate);
        const auto& mic = episode.microphones[(size_t) t];
        aligned.copyFrom (0, lead, mic, 0, 0, juce::jmin (mic.getNumSamples(), aligned.getNumSamples() - lead));
        micFrames.push_back (frames (aligned));
    }

    // Talkers' levels: each over the frames of its phrases where nobody else talks.
    std::vector<double> levels ((size_t) count, -200.0);

    for (int t = 0; t < count; ++t)
    {
        auto sum = 0.0;
        auto n = 0;

        for (const auto& span : episode.spans)
            if (span.talker == t && span.kind != Multitrack::Kind::backchannel)
                for (auto at = span.start; at + frameSeconds <= span.end; at += frameSeconds)
                    if (! someoneTalks (episode, at, at + frameSeconds, t))
                    {
                        sum += meanOver (stemFrames[(size_t) t], at, at + frameSeconds);
                        ++n;
                    }

        if (n > 0)
            levels[(size_t) t] = db (sum / n);
    }

    figures.talkerGapDb = *std::max_element (levels.begin(), levels.end()) - *std::min_element (levels.begin(), levels.end());

    // Spill: a track's share while its own talker is silent and another talks (from 0.5 s after its talker stops).
    figures.spillUnderDb = 200.0;

    for (int t = 0; t < count; ++t)
    {
        if (mixCase.talkers[(size_t) t].remote)
            continue;

        auto sum = 0.0;
        auto n = 0;

        for (size_t f = 0; f < stemFrames[(size_t) t].size(); ++f)
        {
            const auto at = f * frameSeconds;

            if (someoneTalks (episode, at, at + frameSeconds, t) && ! talks (episode, t, at - 0.5, at + 0.2))
            {
                sum += stemFrames[(size_t) t][f];
                ++n;
            }
        }

        if (n > 0)
            figures.spillUnderDb = juce::jmin (figures.spillUnderDb, levels[(size_t) t] - db (sum / n));
    }

    // Onsets: the gain of a phrase's first 50 ms against the phrase's, where it starts after a second of its talker's silence.
    for (const auto& span : episode.spans)
    {
        if (span.kind == Multitrack::Kind::backchannel || talks (episode, span.talker, span.start - 1.0, span.start - 0.001))
            continue;

        const auto& stem = stemFrames[(size_t) span.talker];
        const auto& mic = micFrames[(size_t) span.talker];
        const auto onset = db (meanOver (stem, span.start, span.start + 0.05)) - db (meanOver (mic, span.start, span.start + 0.05));
        const auto whole = db (meanOver (stem, span.start, span.end)) - db (meanOver (mic, span.start, span.end));
        figures.worstOnsetDb = juce::jmax (figures.worstOnsetDb, whole - onset);
    }

    // Backchannels and overlaps against the talker they overlap.
    for (const auto& span : episode.spans)
    {
        if (span.kind == Multitrack::Kind::phrase)
            continue;

        for (const auto& other : episode.spans)
            if (other.talker != span.talker && other.start < span.end && other.end > span.start)
            {
                const auto own = db (meanOver (stemFrames[(size_t) span.talker], span.start, span.end));
                figures.worstOverlapDb = juce::jmax (figures.worstOverlapDb, std::abs (own - levels[(size_t) other.talker]));
                break;
            }
    }

    // Pauses: the speech tracks summed against the last talker's alone, after the hangover and before the next lookahead.
    for (const auto& pause : episode.pauses)
    {
        auto last = -1;
        auto lastEnd = -1.0;

        for (const auto& span : episode.spans)
            if (span.end <= pause.getStart() + 0.001 && span.end > lastEnd)
            {
                lastEnd = span.end;
                last = span.talker;
            }

        if (last < 0 || pause.getLength() < 1.0)
            continue;

        const auto from = pause.getStart() + 0.6, to = pause.getEnd() - 0.1;
        auto summed = 0.0;

        for (int t = 0; t < count; ++t)
        {
            // Summed as signals: the tracks' noises are independent, their energies add.
            summed += meanOver (stemFrames[(size_t) t], from, to);
        }

        figures.pauseNoiseDb = juce::jmax (figures.pauseNoiseDb, db (summed) - db (meanOver (stemFrames[(size_t) last], from, to)));
    }

    // Music: alone, its range and level; under speech, its ducking.
    juce::AudioBuffer<float> speechSum (2, stemAudio.front().getNumSamples());
    speechSum.clear();

    for (const auto& stem : stemAudio)
        for (int c = 0; c < 2; ++c)
            speechSum.addFrom (c, 0, stem, c, 0, juce::jmin (stem.getNumSamples(), speechSum.getNumSamples()));

    const auto speechLufs = QuorlinHost::measureLoudness (speechSum, rate).integratedLufs;

    for (size_t m = 0; m < music.size(); ++m)
    {
        const auto& placed = music[m];
        const auto stem = readWav (stems.getChildFile (juce::File (placed.name).getFileNameWithoutExtension() + ".wav"));
        const auto from = placed.startSeconds, to = placed.startSeconds + placed.seconds;

        if (! placed.bed)
        {
            const auto own = QuorlinHost::measureLoudness (placedMusic[m], rate);
            const auto inMix = loudnessOf (stem.samples, from, to);
            figures.musicRangeDiffLu = juce::jmax (figures.musicRangeDiffLu, std::abs (inMix.rangeLu - own.rangeLu));
            figures.musicLevelErrorLu = juce::jmax (figures.musicLevelErrorLu,
                                                    std::abs (inMix.integratedLufs - speechLufs - mixCase.musicLevelLu));
            continue;
        }

        // The bed's gain, frame by frame, less its constant level from the report.
        auto levelDb = 0.0;

        for (const auto& track : *report["tracks"].getArray())
            if (track["input"].toString().endsWith (placed.name))
                levelDb = (double) track["gainDb"];

        const auto stemEnergy = frames (stem.samples);
        juce::AudioBuffer<float> source (2, stem.samples.getNumSamples());
        source.clear();
        const auto start = (int) (from * rate);
        source.copyFrom (0, start, placedMusic[m], 0, 0, juce::jmin (placedMusic[m].getNumSamples(), source.getNumSamples() - start));
        const auto sourceEnergy = frames (source);
        std::vector<double> ducked;
        auto steepest = 0.0;

        for (size_t f = 0; f + 10 < stemEnergy.size(); ++f)
        {
            const auto at = f * frameSeconds;

            if (at < from + 0.2 || at + 0.3 > to)
                continue;

            const auto gain = db (stemEnergy[f]) - db (sourceEnergy[f]) - levelDb;
            const auto later = db (stemEnergy[f + 10]) - db (sourceEnergy[f + 10]) - levelDb;
            steepest = juce::jmax (steepest, std::abs (later - gain));

            if (someoneTalks (episode, at - 1.0, at + 1.0, -1) && someoneTalks (episode, at, at + frameSeconds, -1))
                ducked.push_back (gain);
        }

        std::sort (ducked.begin(), ducked.end());

        if (! ducked.empty())
            figures.duckErrorDb = juce::jmax (figures.duckErrorDb, std::abs (ducked[ducked.size() / 2] + mixCase.duckDb));

        figures.duckStepDb = juce::jmax (figures.duckStepDb, steepest);
    }

    // Decoded through, as a player reads it: a lossy file's length is known once it is.
    QuorlinHost::AudioFileReader reader;
    juce::AudioBuffer<float> written;
    juce::String error;
    EXPECT_TRUE (reader.open (output, error) && reader.checkWholeData (error)) << error;
    written.setSize (juce::jmax (1, reader.getNumChannels()), (int) reader.getLength());
    written.clear();
    EXPECT_TRUE (reader.getLength() == 0 || reader.read (written, written.getNumSamples(), error)) << error;
    const auto loudness = QuorlinHost::measureLoudness (written, juce::jmax (8000.0, reader.getSampleRate()));
    figures.integratedLufs = loudness.integratedLufs;
    figures.truePeakDbtp = loudness.truePeakDbtp;
    return figures;
}
