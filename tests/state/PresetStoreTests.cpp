#include "StateTestSupport.h"

#include "helpers/TempHome.h"
#include "state/PresetFiles.h"
#include "state/PresetRows.h"
#include "state/PresetXml.h"

#include <vector>

namespace StateTest
{
    namespace
    {
        constexpr Values start { 7.5f, 3.0f, -6.5f, -4.5f };

        juce::File presetFolder (const TempHome& home)
        {
            return home.getFolder().getChildFile (".vst3/presets/Ostravel/Quorlin");
        }

        juce::StringArray rowNames (const juce::Array<PresetRow>& rows)
        {
            juce::StringArray names;

            for (const auto& row : rows)
                names.add (row.name);

            return names;
        }

        juce::StringArray allFilesUnder (const juce::File& folder)
        {
            juce::StringArray paths;

            for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
                paths.add (file.getRelativePathFrom (folder));

            return paths;
        }

        juce::String bytesAsText (const juce::File& file)
        {
            juce::MemoryBlock data;
            file.loadFileAsData (data);
            return data.toString();
        }
    }

    TEST (PresetStore, FolderIsUnderTheHomeFolder)
    {
        const TempHome home;
        EXPECT_EQ (PresetFiles::defaultFolder(), presetFolder (home));
    }

    TEST (PresetStore, MissingFolderListsTheUserHeaderAloneAndIsNotCreated)
    {
        const TempHome home;
        const auto folder = PresetFiles::defaultFolder();

        // Without factory presets there is no empty FACTORY heading.
        const auto rows = PresetRows::build (folder, {});
        ASSERT_EQ (rows.size(), 1);
        EXPECT_EQ (rows[0].name, "USER");
        EXPECT_TRUE (rows[0].isHeader);
        EXPECT_FALSE (rows[0].isFactory);

        EXPECT_EQ (PresetRows::readText (folder, { "Warm", false, false }), juce::String());
        EXPECT_FALSE (folder.exists());
        EXPECT_TRUE (allFilesUnder (home.getFolder()).isEmpty());
    }

    TEST (PresetStore, ListsOnlyPresetFilesDirectlyInTheFolder)
    {
        const TempHome home;
        const auto folder = presetFolder (home);
        ASSERT_TRUE (folder.createDirectory());

        ASSERT_TRUE (folder.getChildFile ("a.b.preset").replaceWithText ("first"));
        ASSERT_TRUE (folder.getChildFile ("Warm.preset").replaceWithText ("second"));
        ASSERT_TRUE (folder.getChildFile ("x.txt").replaceWithText ("not a preset"));
        ASSERT_TRUE (folder.getChildFile ("y.preset").createDirectory());
        ASSERT_TRUE (folder.getChildFile ("sub/inner.preset").create());

        const auto rows = PresetRows::build (folder, { "Factory A", "Factory B" });
        auto names = rowNames (rows);
        ASSERT_EQ (names.size(), 6) << names.joinIntoString (", ");
        EXPECT_EQ (names[0], "FACTORY");
        EXPECT_EQ (names[1], "Factory A");
        EXPECT_EQ (names[2], "Factory B");
        EXPECT_EQ (names[3], "USER");
        EXPECT_TRUE (rows[1].isFactory && ! rows[1].isHeader);
        EXPECT_TRUE (rows[3].isHeader && ! rows[3].isFactory);
        EXPECT_FALSE (rows[4].isFactory || rows[4].isHeader);

        names.removeRange (0, 4);
        names.sort (false);
        EXPECT_EQ (names, juce::StringArray ({ "Warm", "a.b" }));

        // The row's name finds its file again.
        EXPECT_EQ (PresetRows::readText (folder, { "a.b", false, false }), "first");
    }

