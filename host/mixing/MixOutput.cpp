/*
 * Writes the finished mix to its output file and, with a loudness target, repeats the whole
 * writing until the result measures right. writeOnce streams the spooled mix through gain and
 * limiter into a writer and meters the very frames it hands over. writeMix picks the starting
 * gain, corrects gain and ceiling from what each pass measured, and commits the writer of the last
 * pass alone. Gain, ceiling and the held flags carry over between passes, while limiter and writer
 * are made anew.
 */
#include "MixOutput.h"

#include "loudness/TruePeakLimiter.h"
#include "render/ConstantGain.h"
#include "render/LossyEncodings.h"
#include "render/TargetGain.h"

#include <cmath>
#include <memory>

namespace
{
    constexpr int writeBlock = 8192;
    constexpr int mostPasses = 5;
    constexpr double losslessToleranceLu = 0.1, lossyToleranceLu = 0.3;

    // The true peak is measured before the output is rounded to its bit depth;
    // this much headroom keeps the written file at or below the ceiling too.
    constexpr double ceilingMarginDb = 0.01;

    /** One writing of the whole mix; the writer is left complete, not committed. */
    bool writeOnce (QuorlinHost::SpoolFile& mix, juce::int64 length, double gainDb, QuorlinHost::TruePeakLimiter* limiter,
                    QuorlinHost::AudioFileWriter& writer, const juce::File& output, const QuorlinHost::OutputSettings& settings,
                    QuorlinHost::Loudness& written, juce::String& error)
    {
        // Each pass needs the mix from its beginning, so reading is started again here and not
        // once by the caller.
        if (! writer.open (output, settings, error) || ! mix.startReading (error))
            return false;

        const auto channels = settings.numChannels;
        QuorlinHost::LoudnessMeter meter (channels, settings.sampleRate);
        juce::AudioBuffer<float> block (channels, writeBlock);
        const ConstantGain gain (gainDb);
        auto toSkip = limiter != nullptr ? limiter->getLatency() : 0;

        const auto emit = [&] (juce::AudioBuffer<float>& audio, int start, int numFrames) {
            meter.add (audio, start, numFrames);
            return writer.write (audio, start, numFrames, error);
        };

        for (juce::int64 pos = 0; pos < length; pos += writeBlock)
        {
            const auto numFrames = (int) juce::jmin ((juce::int64) writeBlock, length - pos);

            if (! mix.read (block, numFrames, error))
                return false;

            gain.apply (block, numFrames);
            auto start = 0;

            if (limiter != nullptr)
            {
                limiter->process (block, 0, numFrames);
                // The limiter's output lags by its latency, so that many leading frames are
                // dropped to keep the file aligned with the mix. With a latency of 10000 frames,
                // the first block of 8192 is dropped whole and the second loses 1808.
                start = juce::jmin (toSkip, numFrames);
                toSkip -= start;
            }

            if (numFrames > start && ! emit (block, start, numFrames - start))
                return false;
        }

        if (limiter != nullptr)
        {
            juce::AudioBuffer<float> tail;
            limiter->flush (tail);
            // toSkip is still above zero here only if the mix was shorter than the latency; the
            // rest of the skip then comes off the front of the tail.
            const auto keep = juce::jmax (0, tail.getNumSamples() - toSkip);

            if (keep > 0 && ! emit (tail, tail.getNumSamples() - keep, keep))
                return false;
        }

        written = meter.result();
        return writer.complete (error);
    }
}

namespace QuorlinHost
{
    bool writeMix (SpoolFile& mix, juce::int64 length, const Loudness& measured, const MixPlan& plan, const OutputSettings& settings,
                   MixOutcome& outcome)
    {
        const auto& target = plan.render.targetLufs;
        const auto lossy = isLossy (settings.format);
        // Without a target a default TargetGain applies and no limiter is made, so the first pass
        // is also the last.
        const auto bounded = target.has_value() ? targetGainFor (measured, *target, plan.render.maxTruePeakDbtp) : TargetGain {};
        auto gainDb = bounded.gainDb;
        outcome.heldByGainBound = bounded.heldByGainBound;
        outcome.heldByLimiterBound = bounded.heldByLimiterBound;
        auto ceiling = plan.render.maxTruePeakDbtp - ceilingMarginDb;
        std::unique_ptr<AudioFileWriter> writer;
        std::unique_ptr<TruePeakLimiter> limiter;

        for (int pass = 1;; ++pass)
        {
            writer = std::make_unique<AudioFileWriter>();

            if (target.has_value())
                limiter = std::make_unique<TruePeakLimiter> (settings.numChannels, settings.sampleRate, ceiling);

            Loudness written;

            if (! writeOnce (mix, length, gainDb, limiter.get(), *writer, plan.output, settings, written, outcome.error))
                return false;

            if (lossy)
            {
                ++outcome.encodings;

                std::atomic<juce::int64> framesDecoded { 0 }; // the mix reports its progress by passes
                if (! measureDecoded (writer->getPartFile(), written, framesDecoded, outcome.error))
                    return false;
            }

            outcome.after = written;

            // A gain held at its bound is written as it is.
            if (! target.has_value() || ! std::isfinite (written.integratedLufs) || pass >= mostPasses || outcome.heldByGainBound
                || outcome.heldByLimiterBound)
                break;

            // A target of -16 with -16.4 written leaves 0.4 missing, outside both tolerances, so
            // the next pass gets 0.4 dB more.
            const auto missing = *target - written.integratedLufs;
            const auto over = written.truePeakDbtp - plan.render.maxTruePeakDbtp;

            if (std::abs (missing) <= (lossy ? lossyToleranceLu : losslessToleranceLu) && over <= 0.0)
                break;

            gainDb += missing;

            // The flag lets one more pass write the mix at the bound and then ends the loop.
            if (gainDb > maxTargetGainDb)
            {
                gainDb = maxTargetGainDb;
                outcome.heldByGainBound = true;
            }

            // Peaks 0.3 dB over the maximum lower the ceiling by 0.35 dB, a little more than the
            // miss itself.
            if (over > 0.0)
                ceiling -= over + 0.05;
        }

        // The loop is left before any correction, so gainDb and the limiter still belong to the
        // pass written last.
        outcome.gainDb = gainDb;

        if (limiter != nullptr)
        {
            outcome.limited = limiter->largestReductionDb() > 0.0;
            outcome.limiterLargestDb = limiter->largestReductionDb();
            outcome.limiterTypicalDb = limiter->typicalReductionDb();
        }

        outcome.encodedKbps = writer->getEncodedKbps();
        return writer->commit (outcome.error);
    }
}
