/*
 * Opens the built module with the dynamic loader and checks its plug-in factory from the outside,
 * without the framework's hosting. Every test goes through one holder object that loads the
 * module, enters it and fetches the factory, then undoes those steps when the test ends. The tests
 * compare exported symbols, the vendor record, the class records in three record layouts, refused
 * indices, reference counting and the compatibility JSON. Expected class IDs are built here from
 * constants, so an ID that changes in the module makes a test fail.
 */
#include "TestBundle.h"

#include "formats/Vst3CompatibilityInterface.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <public.sdk/source/common/memorystream.h>

#include <array>
#include <cstring>
#include <dlfcn.h>

namespace
{
    using Steinberg::IPluginFactory;
    using Steinberg::IPluginFactory2;
    using Steinberg::IPluginFactory3;

    /** The module opened the way a host's scanner opens it: dlopen, ModuleEntry,
        GetPluginFactory; and closed again in the reverse order. */
    class OpenedModule
    {
    public:
        OpenedModule()
        {
            const auto library = testBundle().getChildFile ("Contents/x86_64-linux/Quorlin.so");
            // RTLD_NOW resolves the module's undefined function symbols at once, so a missing one
            // fails here and not in the middle of a test. RTLD_LOCAL keeps its symbols out of the
            // lookup for libraries loaded later.
            handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

            // A failed step leaves its member at its default, and the constructor reports nothing
            // itself. Each test therefore has to assert on the handle or the factory before using
            // it.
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
            // The factory's code lives inside the module, so its reference has to go before
            // ModuleExit and dlclose.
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
        // Holds one reference, which the destructor gives back. A test that releases it early has
        // to store a new pointer or null here, or it would be released twice.
        IPluginFactory* factory = nullptr;
    };

    std::array<unsigned char, 16> classID (uint32_t first, uint32_t second)
    {
        // Two fixed words, then the manufacturer and plug-in codes as their ASCII bytes.
        const unsigned char codes[] = { 'S', 'T', 'V', 'L', 'Q', 'r', 'L', 'n' };
        std::array<unsigned char, 16> id {};

        for (int i = 0; i < 4; ++i)
        {
            // Each word is written with its most significant byte first: 0xABCDEF01 shifted by 24,
            // 16, 8 and 0 gives AB, CD, EF, 01 in bytes 0 to 3. The second word fills bytes 4 to 7
            // in the same way.
            id[(size_t) i] = (unsigned char) (first >> (24 - 8 * i));
            id[(size_t) i + 4] = (unsigned char) (second >> (24 - 8 * i));
        }

        // The eight code bytes fill positions 8 to 15, which completes the 16.
        std::memcpy (id.data() + 8, codes, sizeof (codes));
        return id;
    }

    TEST (ModuleFactory, ExportsItsEntryPointsAndNamesTheVendor)
    {
        OpenedModule module;
        // dlerror() is evaluated only when the assertion fails, and then tells why the loader
        // refused the module.
        ASSERT_NE (module.handle, nullptr) << dlerror();
        EXPECT_TRUE (module.entered);
        ASSERT_NE (module.factory, nullptr);
        EXPECT_NE (dlsym (module.handle, "ModuleExit"), nullptr);
        EXPECT_EQ (dlsym (module.handle, "quorlinFrameworkVST3Factory"), nullptr) << "the framework's own factory is exported beside the module's";

        Steinberg::PFactoryInfo info;
        ASSERT_EQ (module.factory->getFactoryInfo (&info), Steinberg::kResultOk);
        EXPECT_STREQ (info.vendor, "Ostravel");
        EXPECT_STREQ (info.url, "");
        EXPECT_STREQ (info.email, "");
        EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);
    }

    juce::String fromUTF16 (const Steinberg::char16* text)
    {
        // Reads up to the terminating zero, so the text must have one. The cast bridges two
        // distinct 16-bit character types, the SDK's and the framework's.
        return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
    }

    // The three expected IDs share their first word and their last eight bytes, so the second word
    // alone tells the classes apart.
    const auto audioComponentID = classID (0xABCDEF01, 0x9182FAEB);
    const auto compatibilityClassID = classID (0xABCDEF01, 0xC0DEF00D);

