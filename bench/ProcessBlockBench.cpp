#include <benchmark/benchmark.h>

#include "plugin/QuorlinProcessor.h"

#include <ctime>

namespace
{
    constexpr int numChannels = 2;

    /** Four seconds of stereo noise that alternates between quiet (-40 dBFS)
        and loud (-6 dBFS) passages of half a second, so the boost keeps rising
        and falling and every branch of the smoothing is taken. */
    juce::AudioBuffer<float> makeMovingSignal (double sampleRate)
    {
        const auto passage = (int) (0.5 * sampleRate);
        const auto length = 8 * passage;

        juce::AudioBuffer<float> signal (numChannels, length);
        juce::Random random (4711);

        for (int i = 0; i < length; ++i)
        {
            const auto level = (i / passage) % 2 == 0 ? 0.01f : 0.5f;

            for (int ch = 0; ch < numChannels; ++ch)
                signal.setSample (ch, i, level * (2.0f * random.nextFloat() - 1.0f));
        }

        return signal;
    }

    /** Copies the next block of the signal into the work buffer, wrapping round. */
    class BlockFeeder
    {
    public:
        BlockFeeder (double sampleRate, int blockSize)
            : signal (makeMovingSignal (sampleRate)),
              block (numChannels, blockSize)
        {
        }

        juce::AudioBuffer<float>& next() noexcept
        {
            const auto blockSize = block.getNumSamples();

            if (position + blockSize > signal.getNumSamples())
                position = 0;

            for (int ch = 0; ch < numChannels; ++ch)
                block.copyFrom (ch, 0, signal, ch, position, blockSize);

            position += blockSize;
            return block;
        }

    private:
        juce::AudioBuffer<float> signal;
        juce::AudioBuffer<float> block;
        int position = 0;
    };

    double threadCpuSeconds() noexcept
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
    }

    // Plain numbers rather than the library's rate counters, so the columns read
    // as what they are: CPU nanoseconds per stereo frame, and seconds of audio
    // processed per second of CPU time.
    void setFrameCounters (benchmark::State& state, double cpuSeconds, double sampleRate, int blockSize)
    {
        const auto frames = (double) state.iterations() * blockSize;
        state.counters["ns_per_frame"] = 1.0e9 * cpuSeconds / frames;
        state.counters["realtime_x"] = frames / sampleRate / cpuSeconds;
    }

    void BM_CopyOnly (benchmark::State& state)
    {
        const auto sampleRate = (double) state.range (0);
        const auto blockSize = (int) state.range (1);
        BlockFeeder feeder (sampleRate, blockSize);

        const auto start = threadCpuSeconds();

        for (auto _ : state)
        {
            auto& block = feeder.next();
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::DoNotOptimize (block.getReadPointer (1));
            benchmark::ClobberMemory();
        }

        setFrameCounters (state, threadCpuSeconds() - start, sampleRate, blockSize);
    }

    void BM_ProcessBlock (benchmark::State& state)
    {
        const auto sampleRate = (double) state.range (0);
        const auto blockSize = (int) state.range (1);
        BlockFeeder feeder (sampleRate, blockSize);

        QuorlinProcessor processor;
        processor.prepareToPlay (sampleRate, blockSize);
        juce::MidiBuffer midi;

        const auto start = threadCpuSeconds();

        for (auto _ : state)
        {
            auto& block = feeder.next();
            processor.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        setFrameCounters (state, threadCpuSeconds() - start, sampleRate, blockSize);
    }

    void blockArguments (benchmark::internal::Benchmark* b)
    {
        b->ArgNames ({ "rate", "block" });

        for (const auto rate : { 44100, 48000, 96000 })
            for (const auto block : { 64, 512, 4096 })
                b->Args ({ rate, block });
    }
}

BENCHMARK (BM_CopyOnly)->Apply (blockArguments);
BENCHMARK (BM_ProcessBlock)->Apply (blockArguments);