    TEST (PresetStore, SavedPresetHasTheDefaultTextFormWithCrLf)
    {
        const TempHome home;
        QuorlinProcessor processor;
        setValues (processor.apvts, { 7.5f, 3.0f, -6.5f, -12.0f });

        const auto folder = PresetFiles::defaultFolder();
        EXPECT_EQ (PresetFiles::save (processor.apvts, folder, "  Warm  "), "Warm");

        const auto file = presetFolder (home).getChildFile ("Warm.preset");
        ASSERT_TRUE (file.existsAsFile());

        const juce::String expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                      "\r\n"
                                      "<Parameters>\r\n"
                                      "  <PARAM id=\"inputGain\" value=\"-6.5\"/>\r\n"
                                      "  <PARAM id=\"lookahead\" value=\"7.5\"/>\r\n"
                                      "  <PARAM id=\"outputVolume\" value=\"-12.0\"/>\r\n"
                                      "  <PARAM id=\"sensitivity\" value=\"3.0\"/>\r\n"
                                      "</Parameters>\r\n";
        EXPECT_EQ (bytesAsText (file), expected);
        EXPECT_EQ (allFilesUnder (presetFolder (home)), juce::StringArray ("Warm.preset"));

        // A preset saved by one instance loads in another.
        QuorlinProcessor other;
        PresetXml::apply (other.apvts, PresetRows::readText (folder, { "Warm", false, false }));
        EXPECT_EQ (valuesOf (other.apvts), (Values { 7.5f, 3.0f, -6.5f, -12.0f }));
    }

    TEST (PresetStore, SavingAnExistingNameReplacesTheFile)
    {
        const TempHome home;
        QuorlinProcessor processor;
        const auto folder = PresetFiles::defaultFolder();

        setValue (processor.apvts, "sensitivity", 2.0f);
        PresetFiles::save (processor.apvts, folder, "Warm");
        setValue (processor.apvts, "sensitivity", 8.0f);
        PresetFiles::save (processor.apvts, folder, "Warm");

        EXPECT_EQ (allFilesUnder (folder), juce::StringArray ("Warm.preset"));

        QuorlinProcessor other;
        PresetXml::apply (other.apvts, folder.getChildFile ("Warm.preset").loadFileAsString());
        EXPECT_EQ (valueOf (other.apvts, "sensitivity"), 8.0f);
    }

    TEST (PresetStore, EmptyBlankAndUnsafeNamesWriteNothing)
    {
        const TempHome home;
        QuorlinProcessor processor;
        const auto folder = PresetFiles::defaultFolder();

        const char* const refused[] = { "", "   ", "\t \n", ".", "..", "  ..  ", "/", "a/b", "../x", "../../x",
                                        "..\\x", "a\\b", "/tmp/evil", "./x", "sub/", ".hidden", "...", "  .x" };

        for (const auto* name : refused)
        {
            EXPECT_EQ (PresetFiles::usableName (name), juce::String()) << "[" << name << "]";
            EXPECT_EQ (PresetFiles::save (processor.apvts, folder, name), juce::String()) << "[" << name << "]";
        }

        for (const auto* name : { "/", "a/b", "../x", "../../x", "/tmp/evil", "./x", "sub/" })
            EXPECT_EQ (PresetFiles::fileFor (folder, name, ".preset"), juce::File()) << "[" << name << "]";

        EXPECT_TRUE (allFilesUnder (home.getFolder()).isEmpty()) << allFilesUnder (home.getFolder()).joinIntoString (", ");
    }

    TEST (PresetStore, OddButPlainNamesStayInsideTheFolder)
    {
        const TempHome home;
        QuorlinProcessor processor;
        const auto folder = PresetFiles::defaultFolder();

        for (const auto* name : { "~root", "a.b" })
        {
            EXPECT_EQ (PresetFiles::save (processor.apvts, folder, name), name);
            EXPECT_TRUE (folder.getChildFile (juce::String ("./") + name + ".preset").existsAsFile()) << name;
        }

        auto names = rowNames (PresetRows::build (folder, {}));
        names.removeRange (0, 1); // the USER header
        names.sort (false);
        EXPECT_EQ (names, juce::StringArray ({ "a.b", "~root" }));
        EXPECT_EQ (allFilesUnder (home.getFolder()).size(), 6);
    }

    // A file name may be 255 bytes long: every name up to that, extension
    // included, is saved, listed and loaded again.
    TEST (PresetStore, NamesAsLongAsTheFolderCanHoldAreSaved)
    {
        const TempHome home;
        QuorlinProcessor processor;
        const auto folder = PresetFiles::defaultFolder();
        setValue (processor.apvts, "sensitivity", 9.0f);

        for (const auto length : { 200, 240, 255 - 7 })
        {
            const auto name = juce::String::repeatedString ("n", length);
            EXPECT_EQ (PresetFiles::save (processor.apvts, folder, name), name) << length;
            EXPECT_TRUE (folder.getChildFile (name + ".preset").existsAsFile()) << length;
            EXPECT_TRUE (PresetFiles::userPresetNames (folder).contains (name)) << length;

            QuorlinProcessor other;
            PresetXml::apply (other.apvts, PresetRows::readText (folder, { name, false, false }));
            EXPECT_EQ (valueOf (other.apvts, "sensitivity"), 9.0f) << length;
        }

        EXPECT_EQ (allFilesUnder (folder).size(), 3);
    }

