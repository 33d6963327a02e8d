#include "formats/Vst3CompatibilityClass.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <memory>

namespace
{
    // The plug-in creation hook, called as the framework's VST3 client calls
    // it, so the processor knows which format made it.
    std::unique_ptr<juce::AudioProcessor> createVST3Processor()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return processor;
    }

    juce::String hexID (const void* id)
    {
        return juce::String::toHexString (id, sizeof (Steinberg::TUID), 0).toUpperCase();
    }

    // One entry for the audio component if it replaces older classes. The
    // SDK's readers refuse an entry whose "Old" is empty, so a component that
    // replaces nothing leaves the array empty.
    juce::String compatibilityJSON (const Steinberg::TUID audioComponent, const juce::StringArray& replacedClasses)
    {
        juce::Array<juce::var> entries;

        if (! replacedClasses.isEmpty())
        {
            juce::Array<juce::var> old;

            for (const auto& replaced : replacedClasses)
                old.add (replaced);

            const juce::DynamicObject::Ptr entry (new juce::DynamicObject());
            entry->setProperty ("New", hexID (audioComponent));
            entry->setProperty ("Old", old);
            entries.add (juce::var (entry.get()));
        }

        return juce::JSON::toString (entries, true);
    }
}

Vst3CompatibilityClass::Vst3CompatibilityClass (const Steinberg::TUID audioComponentClass) noexcept
{
    std::memcpy (audioComponent, audioComponentClass, sizeof (Steinberg::TUID));
}

Steinberg::tresult PLUGIN_API Vst3CompatibilityClass::getCompatibilityJSON (Steinberg::IBStream* stream)
{
    if (stream == nullptr)
        return Steinberg::kInvalidArgument;

    // The classes a plug-in replaces are the processor's to name, so the
    // answer comes from a processor made through the creation hook, as the
    // audio component makes its own. This framework's processors have no way
    // to name any, and Quorlin replaces no older plug-in.
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto processor = createVST3Processor();

    if (processor == nullptr)
        return Steinberg::kInternalError;

    const juce::StringArray replacedClasses;
    const auto json = compatibilityJSON (audioComponent, replacedClasses);
    const auto size = (Steinberg::int32) json.getNumBytesAsUTF8();
    Steinberg::int32 written = 0;

    if (stream->write (const_cast<char*> (json.toRawUTF8()), size, &written) != Steinberg::kResultOk || written != size)
        return Steinberg::kResultFalse;

    return Steinberg::kResultOk;
}

Steinberg::tresult PLUGIN_API Vst3CompatibilityClass::queryInterface (const Steinberg::TUID interfaceID, void** obj)
{
    if (obj == nullptr)
        return Steinberg::kInvalidArgument;

    if (Steinberg::FUnknownPrivate::iidEqual (interfaceID, Steinberg::IPluginCompatibility_iid)
        || Steinberg::FUnknownPrivate::iidEqual (interfaceID, Steinberg::FUnknown_iid))
    {
        addRef();
        *obj = static_cast<Steinberg::IPluginCompatibility*> (this);
        return Steinberg::kResultOk;
    }

    *obj = nullptr;
    return Steinberg::kNoInterface;
}

Steinberg::uint32 PLUGIN_API Vst3CompatibilityClass::addRef()
{
    return ++refCount;
}

Steinberg::uint32 PLUGIN_API Vst3CompatibilityClass::release()
{
    const auto remaining = --refCount;

    if (remaining == 0)
        delete this;

    return remaining;
}
