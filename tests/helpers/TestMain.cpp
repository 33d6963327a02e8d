#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

// The framework's message manager must exist before any component, timer or
// parameter tree is made, and it must be made on the thread that runs the tests.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    return RUN_ALL_TESTS();
}
