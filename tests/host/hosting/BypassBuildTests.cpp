/*
 * Runs the shared table of bypass scenarios against the plug-in module as a host would load it. An
 * adapter turns each scenario's request into calls on one hosted stereo instance, which is
 * prepared when the adapter is built and released when it is destroyed. The factory function hands
 * the adapter out only if the module loaded, and the instantiation at the end pairs the table with
 * it.
 */
#include "TestBundle.h"

#include "helpers/BypassScenarios.h"
#include "hosting/OfflineRenderer.h"
#include "hosting/PluginParameters.h"

// The bypass and re-activation table run on the VST3 module through the
// framework's hosting: bypass is the parameter the module flags as the
// host's bypass switch, re-activation releaseResources and prepareToPlay.

namespace
{
    class HostedVST3 final : public BuildUnderTest
    {
    public:
        HostedVST3 (double rate, int block) : sampleRate (rate), blockSize (block), plugin (loadTestPlugin (rate, block))
        {
            // After a failed load the object exists but is unprepared. The other methods use the
            // instance unchecked, so makeBuildUnderTest asks isLoaded() before handing the object
            // out.
            if (plugin.instance == nullptr)
                return;

            EXPECT_TRUE (QuorlinHost::setChannelCount (*plugin.instance, 2));
            EXPECT_NE (plugin.instance->getBypassParameter(), nullptr);
            plugin.instance->prepareToPlay (sampleRate, blockSize);
        }

        ~HostedVST3() override
        {
            if (plugin.instance != nullptr)
                plugin.instance->releaseResources();
        }

        bool isLoaded() const noexcept { return plugin.instance != nullptr; }

        void setBypassed (bool bypassed) override
        {
            auto* parameter = plugin.instance->getBypassParameter();
            const auto value = bypassed ? 1.0f : 0.0f;

            // A value equal to the current one is not sent again, so repeated calls with the same
            // state cause no host notification.
            if (parameter != nullptr && parameter->getValue() != value)
                parameter->setValueNotifyingHost (value);
        }

        void setParameter (const std::string& id, float plainValue) override
        {
            auto* parameter = QuorlinHost::findParameter (*plugin.instance, id);
            juce::String error;
            // The && stops before the dereference when the id is unknown, so that case fails the
            // expectation instead of crashing.
            EXPECT_TRUE (parameter != nullptr && QuorlinHost::setPlainValue (*parameter, juce::String (plainValue), error))
                << id << ": " << error;
        }

        void process (float* left, float* right, int numSamples) override
        {
            float* channels[] { left, right };
            // The buffer refers to the caller's two channels without copying them, so processBlock
            // overwrites the input in place.
            juce::AudioBuffer<float> block (channels, 2, numSamples);
            plugin.instance->processBlock (block, midi);
        }

        int latency() override { return QuorlinHost::reportedLatency (*plugin.instance); }

        void reactivate() override
        {
            plugin.instance->releaseResources();
            plugin.instance->prepareToPlay (sampleRate, blockSize);
        }

        std::string saveState() override
        {
            juce::MemoryBlock state;
            plugin.instance->getStateInformation (state);
            return state.toBase64Encoding().toStdString();
        }

    private:
        // Rate and block size are kept so that reactivate() prepares with the same values as the
        // constructor.
        double sampleRate;
        int blockSize;
        QuorlinHost::HostedPlugin plugin;
        juce::MidiBuffer midi;
    };
}

std::unique_ptr<BuildUnderTest> makeBuildUnderTest (double sampleRate, int blockSize)
{
    auto build = std::make_unique<HostedVST3> (sampleRate, blockSize);
    return build->isLoaded() ? std::move (build) : nullptr;
}

INSTANTIATE_TEST_SUITE_P (VST3, BypassAcrossBuilds, ::testing::ValuesIn (bypass_scenarios::table),
                          BypassAcrossBuilds::nameOf);
