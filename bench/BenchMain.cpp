#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

// The benchmarks' main: the parameter tree and the editor start timers, so the
// framework's message manager must exist while they run.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
