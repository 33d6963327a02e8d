/*
 * Puts awkward entries into a preset folder, among them pipes, endless devices, oversized files
 * and broken links, and checks that they are neither loaded nor able to block the caller. Each
 * test creates its temporary home first, since the default preset folder is found beneath it.
 * Entries are built from a table and then tried through listing, reading and applying. The later
 * tests cover accepted files at the limits, then saving, including a save that runs out of room in
 * a forked child while the parent compares the bytes on disk.
 */
#include "StateTestSupport.h"

#include "helpers/TempHome.h"
#include "state/PresetFiles.h"
#include "state/PresetRows.h"
#include "state/PresetXml.h"

#include <csignal>
#include <functional>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace StateTest
{
    namespace
    {
        // Sensitivity is 3 here and 9 in goodPreset(), so a preset that loads by mistake changes
        // it visibly.
        constexpr Values before { 7.5f, 3.0f, -6.5f, -4.5f };

        juce::String goodPreset()
        {
            return paramsDocument ("Parameters", param ("sensitivity", "9"));
        }

        // No factory names are passed in, so the rows left after skipping headers come from the
        // folder alone.
        juce::StringArray userRowNames (const juce::File& folder)
        {
            juce::StringArray names;

            for (const auto& row : PresetRows::build (folder, {}))
                if (! row.isHeader)
                    names.add (row.name);

            return names;
        }

        // Hidden entries are included, which lets a leftover temporary file with a leading dot
        // fail a test. Sorting is needed because directory order is not fixed.
        juce::StringArray filesIn (const juce::File& folder)
        {
            juce::StringArray names;

            for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
                names.add (file.getFileName());

            names.sort (false);
            return names;
        }

        struct EntryCase
        {
            const char* what;
            const char* fileName; // in the preset folder
            // Creates the entry at the given path and returns whether that worked, so a failed
            // setup stops the test instead of passing as an entry that was not loaded.
            std::function<bool (const juce::File&)> make;
            bool listed;
            // True for entries that are not regular files. These are built a second time under a
            // factory name.
            bool notAFile = false;
        };

        // Opening a FIFO for reading waits until a writer appears, and /dev/zero never reaches an
        // end, so a reader that does not check the kind of file first would hang on them.
        std::vector<EntryCase> entryCases()
        {
            return {
                { "a FIFO", "Pipe", [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0644) == 0; }, false, true },
                { "a link to an endless device", "Zero", [] (const juce::File& f) { return juce::File ("/dev/zero").createSymbolicLink (f, true); }, false, true },
                { "a link to a FIFO", "PipeLink", [] (const juce::File& f) {
                     // The target is named after the link, as in PipeLink.preset.fifo. It
                     // therefore does not end in .preset, and the factory variant of the case gets
                     // its own FIFO instead of colliding with this one.
                     const auto fifo = f.getSiblingFile (f.getFileName() + ".fifo");
                     return ::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644) == 0 && fifo.createSymbolicLink (f, true);
                 },
                  false, true },
                { "a folder", "Dir", [] (const juce::File& f) { return f.createDirectory().wasOk(); }, false, true },
                { "a dangling link", "Gone", [] (const juce::File& f) { return f.getSiblingFile ("nothing").createSymbolicLink (f, true); }, false, true },
                { "a hidden file", ".Hidden", [] (const juce::File& f) { return f.replaceWithText (goodPreset()); }, false },
                { "a save's leftover temporary file", ".Warm.preset.5f3a9c", [] (const juce::File& f) { return f.replaceWithText (goodPreset()); }, false },
                { "a file one byte over the cap", "Huge", [] (const juce::File& f) {
                     // Pads with spaces to one byte over the cap. The text is ASCII, so its length
                     // in characters is also its length in bytes.
                     const auto text = goodPreset() + juce::String::repeatedString (" ", (int) PresetFiles::maxUserFileBytes + 1 - goodPreset().length());
                     return f.replaceWithText (text);
                 },
                  true },
                { "a file of 200 megabytes", "Giant", [] (const juce::File& f) {
                     // Seeks to 200 MiB and writes one byte, which gives a file of 209715201 bytes
                     // without writing the gap. It starts with a good preset, so reading only the
                     // beginning would find loadable text.
                     juce::FileOutputStream out (f);
                     return out.openedOk() && out.writeText (goodPreset(), false, false, nullptr) && out.setPosition (200 * 1024 * 1024) && out.writeByte (' ');
                 },
                  true },
                { "a file that is not UTF-8", "Latin", [] (const juce::File& f) {
                     // The byte e9 opens a multi-byte sequence in UTF-8, but a quote follows it,
                     // so the text is invalid. The size minus 1 leaves out the terminating zero of
                     // the array.
                     const char latin1[] = "<Parameters><PARAM id=\"sensitivity\" value=\"9\xe9\"/></Parameters>";
                     return f.replaceWithData (latin1, sizeof (latin1) - 1);
                 },
                  true },
            };
        }
    }

    TEST (PresetFileSafety, OnlyRegularVisibleFilesListAndNothingBlocksOrLoads)
    {
        for (const auto& c : entryCases())
        {
            SCOPED_TRACE (c.what);
            const TempHome home;
            const auto folder = PresetFiles::defaultFolder();
            ASSERT_TRUE (folder.createDirectory());

            // Most table names get the extension here. The leftover temporary name already
            // contains .preset in its middle and is used as it stands.
            const auto file = folder.getChildFile (juce::String (c.fileName) + (juce::String (c.fileName).contains (".preset") ? "" : ".preset"));
            ASSERT_TRUE (c.make (file));
            // An ordinary neighbour shows that one odd entry does not stop the rest of the folder
            // from being listed.
            ASSERT_TRUE (folder.getChildFile ("Plain.preset").replaceWithText (goodPreset()));

            auto expected = juce::StringArray ({ "Plain" });

            if (c.listed)
                expected.add (file.getFileNameWithoutExtension());

            // Both lists are sorted, so the comparison covers which names are listed and not their
            // order.
            auto names = userRowNames (folder);
            names.sort (false);
            expected.sort (false);
            EXPECT_EQ (names, expected);

            // A hidden file is an ordinary file that is only not listed.
            if (file.getFileName().startsWithChar ('.'))
                continue;

            // Loading by the entry's name, as a stale row would after the
            // folder changed under the panel: nothing blocks, nothing loads.
            const auto name = file.getFileNameWithoutExtension();
            // With the second field false the row stands for a user preset; the factory check
            // below sets it to true to reach the .vstpreset file.
            EXPECT_EQ (PresetRows::readText (folder, { name, false, false }), juce::String());
            EXPECT_EQ (PresetFiles::readUserPreset (file), juce::String());
            EXPECT_FALSE (PresetFiles::loadUserPreset (file).wasRead());

            QuorlinProcessor processor;
            setValues (processor.apvts, before);
            // Applying the empty text must leave the parameters as they were, which covers the
            // whole path of a click on such a row.
            PresetXml::apply (processor.apvts, PresetRows::readText (folder, { name, false, false }));
            EXPECT_EQ (valuesOf (processor.apvts), before);

            // The same kind of entry as a factory file.
            if (c.notAFile)
            {
                const auto factory = folder.getChildFile (name + ".vstpreset");
                ASSERT_TRUE (c.make (factory));
                EXPECT_EQ (PresetRows::readText (folder, { name, true, false }), juce::String());
            }
        }
    }

    TEST (PresetFileSafety, PresetsAtTheCapAndWithAByteOrderMarkStillLoad)
    {
        const TempHome home;
        const auto folder = PresetFiles::defaultFolder();
        ASSERT_TRUE (folder.createDirectory());

        // Exactly at the cap, so the limit is inclusive; the Huge case above is one byte longer
        // and is refused.
        const auto atCap = goodPreset() + juce::String::repeatedString (" ", (int) PresetFiles::maxUserFileBytes - goodPreset().length());
        ASSERT_TRUE (folder.getChildFile ("AtCap.preset").replaceWithText (atCap));
        ASSERT_TRUE (folder.getChildFile ("Marked.preset").replaceWithText (goodPreset(), false, true));
        // Written as UTF-16 with a byte order mark, so the reader has to recognise the encoding
        // before the XML can be parsed.
        ASSERT_TRUE (folder.getChildFile ("Wide.preset").replaceWithText (goodPreset(), true, true));

        for (const auto* name : { "AtCap", "Marked", "Wide" })
        {
            SCOPED_TRACE (name);
            QuorlinProcessor processor;
            setValues (processor.apvts, before);
            PresetXml::apply (processor.apvts, PresetRows::readText (folder, { name, false, false }));
            EXPECT_EQ (valueOf (processor.apvts, "sensitivity"), 9.0f);
        }
    }

    TEST (PresetFileSafety, SaveLeavesNoTemporaryFileAndReplacesAtomically)
    {
        const TempHome home;
        QuorlinProcessor processor;
        const auto folder = PresetFiles::defaultFolder();

        setValues (processor.apvts, before);
        ASSERT_EQ (PresetFiles::save (processor.apvts, folder, "Warm"), "Warm");
        setValue (processor.apvts, "sensitivity", 8.0f);
        // The second save meets an existing file of the same name. It must replace it and return
        // the same name rather than choose another.
        ASSERT_EQ (PresetFiles::save (processor.apvts, folder, "Warm"), "Warm");

        EXPECT_EQ (filesIn (folder), juce::StringArray ({ "Warm.preset" }));
        EXPECT_TRUE (folder.getChildFile ("Warm.preset").loadFileAsString().contains ("value=\"8.0\""));
    }

    // A full disk, without root: the child may write only a few bytes, so the
    // temporary file cannot take the whole preset.
    TEST (PresetFileSafety, FailedSaveKeepsTheOldPresetByteForByte)
    {
        const TempHome home;
        QuorlinProcessor processor;
        const auto folder = PresetFiles::defaultFolder();

        setValues (processor.apvts, before);
        ASSERT_EQ (PresetFiles::save (processor.apvts, folder, "Warm"), "Warm");

        // Keeps the bytes themselves, because a partly written preset could still exist under the
        // right name.
        juce::MemoryBlock old;
        ASSERT_TRUE (folder.getChildFile ("Warm.preset").loadFileAsData (old));
        // Makes the new content differ from the old, so a save that went through would show in the
        // byte comparison.
        setValue (processor.apvts, "sensitivity", 10.0f);

        // The file size limit applies to a whole process, so it is set in a child and the parent
        // can go on writing files.
        const auto child = ::fork();
        ASSERT_GE (child, 0);

        if (child == 0)
        {
            // The default action of SIGXFSZ ends the process. Ignored, the signal lets the write
            // fail with an error, which is the path under test.
            std::signal (SIGXFSZ, SIG_IGN);
            // Soft and hard limit are both 16 bytes, far less than a preset needs.
            const rlimit limit { 16, 16 };
            ::setrlimit (RLIMIT_FSIZE, &limit);
            // The result is dropped: the parent judges the outcome by the files. The child then
            // leaves through _exit, so it runs no destructors or exit handlers on state copied
            // from the parent.
            PresetFiles::save (processor.apvts, folder, "Warm");
            ::_exit (0);
        }

        int status = 0;
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        // Holds only if the child ended by itself; a crash or a deadly signal during the failed
        // save is caught here.
        ASSERT_TRUE (WIFEXITED (status));

        juce::MemoryBlock now;
        ASSERT_TRUE (folder.getChildFile ("Warm.preset").loadFileAsData (now));
        EXPECT_EQ (now, old);
        // The failed save must also clear away its temporary file, which this list would show even
        // if hidden.
        EXPECT_EQ (filesIn (folder), juce::StringArray ({ "Warm.preset" }));
    }
}
