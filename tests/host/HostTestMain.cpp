#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

// The hosted plug-in is created and driven on the message thread, so the
// framework's message manager must exist on the thread that runs the tests.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    return RUN_ALL_TESTS();
}
