/*
 * Writes settings files into a temporary home, opens each with SettingsFile and checks what is
 * read, what ends up on disk and what is set aside. The framework's own PropertiesFile supplies
 * the reference bytes for accepted files, while refusedFiles() supplies the texts and odd
 * directory entries that must be rejected. Several checks need two SettingsFile objects in turn:
 * one changes a setting and saves it, by save() or by being destroyed, and a later one reads the
 * file back. Hence the inner blocks, which decide when the file gets written.
 */
#include "HostileTexts.h"

#include "helpers/TempHome.h"
#include "state/SettingsFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

// The standalone program's settings file, as the framework's own properties
// file writes it, and as a damaged disk, another program or a hostile user
// may leave it.

namespace StateTest
{
    namespace
    {
        juce::File settingsIn (const TempHome& home)
        {
            return home.getFolder().getChildFile (".config/Quorlin.settings");
        }

        juce::MemoryBlock bytesOf (const juce::File& file)
        {
            juce::MemoryBlock data;
            file.loadFileAsData (data);
            return data;
        }

        // What the standalone program keeps: its audio device as a document,
        // the plug-in's state, the window's place, and a path the user chose.
        void fillTypicalSettings (juce::PropertySet& settings)
        {
            juce::XmlElement device ("DEVICESETUP");
            device.setAttribute ("deviceType", "ALSA");
            device.setAttribute ("audioOutputDeviceName", "Built-in Audio \"Analog\" & <Stereo>");
            device.setAttribute ("audioDeviceRate", 48000.0);
            device.createNewChildElement ("MIDIINPUT")->setAttribute ("identifier", "hw:1,0,0");
            settings.setValue ("audioSetup", &device);
            settings.setValue ("filterState", "VkMyIQ4BAAA8P3htbCB2ZXJzaW9uPSIxLjAiIGVuY29kaW5nPSJVVEYtOCI/Pg==");
            settings.setValue ("windowX", 120);
            settings.setValue ("shouldMuteInput", false);
            settings.setValue ("lastStateFile", juce::String::fromUTF8 ("/home/me/St\xc3\xa4te 'one'\t&\"two\".bin"));
        }

        juce::File writeWithTheFramework (const juce::File& file)
        {
            juce::PropertiesFile::Options options;
            // A negative delay turns off the timed save, so the file is written by the explicit
            // save() below.
            options.millisecondsBeforeSaving = -1;
            juce::PropertiesFile framework (file, options);
            fillTypicalSettings (framework);
            EXPECT_TRUE (framework.save());
            return file;
        }

        // One thing that may lie at the settings path. It is made by a function and not held as
        // bytes because a FIFO, a folder or a link has no bytes to write; the function returns
        // whether the entry could be made.
        struct RefusedFile
        {
            std::string what;
            std::function<bool (const juce::File&)> make;
        };

        std::vector<RefusedFile> refusedFiles()
        {
            std::vector<RefusedFile> files;

            // Every text the guard refuses, as a settings document with a
            // good setting among its children.
            for (const auto& c : hostileTexts())
            {
                auto text = c.text;

                // Both names have 10 letters, so the replacement moves nothing else in the text.
                // The search is case-sensitive and cannot find its own replacement again.
                for (size_t at = text.find ("Parameters"); at != std::string::npos; at = text.find ("Parameters", at + 1))
                    text.replace (at, 10, "PROPERTIES");

                const auto good = std::string ("<VALUE name=\"windowX\" val=\"7\"/>");
                // The tag is 12 characters long (10 letters and two brackets), so root + 12 is the
                // place just after it. With the good setting there, a reader that kept what came
                // before the damage would show windowX and fail the size check.
                const auto root = text.find ("<PROPERTIES>");

                if (root != std::string::npos)
                    text.insert (root + 12, good);

                files.push_back ({ c.what, [text] (const juce::File& f) { return f.replaceWithData (text.data(), text.size()); } });
            }

            const auto write = [] (std::string text) {
                return [text] (const juce::File& f) { return f.replaceWithData (text.data(), text.size()); };
            };

            files.push_back ({ "a processing instruction among the root's children",
                               write (declaration + "<PROPERTIES><VALUE name=\"windowX\" val=\"7\"/><?x y?></PROPERTIES>") });
            files.push_back ({ "another root", write (declaration + "<Parameters><VALUE name=\"windowX\" val=\"7\"/></Parameters>") });
            // The length is given because a plain literal would end at the first zero byte: 4 + 4
            // + 7 + 1 + 1 + 1 = 18. The literal is split before the 7, as \0 followed by 7 would
            // be read as one octal escape.
            files.push_back ({ "the framework's binary layout", write (std::string ("PROP\x01\0\0\0windowX\0"
                                                                                    "7\0",
                                                                                    18)) });
            files.push_back ({ "the framework's compressed layout", write (std::string ("CPRP\x1f\x8b\x08\0\0\0\0\0", 12)) });
            files.push_back ({ "an empty file", [] (const juce::File& f) { return f.create().wasOk(); } });
            // 8 << 20 is 8,388,608 digits, and the markup around them takes the file past 8 MiB.
            // The XML is well formed, so its size is what has to get it refused.
            files.push_back ({ "eight megabytes", [] (const juce::File& f) {
                                  juce::FileOutputStream out (f);
                                  out.writeText ("<PROPERTIES><VALUE name=\"windowX\" val=\"", false, false, nullptr);
                                  out.writeRepeatedByte ('7', 8 << 20);
                                  out.writeText ("\"/></PROPERTIES>", false, false, nullptr);
                                  return out.getStatus().wasOk();
                              } });
            // Opening a FIFO for reading normally blocks until a writer appears, so a reader that
            // opens before looking at the type would hang here.
            files.push_back ({ "a FIFO", [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0644) == 0; } });
            files.push_back ({ "a folder", [] (const juce::File& f) { return f.createDirectory().wasOk(); } });
            files.push_back ({ "a link to nowhere", [] (const juce::File& f) { return f.getSiblingFile ("gone").createSymbolicLink (f, true); } });

