#include "MixFigures.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    /** The aims a mix must reach; music figures only where the case has music. */
    void expectAims (const MixCase& mixCase, const MixFigures& figures)
    {
        SCOPED_TRACE (mixCase.name);
        ASSERT_TRUE (figures.ran);
        EXPECT_LE (figures.talkerGapDb, 2.0);
        EXPECT_GE (figures.spillUnderDb, 12.0);
        EXPECT_LE (figures.worstOnsetDb, 2.0);
        EXPECT_LE (figures.worstOverlapDb, 6.0);
        EXPECT_LE (figures.pauseNoiseDb, 1.0);
        EXPECT_NEAR (figures.integratedLufs, -16.0, 0.5);
        EXPECT_LE (figures.truePeakDbtp, -1.0 + 0.05);

        if (! mixCase.music.empty())
        {
            EXPECT_LE (figures.musicRangeDiffLu, 2.0);
            EXPECT_LE (figures.musicLevelErrorLu, 1.0);
            EXPECT_LE (figures.duckErrorDb, 2.0);
            EXPECT_LE (figures.duckStepDb, 3.0);
        }
    }

    void print (const MixCase& mixCase, const MixFigures& f)
    {
        std::cout << mixCase.name << ": gap " << f.talkerGapDb << " dB, spill under " << f.spillUnderDb << " dB, onset "
                  << f.worstOnsetDb << " dB, overlap " << f.worstOverlapDb << " dB, pause noise +" << f.pauseNoiseDb
                  << " dB, music range " << f.musicRangeDiffLu << " LU, level " << f.musicLevelErrorLu << " LU, duck "
                  << f.duckErrorDb << " dB, step " << f.duckStepDb << " dB, " << f.integratedLufs << " LUFS, "
                  << f.truePeakDbtp << " dBTP" << std::endl;
    }

    // The development table: the constants of the activity judgement were fitted on these.
    const std::vector<Bleed> none {};

    std::vector<MixCase> cases()
    {
        return {
            { "two in one room, 12 dB apart",
              { { false, "en-us", 40, -20.0, -62.0 }, { false, "en+m3", 60, -32.0, -64.0 } },
              { { {}, { 15.0, 6.0 } }, { { 18.0, 9.0 }, {} } },
              { 6, 2, 2, 3, 1.0, 1.0, 1 },
              {},
              "episode.wav",
              {} },
            { "a quiet microphone under the other's spill",
              { { false, "en+f2", 70, -18.0, -60.0 }, { false, "en-us", 30, -40.0, -72.0 } },
              { { {}, { 14.0, 4.0 } }, { { 20.0, 12.0 }, {} } },
              { 6, 2, 2, 3, 1.0, 1.0, 2 },
              {},
              "episode.wav",
              {} },
            { "three, one remote and late, with music, into MP3",
              { { false, "en-us", 45, -22.0, -60.0 }, { false, "en+m3", 55, -34.0, -63.0 }, { false, "en+f2", 65, -26.0, -58.0, true, 3.0 } },
              { { {}, { 16.0, 7.0 }, {} }, { { 19.0, 10.0 }, {}, {} }, { {}, {}, {} } },
              { 6, 2, 2, 3, 8.0, 8.0, 3 },
              { { "intro.wav", 0.0, 7.0, -20.0, false }, { "bed.wav", 14.0, 14.0, -24.0, true } },
              "episode.mp3",
              {} },
        };
    }
}

TEST (MixAims, EachCaseReachesTheAims)
{
    TemporaryFolder home;

    for (const auto& mixCase : cases())
    {
        const auto folder = home.file (juce::String (mixCase.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz"));
        folder.createDirectory();
        const auto figures = mixAndMeasure (folder, mixCase);
        print (mixCase, figures);
        expectAims (mixCase, figures);
    }
}
