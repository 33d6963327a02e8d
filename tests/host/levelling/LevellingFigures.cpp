/*
 * Turns a conversation and its two processed versions into the decibel figures that the levelling
 * tests compare with their aims. Each recording becomes a series of loudness readings on a common
 * 100 ms grid, and the conversation's known phrases, gaps, pauses and music spans choose which
 * readings count. Speech blocks are chosen from the input, so a gain compares the same moments
 * before and after processing. Medians and percentiles then reduce the gains to single figures,
 * with NaN standing for a reading that had nothing to measure.
 */
#include "LevellingFigures.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace LevellingReadings
{
    // Takes its own copy because it sorts. An even count gives the mean of the middle two, so 1,
    // 2, 3, 10 gives 2.5; an empty list gives NaN, which callers pass on as "not measured".
    double median (std::vector<double> values)
    {
        if (values.empty())
            return std::nan ("");

        std::sort (values.begin(), values.end());
        const auto n = values.size();
        return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    }

    // Value k is the loudness of the window that ends with block k. The hop is one block whatever
    // the window length, so series of different windows share their indices. A last part shorter
    // than a hop is dropped.
    std::vector<double> loudnessEvery100ms (const juce::AudioBuffer<float>& audio, double sampleRate, double windowSeconds)
    {
        const auto channels = audio.getNumChannels();
        // The library's destroy call takes the address of the state pointer, hence the small
        // lambda as deleter.
        std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> meter (
            ebur128_init ((unsigned int) channels, (unsigned long) sampleRate, EBUR128_MODE_M),
            [] (ebur128_state* s) { ebur128_destroy (&s); });
        const auto windowMs = (unsigned long) std::lround (windowSeconds * 1000.0);

        // The momentary mode holds 400 ms already; the library's room for a
        // longer window grows far faster than the window (1 s takes most of a
        // gigabyte at 48 kHz), so it is asked for only where needed.
        if (windowMs > 400)
            ebur128_set_max_window (meter.get(), windowMs);

        const auto hop = (int) std::lround (sampleRate * blockSeconds);
        std::vector<float> interleaved ((size_t) (hop * channels));
        std::vector<double> values;

        for (int start = 0; start + hop <= audio.getNumSamples(); start += hop)
        {
            for (int i = 0; i < hop; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    interleaved[(size_t) (i * channels + ch)] = audio.getSample (ch, start + i);

            ebur128_add_frames_float (meter.get(), interleaved.data(), (size_t) hop);
            auto lufs = 0.0;
            ebur128_loudness_window (meter.get(), windowMs, &lufs);
            // Digital silence reads as minus infinity. The floor of -120 keeps it finite, so that
            // differences between two silent blocks come out as 0 and not NaN.
            values.push_back (std::isfinite (lufs) ? juce::jmax (lufs, -120.0) : -120.0);
        }

        return values;
    }

    // Gives the indices of windows lying wholly inside the stretch. For 1.0 to 2.0 s, 100 ms
    // windows give 10 to 19, while 400 ms windows give 13 to 19, as earlier ones reach back before
    // 1.0 s. The tiny tolerance keeps windows that end exactly on an edge despite rounding in the
    // multiplication.
    std::vector<size_t> within (size_t count, juce::Range<double> stretch, double windowSeconds)
    {
        std::vector<size_t> inside;

        for (size_t k = 0; k < count; ++k)
        {
            const auto end = (double) (k + 1) * blockSeconds;

            if (end - windowSeconds >= stretch.getStart() - 1.0e-9 && end <= stretch.getEnd() + 1.0e-9)
                inside.push_back (k);
        }

        return inside;
    }

    std::vector<double> at (const std::vector<double>& values, const std::vector<size_t>& indices)
    {
        std::vector<double> picked;

        for (const auto k : indices)
            picked.push_back (values[k]);

        return picked;
    }
}

using namespace LevellingReadings;

namespace
{
    // Picks the nearest actual value without interpolating: of ten values, 0.95 gives index
    // round(8.55) = 9, the largest, and 0.1 gives index 1, the second smallest.
    double percentile (std::vector<double> values, double fraction)
    {
        if (values.empty())
            return std::nan ("");

        std::sort (values.begin(), values.end());
        return values[(size_t) juce::jlimit (0.0, (double) values.size() - 1.0, std::round (fraction * (double) (values.size() - 1)))];
    }

    // Averages power and not decibels, so loud blocks weigh more: -20 and -30 give about -22.6,
    // where a plain mean gives -25. The lower clamp keeps the logarithm finite.
    double powerMean (const std::vector<double>& levels)
    {
        auto sum = 0.0;

        for (const auto level : levels)
            sum += std::pow (10.0, level / 10.0);

        return levels.empty() ? std::nan ("") : 10.0 * std::log10 (juce::jmax (1.0e-30, sum / (double) levels.size()));
    }

    // Both series have the same length, and index k ends at the same moment in each.
    struct Levels
    {
        std::vector<double> blocks, windows; // 100 ms and 400 ms
    };

    Levels levelsOf (const juce::AudioBuffer<float>& audio, double sampleRate)
    {
        return { loudnessEvery100ms (audio, sampleRate, blockSeconds), loudnessEvery100ms (audio, sampleRate, momentarySeconds) };
    }

    /** Each talker's level: the median of their phrases' median 400 ms loudness. */
    std::vector<double> talkerLevels (const Conversation& c, const Levels& levels, int numTalkers)
    {
        std::vector<double> result;

        for (int talker = 0; talker < numTalkers; ++talker)
        {
            // One median per phrase makes a long phrase count no more than a short one in the
            // talker's level.
            std::vector<double> phraseLevels;

            for (const auto& phrase : c.phrases)
                if (phrase.talker == talker)
                    phraseLevels.push_back (median (at (levels.windows, within (levels.windows.size(), { phrase.start, phrase.end }, momentarySeconds))));

            result.push_back (median (phraseLevels));
        }

        return result;
    }

    // The distance from the quietest to the loudest talker: -20, -31 and -42 give 22. One talker
    // gives 0, and the list must not be empty.
    double gapOf (const std::vector<double>& levels)
    {
        const auto [low, high] = std::minmax_element (levels.begin(), levels.end());
        return *high - *low;
    }

    /** The 100 ms blocks of a phrase that hold speech: within 12 dB of its loudest. */
    std::vector<size_t> speechBlocks (const Levels& input, juce::Range<double> phrase)
    {
        const auto inside = within (input.blocks.size(), phrase, blockSeconds);
        // In long phrases this passes over a few extreme blocks, so a brief peak does not raise
        // the threshold: of 40 blocks, the two loudest are skipped. In a phrase of ten blocks it
        // is simply the loudest.
        const auto loudest = percentile (at (input.blocks, inside), 0.95);
        std::vector<size_t> speech;

        for (const auto k : inside)
            if (input.blocks[k] > loudest - 12.0)
                speech.push_back (k);

        return speech;
    }

    /** The gain in dB over [from, to) seconds, by the samples' power summed over the channels. */
    double sampleGainDb (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, double sampleRate, double from, double to)
    {
        // The span is clamped to what both recordings hold. An empty or silent span leaves a sum
        // at zero and gives NaN, which the caller filters out.
        const auto first = juce::jmax (0, (int) std::lround (from * sampleRate));
        const auto end = juce::jmin (input.getNumSamples(), output.getNumSamples(), (int) std::lround (to * sampleRate));
        auto in = 0.0, out = 0.0;

        for (int ch = 0; ch < juce::jmin (input.getNumChannels(), output.getNumChannels()); ++ch)
        {
            for (int i = first; i < end; ++i)
            {
                in += (double) input.getSample (ch, i) * input.getSample (ch, i);
                out += (double) output.getSample (ch, i) * output.getSample (ch, i);
            }
        }

        return in > 0.0 && out > 0.0 ? 10.0 * std::log10 (out / in) : std::nan ("");
    }

    // Output minus input, so a lift is positive: -42 in and -22 out gives 20. The indices come
    // from the input's grid, so the output needs at least as many blocks, aligned in time.
    std::vector<double> gains (const Levels& input, const Levels& output, const std::vector<size_t>& indices)
    {
        std::vector<double> result;

        for (const auto k : indices)
            result.push_back (output.blocks[k] - input.blocks[k]);

        return result;
    }

    // Pools the blocks of all stretches before taking the median, so a long stretch counts for
    // more than a short one.
    double riseOver (const Levels& input, const Levels& output, const std::vector<juce::Range<double>>& stretches)
    {
        std::vector<size_t> indices;

        for (const auto& stretch : stretches)
            for (const auto k : within (input.blocks.size(), stretch, blockSeconds))
                indices.push_back (k);

        return median (gains (input, output, indices));
    }
    /** Music and fan alone, against the plug-in alone: each span's median difference, and the worst 100 ms block's. */
    void musicAgainstAlone (const Conversation& c, const Levels& input, const Levels& plain, const Levels& output, LevellingFigures& figures)
    {
        // Music and fan alone, against the plug-in alone.
        auto kept = 0.0;

        for (const auto* spans : { &c.musicAlone, &c.fanAlone })
        {
            for (const auto& span : *spans)
            {
                const auto inside = within (input.blocks.size(), span, blockSeconds);
                std::vector<double> differences;

                for (const auto k : inside)
                {
                    // Compared with the plug-in alone and not with the input, so that gain the
                    // plug-in applies by itself is not counted against the stage.
                    differences.push_back (output.blocks[k] - plain.blocks[k]);
                    figures.musicWorstBlockDb = juce::jmax (figures.musicWorstBlockDb, std::abs (differences.back()));
                }

                figures.hasMusicOrFan = true;
                // Signs are dropped and the worst span wins: span medians of 0.4 and -1.2 give
                // 1.2.
                kept = juce::jmax (kept, std::abs (median (differences)));
            }
        }

        figures.musicKeptDb = kept;
    }
}

// The three recordings must start together and share the conversation's sample rate, as one set of
// times indexes them all. Passing the plug-in's own output as staged too gives the figures of the
// plug-in alone.
LevellingFigures measureLevelling (const Conversation& c, const juce::AudioBuffer<float>& alone, const juce::AudioBuffer<float>& staged)
{
    LevellingFigures figures;
    const auto input = levelsOf (c.samples, c.sampleRate), plain = levelsOf (alone, c.sampleRate), output = levelsOf (staged, c.sampleRate);
    auto numTalkers = 0;

    for (const auto& phrase : c.phrases)
        numTalkers = juce::jmax (numTalkers, phrase.talker + 1);

    // This comes before the early return because a conversation without phrases can still hold
    // music to measure.
    musicAgainstAlone (c, input, plain, output, figures);

    if (numTalkers == 0)
        return figures;

    const auto inputLevels = talkerLevels (c, input, numTalkers);
    figures.inputGapDb = gapOf (inputLevels);
    figures.aloneGapDb = gapOf (talkerLevels (c, plain, numTalkers));
    const auto outputLevels = talkerLevels (c, output, numTalkers);
    figures.gapDb = gapOf (outputLevels);

    // The quiet talkers: those further than 6 dB below the loudest.
    const auto loudest = *std::max_element (inputLevels.begin(), inputLevels.end());
    const auto loudTalker = (int) (std::max_element (inputLevels.begin(), inputLevels.end()) - inputLevels.begin());
    // Judged on the input, before any levelling. With talkers at -20, -31 and -42 the last two are
    // quiet; at -20 and -21.5 nobody is, and the quiet talkers' spread and onset stay NaN.
    const auto isQuiet = [&] (int talker) { return inputLevels[(size_t) talker] < loudest - 6.0; };

    std::vector<double> spreads, loudSpreads, onsets, loudOnsets, bedSteps;

    for (const auto& phrase : c.phrases)
    {
        if (phrase.talker == loudTalker)
        {
            const auto loudGains = gains (input, output, speechBlocks (input, { phrase.start, phrase.end }));

            // The spread runs from the 10th to the 90th percentile of the gains, which for three
            // blocks is still their full range. Fewer blocks say too little about how steady the
            // gain is.
            if (loudGains.size() >= 3)
                loudSpreads.push_back (percentile (loudGains, 0.9) - percentile (loudGains, 0.1));

            const auto loudFirst = gains (input, output, speechBlocks (input, { phrase.start, phrase.start + 0.3 }));

            if (phrase.end - phrase.start >= 1.0 && ! loudFirst.empty() && ! loudGains.empty())
                loudOnsets.push_back (std::abs (median (loudFirst) - median (loudGains)));
        }

        if (! isQuiet (phrase.talker))
            continue;

        const auto speech = speechBlocks (input, { phrase.start, phrase.end });
        const auto phraseGains = gains (input, output, speech);

        if (phraseGains.size() >= 3)
            spreads.push_back (percentile (phraseGains, 0.9) - percentile (phraseGains, 0.1));

        const auto first = gains (input, output, speechBlocks (input, { phrase.start, phrase.start + 0.3 }));

        // A phrase under one second is left out, because its first 300 ms would make up much of
        // the whole it is compared with.
        if (phrase.end - phrase.start >= 1.0 && ! first.empty())
            onsets.push_back (std::abs (median (first) - median (phraseGains)));

        if (c.musicBed)
        {
            // The bed alone just before and just after the phrase, against the phrase's start and end.
            const auto before = gains (input, output, within (input.blocks.size(), { phrase.start - 0.35, phrase.start - 0.05 }, blockSeconds));
            const auto after = gains (input, output, within (input.blocks.size(), { phrase.end + 0.05, phrase.end + 0.35 }, blockSeconds));
            // Together with the phrase's first blocks this gives one step at each edge, from bed
            // to speech and from speech to bed.
            const auto last = gains (input, output, speechBlocks (input, { phrase.end - 0.3, phrase.end }));

            if (! before.empty() && ! first.empty())
                bedSteps.push_back (std::abs (median (first) - median (before)));

            if (! after.empty() && ! last.empty())
                bedSteps.push_back (std::abs (median (last) - median (after)));
        }
    }

    figures.spreadDb = median (spreads);
    figures.loudSpreadDb = median (loudSpreads);
    // With three or more onsets this is the second largest, so one outlier is forgiven: for eight,
    // round(0.875 * 7) = 6, the last index but one. With two it is the larger, and with one or
    // none the median.
    figures.onsetDb = onsets.size() > 1 ? percentile (onsets, 1.0 - 1.0 / (double) onsets.size()) : median (onsets);
    figures.loudOnsetDb = loudOnsets.size() > 1 ? percentile (loudOnsets, 1.0 - 1.0 / (double) loudOnsets.size()) : median (loudOnsets);
    figures.bedStepDb = c.musicBed ? median (bedSteps) : 0.0;

    // Gaps between a quiet talker's words, and pauses.
    std::vector<juce::Range<double>> quietGaps;

    // A gap counts when it lies wholly within a quiet talker's phrase.
    for (const auto& gap : c.wordGaps)
        for (const auto& phrase : c.phrases)
            if (isQuiet (phrase.talker) && gap.getStart() >= phrase.start && gap.getEnd() <= phrase.end)
                quietGaps.push_back (gap);

    figures.hasWordGaps = ! quietGaps.empty();
    figures.wordGapRiseDb = figures.hasWordGaps ? riseOver (input, output, quietGaps) : 0.0;
    figures.pauseRiseDb = riseOver (input, output, c.pauses);

    // The room between a quiet talker's words, wherever it lies: the blocks
    // inside their phrases whose input stands within 3 dB of the pauses'.
    std::vector<size_t> pauseBlocks;

    for (const auto& pause : c.pauses)
        for (const auto k : within (input.blocks.size(), pause, blockSeconds))
            pauseBlocks.push_back (k);

    // Without pauses this is NaN, the comparison below is false for each block, and the room
    // figure ends as 0.
    const auto pauseLevel = median (at (input.blocks, pauseBlocks));
    std::vector<size_t> roomBlocks;
    std::vector<double> wordStarts;

    for (const auto& phrase : c.phrases)
    {
        if (! isQuiet (phrase.talker))
            continue;

        for (const auto k : within (input.blocks.size(), { phrase.start, phrase.end }, blockSeconds))
            if (input.blocks[k] < pauseLevel + 3.0)
                roomBlocks.push_back (k);

        // Each word's first 30 ms: at the phrase's start and after each gap within it.
        std::vector<double> onsetsOfWords { phrase.start };

        // The next word is taken to start spanMarginSeconds after the gap's listed end.
        for (const auto& gap : c.wordGaps)
            if (gap.getStart() >= phrase.start && gap.getEnd() <= phrase.end)
                onsetsOfWords.push_back (gap.getEnd() + Conversation::spanMarginSeconds);

        // Here the loop variable is a time in seconds and hides the function of the same name.
        for (const auto at : onsetsOfWords)
        {
            // Thirty milliseconds is shorter than a loudness block, so the gain is taken from the
            // samples themselves.
            const auto first = sampleGainDb (c.samples, staged, c.sampleRate, at, at + 0.03);
            const auto rest = sampleGainDb (c.samples, staged, c.sampleRate, at + 0.03, juce::jmin (phrase.end, at + 0.3));

            if (std::isfinite (first) && std::isfinite (rest))
                wordStarts.push_back (std::abs (first - rest));
        }
    }

    figures.roomBetweenWordsDb = roomBlocks.empty() ? 0.0 : median (gains (input, output, roomBlocks));
    figures.wordStartDb = wordStarts.empty() ? 0.0 : median (wordStarts);

    // Backchannels: the loud talker's short words keep that talker's gain.
    if (! c.backchannels.empty())
    {
        std::vector<double> loudGains, backchannelGains;

        for (const auto& phrase : c.phrases)
            if (phrase.talker == loudTalker)
                for (const auto g : gains (input, output, speechBlocks (input, { phrase.start, phrase.end })))
                    loudGains.push_back (g);

        // Widening the word by 50 ms on each side helps it hold whole blocks of the fixed grid: a
        // 0.25 s word becomes 0.35 s and covers at least two.
        for (const auto& word : c.backchannels)
            backchannelGains.push_back (median (gains (input, output, speechBlocks (input, { word.start - 0.05, word.end + 0.05 }))));

        figures.hasBackchannels = true;
        // Signed: negative means the backchannels got less gain than the loud talker's phrases.
        figures.backchannelDb = median (backchannelGains) - median (loudGains);
    }

    // Short words against the loud talker, each measured over its own span.
    if (! c.shortWords.empty())
    {
        std::vector<double> shortLevels, loudLevels;

        // The input decides which blocks are speech, and the output gives their level, as the
        // question is how loud the words end up.
        for (const auto& word : c.shortWords)
            shortLevels.push_back (powerMean (at (output.blocks, speechBlocks (input, { word.start - 0.05, word.end + 0.05 }))));

        for (const auto& phrase : c.phrases)
            if (phrase.talker == loudTalker)
                loudLevels.push_back (powerMean (at (output.blocks, speechBlocks (input, { phrase.start, phrase.end }))));

        figures.hasShortWords = true;
        // Negative when the short words are the quieter: -24 against -20 gives -4.
        figures.shortWordsDb = median (shortLevels) - median (loudLevels);
    }

    // Over all speech, the stage's loudness against the plug-in alone's.
    std::vector<double> differences;

    // Covers the phrases of every talker, loud or quiet. Absolute differences keep a lift in one
    // place from cancelling a cut in another.
    for (const auto& phrase : c.phrases)
        for (const auto k : speechBlocks (input, { phrase.start, phrase.end }))
            differences.push_back (std::abs (output.blocks[k] - plain.blocks[k]));

    figures.evenDb = median (differences);
    return figures;
}
