#include "Convolution.h"

#include <algorithm>
#include <cmath>

namespace
{
    using Complex = std::complex<double>;

    /** In-place radix-2 transform; inverse without the 1/n scale. */
    void transform (std::vector<Complex>& data, bool inverse)
    {
        const auto n = data.size();

        for (size_t i = 1, j = 0; i < n; ++i)
        {
            auto bit = n >> 1;

            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;

            j ^= bit;

            if (i < j)
                std::swap (data[i], data[j]);
        }

        for (size_t length = 2; length <= n; length <<= 1)
        {
            const auto angle = 2.0 * 3.14159265358979323846 / (double) length * (inverse ? 1.0 : -1.0);
            const Complex step (std::cos (angle), std::sin (angle));

            for (size_t start = 0; start < n; start += length)
            {
                Complex turn (1.0, 0.0);

                for (size_t k = 0; k < length / 2; ++k)
                {
                    const auto a = data[start + k];
                    const auto b = data[start + k + length / 2] * turn;
                    data[start + k] = a + b;
                    data[start + k + length / 2] = a - b;
                    turn *= step;
                }
            }
        }
    }
}

namespace QuorlinHost
{
    Convolution::Convolution (const std::vector<float>& input, const std::vector<float>& taps)
        : in (input)
    {
        while (size < 2 * taps.size())
            size <<= 1;

        size = std::max (size, (size_t) 4096);
        block = size - taps.size() + 1;
        filter.assign (size, 0.0);
        work.resize (size);

        for (size_t k = 0; k < taps.size(); ++k)
            filter[k] = taps[k];

        transform (filter, false);

        if (taps.empty())
            nextStart = in.size(); // no filter: silence
    }

    void Convolution::addBlock()
    {
        const auto start = nextStart;
        std::fill (work.begin(), work.end(), Complex (0.0));

        for (size_t k = 0; k < block && start + k < in.size(); ++k)
            work[k] = in[start + k];

        transform (work, false);

        for (size_t k = 0; k < size; ++k)
            work[k] *= filter[k];

        transform (work, true);

        const auto end = std::min (start + size, in.size());

        if (pending.size() < end - base)
            pending.resize (end - base, 0.0f);

        for (size_t k = 0; start + k < end; ++k)
            pending[start + k - base] += (float) (work[k].real() / (double) size);

        nextStart += block;
    }

    float Convolution::at (size_t index)
    {
        if (index >= in.size())
            return 0.0f;

        // A sample is whole once every block that starts at or before it is in.
        while (nextStart <= index)
            addBlock();

        // What lies before the index is read no more.
        if (index - base >= 16 * size)
        {
            const auto drop = std::min (index - base, pending.size());
            pending.erase (pending.begin(), pending.begin() + (std::ptrdiff_t) drop);
            base += drop;
        }

        return index - base < pending.size() ? pending[index - base] : 0.0f;
    }
}
