#pragma once

#include "formats/Vst3CompatibilityInterface.h"

#include <atomic>

/**
    The instance of the VST3 factory's compatibility class: it tells a host
    that the audio component replaces no older plug-in classes.

    Its JSON is the SDK's array of entries, each naming a class ("New", its
    ID as 32 upper-case hex digits) and the classes it replaces ("Old"). The
    SDK's readers take an entry only with at least one replaced class, and
    Quorlin replaces none, so the array is empty.
*/
class Vst3CompatibilityClass final : public Steinberg::IPluginCompatibility
{
public:
    explicit Vst3CompatibilityClass (const Steinberg::TUID audioComponentClass) noexcept;
    virtual ~Vst3CompatibilityClass() = default;

    Steinberg::tresult PLUGIN_API getCompatibilityJSON (Steinberg::IBStream* stream) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID interfaceID, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

private:
    std::atomic<Steinberg::uint32> refCount { 1 };
    Steinberg::TUID audioComponent {};
};
