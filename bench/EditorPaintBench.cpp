#include <benchmark/benchmark.h>

#include "tests/editor/EditorTestAccess.h"

namespace
{
    using Access = QuorlinEditorTestAccess;
    using MeterMode = QuorlinEditor::MeterMode;

    /** What one timer tick costs the editor: the whole window, children
        included, painted into an image at the given scale, with the meter
        moving from frame to frame. */
    void paintFrames (benchmark::State& state, MeterMode mode, bool presetsOpen, float scale)
    {
        QuorlinProcessor processor;
        QuorlinEditor editor (processor);

        Access::setMeterMode (editor, mode);

        if (presetsOpen)
            Access::presetsButton (editor).onClick();

        juce::Image frame (juce::Image::ARGB, juce::roundToInt ((float) editor.getWidth() * scale),
                           juce::roundToInt ((float) editor.getHeight() * scale), true);
        auto tick = 0;

        for (auto _ : state)
        {
            // Sweeps the meter's whole range, so bars of every length and colour are drawn.
            const auto step = (float) (tick++ % 64) / 63.0f;
            Access::setMeterValue (editor, mode == MeterMode::Boost ? 30.0f * step : -60.0f + 64.0f * step);

            juce::Graphics g (frame);
            g.addTransform (juce::AffineTransform::scale (scale));
            editor.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (frame.getPixelAt (300, 100));
        }
    }
}

BENCHMARK_CAPTURE (paintFrames, Boost, MeterMode::Boost, false, 1.0f)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (paintFrames, Input, MeterMode::In, false, 1.0f)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (paintFrames, PresetsOpen, MeterMode::Boost, true, 1.0f)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (paintFrames, BoostScale2, MeterMode::Boost, false, 2.0f)->Unit (benchmark::kMicrosecond);
