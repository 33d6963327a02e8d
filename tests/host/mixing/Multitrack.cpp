#include "Multitrack.h"

#include "HostTestSupport.h"
#include "SpokenClips.h"
#include "audiofiles/AudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr double rate = 48000.0;

    const char* const sentences[] {
        "Welcome back, today we talk about old bicycles.",
        "I found mine in a barn behind my grandmother's house.",
        "Was it still in one piece after all those years?",
        "The frame was fine, but the tyres had turned to dust.",
        "How long did it take you to get it running again?",
        "About three weekends, and a lot of patience.",
        "Do you ride it to work now, or only on Sundays?",
        "Every day, unless it rains very hard.",
        "What would you tell someone who wants to start?",
        "Buy the cheapest one you can find and learn on it.",
    };

    const char* const prompts[] {
        "one-moment-please",
        "vm-pls-try-again",
        "number-not-answering",
        "all-circuits-busy-now",
        "dir-welcome",
        "if-correct-press",
        "to-call-this-number",
        "call-forwarding",
        "queue-thankyou",
        "vm-theperson",
    };

    const char* const shortSayings[] { "yeah", "right", "mm hm", "sure" };
    const char* const shortPrompts[] { "vm-no", "digits/oh", "is", "your" };

    /** A clip at 48 kHz, its quiet ends cut, at unit RMS. */
    juce::AudioBuffer<float> clip (const juce::File& folder, const MicTalker& talker, int index, bool shortWord)
    {
        const auto name = juce::String (talker.recorded ? "rec" : talker.voice).replaceCharacters ("+-/", "___") + "-"
                          + juce::String (talker.pitch) + (shortWord ? "-s" : "-c") + juce::String (index);
        const auto pick = [index] (const auto& list) { return list[index % (int) std::size (list)]; };
        const auto text = talker.recorded ? (shortWord ? pick (shortPrompts) : pick (prompts)) : (shortWord ? pick (shortSayings) : pick (sentences));
        auto cut = spokenClip (folder, name, { talker.recorded, talker.recorded ? "" : talker.voice, talker.pitch, text });
        const auto rms = cut.getRMSLevel (0, 0, cut.getNumSamples());
        cut.applyGain (rms > 0.0f ? 1.0f / rms : 1.0f);
        return cut;
    }

    /** A room between a talker and another microphone: the first sound after the delay, a few early
        reflections, a short diffuse tail, darker than the direct sound; of unit gain at the first sound. */
    std::vector<float> roomPath (double delayMs, int seed)
    {
        juce::Random random (seed);
        const auto at = [] (double ms) { return (size_t) std::lround (ms * 0.001 * rate); };
        std::vector<float> path (at (delayMs + 90.0), 0.0f);
        path[at (delayMs)] = 1.0f;
        const double reflections[][2] { { 1.3, -0.45 }, { 2.9, 0.3 }, { 4.6, -0.22 }, { 7.4, 0.15 } };

        for (const auto& reflection : reflections)
            path[at (delayMs + reflection[0] + random.nextDouble())] += (float) reflection[1];

        for (auto n = at (delayMs + 9.0); n < path.size(); ++n)
        {
            const auto ms = (double) (n - at (delayMs)) / rate * 1000.0;
            path[n] += (float) (0.02 * std::exp (-ms / 25.0) * (random.nextDouble() * 2.0 - 1.0));
        }

        // The far wall's darkness: a gentle low-pass, one pole.
        auto state = 0.0f;

        for (auto& tap : path)
        {
            state += 0.6f * (tap - state);
            tap = state;
        }

        return path;
    }

    void addFiltered (const juce::AudioBuffer<float>& voice, const std::vector<float>& path, float gain, juce::AudioBuffer<float>& into)
    {
        const auto* in = voice.getReadPointer (0);
        auto* out = into.getWritePointer (0);
        const auto n = juce::jmin (voice.getNumSamples(), into.getNumSamples());

        for (size_t k = 0; k < path.size(); ++k)
        {
            if (path[k] == 0.0f)
                continue;

            const auto tap = gain * path[k];

            for (int t = (int) k; t < n; ++t)
                out[t] += tap * in[t - (int) k];
        }
    }
}

