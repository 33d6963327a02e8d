#include "HostedPlugin.h"

#include "audiofiles/PartFile.h"

#include <exception>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wextra", "-Wpedantic", "-Wshadow", "-Wnon-virtual-dtor", "-Wzero-as-null-pointer-constant")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace QuorlinHost
{
    juce::Array<juce::File> defaultBundles()
    {
        // QUORLIN_VST3_PATH, as LV2_PATH and LADSPA_PATH do for their formats,
        // names the folders to look in instead: the search then stays in them.
        const auto searchPath = juce::SystemStats::getEnvironmentVariable ("QUORLIN_VST3_PATH", {});

        if (searchPath.isNotEmpty())
        {
            juce::Array<juce::File> places;

            for (const auto& folder : juce::StringArray::fromTokens (searchPath, ":", {}))
                if (juce::File::isAbsolutePath (folder))
                    places.addIfNotAlreadyThere (juce::File (folder).getChildFile ("Quorlin.vst3"));

            if (! places.isEmpty())
                return places;
        }

        // The user's own install comes first, as in every VST3 host's search;
        // then the one installed with this program (<prefix>/bin beside
        // <prefix>/lib/vst3), which also finds an unpacked package's own; then
        // the system-wide folder.
        const auto prefix = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                .getParentDirectory()
                                .getParentDirectory();
        juce::Array<juce::File> places { juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                             .getChildFile (".vst3/Quorlin.vst3"),
                                         prefix.getChildFile ("lib/vst3/Quorlin.vst3") };
        places.addIfNotAlreadyThere (juce::File ("/usr/lib/vst3/Quorlin.vst3"));
        return places;
    }

    juce::File defaultBundle()
    {
        const auto places = defaultBundles();

        for (const auto& place : places)
            if (place.exists())
                return place;

        return places.getFirst();
    }

    HostedPlugin loadPlugin (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
    {
        HostedPlugin result;

        if (const auto why = whyNotThere (bundle); why.isNotEmpty())
        {
            error = "no plug-in bundle at " + bundle.getFullPathName() + " (" + why
                    + "; install the quorlin package or run tools/install-plugin.sh, or give --plugin PATH)";
            return result;
        }

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());

        if (found.isEmpty())
        {
            error = "no VST3 plug-in found in " + bundle.getFullPathName();
            return result;
        }

        result.description = *found.getFirst();
        result.instance = createInstance (result.description, sampleRate, blockSize, error);
        return result;
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::PluginDescription& description, double sampleRate,
                                                               int blockSize, juce::String& error)
    {
        juce::VST3PluginFormat format;
        auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);

        if (instance == nullptr && error.isEmpty())
            error = "the plug-in in " + description.fileOrIdentifier + " could not be instantiated";

        return instance;
    }

    int reportedLatency (juce::AudioPluginInstance& plugin)
    {
        struct ComponentFinder : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }

            Steinberg::Vst::IComponent* component = nullptr;
        };

        ComponentFinder finder;
        plugin.getExtensions (finder);
        Steinberg::Vst::IAudioProcessor* processor = nullptr;

        if (finder.component == nullptr
            || finder.component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**) &processor) != Steinberg::kResultOk
            || processor == nullptr)
            return plugin.getLatencySamples();

        const auto latency = (int) processor->getLatencySamples();
        processor->release();
        return juce::jmax (0, latency);
    }

    void callOnMessageThread (const std::function<void()>& function)
    {
        // What the function throws (no memory left, say) is thrown again to
        // the caller, rather than out of the message thread's loop.
        struct Call
        {
            const std::function<void()>& function;
            std::exception_ptr thrown;
        } call { function, nullptr };

        juce::MessageManager::getInstance()->callFunctionOnMessageThread ([] (void* data) -> void* {
            auto& made = *static_cast<Call*> (data);

            try
            {
                made.function();
            }
            catch (...)
            {
                made.thrown = std::current_exception();
            }

            return nullptr;
        },
                                                                          &call);

        if (call.thrown != nullptr)
            std::rethrow_exception (call.thrown);
    }

    void deliverPluginMessages (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }
}
