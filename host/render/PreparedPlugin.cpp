#include "PreparedPlugin.h"

#include "hosting/HostedPlugin.h"
#include "hosting/PluginParameters.h"
#include "plugin/QuorlinParameters.h"

namespace
{
    double plainValueOf (juce::AudioPluginInstance& plugin, const char* id)
    {
        auto* parameter = QuorlinHost::findParameter (plugin, id);
        return parameter != nullptr ? QuorlinHost::plainValueAt (*parameter, parameter->getValue()) : 0.0;
    }
}

PreparedPlugin::PreparedPlugin (const RenderPlan& plan, int numChannels, const QuorlinHost::RenderSettings& s, juce::String& error)
    : settings (s)
{
    QuorlinHost::callOnMessageThread ([&] {
        QuorlinHost::HostedPlugin hosted { plan.plugin, QuorlinHost::createInstance (plan.plugin, settings.sampleRate, settings.blockSize, error) };

        if (hosted.instance == nullptr)
            return;

        if (! QuorlinHost::setChannelCount (*hosted.instance, numChannels))
        {
            error = "the plug-in refused a " + juce::String (numChannels == 1 ? "mono" : "stereo") + " layout";
            return;
        }

        if (! plan.configure (*hosted.instance, error))
            return;

        sensitivity = plainValueOf (*hosted.instance, QuorlinParameterIDs::sensitivity);
        inputGainDb = plainValueOf (*hosted.instance, QuorlinParameterIDs::inputGain);
        QuorlinHost::prepareOffline (*hosted.instance, settings);
        instance = std::move (hosted.instance);
    });
}

PreparedPlugin::~PreparedPlugin()
{
    const auto release = [this] {
        if (instance != nullptr)
            instance->releaseResources();

        instance.reset();
    };

    // A call that cannot even be handed to the message thread (no memory
    // left) must not end the program from a destructor: released here then.
    try
    {
        QuorlinHost::callOnMessageThread (release);
    }
    catch (...)
    {
        release();
    }
}

void PreparedPlugin::restart()
{
    QuorlinHost::callOnMessageThread ([this] {
        instance->releaseResources();
        QuorlinHost::prepareOffline (*instance, settings);
    });
}