    TEST (ModuleFactory, OffersItsClassesWithStableIDs)
    {
        struct Case
        {
            const char* category;
            const char* subCategories;
            std::array<unsigned char, 16> id;
        };

        // The order matters: entry i is compared with the factory's class i, so reordering the
        // classes in the module fails the test too.
        const Case cases[] {
            { "Audio Module Class", "Fx", audioComponentID },
            { "Component Controller Class", "Fx", classID (0xABCDEF01, 0x1234ABCD) },
            { "Plugin Compatibility Class", "", compatibilityClassID },
        };

        OpenedModule module;
        ASSERT_NE (module.factory, nullptr);

        // Each FUnknownPtr queries the factory for a newer interface and holds a reference of its
        // own. Being declared after module, both are destroyed first, while the library is still
        // loaded.
        Steinberg::FUnknownPtr<IPluginFactory2> factory2 (module.factory);
        Steinberg::FUnknownPtr<IPluginFactory3> factory3 (module.factory);
        ASSERT_TRUE (factory2) << "the factory offers no PClassInfo2 records";
        ASSERT_TRUE (factory3) << "the factory offers no PClassInfoW records";
        // An assertion and not an expectation, because the loop below takes its indices from the
        // case list and needs a class behind each one.
        ASSERT_EQ (module.factory->countClasses(), (Steinberg::int32) std::size (cases));

        for (Steinberg::int32 i = 0; i < (Steinberg::int32) std::size (cases); ++i)
        {
            const auto& expected = cases[i];
            SCOPED_TRACE (expected.category);

            Steinberg::PClassInfo info;
            ASSERT_EQ (module.factory->getClassInfo (i, &info), Steinberg::kResultOk);
            EXPECT_STREQ (info.category, expected.category);
            EXPECT_STREQ (info.name, "Quorlin");
            EXPECT_EQ (info.cardinality, Steinberg::PClassInfo::kManyInstances);
            // The ID is raw bytes with no terminator, so it is compared by length and not as a
            // string.
            EXPECT_EQ (std::memcmp (info.cid, expected.id.data(), 16), 0);

            Steinberg::PClassInfo2 info2;
            ASSERT_EQ (factory2->getClassInfo2 (i, &info2), Steinberg::kResultOk);
            EXPECT_STREQ (info2.category, expected.category);
            EXPECT_STREQ (info2.subCategories, expected.subCategories);
            EXPECT_STREQ (info2.name, "Quorlin");
            EXPECT_STREQ (info2.vendor, "Ostravel");
            EXPECT_STREQ (info2.version, "1.9.0");
            EXPECT_STREQ (info2.sdkVersion, "VST 3.7.12");
            EXPECT_EQ (info2.cardinality, Steinberg::PClassInfo::kManyInstances);
            EXPECT_EQ (info2.classFlags, 0u);
            EXPECT_EQ (std::memcmp (info2.cid, expected.id.data(), 16), 0);

            // In this layout the category fields are still 8-bit text, while name, vendor and
            // versions are UTF-16 and need converting before the comparison.
            Steinberg::PClassInfoW infoW;
            ASSERT_EQ (factory3->getClassInfoUnicode (i, &infoW), Steinberg::kResultOk);
            EXPECT_STREQ (infoW.category, expected.category);
            EXPECT_STREQ (infoW.subCategories, expected.subCategories);
            EXPECT_EQ (fromUTF16 (infoW.name), "Quorlin");
            EXPECT_EQ (fromUTF16 (infoW.vendor), "Ostravel");
            EXPECT_EQ (fromUTF16 (infoW.version), "1.9.0");
            EXPECT_EQ (fromUTF16 (infoW.sdkVersion), "VST 3.7.12");
            EXPECT_EQ (infoW.cardinality, Steinberg::PClassInfo::kManyInstances);
            EXPECT_EQ (infoW.classFlags, 0u);
            EXPECT_EQ (std::memcmp (infoW.cid, expected.id.data(), 16), 0);
        }
    }

    // A host's scanner may ask for the factory more than once and release it
    // at any time; a factory asked for after the last release is whole again.
    TEST (ModuleFactory, IsOneFactoryUntilTheLastReleaseAndWholeAgainAfterIt)
    {
        OpenedModule module;
        ASSERT_NE (module.factory, nullptr);

        const auto getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (module.handle, "GetPluginFactory"));
        ASSERT_NE (getFactory, nullptr);

