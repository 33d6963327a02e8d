/*
 * Takes one speech track through pre-gain, levelling and the plug-in, and computes a talker's
 * loudness from the active frames. run reads the track once to measure it for the levelling plan,
 * once more as a trial through the plug-in if the plan lifts any turn, and a last time to fill the
 * spool and the output's frame energies. The order is fixed: plan needs the measurement,
 * followPlugin needs the trial's output, and the last pass needs the curve they leave.
 */
#include "SpeechStrip.h"

#include "GatePlan.h"
#include "SpillModel.h"
#include "levelling/VoiceLeveller.h"
#include "render/ConstantGain.h"
#include "render/PreparedPlugin.h"

#include <cmath>

namespace
{
    constexpr int measuringBlock = 4096;

    /** Streams the track through the pre-gain, the levelling and the plug-in into out; the plug-in's output frames into frames. */
    bool throughPlugin (PreparedPlugin& plugin, const QuorlinHost::VoiceLeveller& leveller, double preGainDb,
                        QuorlinHost::PlacedTrackReader& track, juce::int64 length, QuorlinHost::SpoolFile* out,
                        QuorlinHost::FrameLoudness* frames, std::atomic<juce::int64>& framesDone, juce::String& error)
    {
        const ConstantGain preGain (preGainDb);
        juce::int64 read = 0;
        // The track goes back to its start together with the position count, since the leveller's
        // curve is applied by that position.
        track.rewind();

        const QuorlinHost::BlockSource source = [&] (juce::AudioBuffer<float>& block, int numFrames) {
            if (! track.read (block, numFrames, error))
                return false;

            preGain.apply (block, numFrames);
            leveller.apply (block, read, numFrames);
            read += numFrames;
            framesDone += numFrames;
            return true;
        };

        const QuorlinHost::BlockSink sink = [&] (juce::AudioBuffer<float>& block, int start, int numFrames) {
            if (frames != nullptr)
                frames->add (block, start, numFrames);

            // The trial pass has no spool to fill, so its sink only meters and reports success.
            return out == nullptr || out->write (block, start, numFrames, error);
        };

        auto settings = plugin.settings;
        settings.keepLatency = false;

        if (QuorlinHost::streamOffline (*plugin.instance, 1, length, settings, source, sink))
            return true;

        // A message left by the track reader or the spool is more exact and is kept; this one
        // covers a stop that gave none.
        if (error.isEmpty())
            error = "the plug-in stopped";

        return false;
    }
}

namespace QuorlinHost
{
    FrameLoudness speechFrameMeter (double sampleRate)
    {
        // Frames are a whole number of samples: 10 ms at 44100 Hz is 441.
        return FrameLoudness (1, sampleRate, (int) std::lround (SpillModel::frameSeconds * sampleRate), 0);
    }

    double activeSpeechLufs (const std::vector<float>& energies, const std::vector<bool>& active)
    {
        auto sum = 0.0;
        auto count = 0;

        for (size_t f = 0; f < energies.size() && f < active.size(); ++f)
            if (active[f])
            {
                sum += energies[f];
                ++count;
            }

        // The energies are averaged before the logarithm, not the levels in dB: active frames of
        // 0.01 and 0.03 average 0.02, which gives about -17.7 LUFS.
        return count > 0 && sum > 0.0 ? -0.691 + 10.0 * std::log10 (sum / count) : -std::numeric_limits<double>::infinity();
    }

    bool SpeechStrip::run (const RenderPlan& plan, PlacedTrackReader& track, juce::int64 length, double sampleRate,
                           const std::vector<float>& closedDb, SpoolFile& out, std::vector<float>& outputFrames,
                           std::atomic<juce::int64>& framesDone, juce::String& error)
    {
        VoiceLeveller leveller (1, sampleRate);

        // The levelling measures the track as the mix will hear it: its spill closed.
        juce::AudioBuffer<float> block (1, measuringBlock);
        const auto measured = readInBlocks (
            track, length, block, [&] (juce::int64 pos, int numFrames) {
                // The closing curve shapes only this measuring block; the passes through the
                // plug-in read the track without it.
                applyFrameCurve (block.getWritePointer (0), numFrames, closedDb, sampleRate, SpillModel::frameSeconds, pos);
                leveller.measure (block, numFrames);
            },
            error);

        if (! measured)
            return false;

        leveller.plan (preGainDb);

        const RenderSettings settings { sampleRate, plan.blockSize, false };
        PreparedPlugin plugin (plan, 1, settings, error);

        if (plugin.instance == nullptr)
            return false;

        if (leveller.hasLiftedTurns())
        {
            FrameLoudness output (1, sampleRate, leveller.getFrameLength(), 0);
            // The trial counts into its own variable, so the caller's progress moves for the last
            // pass alone.
            std::atomic<juce::int64> probed { 0 };

            if (! throughPlugin (plugin, leveller, preGainDb, track, length, nullptr, &output, probed, error))
                return false;

            leveller.followPlugin (output.finish());
            // Restarted between the passes, so the real pass does not carry on from where the
            // trial ended.
            plugin.restart();
        }

        levellingDb = leveller.gainRangeDb();
        auto meter = speechFrameMeter (sampleRate);

        if (! throughPlugin (plugin, leveller, preGainDb, track, length, &out, &meter, framesDone, error))
            return false;

        outputFrames = meter.finish();
        return true;
    }
}
