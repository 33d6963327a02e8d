#include "formats/Vst3CompatibilityClass.h"

#include <pluginterfaces/base/fstrdefs.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

// The VST3 module's factory. It stands in front of the framework's own, whose
// entry point the build renames, and offers the framework's classes, the
// audio component and its edit controller, followed by the compatibility
// class the framework's VST3 client of this version does not offer. Every
// class reports the SDK version "VST 3.7.12", the same on every build of the
// module whichever VST3 SDK the framework brings. The framework's classes
// make the framework's instances, unchanged.

extern "C" Steinberg::IPluginFactory* PLUGIN_API quorlinFrameworkVST3Factory();

namespace
{
    using Steinberg::int32;
    using Steinberg::PClassInfo;
    using Steinberg::PClassInfo2;
    using Steinberg::PClassInfoW;
    using Steinberg::tresult;

    constexpr const char* sdkVersion = "VST 3.7.12";

    // The framework's scheme for class IDs: two fixed words, then the
    // manufacturer and plug-in codes.
    const Steinberg::TUID compatibilityClassID = INLINE_UID (0xABCDEF01, 0xC0DEF00D, JucePlugin_ManufacturerCode, JucePlugin_PluginCode);

    void setSdkVersion (PClassInfo2& info)
    {
        Steinberg::strncpy8 (info.sdkVersion, sdkVersion, PClassInfo2::kVersionSize);
    }

    void setSdkVersion (PClassInfoW& info)
    {
        // The version is plain ASCII, well within the field.
        std::fill (std::begin (info.sdkVersion), std::end (info.sdkVersion), Steinberg::char16 {});

        for (size_t i = 0; sdkVersion[i] != 0; ++i)
            info.sdkVersion[i] = (Steinberg::char16) sdkVersion[i];
    }

    template <typename Info>
    void makeCompatibilityClass (Info& info)
    {
        std::memcpy (info.cid, compatibilityClassID, sizeof (Steinberg::TUID));
        Steinberg::strncpy8 (info.category, Vst3Compatibility::category, PClassInfo::kCategorySize);
        info.classFlags = 0;
        std::memset (info.subCategories, 0, sizeof (info.subCategories));
    }

    bool sameID (const Steinberg::TUID a, const void* b)
    {
        return std::memcmp (a, b, sizeof (Steinberg::TUID)) == 0;
    }

    class Vst3Factory;
    Vst3Factory* theFactory = nullptr;

    class Vst3Factory final : public Steinberg::IPluginFactory3
    {
    public:
        /** Takes over the reference the framework's factory was handed out with. */
        explicit Vst3Factory (Steinberg::IPluginFactory3& frameworkFactory)
            : framework (frameworkFactory)
        {
            copyFrameworkClasses();
            addCompatibilityClass();
        }

        virtual ~Vst3Factory()
        {
            if (theFactory == this)
                theFactory = nullptr;

            framework.release();
        }

        //==============================================================================
        tresult PLUGIN_API getFactoryInfo (Steinberg::PFactoryInfo* info) override
        {
            return framework.getFactoryInfo (info);
        }

        int32 PLUGIN_API countClasses() override
        {
            return (int32) classes.size();
        }

        tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
        {
            if (info == nullptr || ! isClass (index))
                return Steinberg::kInvalidArgument;

            const auto& entry = classes[(size_t) index];
            *info = PClassInfo (entry.cid, entry.cardinality, entry.category, entry.name);
            return Steinberg::kResultOk;
        }

        tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
        {
            if (info == nullptr || ! isClass (index))
                return Steinberg::kInvalidArgument;

            *info = classes[(size_t) index];
            return Steinberg::kResultOk;
        }

        tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override
        {
            if (info == nullptr || ! isClass (index))
                return Steinberg::kInvalidArgument;

            *info = classesW[(size_t) index];
            return Steinberg::kResultOk;
        }

        tresult PLUGIN_API createInstance (Steinberg::FIDString cid, Steinberg::FIDString interfaceID, void** obj) override
        {
            if (obj == nullptr)
                return Steinberg::kInvalidArgument;

            *obj = nullptr;

            if (cid == nullptr || interfaceID == nullptr)
                return Steinberg::kInvalidArgument;

            if (offersOwnCompatibility && sameID (compatibilityClassID, cid))
            {
                auto* instance = new Vst3CompatibilityClass (audioComponentID);
                const auto result = instance->queryInterface (interfaceID, obj);
                instance->release();
                return result;
            }

            return framework.createInstance (cid, interfaceID, obj);
        }

