#include "RenderProgress.h"

namespace
{
    // A pass that only reads and measures the input takes this share of the
    // time of one through the plug-in: fitted on ten minutes of the demo
    // talkers with --level-voices --target-lufs -16, to FLAC and to MP3
    // (bench/progress-steadiness.py), where it took 0.6 and 0.65 of the others' average.
    constexpr double readOnlyPassCost = 0.6;
}

RenderProgress::RenderProgress (const std::vector<juce::int64>& fileLengths, const std::vector<int>& passes, bool readOnlyFirst)
    : lengths (fileLengths),
      firstPassWeight (readOnlyFirst ? readOnlyPassCost : 1.0),
      frames (std::make_unique<std::atomic<juce::int64>[]> (juce::jmax ((size_t) 1, fileLengths.size()))),
      done (std::make_unique<std::atomic<bool>[]> (juce::jmax ((size_t) 1, fileLengths.size())))
{
    for (size_t i = 0; i < lengths.size(); ++i)
    {
        expected.push_back ((double) lengths[i] * passes[i]);
        frames[i] = 0;
        done[i] = false;
    }
}

double RenderProgress::workOf (size_t file, double streamed) const
{
    const auto length = (double) lengths[file];
    return streamed <= length ? streamed * firstPassWeight : length * firstPassWeight + (streamed - length);
}

double RenderProgress::fraction()
{
    double whole = 0.0, sofar = 0.0;

    for (size_t i = 0; i < lengths.size(); ++i)
    {
        const auto streamed = (double) frames[i].load();

        // A pass beyond those foreseen: one more is expected, so the file
        // never seems done while it still runs.
        while (! done[i] && lengths[i] > 0 && streamed >= expected[i])
            expected[i] += (double) lengths[i];

        whole += workOf (i, expected[i]);
        sofar += workOf (i, done[i] ? expected[i] : streamed);
    }

    return whole > 0.0 ? sofar / whole : 1.0;
}

int RenderProgress::filesDone() const
{
    auto count = 0;

    for (size_t i = 0; i < lengths.size(); ++i)
        count += done[i] ? 1 : 0;

    return count;
}
