#include "OptionSuggestion.h"

#include <vector>

namespace
{
    /** Edits from one word to the other: a letter added, dropped, changed, or two neighbours swapped. */
    int editDistance (const juce::String& a, const juce::String& b)
    {
        const auto n = (size_t) a.length(), m = (size_t) b.length();
        std::vector<std::vector<int>> d (n + 1, std::vector<int> (m + 1, 0));

        for (size_t i = 0; i <= n; ++i)
            d[i][0] = (int) i;

        for (size_t j = 0; j <= m; ++j)
            d[0][j] = (int) j;

        for (size_t i = 1; i <= n; ++i)
            for (size_t j = 1; j <= m; ++j)
            {
                const auto differs = a[(int) i - 1] == b[(int) j - 1] ? 0 : 1;
                d[i][j] = juce::jmin (d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + differs);

                if (i > 1 && j > 1 && a[(int) i - 1] == b[(int) j - 2] && a[(int) i - 2] == b[(int) j - 1])
                    d[i][j] = juce::jmin (d[i][j], d[i - 2][j - 2] + 1);
            }

        return d[n][m];
    }

    // Further than this from every option, a word is not taken for a slip of the fingers.
    constexpr int mostEdits = 2;
}

juce::String unknownOptionHint (const juce::String& given, const juce::StringArray& known)
{
    const auto word = given.toLowerCase();
    juce::String nearest;
    auto best = mostEdits + 1;
    juce::StringArray startingSo;

    for (const auto& option : known)
    {
        // A letter or two from a short option is any other short option.
        const auto distance = word.length() < 4 ? mostEdits + 1 : editDistance (word, option.toLowerCase());

        if (distance < best)
        {
            best = distance;
            nearest = option;
        }

        if (word.length() > 2 && option.toLowerCase().startsWith (word))
            startingSo.add (option);
    }

    if (nearest.isEmpty() && startingSo.size() == 1)
        nearest = startingSo[0];

    const auto listed = juce::String (" (quorlin-host --help lists the options)");
    return nearest.isEmpty() ? listed : "; did you mean " + nearest + "?" + listed;
}