    // A name whose file name would pass 255 bytes can never be written; it is
    // refused like any other unusable name, so the panel keeps it to edit.
    TEST (PresetStore, NamesTooLongForAFileNameAreRefused)
    {
        const TempHome home;
        QuorlinProcessor processor;
        const auto folder = PresetFiles::defaultFolder();

        const juce::String twoByteLetter (juce::CharPointer_UTF8 ("\xc4\x8c"));
        const juce::String refused[] = {
            juce::String::repeatedString ("n", 255 - 7 + 1),
            juce::String::repeatedString ("n", 300),
            juce::String::repeatedString (twoByteLetter, 125), // 250 bytes in UTF-8
        };

        for (const auto& name : refused)
        {
            EXPECT_EQ (PresetFiles::usableName (name), juce::String()) << name.length();
            EXPECT_EQ (PresetFiles::save (processor.apvts, folder, name), juce::String()) << name.length();
        }

        const auto longest = juce::String::repeatedString (twoByteLetter, 124);
        EXPECT_EQ (PresetFiles::save (processor.apvts, folder, "  " + longest + "  "), longest);
        EXPECT_EQ (PresetFiles::userPresetNames (folder), juce::StringArray (longest));
    }

    // A file in the folder is loaded by the name it lists under, however odd:
    // only a typed name is held to the stricter rules for saving.
    TEST (PresetStore, EveryListedUserPresetLoadsByItsRowName)
    {
        struct Case
        {
            const char* fileName;
            const char* rowName;
        };
        const Case cases[] = {
            { "a\\b.preset", "a\\b" },
            { "~x.preset", "~x" },
            { "x y.preset", "x y" },
        };

        const TempHome home;
        const auto folder = presetFolder (home);
        ASSERT_TRUE (folder.createDirectory());

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.fileName);
            ASSERT_TRUE (folder.getChildFile (juce::String ("./") + c.fileName).replaceWithText (paramsDocument ("Parameters", param ("sensitivity", "9"))));

            const auto names = rowNames (PresetRows::build (folder, {}));
            EXPECT_TRUE (names.contains (c.rowName)) << names.joinIntoString (", ");

            QuorlinProcessor processor;
            setValues (processor.apvts, start);
            PresetXml::apply (processor.apvts, PresetRows::readText (folder, { c.rowName, false, false }));
            EXPECT_EQ (valueOf (processor.apvts, "sensitivity"), 9.0f);