            return files;
        }
    }

    TEST (SettingsFile, ReadsAndWritesTheFrameworksLayoutByteForByte)
    {
        const TempHome home;
        const auto written = writeWithTheFramework (home.getFolder().getChildFile ("framework.settings"));

        juce::PropertiesFile::Options options;
        juce::PropertiesFile framework (written, options);

        const auto file = settingsIn (home);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (written.copyFileTo (file));

        SettingsFile settings (file);
        EXPECT_EQ (settings.getAllProperties(), framework.getAllProperties());
        ASSERT_NE (settings.getXmlValue ("audioSetup"), nullptr);
        EXPECT_EQ (settings.getXmlValue ("audioSetup")->getChildByName ("MIDIINPUT")->getStringAttribute ("identifier"), "hw:1,0,0");
        EXPECT_FALSE (settings.getDamagedFile().exists());

        // Saved again, and saved from scratch, the file is the framework's to the byte.
        ASSERT_TRUE (settings.save());
        EXPECT_EQ (bytesOf (file), bytesOf (written));

        ASSERT_TRUE (file.deleteFile());
        {
            // save() is not called, so the destructor has to write the file, and the block closes
            // before the bytes are compared. The settings are filled in the same order as before,
            // as order shows in the bytes.
            SettingsFile fresh (file);
            fillTypicalSettings (fresh);
        }
        EXPECT_EQ (bytesOf (file), bytesOf (written));
    }

    TEST (SettingsFile, RefusedFilesAreKeptAsideAndTheProgramStartsAfresh)
    {
        for (const auto& c : refusedFiles())
        {
            SCOPED_TRACE (c.what);
            const TempHome home;
            const auto file = settingsIn (home);
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (c.make (file));

            struct stat before
            {
            };
            // lstat looks at the entry itself. stat would follow the dangling link and fail.
            ASSERT_EQ (::lstat (file.getFullPathName().toRawUTF8(), &before), 0);

            {
                SettingsFile settings (file);
                EXPECT_EQ (settings.getAllProperties().size(), 0);

                // Kept as it was, under the name beside it.
                struct stat aside
                {
                };
                ASSERT_EQ (::lstat (settings.getDamagedFile().getFullPathName().toRawUTF8(), &aside), 0);
                // An equal inode number shows that the entry was renamed and not copied, which
                // works for the FIFO, the folder and the link as well.
                EXPECT_EQ (aside.st_ino, before.st_ino);
                EXPECT_FALSE (file.exists() || file.isSymbolicLink());

                settings.setValue ("windowX", 42);
            }

            // The block above has closed, so 42 was written by the destructor. The good setting
            // put into the refused files is 7, so 42 cannot be a leftover.
            SettingsFile again (file);
            EXPECT_EQ (again.getIntValue ("windowX"), 42);
        }
    }

    TEST (SettingsFile, EveryRefusedFileIsKeptUnderANameOfItsOwnUpToABound)
    {
        const TempHome home;
        const auto file = settingsIn (home);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        // Number 1 has no suffix: copyNamed (1) is Quorlin.settings.damaged and copyNamed (2) is
        // Quorlin.settings.damaged.2.
        const auto copyNamed = [&file] (int number) {
            return file.getSiblingFile ("Quorlin.settings.damaged" + (number > 1 ? "." + juce::String (number) : juce::String()));
        };

        // Each start meets a new damaged file: each is kept with its bytes, the
        // eleventh and twelfth taking the places of the two set aside first.
        const struct
        {
            int start, keptAs;
        } starts[] { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 10, 10 }, { 11, 1 }, { 12, 2 } };

        // row moves on when its start is reached, so the table must be in ascending order. At
        // start 4 it waits at the row for 10; the copies from starts 4 to 9 are checked in the
        // last loop.
        for (int start = 1, row = 0; start <= 12; ++start)
        {
            const auto text = "not settings " + juce::String (start);
            ASSERT_TRUE (file.replaceWithText (text));
            SettingsFile settings (file);

            if (row < (int) std::size (starts) && starts[row].start == start)
            {
                SCOPED_TRACE (start);
                EXPECT_EQ (settings.getDamagedFile(), copyNamed (starts[row].keptAs));
                EXPECT_EQ (copyNamed (starts[row].keptAs).loadFileAsString(), text);
                ++row;
            }

            // A second's worth of change times may be equal; the order must still hold.
            juce::Thread::sleep (5);
        }

        for (int number = 1; number <= 10; ++number)
        {
            SCOPED_TRACE (number);
            // Names 1 and 2 were reused, so they hold the texts of starts 11 and 12; 3 to 10 still
            // hold their own.
            const auto expected = number <= 2 ? number + 10 : number;
            EXPECT_EQ (copyNamed (number).loadFileAsString(), "not settings " + juce::String (expected));
        }

        EXPECT_FALSE (copyNamed (11).exists());
    }

    TEST (SettingsFile, SavingKeepsThePermissionsOfTheFileItReplaces)
    {
        const TempHome home;
        const auto file = settingsIn (home);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        // umask is shared by the whole process, so the old value is put back at the end. With 022
        // a file created with 0666 gets 0644, so 0600, 0640 and 0664 survive a save only if the
        // mode is carried over.
        const auto previous = ::umask (022);

        for (const auto mode : { 0600u, 0640u, 0644u, 0664u })
        {
            SCOPED_TRACE (mode);
            {
                SettingsFile settings (file);
                settings.setValue ("windowX", 1);
                ASSERT_TRUE (settings.save());
            }
            ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0);

            SettingsFile settings (file);
            // The mode doubles as the value, 0600 being 384, so each round changes the setting and
            // save() has something to write.
            settings.setValue ("windowX", (int) mode);
            ASSERT_TRUE (settings.save());

            struct stat info
            {
            };
            ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
            EXPECT_EQ (info.st_mode & 07777, mode);
            EXPECT_EQ (SettingsFile (file).getIntValue ("windowX"), (int) mode);
        }

        ::umask (previous);
    }

    TEST (SettingsFile, SettingsHoldingRefusedMarkupAreDroppedAndTheRestKept)
    {
        const TempHome home;
        const auto file = settingsIn (home);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());

        // Each text below sits escaped in a "val" attribute of a file the
        // guard accepts: the framework would parse it when asked for the
        // setting as XML, and again on every save.
        const std::vector<std::pair<const char*, std::string>> markup {
            { "hex reference at the end", "<DEVICESETUP deviceType=\"&#x" },
            { "nesting past the cap", nested (SafeXml::maxDepth + 1) },
            { "processing instruction inside", "<DEVICESETUP><?x y?></DEVICESETUP>" },
            { "comment never closed", "<DEVICESETUP/><!--" },
            { "white space before the markup", "\n <DEVICESETUP deviceType=\"&#x" },
        };

        juce::XmlElement doc ("PROPERTIES");
        const auto add = [&doc] (const juce::String& name, const juce::String& value) {
            auto* e = doc.createNewChildElement ("VALUE");
            e->setAttribute ("name", name);
            e->setAttribute ("val", value);
        };

        for (size_t i = 0; i < markup.size(); ++i)
            add ("hostile" + juce::String (i), markup[i].second);

        add ("audioSetup", "<DEVICESETUP deviceType=\"ALSA\"/>");
        add ("windowX", "7");
        ASSERT_TRUE (doc.writeTo (file));
        // Shows that the file as a whole passes, so the drops below come from checking single
        // values. Both temporary blocks live until the end of the full expression, so the pointer
        // is valid during the call.
        ASSERT_TRUE (SafeXml::isAcceptable (static_cast<const char*> (bytesOf (file).getData()), bytesOf (file).getSize()));

        {
            SettingsFile settings (file);
            EXPECT_EQ (settings.getAllProperties().getAllKeys(), juce::StringArray ({ "audioSetup", "windowX" }));
            ASSERT_NE (settings.getXmlValue ("audioSetup"), nullptr);
            EXPECT_EQ (settings.getXmlValue ("audioSetup")->getStringAttribute ("deviceType"), "ALSA");
            EXPECT_EQ (settings.getIntValue ("windowX"), 7);
            EXPECT_FALSE (settings.getDamagedFile().exists());

            // A path the user chose may hold what looks like markup; as it
            // does not start with any, it is kept as text.
            settings.setValue ("lastStateFile", "/tmp/<a b=\"&#x");
        }

        SettingsFile again (file);
        EXPECT_EQ (again.getAllProperties().getAllKeys(), juce::StringArray ({ "audioSetup", "windowX", "lastStateFile" }));
        // The value starts with a slash and stays whole; the last markup text above starts with
        // white space and then a bracket, and is dropped.
        EXPECT_EQ (again.getValue ("lastStateFile"), "/tmp/<a b=\"&#x");
        EXPECT_FALSE (again.getDamagedFile().exists());
    }
}
