/*
 * Measures the CPU time the processor needs per stereo frame when it runs normally, stays
 * bypassed, or changes between the two on every block. The registered functions differ only in the
 * mode they hand to runProcessor, which prepares a fresh processor, feeds it noise and picks the
 * process call for each block. The result is reported as ns_per_frame.
 */
#include <benchmark/benchmark.h>

#include "plugin/QuorlinProcessor.h"

#include <ctime>

// Bypassed processing still runs the compressor, so its delay line and side
// chain follow the input; on top of it come the dry delay's copies and, while
// a switch fades, one mix per sample.

namespace
{
    // Counts only the time the calling thread spends running, so being preempted adds nothing;
    // callers use the difference of two readings.
    double threadCpuSeconds() noexcept
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
    }

    enum class Mode
    {
        processing,
        bypassed,
        switchingEveryBlock
    };

    void runProcessor (benchmark::State& state, Mode mode)
    {
        const auto sampleRate = 48000.0;
        const auto blockSize = (int) state.range (0);

        juce::AudioBuffer<float> block (2, blockSize);
        juce::Random random (4711);
        QuorlinProcessor processor;
        processor.prepareToPlay (sampleRate, blockSize);
        juce::MidiBuffer midi;
        // False for the switching mode too, whose loop flips it before processing, so its first
        // block is a bypassed one.
        auto bypassed = mode == Mode::bypassed;

        const auto start = threadCpuSeconds();

        for (auto _ : state)
        {
            // Refilled each time because processing works in place on the block. The noise is made
            // inside the measured time, in every mode alike.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, 0.1f * (2.0f * random.nextFloat() - 1.0f));

            if (mode == Mode::switchingEveryBlock)
                bypassed = ! bypassed;

            if (bypassed)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);

            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        // For example, 1000 iterations of 512 frames are 512000 frames; 0.0512 s of CPU time then
        // gives 100 ns per frame.
        const auto frames = (double) state.iterations() * blockSize;
        state.counters["ns_per_frame"] = 1.0e9 * (threadCpuSeconds() - start) / frames;
    }

    void BM_BypassProcessing (benchmark::State& state) { runProcessor (state, Mode::processing); }
    void BM_BypassBypassed (benchmark::State& state) { runProcessor (state, Mode::bypassed); }
    void BM_BypassSwitchingEveryBlock (benchmark::State& state) { runProcessor (state, Mode::switchingEveryBlock); }
}

BENCHMARK (BM_BypassProcessing)->ArgName ("block")->Arg (64)->Arg (512);
BENCHMARK (BM_BypassBypassed)->ArgName ("block")->Arg (64)->Arg (512);
BENCHMARK (BM_BypassSwitchingEveryBlock)->ArgName ("block")->Arg (64)->Arg (512);
