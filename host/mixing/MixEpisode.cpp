#include "MixPlan.h"

#include "AnalysisSignal.h"
#include "GatePlan.h"
#include "MixOutput.h"
#include "SpeechStrip.h"
#include "SpillModel.h"
#include "TalkActivity.h"
#include "TrackReading.h"
#include "audiofiles/MediaTags.h"
#include "loudness/LoudnessPlot.h"
#include "loudness/LoudnessTrace.h"
#include "render/OutputChoice.h"

#include <cmath>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace
{
    using namespace QuorlinHost;

    constexpr double mostTrimDb = 30.0;

    /** Runs job (i) for i from 0 to count - 1 on up to numThreads threads; the first error wins. What a
        job throws (a limit of the system) is thrown again here, on the calling thread, once every
        thread has stopped; where no thread can be started, the calling thread does the jobs itself. */
    bool inParallel (int count, int numThreads, const std::function<bool (int, juce::String&)>& job, juce::String& error)
    {
        std::vector<juce::String> errors ((size_t) count);
        std::atomic<int> next { 0 };
        std::atomic<bool> stop { false };
        std::exception_ptr thrown;
        std::mutex thrownLock;
        std::vector<std::thread> threads;

        const auto work = [&] {
            try
            {
                for (int i = next++; i < count && ! stop; i = next++)
                    if (! job (i, errors[(size_t) i]) && errors[(size_t) i].isEmpty())
                        errors[(size_t) i] = "failed";
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> first (thrownLock);
                stop = true;

                if (thrown == nullptr)
                    thrown = std::current_exception();
            }
        };

        try
        {
            for (int t = 0; t < juce::jlimit (1, juce::jmax (1, count), numThreads); ++t)
                threads.emplace_back (work);
        }
        catch (const std::system_error&)
        {
            // Fewer threads than asked: those started, or this one, take the rest.
        }

        if (threads.empty())
            work();

        for (auto& thread : threads)
            thread.join();

        if (thrown != nullptr)
            std::rethrow_exception (thrown);

        for (const auto& why : errors)
            if (why.isNotEmpty())
            {
                error = why;
                return false;
            }

        return true;
    }

    /** A file name in the stems folder for each input, told apart where two inputs share a name. */
    juce::File stemFor (const juce::File& folder, const juce::File& input, const std::vector<TrackOutcome>& taken)
    {
        const auto base = input.getFileNameWithoutExtension();

        for (int n = 1;; ++n)
        {
            const auto name = n == 1 ? base + ".wav" : base + "-" + juce::String (n) + ".wav";
            const auto candidate = folder.getChildFile (name);
            auto used = false;

            for (const auto& track : taken)
                used = used || track.stem == candidate;

            if (! used)
                return candidate;
        }
    }

    /** A track as it enters the mix, in stereo from the mix's start: silence but where the track lies. */
    bool writeStem (const juce::File& file, const juce::AudioBuffer<float>& track, int start, int length, double sampleRate,
                    Replacing replacing, juce::String& error)
    {
        WavFileWriter writer;

        if (! writer.open (file, sampleRate, 2, 32, error, replacing))
            return false;

        juce::AudioBuffer<float> block (2, 8192);

        for (int pos = 0; pos < length; pos += 8192)
        {
            const auto numFrames = juce::jmin (8192, length - pos);
            block.clear();

            // The part of the track within this block.
            const auto from = juce::jmax (pos, start), to = juce::jmin (pos + numFrames, start + track.getNumSamples());

            for (int c = 0; c < 2 && to > from; ++c)
                block.copyFrom (c, from - pos, track, juce::jmin (c, track.getNumChannels() - 1), from - start, to - from);

            if (! writer.write (block, 0, numFrames, error))
                return false;
        }

        return writer.finish (error);
    }

    bool drawPlot (const MixPlan& plan, const std::vector<PlacedTrack>& raw, const juce::AudioBuffer<float>& mix,
                   const MixOutcome& outcome, juce::String& error)
    {
        LoudnessTrace trace (2, outcome.sampleRate);
        juce::AudioBuffer<float> block (2, 8192);

        for (int pos = 0; pos < mix.getNumSamples(); pos += 8192)
        {
            const auto numFrames = juce::jmin (8192, mix.getNumSamples() - pos);
            block.clear();

            for (const auto& track : raw)
                for (int c = 0; c < 2; ++c)
                    if (pos < track.samples.getNumSamples())
                        block.addFrom (c, 0, track.samples, juce::jmin (c, track.samples.getNumChannels() - 1), pos,
                                       juce::jmin (numFrames, track.samples.getNumSamples() - pos));

            trace.addInput (block.getArrayOfReadPointers(), numFrames);
            const float* out[] { mix.getReadPointer (0, pos), mix.getReadPointer (1, pos) };
            trace.addOutput (out, numFrames);
        }

        const auto curves = trace.curves (0.0, outcome.gainDb, plan.render.targetLufs, plan.output.getFileName());
        return writeLoudnessPlot (curves, plan.plot, plan.render.plotReplacing, error);
    }

    /** Reads every input, the speech as mono, the music as stereo, at the mix's rate and in place. */
    bool readAll (const MixPlan& plan, double rate, std::vector<PlacedTrack>& speech, std::vector<PlacedTrack>& music, MixOutcome& outcome)
    {
        speech.resize (plan.speech.size());
        music.resize (plan.music.size());
        const auto count = (int) (plan.speech.size() + plan.music.size());

        return inParallel (
            count, plan.jobs, [&] (int i, juce::String& error) {
                const auto isMusic = i >= (int) plan.speech.size();
                const auto& input = isMusic ? plan.music[(size_t) i - plan.speech.size()] : plan.speech[(size_t) i];
                auto& track = isMusic ? music[(size_t) i - plan.speech.size()] : speech[(size_t) i];
                // Music is kept as read, its start apart, so an outro late in a long episode holds no silence before it.
                return readPlacedTrack (input.file, rate, isMusic ? 2 : 1, isMusic ? 0.0 : input.offsetSeconds, track, error);
            },
            outcome.error);
    }

    void padTo (juce::AudioBuffer<float>& audio, int length)
    {
        if (audio.getNumSamples() < length)
            audio.setSize (audio.getNumChannels(), length, true, true);
    }
}

