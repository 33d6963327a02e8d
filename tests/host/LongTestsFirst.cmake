# Read by ctest after the discovered tests: the longest tables start first, so
# on a machine of few cores the run does not end waiting on one of them alone.
# A fresh build has no timings of its own to order them by.
set_tests_properties(
    VoiceLevelling.MeetsItsAimsOnHeldOutVoices
    VoiceLevelling.MeetsItsAimsWhateverTheRhythm
    VoiceLevelling.MeetsItsAimsOnASecondHeldOutSet
    Analyse.NamesTheTalkersAndTheirGains
    Analyse.ForetellsRendersGainsAndLoudness
    VoiceLevelling.EvensOutTalkersWithoutLiftingTheRoomNoiseInPauses
    MixAims.EachCaseReachesTheAims
    StreamedRender.HalfAnHourRendersInAFractionOfItsFloatSize
    PROPERTIES COST 1000)