Multitrack makeMultitrack (const juce::File& folder, const std::vector<MicTalker>& talkers, const std::vector<std::vector<Bleed>>& bleed,
                           const EpisodeLayout& layout)
{
    Multitrack episode;
    const auto count = (int) talkers.size();
    juce::Random random (layout.seed);
    struct Placed
    {
        int talker;
        double start;
        juce::AudioBuffer<float> clip;
        Multitrack::Kind kind;
    };
    std::vector<Placed> placed;
    auto time = layout.leadSeconds;
    auto sentence = layout.seed * 3;

    for (int turn = 0; turn < layout.turns; ++turn)
    {
        const auto talker = turn % count;
        const auto next = (turn + 1) % count;

        for (int p = 0; p < layout.phrasesPerTurn; ++p)
        {
            auto audio = clip (folder, talkers[(size_t) talker], sentence++, false);
            const auto seconds = audio.getNumSamples() / rate;

            // A backchannel by the next talker, half-way through this phrase.
            if (layout.backchannelEvery > 0 && turn % layout.backchannelEvery == layout.backchannelEvery - 1 && p == 0 && count > 1)
                placed.push_back ({ next, time + seconds * 0.45, clip (folder, talkers[(size_t) next], turn, true), Multitrack::Kind::backchannel });

            placed.push_back ({ talker, time, std::move (audio), Multitrack::Kind::phrase });
            time += seconds + 0.5 + 0.4 * random.nextDouble();
        }

        // The next turn overlaps this one's end, or follows a pause.
        if (layout.overlapEvery > 0 && turn % layout.overlapEvery == layout.overlapEvery - 1)
        {
            time -= 0.5 + 0.9 + 0.4;
            placed.back().kind = Multitrack::Kind::phrase;
            auto audio = clip (folder, talkers[(size_t) next], sentence++, false);
            placed.push_back ({ next, time, std::move (audio), Multitrack::Kind::overlap });
            time += placed.back().clip.getNumSamples() / rate + 0.6;
        }
        else
        {
            time += 0.6 + 1.0 * random.nextDouble();
        }
    }

    episode.episodeSeconds = time + layout.tailSeconds;
    const auto length = (int) std::ceil (episode.episodeSeconds * rate);

    for (int t = 0; t < count; ++t)
    {
        juce::AudioBuffer<float> voice (1, length);
        voice.clear();
        const auto gain = (float) std::pow (10.0, talkers[(size_t) t].levelDbfs / 20.0);

        for (const auto& p : placed)
            if (p.talker == t)
            {
                const auto start = (int) std::lround (p.start * rate);
                voice.addFrom (0, start, p.clip, 0, 0, juce::jmin (p.clip.getNumSamples(), length - start), gain);
                episode.spans.push_back ({ t, p.start, p.start + p.clip.getNumSamples() / rate, p.kind });
            }

        episode.voices.push_back (std::move (voice));
    }

    for (int j = 0; j < count; ++j)
    {
        juce::AudioBuffer<float> mic (episode.voices[(size_t) j]);

        for (int i = 0; i < count; ++i)
            if (i != j && ! talkers[(size_t) i].remote && ! talkers[(size_t) j].remote)
            {
                const auto& b = bleed[(size_t) i][(size_t) j];
                addFiltered (episode.voices[(size_t) i], roomPath (b.delayMs, 31 * i + j + layout.seed),
                             (float) std::pow (10.0, -b.lossDb / 20.0), mic);
            }

        const auto noise = pinkNoise ((size_t) length, talkers[(size_t) j].noiseDbfs, 100 + j + layout.seed);

        for (int n = 0; n < length; ++n)
            mic.addSample (0, n, noise[(size_t) n]);

        // A late start: the file begins where the microphone was switched on.
        const auto skip = (int) std::lround (talkers[(size_t) j].offsetSeconds * rate);
        juce::AudioBuffer<float> file (1, length - skip);
        file.copyFrom (0, 0, mic, 0, skip, length - skip);
        episode.microphones.push_back (std::move (file));
        episode.offsets.push_back (talkers[(size_t) j].offsetSeconds);
    }

    // Pauses: stretches of 0.8 s and more where nobody talks.
    std::vector<juce::Range<double>> busy;

    for (const auto& span : episode.spans)
        busy.push_back ({ span.start, span.end });

    std::sort (busy.begin(), busy.end(), [] (auto a, auto b) { return a.getStart() < b.getStart(); });
    auto end = 0.0;

    for (const auto& span : busy)
    {
        if (span.getStart() - end >= 0.8 && end > 0.0)
            episode.pauses.push_back ({ end, span.getStart() });

        end = juce::jmax (end, span.getEnd());
    }

    return episode;
}
