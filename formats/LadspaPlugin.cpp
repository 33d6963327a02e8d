#include "LadspaMessageThread.h"
#include "LadspaPorts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

// The LADSPA module: the plug-in's processor driven directly, for hosts that
// take their settings from control ports, as a desktop's filter chain does.
// A control value is taken at the start of a block, exactly as a parameter
// change at a block boundary; one outside its declared range or not finite
// leaves the last good value in force, and one below the parameter's own
// range (where the port declares a wider one) is held at its lower end.

namespace
{
    // The blocks the processor is given; a longer host block is processed in
    // pieces of this length, with the same controls.
    constexpr int chunkLength = 4096;

    // Instances are made and destroyed under one lock: the framework's
    // runtime and its message thread are shared by every instance of the
    // module, however many hosts in the process load it.
    std::mutex& lifetimeLock()
    {
        static std::mutex lock;
        return lock;
    }

    /** The value a parameter holds once setValueNotifyingHost has passed this
        value through the parameter and its tree: rounded to its step. */
    float valueAsParameterHolds (const juce::RangedAudioParameter& parameter, float value) noexcept
    {
        const auto stored = parameter.convertFrom0to1 (parameter.convertTo0to1 (value));
        return parameter.convertFrom0to1 (parameter.convertTo0to1 (stored));
    }

    class LadspaInstance
    {
    public:
        explicit LadspaInstance (double sampleRateToUse) : sampleRate (sampleRateToUse)
        {
            for (size_t i = 0; i < LadspaPorts::numControls; ++i)
            {
                parameters[i] = processor.apvts.getParameter (LadspaPorts::controlIDs[i]);
                rawValues[i] = processor.apvts.getRawParameterValue (LadspaPorts::controlIDs[i]);
                lastGood[i] = rawValues[i]->load();
                declaredLower[i] = LadspaPorts::declaredLowerBound (*parameters[i]);
            }

            scratch.setSize (2, chunkLength);
            scratchPointers[0] = scratch.getWritePointer (0);
            scratchPointers[1] = scratch.getWritePointer (1);
        }

        void connect (unsigned long port, LADSPA_Data* data) noexcept
        {
            if (port < LadspaPorts::numPorts)
                ports[port] = data;
        }

        // A fresh start: the delay lines and the filters hold nothing of what
        // played before. The controls are taken first, as a host applies
        // settings before preparing, so the first block starts from them.
        void activate()
        {
            takeControls();
            processor.setRateAndBufferSizeDetails (sampleRate, chunkLength);
            processor.prepareToPlay (sampleRate, chunkLength);
            writeLatency();
        }

        void run (unsigned long numFrames) noexcept
        {
            auto* const* audio = &ports[LadspaPorts::inputLeft];

            if (std::any_of (audio, audio + 4, [] (const LADSPA_Data* port) { return port == nullptr; }))
            {
                for (auto port : { LadspaPorts::outputLeft, LadspaPorts::outputRight })
                    if (ports[port] != nullptr)
                        std::fill (ports[port], ports[port] + numFrames, 0.0f);

                return;
            }

            takeControls();

            for (unsigned long done = 0; done < numFrames;)
            {
                const auto count = (int) std::min<unsigned long> (chunkLength, numFrames - done);

                // Through a buffer of its own, so a host that hands the same
                // memory as input and output (in place) gets the same result.
                std::copy_n (ports[LadspaPorts::inputLeft] + done, count, scratchPointers[0]);
                std::copy_n (ports[LadspaPorts::inputRight] + done, count, scratchPointers[1]);

                juce::AudioBuffer<float> block (scratchPointers.data(), 2, count);
                processor.processBlock (block, midi);

                std::copy_n (scratchPointers[0], count, ports[LadspaPorts::outputLeft] + done);
                std::copy_n (scratchPointers[1], count, ports[LadspaPorts::outputRight] + done);
                done += (unsigned long) count;
            }

            writeLatency();
        }

