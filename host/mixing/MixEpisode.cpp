#include "MixPlan.h"

#include "AnalysisSignal.h"
#include "GatePlan.h"
#include "MixOutput.h"
#include "SpeechStrip.h"
#include "SpillModel.h"
#include "SpoolFile.h"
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

    constexpr int mixBlock = 8192;

    using Readers = std::vector<std::unique_ptr<PlacedTrackReader>>;

    /** Opens every input, the speech as mono, the music as stereo, at the mix's rate and in place,
        and measures each music file's own loudness. */
    bool openAll (const MixPlan& plan, double rate, Readers& speech, Readers& music, std::vector<double>& musicLufs,
                  MixOutcome& outcome)
    {
        for (auto* readers : { &speech, &music })
            for (size_t i = 0; i < (readers == &speech ? plan.speech.size() : plan.music.size()); ++i)
                readers->push_back (std::make_unique<PlacedTrackReader>());

        musicLufs.assign (plan.music.size(), 0.0);
        const auto count = (int) (plan.speech.size() + plan.music.size());

        return inParallel (
            count, plan.jobs, [&] (int i, juce::String& error) {
                if (i < (int) plan.speech.size())
                    return speech[(size_t) i]->open (plan.speech[(size_t) i].file, rate, 1, plan.speech[(size_t) i].offsetSeconds, error);

                // Music is read from its own start, its place in the mix apart, so an outro late in a long episode reads no silence before it.
                const auto m = (size_t) i - plan.speech.size();
                auto& reader = *music[m];

                if (! reader.open (plan.music[m].file, rate, 2, 0.0, error))
                    return false;

                LoudnessMeter meter (2, rate, LoudnessMeter::Measures::integrated);
                juce::AudioBuffer<float> block (2, mixBlock);

                if (! readInBlocks (
                        reader, reader.getPlacedLength(), block, [&] (juce::int64, int numFrames) { meter.add (block, 0, numFrames); }, error))
                    return false;

                musicLufs[m] = meter.result().integratedLufs;
                reader.rewind();
                return true;
            },
            outcome.error);
    }

    /** One pass over each speech track, padded to the mix's length: the signal the judgement of who
        talks reads, and the track's loudness frame by frame. */
    bool analyseAll (const MixPlan& plan, Readers& speech, juce::int64 length, double rate, std::vector<AnalysisSignal>& analysis,
                     std::vector<std::vector<float>>& frames, juce::String& error)
    {
        analysis.resize (speech.size());
        frames.resize (speech.size());

        return inParallel ((int) speech.size(), plan.jobs, [&] (int t, juce::String& why) {
            AnalysisSignalMaker maker (rate);
            auto meter = speechFrameMeter (rate);
            juce::AudioBuffer<float> block (1, mixBlock);
            const auto read = readInBlocks (
                *speech[(size_t) t], length, block, [&] (juce::int64, int numFrames) {
                    maker.add (block.getReadPointer (0), numFrames);
                    meter.add (block, 0, numFrames);
                },
                why);

            if (! read)
                return false;

            analysis[(size_t) t] = maker.finish();
            frames[(size_t) t] = meter.finish();
            return true;
        },
                           error);
    }

    /** A stem: a track as it enters the mix, in stereo from the mix's start, written block by block. */
    struct Stem
    {
        WavFileWriter writer;
        juce::AudioBuffer<float> block { 2, mixBlock };

        bool write (const juce::AudioBuffer<float>& track, int start, int numFrames, int blockFrames, juce::String& error)
        {
            block.clear();

            for (int c = 0; c < 2 && numFrames > 0; ++c)
                block.copyFrom (c, start, track, juce::jmin (c, track.getNumChannels() - 1), 0, numFrames);

            return writer.write (block, 0, blockFrames, error);
        }
    };

    using Stems = std::vector<std::unique_ptr<Stem>>;

    bool drawPlot (const MixPlan& plan, Readers& speech, SpoolFile& mix, juce::int64 length, const MixOutcome& outcome,
                   juce::String& error)
    {
        LoudnessTrace trace (2, outcome.sampleRate);
        juce::AudioBuffer<float> block (2, mixBlock), track (1, mixBlock), out (2, mixBlock);

        if (! mix.startReading (error))
            return false;

        for (auto& reader : speech)
            reader->rewind();

        for (juce::int64 pos = 0; pos < length; pos += mixBlock)
        {
            const auto numFrames = (int) juce::jmin ((juce::int64) mixBlock, length - pos);
            block.clear();

            for (auto& reader : speech)
            {
                if (! reader->read (track, numFrames, error))
                    return false;

                for (int c = 0; c < 2; ++c)
                    block.addFrom (c, 0, track, 0, 0, numFrames);
            }

            if (! mix.read (out, numFrames, error))
                return false;

            trace.addInput (block.getArrayOfReadPointers(), numFrames);
            trace.addOutput (out.getArrayOfReadPointers(), numFrames);
        }

        const auto curves = trace.curves (0.0, outcome.gainDb, plan.render.targetLufs, plan.output.getFileName());
        return writeLoudnessPlot (curves, plan.plot, plan.render.plotReplacing, error);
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
        Readers speech, music;
        std::vector<double> musicLufs;

        if (! openAll (plan, rate, speech, music, musicLufs, outcome))
            return outcome;

        juce::int64 speechLength = 0, length = 0;
        std::vector<juce::int64> musicStarts;

        for (const auto& track : speech)
            speechLength = juce::jmax (speechLength, track->getPlacedLength());

        length = speechLength;

        for (size_t m = 0; m < music.size(); ++m)
        {
            musicStarts.push_back (std::llround (plan.music[m].offsetSeconds * rate));
            length = juce::jmax (length, musicStarts.back() + music[m]->getPlacedLength());
        }

        for (size_t t = 0; t < speech.size(); ++t)
            if (speech[t]->getPlacedLength() < speechLength)
                outcome.notes.add (plan.speech[t].file.getFileName() + " ends "
                                   + juce::String ((double) (speechLength - speech[t]->getPlacedLength()) / rate, 1)
                                   + " s before the longest track: silence follows it in the mix");

        outcome.seconds = (double) length / rate;

        // Who talks when, from all the tracks together.
        std::vector<AnalysisSignal> analysis;
        std::vector<std::vector<float>> rawFrames;

        if (! analyseAll (plan, speech, length, rate, analysis, rawFrames, outcome.error))
            return outcome;

        progress = 0.1;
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
            levels.push_back (activeSpeechLufs (rawFrames[t], activity.active[t]));
            loudest = juce::jmax (loudest, levels.back());
        }

        rawFrames.clear();

        const auto towardLoudest = [&loudest] (double level) {
            return std::isfinite (level) && std::isfinite (loudest) ? juce::jlimit (-mostTrimDb, mostTrimDb, loudest - level) : 0.0;
        };

        std::vector<SpeechStrip> strips (speech.size());
        std::vector<std::unique_ptr<SpoolFile>> stripped;
        std::vector<std::vector<float>> levelledFrames (speech.size());

        for (size_t t = 0; t < speech.size(); ++t)
        {
            strips[t].preGainDb = towardLoudest (levels[t]);
            stripped.push_back (std::make_unique<SpoolFile> (plan.output, "track-" + juce::String ((int) t + 1), 1));

            if (! stripped.back()->create (outcome.error))
                return outcome;
        }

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

        const auto stripsDone = inParallel ((int) speech.size(), plan.jobs, [&] (int t, juce::String& error) {
            const auto i = (size_t) t;

            if (strips[i].run (plan.render, *speech[i], length, rate, gates.trackDb[i], *stripped[i], levelledFrames[i], stripFrames, error))
                return true;

            error = plan.speech[i].file.getFullPathName() + ": " + error;
            return false;
        },
                                            outcome.error);

        watcher.done = true;

        if (watcher.thread.joinable())
            watcher.thread.join();

        if (! stripsDone)
            return outcome;

        progress = 0.8;
        loudest = -std::numeric_limits<double>::infinity();
        std::vector<double> levelled;

        for (size_t t = 0; t < speech.size(); ++t)
        {
            levelled.push_back (activeSpeechLufs (levelledFrames[t], activity.active[t]));
            loudest = juce::jmax (loudest, levelled.back());
        }

        for (size_t t = 0; t < speech.size(); ++t)
        {
            TrackOutcome track;
            track.input = plan.speech[t].file;
            track.seconds = speech[t]->getSourceSeconds();
            track.offsetSeconds = plan.speech[t].offsetSeconds;
            track.speechLufs = levels[t];
            track.gainDb = strips[t].preGainDb + towardLoudest (levelled[t]);
            track.levellingDb = strips[t].levellingDb;
            const auto& active = activity.active[t];
            track.activeShare = active.empty() ? 0.0 : (double) std::count (active.begin(), active.end(), true) / (double) numFrames;
            outcome.tracks.push_back (track);
        }

        for (size_t m = 0; m < music.size(); ++m)
        {
            TrackOutcome track;
            track.input = plan.music[m].file;
            track.music = true;
            track.seconds = music[m]->getSourceSeconds();
            track.offsetSeconds = plan.music[m].offsetSeconds;
            track.speechLufs = musicLufs[m];
            outcome.tracks.push_back (track);
        }

        Stems stems;

        if (plan.stemsFolder != juce::File())
            for (auto& track : outcome.tracks)
            {
                track.stem = stemFor (plan.stemsFolder, track.input, outcome.tracks);
                stems.push_back (std::make_unique<Stem>());

                if (! stems.back()->writer.open (track.stem, rate, 2, 32, outcome.error, plan.render.outputReplacing))
                    return outcome;
            }

        // The speech tracks summed, each after its trim and its closing while inactive.
        SpoolFile speechMix (plan.output, "speech", 2);
        LoudnessMeter speechMeter (2, rate, LoudnessMeter::Measures::integrated);
        juce::AudioBuffer<float> sum (2, mixBlock), track (1, mixBlock);

        if (! speechMix.create (outcome.error))
            return outcome;

        for (auto& spool : stripped)
            if (! spool->startReading (outcome.error))
                return outcome;

        for (juce::int64 pos = 0; pos < length; pos += mixBlock)
        {
            const auto blockFrames = (int) juce::jmin ((juce::int64) mixBlock, length - pos);
            sum.clear();

            for (size_t t = 0; t < speech.size(); ++t)
            {
                if (! stripped[t]->read (track, blockFrames, outcome.error))
                    return outcome;

                track.applyGain ((float) std::pow (10.0, towardLoudest (levelled[t]) / 20.0));
                applyFrameCurve (track.getWritePointer (0), blockFrames, gates.trackDb[t], rate, SpillModel::frameSeconds, pos);

                for (int c = 0; c < 2; ++c)
                    sum.addFrom (c, 0, track, 0, 0, blockFrames);

                if (! stems.empty() && ! stems[t]->write (track, 0, blockFrames, blockFrames, outcome.error))
                    return outcome;
            }

            speechMeter.add (sum, 0, blockFrames);

            if (! speechMix.write (sum, 0, blockFrames, outcome.error))
                return outcome;
        }

        stripped.clear();

        // The music where it plays alone at its level relative to the speech, ducked under it.
        const auto speechLufs = speechMeter.result().integratedLufs;

        for (size_t m = 0; m < music.size(); ++m)
        {
            const auto ownLufs = musicLufs[m];
            auto& gainDb = outcome.tracks[speech.size() + m].gainDb;
            gainDb = std::isfinite (ownLufs) && std::isfinite (speechLufs) ? speechLufs + plan.musicLevelLu - ownLufs : 0.0;
        }

        SpoolFile mix (plan.output, "mix", 2);
        // With a target, the loudness and the true peak that its gain and its bounds are set by.
        LoudnessMeter mixMeter (2, rate, LoudnessMeter::Measures::everything);
        juce::AudioBuffer<float> block (2, mixBlock), placed (2, mixBlock);

        if (! mix.create (outcome.error) || ! speechMix.startReading (outcome.error))
            return outcome;

        for (juce::int64 pos = 0; pos < length; pos += mixBlock)
        {
            const auto blockFrames = (int) juce::jmin ((juce::int64) mixBlock, length - pos);

            if (! speechMix.read (block, blockFrames, outcome.error))
                return outcome;

            for (size_t m = 0; m < music.size(); ++m)
            {
                // The part of the music within this block.
                const auto from = juce::jmax (pos, musicStarts[m]);
                const auto to = juce::jmin (pos + blockFrames, musicStarts[m] + music[m]->getPlacedLength());
                const auto count = (int) juce::jmax ((juce::int64) 0, to - from);

                if (count > 0)
                {
                    if (! music[m]->read (placed, count, outcome.error))
                        return outcome;

                    placed.applyGain (0, count, (float) std::pow (10.0, outcome.tracks[speech.size() + m].gainDb / 20.0));

                    for (int c = 0; c < 2; ++c)
                    {
                        applyFrameCurve (placed.getWritePointer (c), count, gates.musicDb, rate, SpillModel::frameSeconds, from);
                        block.addFrom (c, (int) (from - pos), placed, c, 0, count);
                    }
                }

                if (! stems.empty() && ! stems[speech.size() + m]->write (placed, (int) (from - pos), count, blockFrames, outcome.error))
                    return outcome;
            }

            if (plan.render.targetLufs.has_value())
                mixMeter.add (block, 0, blockFrames);

            if (! mix.write (block, 0, blockFrames, outcome.error))
                return outcome;
        }

        for (auto& stem : stems)
            if (! stem->writer.finish (outcome.error))
                return outcome;

        progress = 0.85;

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
        const auto measured = plan.render.targetLufs.has_value() ? mixMeter.result() : Loudness {};

        if (! writeMix (mix, length, measured, plan, settings, outcome))
            return outcome;

        progress = 0.97;

        if (plan.plot != juce::File() && ! drawPlot (plan, speech, mix, length, outcome, outcome.error))
            return outcome;

        progress = 1.0;
        outcome.ok = true;
        return outcome;
    }
}
