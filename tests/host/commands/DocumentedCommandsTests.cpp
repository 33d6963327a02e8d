#include "HostTestSupport.h"
#include "TestBundle.h"

#include "audiofiles/AudioFiles.h"
#include "signals/SpeechLikeSignal.h"

#include <regex>

namespace
{
    /** Every quorlin-host command line shown in the document's code blocks (fenced, or indented as in the
        manual page's examples), as written, without a shell prompt; lines ending in "\" joined. */
    juce::StringArray commandsIn (const juce::File& document)
    {
        juce::StringArray commands;
        auto fenced = false, notRun = false, inNotRunCode = false;
        juce::String pending;

        for (const auto& line : juce::StringArray::fromLines (document.loadFileAsString()))
        {
            // A block marked "<!-- not run: REASON -->" is left out, as the documents say.
            if (line.trimStart().startsWith ("<!-- not run:"))
            {
                notRun = true;
                continue;
            }

            if (line.trimStart().startsWith ("```"))
            {
                fenced = ! fenced;
                inNotRunCode = fenced && notRun;
                notRun = notRun && fenced;
                continue;
            }

            const auto inCode = fenced || line.startsWith ("    ");

            if (notRun && ! fenced)
            {
                if (inCode)
                    inNotRunCode = true;
                else if (inNotRunCode || line.trim().isNotEmpty())
                    notRun = inNotRunCode = false;
            }

            if (notRun)
                continue;

            auto text = pending + line.trim();
            pending.clear();

            if (! inCode)
                continue;

            if (text.endsWithChar ('\\'))
            {
                pending = text.dropLastCharacters (1).trim() + " ";
                continue;
            }

            if (text.startsWith ("$ "))
                text = text.substring (2);

            if (text.startsWith ("quorlin-host "))
                commands.add (text);
        }

        return commands;
    }

    /** The input files a command names, made with a little speech: words that
        name audio files, not after -o or --plot, and two files for a pattern. */
    void makeInputsOf (const juce::String& command, const juce::File& folder)
    {
        const auto words = juce::StringArray::fromTokens (command, " ", "\"'");
        const auto speech = QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f, -32.0f }, 1.0, 3);
        const std::regex audio (R"(^[\w./*-]+\.(wav|flac|aiff|mp3|m4a|opus|ogg)$)");

        for (int i = 1; i < words.size(); ++i)
        {
            if (words[i - 1] == "-o" || words[i - 1] == "--plot" || ! std::regex_match (words[i].toStdString(), audio))
                continue;

            juce::StringArray names { words[i] };

            if (words[i].contains ("*"))
                names = { words[i].replace ("*", "first"), words[i].replace ("*", "second") };

            for (const auto& name : names)
            {
                const auto file = folder.getChildFile (name);
                juce::String error;
                ASSERT_TRUE (file.getParentDirectory().createDirectory());
                ASSERT_TRUE (QuorlinHost::writeWavFile (file, { speech, 48000.0, 24 }, error)) << error;
            }
        }
    }

    TEST (DocumentedCommands, EveryCommandLineOfTheDocumentsRunsAsWritten)
    {
        const juce::File sources (QUORLIN_SOURCE_DIR);
        auto documents = sources.getChildFile ("docs").findChildFiles (juce::File::findFiles, true, "*.md");
        documents.add (sources.getChildFile ("README.md"));
        auto count = 0;

        for (const auto& document : documents)
            for (const auto& command : commandsIn (document))
            {
                SCOPED_TRACE (document.getFileName() + ": " + command);
                ++count;
                const TemporaryFolder folder;
                makeInputsOf (command, folder.get());

                // quorlin-host by its bare name, as a user runs it from the PATH, and the bundle
                // under test found through the search path the manual page describes.
                const auto bin = folder.file ("bin");
                ASSERT_TRUE (bin.createDirectory());
                ASSERT_TRUE (juce::File (QUORLIN_HOST_EXE).createSymbolicLink (bin.getChildFile ("quorlin-host"), true));
                const auto result = runProcess ({ "sh", "-c", "cd \"$1\" && exec env HOME=\"$1\" PATH=\"$1/bin:$PATH\" QUORLIN_VST3_PATH=\"$2\" sh -c \"$3\"",
                                                  "sh", folder.get().getFullPathName(), testBundle().getParentDirectory().getFullPathName(), command });
                EXPECT_EQ (result.exitCode, 0) << result.output;
            }

        EXPECT_GE (count, 5) << "the documents show at least the season's and the single episode's commands";
    }
}