            folder.getChildFile (juce::String ("./") + c.fileName).deleteFile();
        }
    }

    TEST (PresetStore, ApplyingXmlFollowsTheRootTag)
    {
        struct Case
        {
            const char* what;
            juce::String text;
            Values expected;
        };

        const Case cases[] = {
            { "three children leave the fourth alone",
              paramsDocument ("Parameters", param ("inputGain", "-12") + param ("lookahead", "6") + param ("sensitivity", "9")),
              { 6.0f, 9.0f, -12.0f, -4.5f } },
            { "a child without value means 0 clamped into the range",
              paramsDocument ("Parameters", "<PARAM id=\"lookahead\"/><PARAM id=\"sensitivity\"/><PARAM id=\"inputGain\"/>"),
              { 5.0f, 1.0f, 0.0f, -4.5f } },
            { "a later child with the same id wins",
              paramsDocument ("Parameters", param ("sensitivity", "2") + param ("sensitivity", "8")),
              { 7.5f, 8.0f, -6.5f, -4.5f } },
            { "values are clamped and snapped",
              paramsDocument ("Parameters", param ("lookahead", "100") + param ("sensitivity", "6.4") + param ("outputVolume", "-99")),
              { 10.0f, 6.0f, -6.5f, -24.0f } },
            { "any child tag counts, unknown ids do not",
              paramsDocument ("Parameters", "<X id=\"sensitivity\" value=\"4\"/>" + param ("bogus", "1") + "<PARAM value=\"2\"/>"),
              { 7.5f, 4.0f, -6.5f, -4.5f } },
            { "values that are not finite numbers are skipped",
              paramsDocument ("Parameters", param ("inputGain", "nan") + param ("lookahead", "inf") + param ("outputVolume", "-inf")
                                                + param ("sensitivity", "8") + param ("sensitivity", "1e999")),
              { 7.5f, 8.0f, -6.5f, -4.5f } },
            { "root in other letter case replaces the whole state",
              paramsDocument ("parameters", "<PARAM id=\"lookahead\"/>" + param ("inputGain", "-1")),
              { 10.0f, 3.0f, -1.0f, -4.5f } },
            { "whole-state replace keeps current values for non-finite ones",
              paramsDocument ("PARAMETERS", param ("lookahead", "nan") + param ("outputVolume", "2")),
              { 7.5f, 3.0f, -6.5f, 2.0f } },
            { "other root tag", paramsDocument ("Preset", param ("sensitivity", "9")), start },
            { "not XML", "lookahead=6 sensitivity=9", start },
            { "empty text", "", start },
        };

        for (const auto& c : cases)
        {
            QuorlinProcessor processor;
            setValues (processor.apvts, start);
            PresetXml::apply (processor.apvts, c.text);
            EXPECT_EQ (valuesOf (processor.apvts), c.expected) << c.what;
        }
    }

    TEST (PresetStore, FactoryPresetIsReadFromItsXmlUpToTheZeroByte)
    {
        const TempHome home;
        const auto folder = presetFolder (home);
        ASSERT_TRUE (folder.createDirectory());

        const auto xml = paramsDocument ("Parameters", param ("sensitivity", "9") + param ("outputVolume", "1.5"));

        juce::MemoryOutputStream container;
        container.write ("VST3\x01\x00\x00\x00junk<?xm", 16);
        container.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
        container.writeByte (0);
        container.write ("List<?xml trailing rubbish", 26);
        ASSERT_TRUE (folder.getChildFile ("Factory One.vstpreset").replaceWithData (container.getData(), container.getDataSize()));

        ASSERT_TRUE (folder.getChildFile ("No Xml.vstpreset").replaceWithText ("VST3 container without any document"));
        ASSERT_TRUE (folder.getChildFile ("Tiny.vstpreset").replaceWithText ("<?xml"));

        EXPECT_EQ (PresetFiles::readFactoryPreset (folder.getChildFile ("Factory One.vstpreset")), xml);

        struct Case
        {
            const char* name;
            Values expected;
        };

        const Case cases[] = {
            { "Factory One", { 7.5f, 9.0f, -6.5f, 1.5f } },
            { "No Xml", start },
            { "Tiny", start },
            { "Missing", start },
        };

        for (const auto& c : cases)
        {
            QuorlinProcessor processor;
            setValues (processor.apvts, start);
            PresetXml::apply (processor.apvts, PresetRows::readText (folder, { c.name, true, false }));
            EXPECT_EQ (valuesOf (processor.apvts), c.expected) << c.name;
        }
    }

    TEST (PresetStore, FactoryBytesAreTakenOneCharacterEach)
    {
        const TempHome home;
        const auto file = home.getFolder().getChildFile ("Latin.vstpreset");
        const char bytes[] = "ab<?xml \xe9\xff";
        ASSERT_TRUE (file.replaceWithData (bytes, sizeof (bytes) - 1));

        const auto text = PresetFiles::readFactoryPreset (file);
        ASSERT_EQ (text.length(), 8);
        EXPECT_EQ (text[6], (juce::juce_wchar) 0xe9);
        EXPECT_EQ (text[7], (juce::juce_wchar) 0xff);
    }

    TEST (PresetStore, UserPresetThatIsNotXmlChangesNothing)
    {
        const TempHome home;
        const auto folder = presetFolder (home);
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (folder.getChildFile ("Broken.preset").replaceWithText ("<Parameters><PARAM id=\"sensitivity\" value=\"9\""));

        QuorlinProcessor processor;
        setValues (processor.apvts, start);
        PresetXml::apply (processor.apvts, PresetRows::readText (folder, { "Broken", false, false }));
        EXPECT_EQ (valuesOf (processor.apvts), start);
    }
}
