#include "GatePlan.h"

#include <cmath>

namespace
{
    int framesOf (double seconds) { return (int) std::lround (seconds / QuorlinHost::SpillModel::frameSeconds); }

    /** The frames each track's talker holds it, with the lookahead before and the hangover after. */
    std::vector<std::vector<bool>> coverage (const QuorlinHost::TalkActivity& activity, int numFrames)
    {
        const auto before = framesOf (QuorlinHost::GatePlan::lookaheadSeconds);
        const auto after = framesOf (QuorlinHost::GatePlan::hangoverSeconds);
        std::vector<std::vector<bool>> covered;

        for (const auto& active : activity.active)
        {
            std::vector<bool> track ((size_t) numFrames, false);

            for (int f = 0; f < (int) active.size() && f < numFrames; ++f)
                if (active[(size_t) f])
                    for (int g = juce::jmax (0, f - before); g < juce::jmin (numFrames, f + after + 1); ++g)
                        track[(size_t) g] = true;

            covered.push_back (std::move (track));
        }

        return covered;
    }

    /** Coverage, and in the frames nobody covers the track that was covered last (at first, the first to be). */
    std::vector<std::vector<bool>> withLastTalkerHeld (std::vector<std::vector<bool>> open, int numFrames)
    {
        const auto tracks = (int) open.size();
        auto holder = -1;

        for (int f = 0; f < numFrames && holder < 0; ++f)
            for (int t = 0; t < tracks && holder < 0; ++t)
                if (open[(size_t) t][(size_t) f])
                    holder = t;

        if (holder < 0)
            holder = 0;

        // Where each track's present opening ends, for every frame.
        std::vector<std::vector<int>> ends ((size_t) tracks, std::vector<int> ((size_t) numFrames + 1, 0));

        for (int t = 0; t < tracks; ++t)
        {
            auto& end = ends[(size_t) t];
            end[(size_t) numFrames] = numFrames;

            for (int f = numFrames; f-- > 0;)
                end[(size_t) f] = open[(size_t) t][(size_t) f] ? end[(size_t) f + 1] : f;
        }

        for (int f = 0; f < numFrames; ++f)
        {
            // Among those open now, the one whose opening lasts longest holds the pause after.
            auto longest = -1;

            for (int t = 0; t < tracks; ++t)
                if (open[(size_t) t][(size_t) f] && ends[(size_t) t][(size_t) f] > longest)
                {
                    longest = ends[(size_t) t][(size_t) f];
                    holder = t;
                }

            if (longest < 0)
                open[(size_t) holder][(size_t) f] = true;
        }

        return open;
    }

    /** 0 dB where open, lowDb elsewhere, with straight fades: up over rise frames ending where an opening starts,
        down over fall frames starting where it ends. */
    std::vector<float> fadedCurve (const std::vector<bool>& open, double lowDb, int rise, int fall)
    {
        const auto count = (int) open.size();
        std::vector<float> curve ((size_t) count, (float) lowDb);
        auto lastOpen = -1000000000;

        for (int f = 0; f < count; ++f)
            if (open[(size_t) f])
            {
                curve[(size_t) f] = 0.0f;
                lastOpen = f;
            }
            else if (f - lastOpen <= fall)
            {
                curve[(size_t) f] = (float) (lowDb * (f - lastOpen) / (fall + 1));
            }

        auto nextOpen = 2000000000;

        for (int f = count; f-- > 0;)
            if (open[(size_t) f])
                nextOpen = f;
            else if (nextOpen - f <= rise)
                curve[(size_t) f] = juce::jmax (curve[(size_t) f], (float) (lowDb * (nextOpen - f) / (rise + 1)));

        return curve;
    }
}

namespace QuorlinHost
{
    GatePlan GatePlan::make (const TalkActivity& activity, int numFrames, double closedDb, double duckDb)
    {
        GatePlan plan;
        const auto covered = coverage (activity, numFrames);
        plan.open = withLastTalkerHeld (covered, numFrames);

        for (const auto& open : plan.open)
            plan.trackDb.push_back (fadedCurve (open, -closedDb, framesOf (openFadeSeconds), framesOf (closeFadeSeconds)));

        // The music's speech: anyone's, the short pauses between phrases included.
        std::vector<bool> speech ((size_t) numFrames, false);

        for (const auto& track : covered)
            for (int f = 0; f < numFrames; ++f)
                speech[(size_t) f] = speech[(size_t) f] || track[(size_t) f];

        const auto bridge = framesOf (duckBridgeSeconds);
        auto lastSpeech = -1;

        for (int f = 0; f < numFrames; ++f)
            if (speech[(size_t) f])
            {
                if (lastSpeech >= 0 && f - lastSpeech - 1 <= bridge)
                    for (int g = lastSpeech + 1; g < f; ++g)
                        speech[(size_t) g] = true;

                lastSpeech = f;
            }

        const auto fade = juce::jmax (framesOf (duckFadeSeconds), (int) std::ceil (duckDb / duckStepDb * 10.0));
        const auto ducked = fadedCurve (speech, -duckDb, fade, fade);
        plan.musicDb.resize ((size_t) numFrames);

        // The ducking is the curve turned over: down where the speech is.
        for (int f = 0; f < numFrames; ++f)
            plan.musicDb[(size_t) f] = (float) (-duckDb) - ducked[(size_t) f];

        return plan;
    }

    void applyFrameCurve (float* samples, int numSamples, const std::vector<float>& curveDb, double sampleRate, double frameSeconds,
                          juce::int64 firstSample)
    {
        if (curveDb.empty() || numSamples <= 0)
            return;

        // The factors of the frames these samples lie between, and no others: a block of a long mix reads a few.
        const auto perFrame = frameSeconds * sampleRate;
        const auto last = (int) curveDb.size() - 1;
        const auto frameOf = [&] (juce::int64 sample) { return ((double) sample + 0.5) / perFrame - 0.5; };
        const auto firstFrame = juce::jlimit (0, last, (int) std::floor (frameOf (firstSample)));
        const auto lastFrame = juce::jlimit (0, last, (int) std::floor (frameOf (firstSample + numSamples)) + 1);
        std::vector<float> factors ((size_t) (lastFrame - firstFrame + 1));

        for (int f = firstFrame; f <= lastFrame; ++f)
            factors[(size_t) (f - firstFrame)] = (float) std::pow (10.0, curveDb[(size_t) f] / 20.0);

        for (int s = 0; s < numSamples; ++s)
        {
            const auto position = frameOf (firstSample + s);
            const auto before = juce::jlimit (0, last, (int) std::floor (position));
            const auto after = juce::jmin (last, before + 1);
            const auto share = (float) juce::jlimit (0.0, 1.0, position - before);
            const auto a = factors[(size_t) (juce::jlimit (firstFrame, lastFrame, before) - firstFrame)];
            const auto b = factors[(size_t) (juce::jlimit (firstFrame, lastFrame, after) - firstFrame)];
            samples[s] *= a + share * (b - a);
        }
    }
}
