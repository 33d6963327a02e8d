#include "TestBundle.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <array>
#include <cstring>
#include <dlfcn.h>

namespace
{
    using Steinberg::IPluginFactory;
    using Steinberg::IPluginFactory2;

    /** The module opened the way a host's scanner opens it: dlopen, ModuleEntry,
        GetPluginFactory; and closed again in the reverse order. */
    class OpenedModule
    {
    public:
        OpenedModule()
        {
            const auto library = testBundle().getChildFile ("Contents/x86_64-linux/Quorlin.so");
            handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

            if (handle == nullptr)
                return;

            using EntryFn = bool (*) (void*);
            using FactoryFn = IPluginFactory* (*) ();

            if (auto entry = reinterpret_cast<EntryFn> (dlsym (handle, "ModuleEntry")))
                entered = entry (handle);

            if (auto getFactory = reinterpret_cast<FactoryFn> (dlsym (handle, "GetPluginFactory")))
                factory = getFactory();
        }

        ~OpenedModule()
        {
            if (factory != nullptr)
                factory->release();

            if (handle != nullptr)
            {
                if (auto exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                    exit();

                dlclose (handle);
            }
        }

        void* handle = nullptr;
        bool entered = false;
        IPluginFactory* factory = nullptr;
    };

    std::array<unsigned char, 16> classID (uint32_t first, uint32_t second)
    {
        // Two fixed words, then the manufacturer and plug-in codes as their ASCII bytes.
        const unsigned char codes[] = { 'S', 'T', 'V', 'L', 'Q', 'r', 'L', 'n' };
        std::array<unsigned char, 16> id {};

        for (int i = 0; i < 4; ++i)
        {
            id[(size_t) i] = (unsigned char) (first >> (24 - 8 * i));
            id[(size_t) i + 4] = (unsigned char) (second >> (24 - 8 * i));
        }

        std::memcpy (id.data() + 8, codes, sizeof (codes));
        return id;
    }

    TEST (ModuleFactory, ExportsItsEntryPointsAndNamesTheVendor)
    {
        OpenedModule module;
        ASSERT_NE (module.handle, nullptr) << dlerror();
        EXPECT_TRUE (module.entered);
        ASSERT_NE (module.factory, nullptr);
        EXPECT_NE (dlsym (module.handle, "ModuleExit"), nullptr);

        Steinberg::PFactoryInfo info;
        ASSERT_EQ (module.factory->getFactoryInfo (&info), Steinberg::kResultOk);
        EXPECT_STREQ (info.vendor, "Ostravel");
        EXPECT_STREQ (info.url, "");
        EXPECT_STREQ (info.email, "");
        EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);
    }

    TEST (ModuleFactory, OffersItsClassesWithStableIDs)
    {
        struct Case
        {
            const char* category;
            const char* subCategories;
            std::array<unsigned char, 16> id;
        };

        const Case cases[]
        {
            { "Audio Module Class", "Fx", classID (0xABCDEF01, 0x9182FAEB) },
                { "Component Controller Class", "Fx", classID (0xABCDEF01, 0x1234ABCD) },
#if JUCE_MAJOR_VERSION >= 8
                // The framework offers a compatibility class from its version 8 on.
                { "Plugin Compatibility Class", "", classID (0xABCDEF01, 0xC0DEF00D) },
#endif
        };

        OpenedModule module;
        ASSERT_NE (module.factory, nullptr);

        Steinberg::FUnknownPtr<IPluginFactory2> factory2 (module.factory);
        ASSERT_TRUE (factory2) << "the factory offers no PClassInfo2 records";
        ASSERT_EQ (module.factory->countClasses(), (Steinberg::int32) std::size (cases));

        for (Steinberg::int32 i = 0; i < (Steinberg::int32) std::size (cases); ++i)
        {
            const auto& expected = cases[i];
            SCOPED_TRACE (expected.category);

            Steinberg::PClassInfo2 info;
            ASSERT_EQ (factory2->getClassInfo2 (i, &info), Steinberg::kResultOk);

            EXPECT_STREQ (info.category, expected.category);
            EXPECT_STREQ (info.subCategories, expected.subCategories);
            EXPECT_STREQ (info.name, "Quorlin");
            EXPECT_STREQ (info.vendor, "Ostravel");
            EXPECT_STREQ (info.version, "1.9.0");
            EXPECT_EQ (std::strncmp (info.sdkVersion, "VST 3.7", 7), 0) << info.sdkVersion;
            EXPECT_EQ (info.cardinality, Steinberg::PClassInfo::kManyInstances);
            EXPECT_EQ (info.classFlags, 0u);
            EXPECT_EQ (std::memcmp (info.cid, expected.id.data(), 16), 0);
        }
    }
}