        tresult PLUGIN_API setHostContext (Steinberg::FUnknown* context) override
        {
            return framework.setHostContext (context);
        }

        //==============================================================================
        tresult PLUGIN_API queryInterface (const Steinberg::TUID interfaceID, void** obj) override
        {
            if (obj == nullptr)
                return Steinberg::kInvalidArgument;

            for (const auto* known : { Steinberg::IPluginFactory3_iid, Steinberg::IPluginFactory2_iid,
                                       Steinberg::IPluginFactory_iid, Steinberg::FUnknown_iid })
                if (Steinberg::FUnknownPrivate::iidEqual (interfaceID, known))
                {
                    addRef();
                    *obj = static_cast<Steinberg::IPluginFactory3*> (this);
                    return Steinberg::kResultOk;
                }

            *obj = nullptr;
            return Steinberg::kNoInterface;
        }

        Steinberg::uint32 PLUGIN_API addRef() override
        {
            return ++refCount;
        }

        Steinberg::uint32 PLUGIN_API release() override
        {
            const auto remaining = --refCount;

            if (remaining == 0)
                delete this;

            return remaining;
        }

    private:
        void copyFrameworkClasses()
        {
            for (int32 i = 0; i < framework.countClasses(); ++i)
            {
                PClassInfo2 info;
                PClassInfoW infoW;

                if (framework.getClassInfo2 (i, &info) != Steinberg::kResultOk
                    || framework.getClassInfoUnicode (i, &infoW) != Steinberg::kResultOk)
                    continue;

                setSdkVersion (info);
                setSdkVersion (infoW);
                classes.push_back (info);
                classesW.push_back (infoW);
            }
        }

        // The compatibility class speaks for the audio component and takes
        // its name, vendor and version. A framework that offers a
        // compatibility class of its own keeps it alone.
        void addCompatibilityClass()
        {
            const auto inCategory = [] (const char* category) {
                return [category] (const PClassInfo2& info) { return std::strcmp (info.category, category) == 0; };
            };

            if (std::any_of (classes.begin(), classes.end(), inCategory (Vst3Compatibility::category)))
                return;

            const auto audioComponent = std::find_if (classes.begin(), classes.end(), inCategory (kVstAudioEffectClass));

            if (audioComponent == classes.end())
                return;

            const auto index = (size_t) std::distance (classes.begin(), audioComponent);
            auto info = classes[index];
            auto infoW = classesW[index];
            std::memcpy (audioComponentID, info.cid, sizeof (Steinberg::TUID));

            makeCompatibilityClass (info);
            makeCompatibilityClass (infoW);
            classes.push_back (info);
            classesW.push_back (infoW);
            offersOwnCompatibility = true;
        }

        bool isClass (int32 index) const noexcept
        {
            return index >= 0 && (size_t) index < classes.size();
        }

        std::atomic<Steinberg::uint32> refCount { 1 };
        Steinberg::IPluginFactory3& framework;
        std::vector<PClassInfo2> classes;
        std::vector<PClassInfoW> classesW;
        Steinberg::TUID audioComponentID {};
        bool offersOwnCompatibility = false;
    };
}

// One factory for the module, as the framework keeps one: a host that asks
// again gets the same factory with one more reference, and the last release
// ends it together with the framework's.
extern "C" SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    if (theFactory != nullptr)
    {
        theFactory->addRef();
        return theFactory;
    }

    auto* frameworkFactory = quorlinFrameworkVST3Factory();

    if (frameworkFactory == nullptr)
        return nullptr;

    void* factory3 = nullptr;

    // Without the third version of the interface the framework's factory is
    // offered as it stands.
    if (frameworkFactory->queryInterface (Steinberg::IPluginFactory3_iid, &factory3) != Steinberg::kResultOk || factory3 == nullptr)
        return frameworkFactory;

    frameworkFactory->release();
    theFactory = new Vst3Factory (*static_cast<Steinberg::IPluginFactory3*> (factory3));
    return theFactory;
}
