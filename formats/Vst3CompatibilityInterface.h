#pragma once

// The VST3 interface through which a module tells a host which older plug-in
// classes its own classes replace. The VST3 SDK that comes with this version
// of the framework predates it, so it is declared here from its published
// identifier and its one method; a newer SDK's own declaration is taken where
// there is one.
#if __has_include(<pluginterfaces/base/iplugincompatibility.h>)
    #include <pluginterfaces/base/iplugincompatibility.h>
#else
    #include <pluginterfaces/base/funknown.h>
    #include <pluginterfaces/base/ibstream.h>

namespace Steinberg
{
    class IPluginCompatibility : public FUnknown
    {
    public:
        /** Writes the UTF-8 JSON description of the replaced classes into the stream. */
        virtual tresult PLUGIN_API getCompatibilityJSON (IBStream* stream) = 0;

        static const FUID iid;
    };

    DECLARE_CLASS_IID (IPluginCompatibility, 0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6)
}
#endif

namespace Vst3Compatibility
{
    /** The category under which a factory offers the class that implements the interface. */
    constexpr const char* category = "Plugin Compatibility Class";
}