    private:
        void takeControls() noexcept
        {
            for (size_t i = 0; i < LadspaPorts::numControls; ++i)
            {
                const auto* port = ports[LadspaPorts::firstControl + i];

                if (port == nullptr)
                    continue;

                const auto value = *port;
                const auto& range = parameters[i]->getNormalisableRange();

                if (! std::isfinite (value) || value < declaredLower[i] || value > range.end)
                    continue;

                if (value == lastGood[i])
                    continue;

                lastGood[i] = value;
                rawValues[i]->store (valueAsParameterHolds (*parameters[i], std::max (value, range.start)));
            }
        }

        void writeLatency() noexcept
        {
            if (auto* port = ports[LadspaPorts::latency])
                *port = (float) processor.getLatencySamples();
        }

        const juce::ScopedJuceInitialiser_GUI runtime;
        const juce::SharedResourcePointer<LadspaMessageThread> messageThread;
        QuorlinProcessor processor;
        const double sampleRate;

        std::array<LADSPA_Data*, LadspaPorts::numPorts> ports {};
        std::array<juce::RangedAudioParameter*, LadspaPorts::numControls> parameters {};
        std::array<std::atomic<float>*, LadspaPorts::numControls> rawValues {};
        std::array<float, LadspaPorts::numControls> lastGood {};
        std::array<float, LadspaPorts::numControls> declaredLower {};

        juce::AudioBuffer<float> scratch;
        std::array<float*, 2> scratchPointers {};
        juce::MidiBuffer midi;
    };

    LadspaInstance& instanceOf (LADSPA_Handle handle)
    {
        return *static_cast<LadspaInstance*> (handle);
    }

    LADSPA_Handle instantiate (const LADSPA_Descriptor*, unsigned long sampleRate)
    {
        if (sampleRate == 0)
            return nullptr;

        const std::lock_guard<std::mutex> lock (lifetimeLock());
        return new LadspaInstance ((double) sampleRate);
    }

    void connectPort (LADSPA_Handle handle, unsigned long port, LADSPA_Data* data)
    {
        instanceOf (handle).connect (port, data);
    }

    void activate (LADSPA_Handle handle)
    {
        instanceOf (handle).activate();
    }

    void run (LADSPA_Handle handle, unsigned long numFrames)
    {
        instanceOf (handle).run (numFrames);
    }

    void cleanup (LADSPA_Handle handle)
    {
        const std::lock_guard<std::mutex> lock (lifetimeLock());
        delete &instanceOf (handle);
    }

    // The table is read from a processor made for the purpose, once, with
    // the framework's runtime around it.
    const LadspaPorts& portTable()
    {
        static const auto table = [] {
            const std::lock_guard<std::mutex> lock (lifetimeLock());
            const juce::ScopedJuceInitialiser_GUI runtime;
            QuorlinProcessor processor;
            return std::make_unique<LadspaPorts> (processor);
        }();

        return *table;
    }
}

extern "C" __attribute__ ((visibility ("default"))) const LADSPA_Descriptor* ladspa_descriptor (unsigned long index)
{
    if (index != 0)
        return nullptr;

    static const LADSPA_Descriptor descriptor = [] {
        const auto& ports = portTable();
        LADSPA_Descriptor d {};
        d.UniqueID = 0x51524c;
        d.Label = "quorlin";
        d.Properties = LADSPA_PROPERTY_HARD_RT_CAPABLE;
        d.Name = JucePlugin_Name;
        d.Maker = JucePlugin_Manufacturer;
        // Who holds the copyright and under what licence, as the package's
        // copyright file says.
        d.Copyright = "2026, " JucePlugin_Manufacturer " (GPL-3)";
        d.PortCount = LadspaPorts::numPorts;
        d.PortDescriptors = ports.descriptors.data();
        d.PortNames = ports.namePointers.data();
        d.PortRangeHints = ports.hints.data();
        d.instantiate = instantiate;
        d.connect_port = connectPort;
        d.activate = activate;
        d.run = run;
        d.cleanup = cleanup;
        return d;
    }();

    return &descriptor;
}
