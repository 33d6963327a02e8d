#include "RenderProgress.h"

RenderProgress::RenderProgress (const std::vector<juce::int64>& fileLengths, const std::vector<int>& passes)
    : lengths (fileLengths),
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

        whole += expected[i];
        sofar += done[i] ? expected[i] : streamed;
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
