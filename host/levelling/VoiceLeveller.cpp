#include "VoiceLeveller.h"

#include "SoundJudgement.h"
#include "Voicing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace QuorlinHost
{
    namespace
    {
        // Sound stands this far above the noise floor, or above the absolute
        // silence gate loudness meters use, whichever is higher.
        constexpr double aboveFloorDb = 8.0;
        constexpr double silenceGateLufs = -70.0;

        // The floor is the level the quietest tenth of the frames stays under.
        constexpr double floorPercentile = 0.1;

        // Syllables closer than this belong to one word; a burst shorter than
        // the shortest word is a click or a pop (unless the judgement finds
        // it next to speech).
        constexpr double syllableGapSeconds = 0.06;
        constexpr double shortestBurstSeconds = 0.02;

        // A turn ends at a pause this long, or where the speech after a gap of
        // at least turnGapSeconds (its first talkerSampleSeconds, up to a
        // pause) stands this far from the level of the turn so far: another
        // talker. A single louder word of the next talker does not hide them.
        constexpr double turnPauseSeconds = 2.5;
        constexpr double talkerChangeDb = 8.0;
        constexpr double turnGapSeconds = 0.08;
        constexpr double talkerSampleSeconds = 0.5;

        // A turn longer than this follows its level over this window either side, smoothed over as much again.
        constexpr double longTurnSeconds = 8.0;
        constexpr double turnLevelWindowSeconds = 3.0;

        // The loud speech: the level that this share of the speech stays under.
        constexpr double loudSpeechPercentile = 0.9;

        // Between words, from this gap on, the lift comes down to 0 dB; in a
        // pause a little further. The fades start after a word's decay and
        // end before the next word's onset.
        constexpr double wordGapSeconds = 0.15;
        constexpr double pauseSeconds = 0.4;
        constexpr double decaySeconds = 0.02;
        constexpr double onsetLeadSeconds = 0.01;

        // In a quiet pause next to a lifted turn the gain sits a little below
        // 0 dB: that share of the lift, up to a limit. The plug-in's gate
        // closes more slowly after the louder speech it now gets and lifts
        // the start of each pause further; this keeps the room noise there
        // where it was.
        constexpr double pauseDipShare = 0.25;
        constexpr double maxPauseDipDb = 5.0;

        // A turn over music moves by no more than so much, so the music under
        // it does not step when the talker starts or stops. Music is told
        // within this span around the turn.
        constexpr double bedSearchSeconds = 1.0;
        constexpr double bedLiftDb = 3.0;

        // A speech word's soft onset and tail, down to this far under the
        // threshold and for at most so long, take the word's gain: a quiet
        // talker's first and last syllables are not left behind in the noise.
        constexpr double softEdgeDb = 4.0;
        constexpr double softEdgeSeconds = 0.2;

        // A gap this much of which is sound above the floor holds music or
        // noise that keeps its level: no dip there.
        constexpr double soundingGapShare = 0.3;

        // A turn lifted by this much or more counts as lifted.
        constexpr double liftedTurnDb = 1.0;

        // Room noise alone: frames no further than this above the floor,
        // outside the words, for at least so long and not periodic in most
        // frames (a music bed keeps the plug-in's level). Its gain is read
        // over this many frames either side and moves by at most so much a
        // frame, inside the stretch, away from the words' decay and onset.
        constexpr double roomAboveFloorDb = 5.0;
        constexpr double shortestRoomSeconds = 0.06;
        constexpr double roomOnsetLeadSeconds = 0.01;
        // Before a word that ends a stretch of room this long (a pause, not a
        // gap between words), the room keeps so much more of its lift: a
        // quiet talker's first syllable may start under the mark that finds it.
        constexpr double longRoomSeconds = 0.3;
        constexpr double wordOnsetLeadSeconds = 0.03;
        constexpr double roomPeriodicShare = 0.75;
        constexpr float roomPeriodicity = 0.3f;
        constexpr int roomGainHalfWidth = 2;
        constexpr float roomStepDb = (float) VoiceLeveller::maxFadeStepDb;

        // A rise beyond this either way is no answer of the plug-in's (a broken reading): that frame keeps its gain.
        constexpr double plausibleRiseDb = 60.0;

        constexpr double kWeightingOffsetDb = -0.691;
        constexpr float noLevel = -200.0f;

        double decibels (double power) { return power > 0.0 ? 10.0 * std::log10 (power) : (double) noLevel; }

        double percentile (std::vector<float> values, double fraction)
        {
            if (values.empty())
                return noLevel;

            const auto index = (size_t) juce::jlimit (0.0, (double) values.size() - 1.0, std::floor (fraction * (double) values.size()));
            std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) index, values.end());
            return values[index];
        }

        int framesIn (double seconds) { return juce::jmax (1, (int) std::lround (seconds / VoiceLeveller::frameSeconds)); }

        /** The highest curve at or under the limits that moves at most step per frame. */
        std::vector<float> slewLimitedUnder (std::vector<float> limits, float step)
        {
            for (size_t i = 1; i < limits.size(); ++i)
                limits[i] = juce::jmin (limits[i], limits[i - 1] + step);

            for (size_t i = limits.size(); i-- > 1;)
                limits[i - 1] = juce::jmin (limits[i - 1], limits[i] + step);

            return limits;
        }

        /** A centred moving average over the given frames; near the ends, over the frames there are. */
        std::vector<float> movingAverage (const std::vector<float>& values, int first, int end, int halfWidth)
        {
            std::vector<double> sums ((size_t) (end - first) + 1, 0.0);

            for (int i = first; i < end; ++i)
                sums[(size_t) (i - first) + 1] = sums[(size_t) (i - first)] + values[(size_t) i];

            std::vector<float> averaged (values);

            for (int i = first; i < end; ++i)
            {
                const auto low = juce::jmax (first, i - halfWidth), high = juce::jmin (end, i + halfWidth + 1);
                averaged[(size_t) i] = (float) ((sums[(size_t) (high - first)] - sums[(size_t) (low - first)]) / (double) (high - low));
            }

            return averaged;
        }

        /** Runs of frames marked true, as [start, end). */
        std::vector<std::pair<int, int>> runsOf (const std::vector<bool>& marks)
        {
            std::vector<std::pair<int, int>> runs;
            const auto n = (int) marks.size();

            for (int i = 0; i < n;)
            {
                if (! marks[(size_t) i])
                {
                    ++i;
                    continue;
                }

                auto end = i;

                while (end < n && marks[(size_t) end])
                    ++end;

                runs.push_back ({ i, end });
                i = end;
            }

            return runs;
        }

        using Word = SoundStretch;

        /** Words: stretches above the threshold, joined across the short gaps between syllables. */
        std::vector<Word> findWords (const std::vector<float>& levels, const std::vector<float>& energies, double threshold, double shortestSeconds)
        {
            const auto n = (int) levels.size();
            std::vector<bool> active ((size_t) n);

            for (int i = 0; i < n; ++i)
                active[(size_t) i] = levels[(size_t) i] > threshold;

            const auto runs = runsOf (active);

            for (size_t r = 1; r < runs.size(); ++r)
                if (runs[r].first - runs[r - 1].second < framesIn (syllableGapSeconds))
                    std::fill (active.begin() + runs[r - 1].second, active.begin() + runs[r].first, true);

            std::vector<Word> words;

            for (const auto& [start, end] : runsOf (active))
            {
                if (end - start < framesIn (shortestSeconds))
                    continue;

                auto sum = 0.0;
                auto count = 0;

                for (int i = start; i < end; ++i)
                {
                    if (levels[(size_t) i] > threshold)
                    {
                        sum += energies[(size_t) i];
                        ++count;
                    }
                }

                words.push_back ({ start, end, sum / (double) juce::jmax (1, count) });
            }

            return words;
        }

        struct Turn
        {
            size_t firstWord, endWord; // into the speech words
        };

        /** The level of up to talkerSampleSeconds of speech from a word on, up to the next pause. */
        double levelFrom (const std::vector<Word>& words, size_t first)
        {
            auto energy = 0.0;
            auto frames = 0;

            for (auto w = first; w < words.size() && frames < framesIn (talkerSampleSeconds); ++w)
            {
                if (w > first && words[w].start - words[w - 1].end >= framesIn (pauseSeconds))
                    break;

                const auto length = juce::jmin (words[w].end - words[w].start, framesIn (talkerSampleSeconds) - frames);
                energy += words[w].energy * length;
                frames += length;
            }

            return decibels (energy / juce::jmax (1, frames));
        }

        /** The speech words cut into turns: at long pauses, and where the
            speech after a gap stands far from the level of the turn so far. */
        std::vector<Turn> findTurns (const std::vector<Word>& words)
        {
            std::vector<Turn> turns;
            auto turnEnergy = 0.0;
            auto turnFrames = 0;

            for (size_t w = 0; w < words.size(); ++w)
            {
                const auto frames = words[w].end - words[w].start;

                if (! turns.empty())
                {
                    const auto gap = words[w].start - words[w - 1].end;
                    const auto apart = gap >= framesIn (turnGapSeconds)
                                           ? std::abs (levelFrom (words, w) - decibels (turnEnergy / juce::jmax (1, turnFrames)))
                                           : 0.0;

                    if (gap < framesIn (turnPauseSeconds) && apart < talkerChangeDb)
                    {
                        turns.back().endWord = w + 1;
                        turnEnergy += words[w].energy * frames;
                        turnFrames += frames;
                        continue;
                    }
                }

                turns.push_back ({ w, w + 1 });
                turnEnergy = words[w].energy * frames;
                turnFrames = frames;
            }

            return turns;
        }

        /** The most each frame may be lifted (0 to the largest lift) before a
            sample peak of it or of its neighbours, between whose gains its
            samples are interpolated, passes the ceiling. */
        std::vector<float> peakLimitsOf (const std::vector<float>& peaks, double preGainDb)
        {
            const auto n = (int) peaks.size();
            std::vector<float> limits ((size_t) n);

            for (int i = 0; i < n; ++i)
            {
                auto peak = peaks[(size_t) i];

                if (i > 0)
                    peak = juce::jmax (peak, peaks[(size_t) i - 1]);

                if (i + 1 < n)
                    peak = juce::jmax (peak, peaks[(size_t) i + 1]);

                const auto peakDb = peak > 0.0f ? 20.0 * std::log10 ((double) peak) + preGainDb : (double) noLevel;
                limits[(size_t) i] = (float) juce::jlimit (0.0, VoiceLeveller::maxBoostDb, VoiceLeveller::peakCeilingDbfs - peakDb);
            }

            return limits;
        }

        /** A straight fade of the curve from one gain to another over [from, to). */
        void fade (std::vector<float>& curve, int from, int to, double fromDb, double toDb)
        {
            const auto n = (int) curve.size();

            for (int i = juce::jmax (0, from); i < juce::jmin (n, to); ++i)
                curve[(size_t) i] = (float) (fromDb + (toDb - fromDb) * (double) (i - from + 1) / (double) (to - from + 1));
        }

        int fadeFramesFor (double changeDb)
        {
            return juce::jmax (framesIn (VoiceLeveller::fadeSeconds), (int) std::ceil (std::abs (changeDb) / VoiceLeveller::maxFadeStepDb));
        }

        /** Fills the gap [from, to) between a word of gain leftDb and one of
            gain rightDb: down to gapDb after the left word's decay, and up
            again so the right word's gain is reached just before its onset.
            A gap too short for both fades goes straight from one to the other. */
        void fillGap (std::vector<float>& curve, int from, int to, double leftDb, double gapDb, double rightDb)
        {
            const auto down = fadeFramesFor (leftDb - gapDb), up = fadeFramesFor (rightDb - gapDb);
            const auto decay = framesIn (decaySeconds), lead = framesIn (onsetLeadSeconds);

            if (to - from < decay + down + up + lead)
            {
                const auto span = juce::jmax (to - from, fadeFramesFor (rightDb - leftDb));
                const auto start = juce::jmax (from, to - span);
                std::fill (curve.begin() + from, curve.begin() + start, (float) leftDb);
                fade (curve, start, start + span, leftDb, rightDb);
                return;
            }

            std::fill (curve.begin() + from, curve.begin() + from + decay, (float) leftDb);
            fade (curve, from + decay, from + decay + down, leftDb, gapDb);
            std::fill (curve.begin() + from + decay + down, curve.begin() + to - lead - up, (float) gapDb);
            fade (curve, to - lead - up, to - lead, gapDb, rightDb);
            std::fill (curve.begin() + to - lead, curve.begin() + to, (float) rightDb);
        }

        /** The frames' energies after the pre-gain, and their levels. */
        void scaleFrames (const std::vector<float>& frameEnergies, double preGainPower, std::vector<float>& energies, std::vector<float>& levels)
        {
            const auto n = frameEnergies.size();
            energies.resize (n);
            levels.resize (n);

            for (size_t i = 0; i < n; ++i)
            {
                energies[i] = (float) (frameEnergies[i] * preGainPower);
                levels[i] = (float) (decibels (energies[i]) + kWeightingOffsetDb);
            }
        }

        /** The words that are speech, in order: those the detector finds, and
            the sounds that stand next to them and are no louder. */
        std::vector<Word> findSpeechWords (const std::vector<float>& levels, const std::vector<float>& energies, const std::vector<float>& voicing, double threshold,
                                           std::vector<bool>& musicTails)
        {
            const auto sounds = findWords (levels, energies, threshold, shortestBurstSeconds);
            const SoundJudgement judgement ({ levels, voicing, threshold });
            const auto speech = judgement.speechAmong (sounds);
            const auto music = judgement.musicAmong (sounds);
            std::vector<Word> musicSounds;

            for (size_t s = 0; s < sounds.size(); ++s)
                if (music[s])
                    musicSounds.push_back (sounds[s]);

            musicTails = musicTailsOf (voicing, musicSounds);
            std::vector<Word> words;

            for (size_t w = 0; w < sounds.size(); ++w)
                if (speech[w])
                    words.push_back (sounds[w]);

            return words;
        }

        /** Running sums over the frames of the words' energies, and of how many frames are words'. */
        struct WordSums
        {
            std::vector<double> energies;
            std::vector<int> frames;
        };

        WordSums wordSumsOf (const std::vector<Word>& words, int n)
        {
            WordSums sums { std::vector<double> ((size_t) n + 1, 0.0), std::vector<int> ((size_t) n + 1, 0) };
            std::vector<double> wordEnergies ((size_t) n, 0.0);

            for (const auto& word : words)
                std::fill (wordEnergies.begin() + word.start, wordEnergies.begin() + word.end, word.energy);

            for (int i = 0; i < n; ++i)
            {
                sums.energies[(size_t) i + 1] = sums.energies[(size_t) i] + wordEnergies[(size_t) i];
                sums.frames[(size_t) i + 1] = sums.frames[(size_t) i] + (wordEnergies[(size_t) i] > 0.0 ? 1 : 0);
            }

            return sums;
        }

        /** Each turn's level, frame by frame: one figure for the turn, or for a
            long one, a slowly moving figure over its own words. Every word
            frame's level is also added to heard, in order. */
        std::vector<float> turnLevelsOf (const std::vector<Word>& words, const std::vector<Turn>& turns, int n, std::vector<float>& heard)
        {
            std::vector<float> turnLevels ((size_t) n, noLevel);
            const auto sums = wordSumsOf (words, n);

            for (const auto& turn : turns)
            {
                const auto first = words[turn.firstWord].start, end = words[turn.endWord - 1].end;
                const auto window = end - first > framesIn (longTurnSeconds) ? framesIn (turnLevelWindowSeconds) : n;

                for (auto w = turn.firstWord; w < turn.endWord; ++w)
                {
                    for (int i = words[w].start; i < words[w].end; ++i)
                    {
                        const auto low = (size_t) juce::jmax (first, i - window), high = (size_t) juce::jmin (end, i + window + 1);
                        const auto frames = sums.frames[high] - sums.frames[low];
                        const auto energy = (sums.energies[high] - sums.energies[low]) / (double) juce::jmax (1, frames);
                        turnLevels[(size_t) i] = (float) (decibels (energy) + kWeightingOffsetDb);
                        heard.push_back (turnLevels[(size_t) i]);
                    }
                }
            }

            return turnLevels;
        }

        /** The gain that brings a level to the target, past the dead band either side. */
        double gainTowards (double target, double level)
        {
            constexpr auto band = VoiceLeveller::deadBandDb;
            const auto shortfall = target - level;
            const auto beyondDeadBand = shortfall > band ? shortfall - band : (shortfall < -band ? shortfall + band : 0.0);
            return juce::jlimit (-VoiceLeveller::maxCutDb, VoiceLeveller::maxBoostDb, beyondDeadBand);
        }

        /** One phrase of a long turn, the words [first, end): one gain, the
            mean of its frames' gains; a phrase too long for that follows its
            level slowly within itself. */
        void holdPhrase (std::vector<float>& curve, const std::vector<Word>& words, size_t first, size_t end)
        {
            const auto from = words[first].start, to = words[end - 1].end;

            if (to - from > framesIn (longTurnSeconds))
            {
                // Gaps take their neighbours' gain before smoothing, so only speech steers it.
                for (auto w = first + 1; w < end; ++w)
                    std::fill (curve.begin() + words[w - 1].end, curve.begin() + words[w].start, curve[(size_t) words[w - 1].end - 1]);

                const auto halfWidth = framesIn (turnLevelWindowSeconds) / 2;
                const auto smoothed = movingAverage (movingAverage (curve, from, to, halfWidth), from, to, halfWidth);
                std::copy (smoothed.begin() + from, smoothed.begin() + to, curve.begin() + from);
                return;
            }

            auto sum = 0.0;
            auto count = 0;

            for (auto w = first; w < end; ++w)
            {
                for (int i = words[w].start; i < words[w].end; ++i)
                {
                    sum += curve[(size_t) i];
                    ++count;
                }
            }

            for (auto w = first; w < end; ++w)
                std::fill (curve.begin() + words[w].start, curve.begin() + words[w].end, (float) (sum / juce::jmax (1, count)));
        }

        /** Within each word the turn's gain. A long turn follows its level
            slowly, phrase by phrase (the words between its pauses): each
            phrase holds one gain, and the gain moves in the pauses; only a
            phrase without pauses that long follows its level within itself. */
        std::vector<float> wordGains (const std::vector<Word>& words, const std::vector<Turn>& turns, const std::vector<float>& turnLevels, double target)
        {
            std::vector<float> curve (turnLevels.size(), 0.0f);

            for (const auto& turn : turns)
                for (auto w = turn.firstWord; w < turn.endWord; ++w)
                    for (int i = words[w].start; i < words[w].end; ++i)
                        curve[(size_t) i] = (float) gainTowards (target, turnLevels[(size_t) i]);

            for (const auto& turn : turns)
            {
                if (words[turn.endWord - 1].end - words[turn.firstWord].start <= framesIn (longTurnSeconds))
                    continue;

                for (auto first = turn.firstWord; first < turn.endWord;)
                {
                    auto end = first + 1;

                    while (end < turn.endWord && words[end].start - words[end - 1].end < framesIn (pauseSeconds))
                        ++end;

                    holdPhrase (curve, words, first, end);
                    first = end;
                }
            }

            return curve;
        }

        /** Soft edges: each word reaches out over the frames next to it that
            stand within softEdgeDb of the threshold, up to the middle of the
            gap on either side, and gives them its gain. The words grow to cover them. */
        void spreadSoftEdges (std::vector<float>& curve, std::vector<Word>& words, const std::vector<float>& levels, double threshold)
        {
            const auto n = (int) levels.size();
            const auto softThreshold = juce::jmax (threshold - softEdgeDb, silenceGateLufs);
            const auto reach = framesIn (softEdgeSeconds);
            std::vector<int> starts, ends;

            for (size_t w = 0; w < words.size(); ++w)
            {
                const auto leftBound = w == 0 ? 0 : (words[w - 1].end + words[w].start + 1) / 2;
                const auto rightBound = w + 1 == words.size() ? n : (words[w].end + words[w + 1].start) / 2;
                auto start = words[w].start, end = words[w].end;

                while (start > leftBound && words[w].start - start < reach && levels[(size_t) start - 1] > softThreshold)
                    --start;

                while (end < rightBound && end - words[w].end < reach && levels[(size_t) end] > softThreshold)
                    ++end;

                starts.push_back (start);
                ends.push_back (end);
            }

            for (size_t w = 0; w < words.size(); ++w)
            {
                std::fill (curve.begin() + starts[w], curve.begin() + words[w].start, curve[(size_t) words[w].start]);
                std::fill (curve.begin() + words[w].end, curve.begin() + ends[w], curve[(size_t) words[w].end - 1]);
                words[w].start = starts[w];
                words[w].end = ends[w];
            }
        }

        /** A turn over music is told by its gaps: voiced for most of their
            frames around it. It keeps close to 0 dB, its gaps too, so the
            music does not step when the talker starts or stops. Tells, turn by
            turn, which are over music. */
        std::vector<bool> holdTurnsOverMusic (std::vector<float>& curve, const std::vector<Word>& words, const std::vector<Turn>& turns, const std::vector<float>& voicing)
        {
            const auto n = (int) curve.size();
            std::vector<bool> isWord ((size_t) n, false), overMusic (turns.size(), false);

            for (const auto& word : words)
                std::fill (isWord.begin() + word.start, isWord.begin() + word.end, true);

            for (size_t t = 0; t < turns.size(); ++t)
            {
                const auto from = juce::jmax (0, words[turns[t].firstWord].start - framesIn (bedSearchSeconds));
                const auto to = juce::jmin (n, words[turns[t].endWord - 1].end + framesIn (bedSearchSeconds));
                overMusic[t] = isMusicBed (voicing, from, to, isWord);
                if (overMusic[t])
                    for (auto w = turns[t].firstWord; w < turns[t].endWord; ++w)
                        for (int i = words[w].start; i < words[w].end; ++i)
                            curve[(size_t) i] = juce::jlimit ((float) -bedLiftDb, (float) bedLiftDb, curve[(size_t) i]);
            }

            return overMusic;
        }

        /** The gains of the gaps, from the levels of their frames. */
        class GapGains
        {
        public:
            GapGains (const std::vector<float>& levelsIn, double thresholdIn) : levels (levelsIn), threshold (thresholdIn) {}

            /** A pause sits at 0 dB or a little under, unless it is sounding or
                over music; gains below 0 dB stay. */
            double pauseGain (double leftDb, double rightDb, int from, int to, bool music) const
            {
                const auto lift = juce::jmax (leftDb, rightDb, 0.0);
                const auto dip = music || sounding (from, to) ? 0.0 : juce::jlimit (0.0, maxPauseDipDb, lift * pauseDipShare);
                return juce::jmin (0.0, leftDb, rightDb) - dip;
            }

        private:
            bool sounding (int from, int to) const
            {
                auto count = 0;

                for (int i = from; i < to; ++i)
                    count += levels[(size_t) i] > threshold ? 1 : 0;

                return (double) count >= soundingGapShare * (to - from);
            }

            const std::vector<float>& levels;
            const double threshold;
        };

        /** Before the first and after the last word the gain sits at 0 dB or a little under. */
        void fillEnds (std::vector<float>& curve, const std::vector<Word>& words, const std::vector<bool>& overMusic, const GapGains& gaps)
        {
            const auto n = (int) curve.size();
            const auto firstDb = (double) curve[(size_t) words.front().start];
            const auto before = gaps.pauseGain (firstDb, firstDb, 0, words.front().start, overMusic.front());
            fillGap (curve, 0, words.front().start, before, before, firstDb);
            const auto lastDb = (double) curve[(size_t) words.back().end - 1];
            const auto after = gaps.pauseGain (lastDb, lastDb, words.back().end, n, overMusic.back());
            fillGap (curve, words.back().end, n, lastDb, after, after);
        }

        /** The words of each turn the curve lifts by at least leastLiftDb (over
            its median frame), leaving out turns over music. */
        std::vector<std::vector<FrameSpan>> liftedTurnsOf (const std::vector<float>& curve, const std::vector<Word>& words,
                                                           const std::vector<Turn>& turns, const std::vector<bool>& overMusic,
                                                           double leastLiftDb)
        {
            std::vector<std::vector<FrameSpan>> lifted;

            for (size_t t = 0; t < turns.size(); ++t)
            {
                if (overMusic[t])
                    continue;

                std::vector<FrameSpan> spans;
                std::vector<float> gains;

                for (auto w = turns[t].firstWord; w < turns[t].endWord; ++w)
                {
                    spans.push_back ({ words[w].start, words[w].end });
                    gains.insert (gains.end(), curve.begin() + words[w].start, curve.begin() + words[w].end);
                }

                if (percentile (gains, 0.5) >= leastLiftDb)
                    lifted.push_back (std::move (spans));
            }

            return lifted;
        }

        /** The stretches of room noise alone: near the floor, outside the words
            and the music's tails, not periodic like music. */
        std::vector<FrameSpan> roomStretchesOf (const std::vector<float>& levels, const std::vector<Word>& words,
                                                const std::vector<float>& voicing, const std::vector<bool>& musicTails, double floorDb)
        {
            const auto n = levels.size();
            std::vector<bool> room (n);

            // Over 50 ms, as a 10 ms frame of noise strays a few decibels either way.
            for (size_t i = 0; i < n; ++i)
            {
                auto sum = 0.0;
                auto count = 0;

                for (auto k = i >= 2 ? i - 2 : 0; k < juce::jmin (n, i + 3); ++k, ++count)
                    sum += std::pow (10.0, levels[k] / 10.0);

                room[i] = levels[i] > noLevel && decibels (sum / count) < floorDb + roomAboveFloorDb;
            }

            std::vector<bool> wordStarts (n, false);

            for (const auto& word : words)
            {
                std::fill (room.begin() + word.start, room.begin() + word.end, false);
                wordStarts[(size_t) word.start] = true;
            }

            for (size_t i = 0; i < n; ++i)
                room[i] = room[i] && ! musicTails[i];

            std::vector<FrameSpan> stretches;

            for (const auto& [start, end] : runsOf (room))
            {
                auto periodic = 0;

                for (int i = start; i < end; ++i)
                    periodic += voicing[(size_t) i] >= roomPeriodicity ? 1 : 0;

                // After a long stretch of room (a pause), the plug-in's boost and the mark that
                // finds words lag behind a quiet talker's first syllable: the room opens earlier before it.
                auto until = end;

                const auto wordFollows = std::find (wordStarts.begin() + end, wordStarts.begin() + juce::jmin ((int) n, end + framesIn (wordOnsetLeadSeconds)), true)
                                         != wordStarts.begin() + juce::jmin ((int) n, end + framesIn (wordOnsetLeadSeconds));

                if (end - start >= framesIn (longRoomSeconds) && wordFollows)
                    until = end - framesIn (wordOnsetLeadSeconds);

                if (until - start >= framesIn (shortestRoomSeconds) && (double) periodic < roomPeriodicShare * (end - start))
                    stretches.push_back ({ start, until });
            }

            return stretches;
        }

        /** How far the room noise must come down, frame by frame, for it to
            stand at most VoiceLeveller::roomRiseDb over the input once
            through the plug-in and the gain after it: read from what went in
            (the input as read) and what came out, inside each stretch, with
            fades that stay off the words' edges. */
        std::vector<float> roomCorrectionDb (const std::vector<float>& input, const std::vector<float>& output,
                                             const std::vector<FrameSpan>& stretches, double gainAfterDb)
        {
            const auto n = (int) juce::jmin (input.size(), output.size());
            std::vector<float> depth (input.size(), 0.0f);
            // The stretch starts where the word's decay has already reached the floor.
            const auto lead = framesIn (roomOnsetLeadSeconds);

            for (const auto& stretch : stretches)
            {
                const auto from = stretch.start, to = juce::jmin (n, stretch.end - lead);

                for (int i = from; i < to; ++i)
                {
                    auto in = 0.0, out = 0.0;

                    for (int k = juce::jmax (from, i - roomGainHalfWidth); k < juce::jmin (to, i + roomGainHalfWidth + 1); ++k)
                    {
                        in += input[(size_t) k];
                        out += output[(size_t) k];
                    }

                    const auto riseDb = in > 0.0 && out > 0.0 ? decibels (out / in) : 0.0;

                    if (std::isfinite (riseDb) && std::abs (riseDb) <= plausibleRiseDb)
                        depth[(size_t) i] = (float) juce::jlimit (0.0, VoiceLeveller::maxBoostDb, riseDb + gainAfterDb - VoiceLeveller::roomRiseDb);
                }
            }

            auto correction = slewLimitedUnder (depth, roomStepDb);

            for (auto& c : correction)
                c = -c;

            return correction;
        }

        /** Between words: within a turn the lift comes down between words and
            in pauses; between turns it sits at 0 dB or a little under. */
        void fillWordGaps (std::vector<float>& curve, const std::vector<Word>& words, const std::vector<Turn>& turns, const std::vector<bool>& overMusic, const GapGains& gaps)
        {
            std::vector<size_t> turnOfWord (words.size());

            for (size_t t = 0; t < turns.size(); ++t)
                for (auto w = turns[t].firstWord; w < turns[t].endWord; ++w)
                    turnOfWord[w] = t;

            for (size_t w = 1; w < words.size(); ++w)
            {
                const auto from = words[w - 1].end, to = words[w].start;
                const auto leftDb = (double) curve[(size_t) from - 1], rightDb = (double) curve[(size_t) to];
                const auto gap = to - from;
                auto gapDb = juce::jmin (leftDb, rightDb);

                if (turnOfWord[w] != turnOfWord[w - 1] || gap >= framesIn (pauseSeconds))
                    gapDb = gaps.pauseGain (leftDb, rightDb, from, to, overMusic[turnOfWord[w]] || overMusic[turnOfWord[w - 1]]);
                else if (gap >= framesIn (wordGapSeconds))
                    gapDb = juce::jmin (0.0, gapDb);

                if (gap < framesIn (wordGapSeconds) && turnOfWord[w] == turnOfWord[w - 1])
                    fade (curve, from, to, leftDb, rightDb);
                else
                    fillGap (curve, from, to, leftDb, gapDb, rightDb);
            }
        }

        /** The words of each turn. */
        std::vector<std::vector<FrameSpan>> wordsOfTurns (const std::vector<Word>& words, const std::vector<Turn>& turns)
        {
            std::vector<std::vector<FrameSpan>> spans;

            for (const auto& turn : turns)
            {
                spans.emplace_back();

                for (auto w = turn.firstWord; w < turn.endWord; ++w)
                    spans.back().push_back ({ words[w].start, words[w].end });
            }

            return spans;
        }

        /** Each turn's loudness over its words, as read (before the pre-gain the energies carry). */
        std::vector<float> loudnessOfTurns (const std::vector<Word>& words, const std::vector<Turn>& turns, double preGainDb)
        {
            std::vector<float> loudness;

            for (const auto& turn : turns)
            {
                auto energy = 0.0;
                auto frames = 0;

                for (auto w = turn.firstWord; w < turn.endWord; ++w)
                {
                    energy += words[w].energy * (words[w].end - words[w].start);
                    frames += words[w].end - words[w].start;
                }

                loudness.push_back ((float) (decibels (energy / juce::jmax (1, frames)) + kWeightingOffsetDb - preGainDb));
            }

            return loudness;
        }
    }

    VoiceLeveller::VoiceLeveller (int numChannelsIn, double rate)
        : numChannels (juce::jmax (0, numChannelsIn)),
          sampleRate (rate),
          frameLength (juce::jmax (1, (int) std::lround ((rate > 0.0 && rate < 1.0e7 ? rate : 48000.0) * frameSeconds))),
          measured (numChannels, rate, frameLength, 0)
    {
        voicing = std::make_unique<Voicing> (rate > 0.0 && rate < 1.0e7 ? rate : 48000.0);
    }

    VoiceLeveller::~VoiceLeveller() = default;

    double VoiceLeveller::steepestDbPerSecond()
    {
        return 20.0 / std::log (10.0) * (std::pow (10.0, maxFadeStepDb / 20.0) - 1.0) / frameSeconds;
    }

    void VoiceLeveller::measure (const juce::AudioBuffer<float>& block, int numFrames)
    {
        measureLoudness (block, numFrames);
        measureVoicing (block, numFrames);
    }

    void VoiceLeveller::reserveFor (juce::int64 numSamples)
    {
        const auto frames = (size_t) juce::jlimit ((juce::int64) 0, (juce::int64) 1 << 31, numSamples / frameLength + 1);
        frameVoicing.reserve (frames);
        measured.reserve (frames);
    }

    void VoiceLeveller::measureLoudness (const juce::AudioBuffer<float>& block, int numFrames)
    {
        // The meter cuts the stream at the frames' bounds itself.
        measured.add (block, 0, numFrames);
    }

    void VoiceLeveller::measureVoicing (const juce::AudioBuffer<float>& block, int numFrames)
    {
        const auto channels = juce::jmin (numChannels, block.getNumChannels());

        for (int pos = 0; pos < numFrames;)
        {
            const auto count = juce::jmin (numFrames - pos, frameLength - framesInFrame);

            for (int i = 0; i < count; ++i)
            {
                auto sum = 0.0;

                for (int ch = 0; ch < channels; ++ch)
                {
                    const auto x = block.getSample (ch, pos + i);
                    sum += std::isfinite (x) ? (double) x : 0.0;
                }

                voicing->add (sum);
            }

            framesInFrame += count;
            pos += count;

            if (framesInFrame == frameLength)
                finishFrame();
        }
    }

    void VoiceLeveller::finishFrame()
    {
        frameVoicing.push_back (voicing->periodicity());
        framesInFrame = 0;
    }

    void VoiceLeveller::plan (double preGainDb)
    {
        if (framesInFrame > 0)
            finishFrame();

        frameEnergies = measured.finish();
        framePeaks = measured.getPeaks();

        const auto n = (int) frameEnergies.size();
        const auto preGain = std::isfinite (preGainDb) ? preGainDb : 0.0;
        const auto preGainPower = std::pow (10.0, preGain / 10.0);
        gainsDb.assign ((size_t) n, 0.0f);
        gainFactors.assign ((size_t) n, 1.0f);
        turnWords.clear();
        turnLoudness.clear();

        if (n == 0)
            return;

        std::vector<float> levels, energies;
        scaleFrames (frameEnergies, preGainPower, energies, levels);

        const auto floorDb = percentile (levels, floorPercentile);
        const auto threshold = juce::jmax (floorDb + aboveFloorDb, silenceGateLufs);
        std::vector<bool> musicTails;
        auto words = findSpeechWords (levels, energies, frameVoicing, threshold, musicTails);

        if (words.empty())
            return;

        const auto turns = findTurns (words);
        std::vector<float> heard;
        const auto turnLevels = turnLevelsOf (words, turns, n, heard);
        auto curve = wordGains (words, turns, turnLevels, percentile (heard, loudSpeechPercentile));
        spreadSoftEdges (curve, words, levels, threshold);
        const auto overMusic = holdTurnsOverMusic (curve, words, turns, frameVoicing);

        const GapGains gaps (levels, threshold);
        fillEnds (curve, words, overMusic, gaps);
        fillWordGaps (curve, words, turns, overMusic, gaps);
        liftedTurns = liftedTurnsOf (curve, words, turns, overMusic, liftedTurnDb);
        // Where the stage levels, every talker's phrases settle; an even talk is left as the plug-in leaves it.
        settledTurns = liftedTurns.empty() ? liftedTurns : liftedTurnsOf (curve, words, turns, overMusic, -maxCutDb);
        roomStretches = roomStretchesOf (levels, words, frameVoicing, musicTails, floorDb);
        turnWords = wordsOfTurns (words, turns);
        turnLoudness = loudnessOfTurns (words, turns, preGain);
        turnsOverMusic = overMusic;
        plannedDb = curve;
        plannedPreGainDb = preGain;
        storeGains (curve, preGain);
    }

    std::vector<VoiceLeveller::TurnLevel> VoiceLeveller::turnLevels() const
    {
        std::vector<TurnLevel> levels;

        for (size_t t = 0; t < turnWords.size(); ++t)
        {
            std::vector<float> gains;

            for (const auto& word : turnWords[t])
                gains.insert (gains.end(), gainsDb.begin() + word.start, gainsDb.begin() + word.end);

            levels.push_back ({ turnWords[t].front().start * frameSeconds, turnWords[t].back().end * frameSeconds, turnLoudness[t],
                                percentile (gains, 0.5), t < turnsOverMusic.size() && turnsOverMusic[t] });
        }

        return levels;
    }

    void VoiceLeveller::followPlugin (const std::vector<float>& pluginOutputEnergies, double gainAfterPluginDb)
    {
        if (! wantsPluginAnswer() || plannedDb.size() != frameEnergies.size())
            return;

        // What went into the plug-in: the input's frames after the pre-gain and the curve.
        const auto preGainPower = std::pow (10.0, plannedPreGainDb / 10.0);
        std::vector<float> intoPlugin (frameEnergies.size());

        for (size_t i = 0; i < intoPlugin.size(); ++i)
            intoPlugin[i] = (float) (frameEnergies[i] * preGainPower * gainFactors[i] * gainFactors[i]);

        const auto settling = settlingCorrectionDb (intoPlugin, pluginOutputEnergies, settledTurns);
        const auto room = roomCorrectionDb (frameEnergies, pluginOutputEnergies, roomStretches,
                                            std::isfinite (gainAfterPluginDb) ? gainAfterPluginDb : 0.0);
        auto curve = plannedDb;

        for (size_t i = 0; i < curve.size(); ++i)
            curve[i] += settling[i] + room[i];

        storeGains (curve, plannedPreGainDb);
        liftedTurns.clear();
        settledTurns.clear();
        roomStretches.clear();
    }

    void VoiceLeveller::storeGains (const std::vector<float>& curve, double preGainDb)
    {
        // No sample peak lifted past the ceiling: around a pop the gain dips
        // as fast as a fade, only there.
        const auto peakLimits = slewLimitedUnder (peakLimitsOf (framePeaks, preGainDb), (float) maxFadeStepDb);
        const auto steps = slewLimitedUnder (curve, (float) maxFadeStepDb);

        for (size_t i = 0; i < curve.size(); ++i)
        {
            // A fade that is steeper than a step allows (a very short gap between turns) is rounded off from above.
            const auto gain = juce::jmin (steps[i], peakLimits[i]);
            gainsDb[i] = std::isfinite (gain) ? juce::jlimit ((float) -maxCutDb, (float) maxBoostDb, gain) : 0.0f;
            gainFactors[i] = (float) std::pow (10.0, gainsDb[i] / 20.0);
        }
    }

    double VoiceLeveller::gainFactorAt (juce::int64 frame) const
    {
        return gainFactors[(size_t) juce::jlimit ((juce::int64) 0, (juce::int64) gainFactors.size() - 1, frame)];
    }

    void VoiceLeveller::apply (juce::AudioBuffer<float>& block, juce::int64 position, int numFrames) const
    {
        if (gainFactors.empty())
            return;

        const auto channels = juce::jmin (numChannels, block.getNumChannels());

        // Each curve point stands at the middle of its frame; between two, the
        // factor moves in a straight line. Each sample's factor comes from its
        // position alone, so the result does not depend on the blocks.
        const auto framesPerSample = 1.0 / frameLength;
        auto* const* samples = block.getArrayOfWritePointers();

        for (int pos = 0; pos < numFrames;)
        {
            const auto first = position + pos;
            const auto frame = (juce::int64) std::floor (((double) first + 0.5) * framesPerSample - 0.5);
            const auto nextFrameStarts = (juce::int64) std::ceil (((double) frame + 1.5) * frameLength - 0.5);
            const auto count = (int) juce::jlimit ((juce::int64) 1, (juce::int64) (numFrames - pos), nextFrameStarts - first);
            const auto from = gainFactorAt (frame), change = gainFactorAt (frame + 1) - from;

            for (int i = 0; i < count; ++i)
            {
                const auto fraction = ((double) (first + i) + 0.5) * framesPerSample - 0.5 - (double) frame;
                const auto factor = (float) (from + change * fraction);

                for (int ch = 0; ch < channels; ++ch)
                    samples[ch][pos + i] *= factor;
            }

            pos += count;
        }
    }

    double VoiceLeveller::gainDbAt (double seconds) const
    {
        if (gainsDb.empty() || ! std::isfinite (seconds))
            return 0.0;

        const auto t = juce::jlimit (0.0, (double) gainsDb.size() - 1.0, seconds * sampleRate / frameLength - 0.5);
        const auto frame = (size_t) std::floor (t);
        const auto next = juce::jmin (frame + 1, gainsDb.size() - 1);
        return gainsDb[frame] + (gainsDb[next] - gainsDb[frame]) * (t - (double) frame);
    }

    juce::Range<double> VoiceLeveller::gainRangeDb() const
    {
        if (gainsDb.empty())
            return {};

        const auto [low, high] = std::minmax_element (gainsDb.begin(), gainsDb.end());
        return { (double) *low, (double) *high };
    }
}
