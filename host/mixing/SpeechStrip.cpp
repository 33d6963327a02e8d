#include "SpeechStrip.h"

#include "GatePlan.h"
#include "SpillModel.h"
#include "levelling/FrameLoudness.h"
#include "levelling/VoiceLeveller.h"
#include "render/ConstantGain.h"
#include "render/PreparedPlugin.h"

#include <cmath>

namespace
{
    constexpr int measuringBlock = 4096;

    /** Streams the track through the pre-gain, the levelling and the plug-in into out; the plug-in's output frames into frames. */
    bool throughPlugin (PreparedPlugin& plugin, const QuorlinHost::VoiceLeveller& leveller, double preGainDb,
                        const juce::AudioBuffer<float>& track, juce::AudioBuffer<float>* out, QuorlinHost::FrameLoudness* frames,
                        std::atomic<juce::int64>& framesDone)
    {
        const ConstantGain preGain (preGainDb);
        juce::int64 read = 0, written = 0;
        const auto length = (juce::int64) track.getNumSamples();

        const QuorlinHost::BlockSource source = [&] (juce::AudioBuffer<float>& block, int numFrames) {
            block.copyFrom (0, 0, track, 0, (int) read, numFrames);
            preGain.apply (block, numFrames);
            leveller.apply (block, read, numFrames);
            read += numFrames;
            framesDone += numFrames;
            return true;
        };

        const QuorlinHost::BlockSink sink = [&] (juce::AudioBuffer<float>& block, int start, int numFrames) {
            if (frames != nullptr)
                frames->add (block, start, numFrames);

            if (out != nullptr)
                out->copyFrom (0, (int) written, block, 0, start, numFrames);

            written += numFrames;
            return true;
        };

        auto settings = plugin.settings;
        settings.keepLatency = false;
        return QuorlinHost::streamOffline (*plugin.instance, 1, length, settings, source, sink);
    }
}

namespace QuorlinHost
{
    double activeSpeechLufs (const juce::AudioBuffer<float>& track, double sampleRate, const std::vector<bool>& active)
    {
        const auto frameLength = (int) std::lround (SpillModel::frameSeconds * sampleRate);
        FrameLoudness frames (1, sampleRate, frameLength, 0);
        frames.add (track, 0, track.getNumSamples());
        const auto energies = frames.finish();
        auto sum = 0.0;
        auto count = 0;

        for (size_t f = 0; f < energies.size() && f < active.size(); ++f)
            if (active[f])
            {
                sum += energies[f];
                ++count;
            }

        return count > 0 && sum > 0.0 ? -0.691 + 10.0 * std::log10 (sum / count) : -std::numeric_limits<double>::infinity();
    }

    bool SpeechStrip::run (const RenderPlan& plan, juce::AudioBuffer<float>& track, double sampleRate, const std::vector<float>& closedDb,
                           std::atomic<juce::int64>& framesDone, juce::String& error)
    {
        VoiceLeveller leveller (1, sampleRate);

        // The levelling measures the track as the mix will hear it: its spill closed.
        juce::AudioBuffer<float> block (1, measuringBlock);

        for (int pos = 0; pos < track.getNumSamples(); pos += measuringBlock)
        {
            const auto numFrames = juce::jmin (measuringBlock, track.getNumSamples() - pos);
            block.copyFrom (0, 0, track, 0, pos, numFrames);
            applyFrameCurve (block.getWritePointer (0), numFrames, closedDb, sampleRate, SpillModel::frameSeconds, pos);
            leveller.measure (block, numFrames);
        }

        leveller.plan (preGainDb);

        const RenderSettings settings { sampleRate, plan.blockSize, false };
        PreparedPlugin plugin (plan, 1, settings, error);

        if (plugin.instance == nullptr)
            return false;

        if (leveller.hasLiftedTurns())
        {
            FrameLoudness output (1, sampleRate, leveller.getFrameLength(), 0);
            std::atomic<juce::int64> probed { 0 };

            if (! throughPlugin (plugin, leveller, preGainDb, track, nullptr, &output, probed))
            {
                error = "the plug-in stopped";
                return false;
            }

            leveller.followPlugin (output.finish());
            plugin.restart();
        }

        levellingDb = leveller.gainRangeDb();
        juce::AudioBuffer<float> out (1, track.getNumSamples());

        if (! throughPlugin (plugin, leveller, preGainDb, track, &out, nullptr, framesDone))
        {
            error = "the plug-in stopped";
            return false;
        }

        track = std::move (out);
        return true;
    }
}
