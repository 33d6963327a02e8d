/*
 * Adapts an LV2 instance to the interface the shared bypass scenarios drive, then registers those
 * scenarios under the LV2 name. Each process call copies the caller's audio into the instance's
 * buffers, runs it and copies the result back over the input.
 */
#include "LV2Fixture.h"

#include "helpers/BypassScenarios.h"

#include <algorithm>

// The bypass and re-activation table run on the LV2 bundle through lilv:
// bypass is the enabled port, re-activation deactivate and activate.

namespace
{
    class LV2Build final : public BuildUnderTest
    {
    public:
        LV2Build (double sampleRate, int blockSize) : instance (testWorld(), pluginUnderTest(), sampleRate, blockSize) {}

        bool isLoaded() const noexcept { return instance.isValid(); }

        // The port has the opposite sense: bypassed is 0, active is 1. The assignment runs nothing
        // itself.
        void setBypassed (bool bypassed) override { instance.enabled = bypassed ? 0.0f : 1.0f; }

        void setParameter (const std::string& id, float plainValue) override
        {
            instance.queueParameters ({ { id, plainValue } });
        }

        // The caller's two channels serve as input and output. numSamples must fit the instance's
        // buffers.
        void process (float* left, float* right, int numSamples) override
        {
            std::copy_n (left, numSamples, instance.audioIn[0].begin());
            std::copy_n (right, numSamples, instance.audioIn[1].begin());
            instance.run (numSamples);
            std::copy_n (instance.audioOut[0].begin(), numSamples, left);
            std::copy_n (instance.audioOut[1].begin(), numSamples, right);
        }

        int latency() override { return (int) instance.latency(); }

        void reactivate() override
        {
            instance.deactivate();
            instance.activate();
        }

        std::string saveState() override { return instance.saveState(); }

    private:
        LV2TestInstance instance;
    };
}

std::unique_ptr<BuildUnderTest> makeBuildUnderTest (double sampleRate, int blockSize)
{
    auto build = std::make_unique<LV2Build> (sampleRate, blockSize);
    // An instance that failed to load becomes a null pointer, so the caller can tell failure
    // without knowing the LV2 type.
    return build->isLoaded() ? std::move (build) : nullptr;
}

INSTANTIATE_TEST_SUITE_P (LV2, BypassAcrossBuilds, ::testing::ValuesIn (bypass_scenarios::table),
                          BypassAcrossBuilds::nameOf);
