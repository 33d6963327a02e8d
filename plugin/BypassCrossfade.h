#pragma once

/**
    Where the output stands between the processed signal and the dry, delayed
    one, and how it moves there when the host switches bypass: a linear fade
    of 15 ms. The two are the same audio at the same moment (the dry path is
    delayed by exactly the latency), so the fade keeps their gains summing to
    one (equal gain); an equal-power fade would lift the level by up to 3 dB
    halfway through.
*/
class BypassCrossfade
{
public:
    static constexpr double fadeSeconds = 0.015;

    /** Sets the fade's length for the rate and forgets where it stood: the
        first block after it starts where it is headed, since nothing was
        heard before. */
    void prepare (double sampleRate) noexcept;

    /** Where the fade heads from this block on. */
    void setTarget (bool bypassed) noexcept;

    /** Wholly the processed signal, and staying there. */
    bool isProcessing() const noexcept { return position == 0 && ! towardBypass; }

    /** Wholly the dry signal, and staying there. */
    bool isBypassed() const noexcept { return position == length && towardBypass; }

    bool isHeadingForBypass() const noexcept { return towardBypass; }

    /** Steps through the next numSamples samples, writing for each the dry
        signal's gain: 0 for the processed signal alone, 1 for the dry alone.
        The gain changes by at most 1 / getLength() from one sample to the next. */
    void nextWeights (float* weights, int numSamples) noexcept;

    /** Samples of a whole fade, at least 1. */
    int getLength() const noexcept { return length; }

private:
    int length = 1;
    int position = 0;
    bool towardBypass = false;
    bool started = false;
};