namespace QuorlinHost
{
    MixOutcome mixEpisode (const MixPlan& plan, std::atomic<double>& progress)
    {
        MixOutcome outcome;
        auto rate = plan.sampleRate;

        if (rate <= 0.0 && ! readSampleRate (plan.speech.front().file, rate, outcome.error))
            return outcome;

        outcome.sampleRate = rate;
        std::vector<PlacedTrack> speech, music;

        if (! readAll (plan, rate, speech, music, outcome))
            return outcome;

        progress = 0.1;
        auto length = 0;
        std::vector<int> musicStarts;

        for (const auto& track : speech)
            length = juce::jmax (length, track.samples.getNumSamples());

        for (size_t m = 0; m < music.size(); ++m)
        {
            const auto start = std::llround (plan.music[m].offsetSeconds * rate);
            const auto end = start + (long long) music[m].samples.getNumSamples();

            // The mix is held as one buffer, whose length the framework counts in an int.
            if (end > (long long) std::numeric_limits<int>::max())
            {
                outcome.error = plan.music[m].file.getFullPathName() + " at " + juce::String (plan.music[m].offsetSeconds, 1)
                                + " s would make the mix longer than it can hold ("
                                + juce::String (std::numeric_limits<int>::max() / rate / 3600.0, 1) + " hours at its rate)";
                return outcome;
            }

            musicStarts.push_back ((int) start);
            length = juce::jmax (length, (int) end);
        }

        auto speechLength = 0;

        for (const auto& track : speech)
            speechLength = juce::jmax (speechLength, track.samples.getNumSamples());

        for (size_t t = 0; t < speech.size(); ++t)
        {
            if (speech[t].samples.getNumSamples() < speechLength)
                outcome.notes.add (plan.speech[t].file.getFileName() + " ends "
                                   + juce::String ((speechLength - speech[t].samples.getNumSamples()) / rate, 1)
                                   + " s before the longest track: silence follows it in the mix");

            padTo (speech[t].samples, length);
        }

        outcome.seconds = length / rate;

        // Who talks when, from all the tracks together.
        std::vector<AnalysisSignal> analysis (speech.size());
        inParallel ((int) speech.size(), plan.jobs, [&] (int t, juce::String&) {
            analysis[(size_t) t] = makeAnalysisSignal (speech[(size_t) t].samples.getReadPointer (0), length, rate);
            return true;
        },
                    outcome.error);

        const auto model = SpillModel::fit (analysis);
        const auto activity = TalkActivity::judge (analysis, model);
        analysis.clear();
        const auto numFrames = (int) std::ceil (outcome.seconds / SpillModel::frameSeconds);
        const auto gates = GatePlan::make (activity, numFrames, plan.spillDb, plan.duckDb);
        progress = 0.25;

        // Each talker toward the loudest one's level, before the levelling and again after the plug-in.
        std::vector<double> levels;
        auto loudest = -std::numeric_limits<double>::infinity();

        for (size_t t = 0; t < speech.size(); ++t)
        {
            levels.push_back (activeSpeechLufs (speech[t].samples, rate, activity.active[t]));
            loudest = juce::jmax (loudest, levels.back());
        }

        const auto towardLoudest = [&loudest] (double level) {
            return std::isfinite (level) && std::isfinite (loudest) ? juce::jlimit (-mostTrimDb, mostTrimDb, loudest - level) : 0.0;
        };

        std::vector<SpeechStrip> strips (speech.size());
        std::vector<PlacedTrack> raw;

        if (plan.plot != juce::File())
            raw = speech;

        for (size_t t = 0; t < speech.size(); ++t)
            strips[t].preGainDb = towardLoudest (levels[t]);

        std::atomic<juce::int64> stripFrames { 0 };
        const auto stripTotal = (double) length * (double) speech.size() * 2.0;

        // The strips' share of the progress, read by a thread of its own; stopped
        // and joined however the strips end, also by what a limit throws.
        struct Watcher
        {
            std::atomic<bool> done { false };
            std::thread thread;

            ~Watcher()
            {
                done = true;

                if (thread.joinable())
                    thread.join();
            }
        } watcher;

        try
        {
            watcher.thread = std::thread ([&] {
                while (! watcher.done)
                {
                    progress = 0.25 + 0.55 * juce::jmin (1.0, (double) stripFrames / stripTotal);
                    std::this_thread::sleep_for (std::chrono::milliseconds (100));
                }
            });
        }
        catch (const std::system_error&)
        {
            // No thread for it: the progress moves on when the strips are done.
        }

        const auto stripped = inParallel ((int) speech.size(), plan.jobs, [&] (int t, juce::String& error) {
            if (strips[(size_t) t].run (plan.render, speech[(size_t) t].samples, rate, gates.trackDb[(size_t) t], stripFrames, error))
                return true;

            error = plan.speech[(size_t) t].file.getFullPathName() + ": " + error;
            return false;
        },
                                          outcome.error);

        watcher.done = true;

        if (watcher.thread.joinable())
            watcher.thread.join();

        if (! stripped)
            return outcome;

        progress = 0.8;
        loudest = -std::numeric_limits<double>::infinity();
        std::vector<double> levelled;

        for (size_t t = 0; t < speech.size(); ++t)
        {
            levelled.push_back (activeSpeechLufs (speech[t].samples, rate, activity.active[t]));
            loudest = juce::jmax (loudest, levelled.back());
        }

        juce::AudioBuffer<float> mix (2, length);
        mix.clear();

        for (size_t t = 0; t < speech.size(); ++t)
        {
            auto& samples = speech[t].samples;
            const auto trimDb = towardLoudest (levelled[t]);
            samples.applyGain ((float) std::pow (10.0, trimDb / 20.0));
            applyFrameCurve (samples.getWritePointer (0), length, gates.trackDb[t], rate, SpillModel::frameSeconds);

            for (int c = 0; c < 2; ++c)
                mix.addFrom (c, 0, samples, 0, 0, length);

            TrackOutcome track;
            track.input = plan.speech[t].file;
            track.seconds = speech[t].sourceSeconds;
            track.offsetSeconds = plan.speech[t].offsetSeconds;
            track.speechLufs = levels[t];
            track.gainDb = strips[t].preGainDb + trimDb;
            track.levellingDb = strips[t].levellingDb;
            const auto& active = activity.active[t];
            track.activeShare = active.empty() ? 0.0 : (double) std::count (active.begin(), active.end(), true) / (double) numFrames;
            outcome.tracks.push_back (track);
        }

        // The music where it plays alone at its level relative to the speech, ducked under it.
        const auto speechLufs = integratedLufs (mix, rate);

        for (size_t m = 0; m < music.size(); ++m)
        {
            auto& samples = music[m].samples;
            const auto ownLufs = integratedLufs (samples, rate);
            const auto gainDb = std::isfinite (ownLufs) && std::isfinite (speechLufs) ? speechLufs + plan.musicLevelLu - ownLufs : 0.0;
            samples.applyGain ((float) std::pow (10.0, gainDb / 20.0));

            for (int c = 0; c < 2; ++c)
            {
                applyFrameCurve (samples.getWritePointer (c), samples.getNumSamples(), gates.musicDb, rate, SpillModel::frameSeconds,
                                 musicStarts[m]);
                mix.addFrom (c, musicStarts[m], samples, c, 0, samples.getNumSamples());
            }

            TrackOutcome track;
            track.input = plan.music[m].file;
            track.music = true;
            track.seconds = music[m].sourceSeconds;
            track.offsetSeconds = plan.music[m].offsetSeconds;
            track.speechLufs = ownLufs;
            track.gainDb = gainDb;
            outcome.tracks.push_back (track);
        }

        progress = 0.85;

        if (plan.stemsFolder != juce::File())
        {
            for (size_t t = 0; t < outcome.tracks.size(); ++t)
            {
                auto& track = outcome.tracks[t];
                track.stem = stemFor (plan.stemsFolder, track.input, outcome.tracks);
                const auto m = t - speech.size();
                const auto ok = track.music ? writeStem (track.stem, music[m].samples, musicStarts[m], length, rate, plan.render.outputReplacing, outcome.error)
                                            : writeStem (track.stem, speech[t].samples, 0, length, rate, plan.render.outputReplacing, outcome.error);

                if (! ok)
                    return outcome;
            }
        }

        speech.clear();
        music.clear();

        // The first track's tags and cover, its bit depth where the format takes it, at the mix's rate in stereo.
        AudioFileReader first;
        OutputSettings settings;

        if (! first.open (plan.speech.front().file, outcome.error)
            || ! chooseOutputSettings (plan.render, first, first.getBitsPerSample(), plan.speech.front().file, plan.output, settings, outcome.error))
            return outcome;

        settings.replacing = plan.render.outputReplacing;
        settings.sampleRate = rate;
        settings.numChannels = 2;
        settings.bitrateKbps = plan.render.bitrateKbps > 0 ? plan.render.bitrateKbps : standardBitrateKbps (settings.format, rate);

        if (! writeMix (mix, plan, settings, outcome))
            return outcome;

        progress = 0.97;

        if (plan.plot != juce::File() && ! drawPlot (plan, raw, mix, outcome, outcome.error))
            return outcome;

        progress = 1.0;
        outcome.ok = true;
        return outcome;
    }
}