        auto* again = getFactory();
        // While the first reference is held, a second request gives the same object. That request
        // adds a reference, which the next line returns.
        EXPECT_EQ (again, module.factory);
        again->release();

        // This drops the last reference held here. The new pointer then takes the old one's place,
        // so the destructor releases the new factory and does not touch the old one.
        module.factory->release();
        module.factory = getFactory();
        ASSERT_NE (module.factory, nullptr);
        EXPECT_EQ (module.factory->countClasses(), 3);

        Steinberg::PFactoryInfo info;
        ASSERT_EQ (module.factory->getFactoryInfo (&info), Steinberg::kResultOk);
        EXPECT_STREQ (info.vendor, "Ostravel");
    }

    TEST (ModuleFactory, RefusesClassIndicesOutsideItsList)
    {
        OpenedModule module;
        ASSERT_NE (module.factory, nullptr);
        Steinberg::FUnknownPtr<IPluginFactory3> factory3 (module.factory);
        ASSERT_TRUE (factory3);

        // These are the nearest indices on either side of the valid range: with three classes, 0
        // to 2 are valid and -1 and 3 are tried.
        for (const auto index : { (Steinberg::int32) -1, module.factory->countClasses() })
        {
            SCOPED_TRACE (index);
            Steinberg::PClassInfo info;
            Steinberg::PClassInfo2 info2;
            Steinberg::PClassInfoW infoW;
            // IPluginFactory3 extends both older interfaces, so one pointer reaches all three
            // record calls.
            EXPECT_EQ (factory3->getClassInfo (index, &info), Steinberg::kInvalidArgument);
            EXPECT_EQ (factory3->getClassInfo2 (index, &info2), Steinberg::kInvalidArgument);
            EXPECT_EQ (factory3->getClassInfoUnicode (index, &infoW), Steinberg::kInvalidArgument);
        }
    }

    /** The compatibility class's instance, asked for by the interface's
        published identifier, as a host's scanner asks for it. */
    Steinberg::IPluginCompatibility* createCompatibility (IPluginFactory& factory)
    {
        // The identifier is written out as numbers and not taken from the interface type, so a
        // module that answers to a different one yields no instance here.
        const Steinberg::TUID published = INLINE_UID (0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6);
        void* instance = nullptr;

        if (factory.createInstance (reinterpret_cast<const char*> (compatibilityClassID.data()), published, &instance) != Steinberg::kResultOk)
            return nullptr;

        // createInstance stores a pointer to the requested interface, which makes the cast from
        // void* valid. The caller owns the reference and has to release it before the module
        // closes.
        return static_cast<Steinberg::IPluginCompatibility*> (instance);
    }

    // An entry of the SDK's compatibility JSON names the class that replaces
    // others ("New") and at least one class it replaces ("Old"). Quorlin
    // replaces no older plug-in, so its list holds no entry at all.
    TEST (ModuleFactory, CompatibilityClassListsNoReplacedClasses)
    {
        OpenedModule module;
        ASSERT_NE (module.factory, nullptr);

        auto* compatibility = createCompatibility (*module.factory);
        ASSERT_NE (compatibility, nullptr) << "no IPluginCompatibility instance";

        Steinberg::MemoryStream stream;
        EXPECT_EQ (compatibility->getCompatibilityJSON (&stream), Steinberg::kResultOk);
        // A missing stream has to be refused with an error code, not dereferenced.
        EXPECT_EQ (compatibility->getCompatibilityJSON (nullptr), Steinberg::kInvalidArgument);
        compatibility->release();

        // The length comes from the stream, so the text is not expected to carry a terminator of
        // its own.
        const juce::String text (juce::CharPointer_UTF8 (stream.getData()), (size_t) stream.getSize());
        juce::var parsed;
        ASSERT_TRUE (juce::JSON::parse (text, parsed).wasOk()) << text;
        // Checked before the size, because a var that holds no array also reports size 0 and would
        // pass the next line.
        ASSERT_TRUE (parsed.isArray()) << text;
        EXPECT_EQ (parsed.size(), 0) << text;
    }
}
