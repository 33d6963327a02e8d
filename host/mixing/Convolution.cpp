#include "Convolution.h"

#include <cmath>
#include <complex>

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
    std::vector<float> convolve (const std::vector<float>& in, const std::vector<float>& taps)
    {
        std::vector<float> out (in.size(), 0.0f);

        if (in.empty() || taps.empty())
            return out;

        size_t size = 1;

        while (size < 2 * taps.size())
            size <<= 1;

        size = std::max (size, (size_t) 4096);
        const auto block = size - taps.size() + 1;
        std::vector<Complex> filter (size, 0.0);

        for (size_t k = 0; k < taps.size(); ++k)
            filter[k] = taps[k];

        transform (filter, false);
        std::vector<Complex> work (size);

        for (size_t start = 0; start < in.size(); start += block)
        {
            std::fill (work.begin(), work.end(), Complex (0.0));

            for (size_t k = 0; k < block && start + k < in.size(); ++k)
                work[k] = in[start + k];

            transform (work, false);

            for (size_t k = 0; k < size; ++k)
                work[k] *= filter[k];

            transform (work, true);

            for (size_t k = 0; k < size && start + k < out.size(); ++k)
                out[start + k] += (float) (work[k].real() / (double) size);
        }

        return out;
    }
}
