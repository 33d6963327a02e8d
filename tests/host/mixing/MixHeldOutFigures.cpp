#include "MixFigures.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <iostream>

// The held-out set: voices, delays, levels and layouts the development table
// never holds, and that nothing was tuned on. Run by bench/mix-figures.sh,
// which prints each figure beside its aim; not part of the test run.
namespace
{
    std::vector<MixCase> heldOut()
    {
        return {
            { "recorded voice and a low voice, 25 dB apart, 2 and 20 ms",
              { { true, "", 0, -16.0, -60.0 }, { false, "en-gb-scotland", 20, -41.0, -72.0 } },
              { { {}, { 12.0, 20.0 } }, { { 25.0, 2.0 }, {} } },
              { 6, 2, 1, 2, 1.0, 1.0, 11 },
              {},
              "episode.wav",
              {} },
            { "three, a remote 3 s late, intro, bed and outro, into MP3",
              { { false, "en-gb-x-rp", 50, -24.0, -58.0 }, { true, "", -300, -36.0, -62.0 }, { false, "en-029", 70, -28.0, -56.0, true, 3.0 } },
              { { {}, { 13.0, 3.0 }, {} }, { { 22.0, 17.0 }, {}, {} }, { {}, {}, {} } },
              { 6, 2, 2, 3, 9.0, 9.0, 12 },
              { { "intro.wav", 0.0, 8.0, -19.0, false }, { "bed.wav", 16.0, 14.0, -23.0, true }, { "outro.wav", -8.5, 8.0, -21.0, false } },
              "episode.mp3",
              {} },
            { "two at one level, many backchannels, 10 ms, duck 18 dB",
              { { false, "en-gb-x-gbclan", 35, -23.0, -61.0 }, { false, "en-gb", 80, -23.0, -59.0 } },
              { { {}, { 18.0, 10.0 } }, { { 14.0, 11.0 }, {} } },
              { 8, 2, 1, 2, 8.0, 1.0, 13 },
              { { "intro.wav", 0.0, 7.0, -18.0, false }, { "bed.wav", 12.0, 20.0, -22.0, true } },
              "episode.wav",
              {},
              -1.0,
              18.0 },
        };
    }
}

TEST (MixHeldOut, Figures)
{
    TemporaryFolder home;
    std::cout << "case | talkers' gap (<= 2 dB) | spill under (>= 12 dB) | onset (<= 2 dB) | overlaps (<= 6 dB) | "
                 "pause noise (<= +1 dB) | music range (<= 2 LU) | music level (<= 1 LU) | duck (<= 2 dB) | duck step (<= 3 dB) | "
                 "LUFS (-16 +- 0.5) | dBTP (<= -1)\n";

    for (const auto& mixCase : heldOut())
    {
        const auto folder = home.file (juce::String (mixCase.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz"));
        folder.createDirectory();
        const auto f = mixAndMeasure (folder, mixCase);
        ASSERT_TRUE (f.ran);
        const auto music = ! mixCase.music.empty();
        const auto figure = [] (double value, bool shown = true) { return shown ? juce::String (value, 2) : juce::String ("-"); };
        std::cout << mixCase.name << " | " << figure (f.talkerGapDb) << " | " << figure (f.spillUnderDb) << " | "
                  << figure (f.worstOnsetDb) << " | " << figure (f.worstOverlapDb) << " | +" << figure (f.pauseNoiseDb) << " | "
                  << figure (f.musicRangeDiffLu, music) << " | " << figure (f.musicLevelErrorLu, music) << " | "
                  << figure (f.duckErrorDb, music) << " | " << figure (f.duckStepDb, music) << " | " << figure (f.integratedLufs)
                  << " | " << figure (f.truePeakDbtp) << std::endl;
    }
}
