#include "HostTestSupport.h"
#include "HostedRender.h"

#include "audiofiles/AudioFiles.h"
#include "signals/SpeechLikeSignal.h"

#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
    // The render of a file, block by block from disk to disk, gives the very
    // file the whole recording rendered in memory and written at once gives.
    TEST (StreamedRender, FilesEqualTheWholeRecordingRenderedInMemory)
    {
        struct Case
        {
            int channels;
            int bits;
            double sampleRate;
            int blockSize;
            const char* lookahead;
        };
        const Case cases[] {
            { 1, 16, 44100.0, 512, "10" },
            { 2, 16, 48000.0, 512, "10" },
            { 2, 24, 48000.0, 64, "5" },
            { 1, 24, 96000.0, 480, "7.5" },
            { 2, 32, 96000.0, 480, "10" },
            { 2, 24, 44100.0, 4096, "10" },
            { 2, 24, 48000.0, 1, "5" },
        };

        const TemporaryFolder folder;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.channels) + " channels, " + juce::String (c.bits) + " bits, "
                          + juce::String (c.sampleRate) + " Hz, blocks of " + juce::String (c.blockSize));
            const auto seconds = c.blockSize == 1 ? 0.25 : 1.5;
            const auto speech = QuorlinHost::makeSpeechLike (c.sampleRate, c.channels, { -34.0f, -9.0f }, seconds, 5);
            juce::String error;
            ASSERT_TRUE (QuorlinHost::writeWavFile (folder.file ("in.wav"), { speech, c.sampleRate, c.bits }, error)) << error;

            const auto result = runHost ({ "render", folder.file ("in.wav").getFullPathName(), "-o",
                                           folder.file ("streamed.wav").getFullPathName(), "--force",
                                           "--block", juce::String (c.blockSize), "--set", juce::String ("lookahead=") + c.lookahead },
                                         folder.get());
            ASSERT_EQ (result.exitCode, 0) << result.output;

            const auto input = readWav (folder.file ("in.wav"));
            const auto whole = hostRender (input.samples, c.sampleRate, c.blockSize, { { "lookahead", c.lookahead } }, false);
            ASSERT_TRUE (QuorlinHost::writeWavFile (folder.file ("whole.wav"), { whole, c.sampleRate, c.bits }, error)) << error;

            EXPECT_TRUE (bytesOf (folder.file ("streamed.wav")) == bytesOf (folder.file ("whole.wav")));
            EXPECT_EQ (readWav (folder.file ("streamed.wav")).samples.getNumSamples(), input.samples.getNumSamples());
        }
    }

    /** A long stereo recording written block by block, so the test holds only a
        block: a tone whose level steps between quiet and loud every few seconds. */
    void writeLongRecording (const juce::File& file, double seconds, double sampleRate)
    {
        QuorlinHost::WavFileWriter writer;
        juce::String error;
        ASSERT_TRUE (writer.open (file, sampleRate, 2, 16, error)) << error;

        const auto blockSize = (int) sampleRate;
        juce::AudioBuffer<float> block (2, blockSize);

        for (int second = 0; second < (int) seconds; ++second)
        {
            const auto level = second % 6 < 3 ? 0.01f : 0.2f;

            for (int i = 0; i < blockSize; ++i)
            {
                const auto phase = juce::MathConstants<double>::twoPi * 220.0 * (double) i / sampleRate;
                block.setSample (0, i, level * (float) std::sin (phase));
                block.setSample (1, i, level * (float) std::sin (1.5 * phase));
            }

            ASSERT_TRUE (writer.write (block, 0, blockSize, error)) << error;
        }

        ASSERT_TRUE (writer.finish (error)) << error;
    }

    TEST (StreamedRender, HalfAnHourRendersInAFractionOfItsFloatSize)
    {
        const TemporaryFolder folder;
        constexpr auto seconds = 1800.0, sampleRate = 48000.0;
        writeLongRecording (folder.file ("long.wav"), seconds, sampleRate);

        const auto result = runHost ({ "render", folder.file ("long.wav").getFullPathName(), "-o",
                                       folder.file ("levelled.wav").getFullPathName() },
                                     folder.get());
        ASSERT_EQ (result.exitCode, 0) << result.output;

        rusage usage {};
        ASSERT_EQ (getrusage (RUSAGE_CHILDREN, &usage), 0);
        const auto peakResidentBytes = (double) usage.ru_maxrss * 1024.0;
        const auto floatBytes = seconds * sampleRate * 2.0 * sizeof (float);

        EXPECT_LT (peakResidentBytes, floatBytes / 4.0) << "peak resident size " << peakResidentBytes / 1.0e6 << " MB";
        EXPECT_LT (peakResidentBytes, 200.0e6);

        QuorlinHost::AudioFileReader levelled;
        juce::String error;
        ASSERT_TRUE (levelled.open (folder.file ("levelled.wav"), error)) << error;
        EXPECT_EQ (levelled.getLength(), (juce::int64) (seconds * sampleRate));
    }

    /** Runs the host in a child limited to files of at most maxBytes, as a full
        disk stops a writer: the signal for passing the limit is ignored, so the
        write fails with an error. Returns the exit code; stderr goes to messages. */
    /** The words of a command line that runs the host with the test bundle and the given home. */
    std::vector<std::string> hostWords (const juce::StringArray& args, const juce::File& home)
    {
        std::vector<std::string> words { "env", ("HOME=" + home.getFullPathName()).toStdString(), QUORLIN_HOST_EXE };

        for (const auto& arg : args)
            words.push_back (arg.toStdString());

        words.push_back ("--plugin");
        words.push_back (testBundle().getFullPathName().toStdString());
        return words;
    }

    std::vector<char*> argvOf (std::vector<std::string>& words)
    {
        std::vector<char*> argv;

        for (auto& word : words)
            argv.push_back (word.data());

        argv.push_back (nullptr);
        return argv;
    }

    int runHostWithFileLimit (const juce::StringArray& args, const juce::File& home, rlim_t maxBytes, juce::String& messages)
    {
        auto words = hostWords (args, home);
        auto argv = argvOf (words);
        int errorPipe[2];

        if (pipe (errorPipe) != 0)
            return -1;

        const auto child = fork();

        if (child == 0)
        {
            const rlimit limit { maxBytes, maxBytes };
            signal (SIGXFSZ, SIG_IGN);
            setrlimit (RLIMIT_FSIZE, &limit);
            dup2 (errorPipe[1], STDERR_FILENO);
            close (errorPipe[0]);
            close (errorPipe[1]);
            execvp (argv[0], argv.data());
            _exit (127);
        }

        close (errorPipe[1]);
        char buffer[4096];

        for (ssize_t got; (got = read (errorPipe[0], buffer, sizeof (buffer))) > 0;)
            messages += juce::String::fromUTF8 (buffer, (int) got);

        close (errorPipe[0]);
        int status = 0;
        waitpid (child, &status, 0);
        return WIFEXITED (status) ? WEXITSTATUS (status) : 128;
    }

    /** Sends the signal to the running host and waits for it to end; its wait status. */
    int stopWith (pid_t child, int signalNumber)
    {
        kill (child, signalNumber);
        int status = 0;
        waitpid (child, &status, 0);
        return status;
    }

    // Renders the input over an existing output with files held to limit
    // bytes: the file grows past the limit, one message gives the system's
    // reason, the old output stays and
    // no part file is left beside the input and the output.
    void expectAFullDiskKeepsTheOutput (const TemporaryFolder& folder, const juce::File& input, const juce::File& existing,
                                        rlim_t limit)
    {
        existing.replaceWithText ("a good earlier render");
        juce::String messages;
        const auto exitCode = runHostWithFileLimit ({ "render", input.getFullPathName(), "-o", existing.getFullPathName(), "--force" },
                                                    folder.get(), limit, messages);

        EXPECT_NE (exitCode, 0);
        EXPECT_TRUE (messages.containsIgnoreCase ("writing failed: file too large")) << messages;
        EXPECT_EQ (messageLines (messages).size(), 1) << messages;
        EXPECT_EQ (existing.loadFileAsString(), "a good earlier render");
        EXPECT_EQ (folder.get().findChildFiles (juce::File::findFiles, false).size(), 2) << "no temporary file left";
    }

    TEST (StreamedRender, AFullDiskLeavesTheExistingOutputAndNoPartialFile)
    {
        const TemporaryFolder folder;
        juce::String error;
        const auto talk = QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f, -30.0f }, 3.0, 3);
        ASSERT_TRUE (QuorlinHost::writeWavFile (folder.file ("talk.wav"), { talk, 48000.0, 24 }, error)) << error;

        // The output has the input's format and length, so the same size: the
        // disk fills early on, in the last buffered bytes, or in the header.
        const auto fullSize = (rlim_t) folder.file ("talk.wav").getSize();
        const auto existing = folder.file ("existing.wav");

        for (const auto limit : { (rlim_t) 65536, fullSize - 1000, fullSize - 1, (rlim_t) 20 })
        {
            SCOPED_TRACE ("files of at most " + juce::String ((juce::int64) limit) + " bytes");
            expectAFullDiskKeepsTheOutput (folder, folder.file ("talk.wav"), existing, limit);
        }
    }

    TEST (StreamedRender, AFullDiskWhileEncodingLeavesTheExistingOutputAndNoPartialFile)
    {
        const TemporaryFolder folder;
        juce::String error;
        const auto talk = QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f, -30.0f }, 3.0, 3);
        ASSERT_TRUE (QuorlinHost::writeWavFile (folder.file ("talk.wav"), { talk, 48000.0, 24 }, error)) << error;

        for (const auto* extension : { "mp3", "opus", "m4a" })
        {
            // The size the whole file takes, then limits early on, half way and at the last byte.
            const auto whole = folder.file (juce::String ("whole.") + extension);
            ASSERT_EQ (runHost ({ "render", folder.file ("talk.wav").getFullPathName(), "-o", whole.getFullPathName() }, folder.get()).exitCode, 0);
            const auto fullSize = (rlim_t) whole.getSize();
            whole.deleteFile();
            const auto existing = folder.file (juce::String ("existing.") + extension);

            for (const auto limit : { (rlim_t) 100, fullSize / 2, fullSize - 1 })
            {
                SCOPED_TRACE (juce::String (extension) + ", files of at most " + juce::String ((juce::int64) limit) + " bytes");
                expectAFullDiskKeepsTheOutput (folder, folder.file ("talk.wav"), existing, limit);
            }

            existing.deleteFile();
        }
    }

    // The signals that end a render and that it cleans up after.
    constexpr int endingSignals[] { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF };

    /** Starts the host as a terminal would, with the ending signals at their
        defaults and no core files, its output going to a file outside the watched folder. */
    pid_t startHost (const juce::StringArray& args, const juce::File& home, const juce::File& log)
    {
        auto words = hostWords (args, home);
        auto argv = argvOf (words);
        const auto logPath = log.getFullPathName().toStdString();
        const auto child = fork();

        if (child == 0)
        {
            sigset_t none;
            sigemptyset (&none);
            sigprocmask (SIG_SETMASK, &none, nullptr);

            for (const auto signalNumber : endingSignals)
                signal (signalNumber, SIG_DFL);

            const rlimit noCore { 0, 0 };
            setrlimit (RLIMIT_CORE, &noCore);

            const auto fd = open (logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2 (fd, STDOUT_FILENO);
            dup2 (fd, STDERR_FILENO);
            close (fd);
            execvp (argv[0], argv.data());
            _exit (127);
        }

        return child;
    }

    TEST (StreamedRender, AnInterruptedRenderLeavesTheExistingOutputAndNoPartFile)
    {
        const TemporaryFolder folder, logs;
        juce::String error;

        // Long enough, rendered in blocks of one frame, to be caught while it writes.
        const auto talk = QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f, -30.0f }, 40.0, 3);
        ASSERT_TRUE (QuorlinHost::writeWavFile (folder.file ("talk.wav"), { talk, 48000.0, 16 }, error)) << error;
        const auto existing = folder.file ("existing.wav");

        for (const auto signalNumber : endingSignals)
        {
            SCOPED_TRACE (strsignal (signalNumber));
            existing.replaceWithText ("a good earlier render");
            const auto before = bytesOf (existing);
            const auto child = startHost ({ "render", folder.file ("talk.wav").getFullPathName(), "-o", existing.getFullPathName(),
                                            "--force", "--block", "1" },
                                          folder.get(), logs.file ("messages.txt"));
            ASSERT_GT (child, 0);

            // The part file is hidden, beside the output, and not named like audio.
            juce::Array<juce::File> parts;

            for (int waited = 0; waited < 60000 && parts.isEmpty(); waited += 5)
            {
                parts = folder.get().findChildFiles (juce::File::findFiles, false, ".existing.wav.part-*");

                if (parts.isEmpty())
                    usleep (5000);
            }

            EXPECT_EQ (parts.size(), 1) << "the render was caught writing";
            const auto status = stopWith (child, signalNumber);

            EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signalNumber)
                << "ends by the signal; status " << status << "\n"
                << logs.file ("messages.txt").loadFileAsString();
            EXPECT_TRUE (bytesOf (existing) == before) << "the existing output is unchanged";
            EXPECT_EQ (folder.get().findChildFiles (juce::File::findFiles, false).size(), 2) << "no part file left";
        }
    }

    /** $TMPDIR, for the programs a test starts, set to the folder given; as it was again afterwards. */
    class TemporaryFolderVariable
    {
    public:
        explicit TemporaryFolderVariable (const juce::File& folder)
        {
            if (const auto* old = std::getenv ("TMPDIR"))
                previous = old;

            setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
        }

        ~TemporaryFolderVariable()
        {
            if (previous.has_value())
                setenv ("TMPDIR", previous->c_str(), 1);
            else
                unsetenv ("TMPDIR");
        }

    private:
        std::optional<std::string> previous;
    };

    // With a target, the writing passes read back the plug-in's output that
    // the pass measuring the target kept in $TMPDIR, and delete it at the end;
    // where it cannot be kept (no such folder, no room), the plug-in plays again. The
    // file is the same either way, the limiter's extra passes included.
    TEST (TargetRender, ThePluginsOutputReadBackGivesTheSameFileAsPlayingItAgain)
    {
        const TemporaryFolder folder;
        juce::String error;
        const auto talk = QuorlinHost::makeSpeechLike (48000.0, 2, { -18.0f, -36.0f }, 20.0, 3);
        ASSERT_TRUE (QuorlinHost::writeWavFile (folder.file ("talk.wav"), { talk, 48000.0, 24 }, error)) << error;
        const auto kept = folder.file ("tmp");
        ASSERT_TRUE (kept.createDirectory().wasOk());

        struct Case
        {
            juce::StringArray options;
            const char* extension;
        };
        const Case cases[] {
            { { "--target-lufs", "-16" }, "wav" },
            { { "--level-voices", "--target-lufs", "-16" }, "wav" },
            { { "--level-voices", "--target-lufs", "-6", "--max-true-peak", "-3" }, "wav" },
            { { "--target-lufs", "-16", "--pre-gain", "auto" }, "flac" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.options.joinIntoString (" ") + " into " + c.extension);
            const auto readBack = folder.file (juce::String ("read-back.") + c.extension);
            const auto playedAgain = folder.file (juce::String ("played-again.") + c.extension);

            const auto argsFor = [&] (const juce::File& output) {
                juce::StringArray args { "render", folder.file ("talk.wav").getFullPathName(), "-o", output.getFullPathName(), "--force" };
                args.addArray (c.options);
                return args;
            };
            const auto render = [&] (const juce::File& output) { return runHost (argsFor (output), folder.get()); };

            {
                const TemporaryFolderVariable tmpdir (kept);
                const auto result = render (readBack);
                ASSERT_EQ (result.exitCode, 0) << result.output;
            }

            EXPECT_TRUE (kept.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty()) << "the kept output is deleted";

            {
                const TemporaryFolderVariable tmpdir (folder.file ("no-such-folder"));
                const auto result = render (playedAgain);
                ASSERT_EQ (result.exitCode, 0) << result.output;
            }

            EXPECT_GT (readBack.getSize(), 1000);
            EXPECT_TRUE (bytesOf (readBack) == bytesOf (playedAgain)) << "the same file";

            // Files of at most the output's size: the kept output, of 32-bit
            // floats, cannot be completed, and the plug-in plays again.
            {
                const TemporaryFolderVariable tmpdir (kept);
                const auto cut = folder.file (juce::String ("cut-short.") + c.extension);
                juce::String messages;
                ASSERT_EQ (runHostWithFileLimit (argsFor (cut), folder.get(), (rlim_t) readBack.getSize() + 4096, messages), 0) << messages;
                EXPECT_TRUE (bytesOf (cut) == bytesOf (readBack)) << "the same file";
            }

            EXPECT_TRUE (kept.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty()) << "the cut-short output is deleted";
        }
    }

    // A render ended by a signal while it keeps the plug-in's output leaves no kept output behind.
    TEST (TargetRender, AnInterruptedRenderLeavesNoKeptOutput)
    {
        const TemporaryFolder folder, logs;
        juce::String error;
        const auto talk = QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f, -30.0f }, 40.0, 3);
        ASSERT_TRUE (QuorlinHost::writeWavFile (folder.file ("talk.wav"), { talk, 48000.0, 16 }, error)) << error;
        const auto kept = folder.file ("tmp");
        ASSERT_TRUE (kept.createDirectory().wasOk());
        const TemporaryFolderVariable tmpdir (kept);

        for (const auto signalNumber : { SIGINT, SIGTERM })
        {
            SCOPED_TRACE (strsignal (signalNumber));
            const auto child = startHost ({ "render", folder.file ("talk.wav").getFullPathName(), "-o", folder.file ("out.wav").getFullPathName(),
                                            "--force", "--block", "1", "--target-lufs", "-16" },
                                          folder.get(), logs.file ("messages.txt"));
            ASSERT_GT (child, 0);
            juce::Array<juce::File> keptFiles;

            for (int waited = 0; waited < 60000 && keptFiles.isEmpty(); waited += 5)
            {
                keptFiles = kept.findChildFiles (juce::File::findFiles, false, "quorlin-host-plugin-output*");

                if (keptFiles.isEmpty())
                    usleep (5000);
            }

            EXPECT_EQ (keptFiles.size(), 1) << "the render was caught keeping the plug-in's output";
            const auto status = stopWith (child, signalNumber);

            EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signalNumber)
                << "ends by the signal; status " << status << "\n"
                << logs.file ("messages.txt").loadFileAsString();
            EXPECT_TRUE (kept.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty()) << "no kept output left";
        }
    }

    TEST (StreamedRender, AnInterruptedBatchLeavesEveryExistingOutputAndNoPartFile)
    {
        const TemporaryFolder folder, logs;
        juce::String error;
        const auto talk = QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f, -30.0f }, 40.0, 3);
        const auto out = folder.file ("out");
        ASSERT_TRUE (out.createDirectory());
        juce::StringArray args { "render" };

        for (const auto* name : { "a", "b", "c" })
        {
            ASSERT_TRUE (QuorlinHost::writeWavFile (folder.file (juce::String (name) + ".wav"), { talk, 48000.0, 16 }, error)) << error;
            out.getChildFile (juce::String (name) + ".wav").replaceWithText (juce::String ("an earlier render of ") + name);
            args.add (folder.file (juce::String (name) + ".wav").getFullPathName());
        }

        args.addArray ({ "-o", out.getFullPathName(), "--force", "--block", "1", "-j", "3" });
        const auto child = startHost (args, folder.get(), logs.file ("messages.txt"));
        ASSERT_GT (child, 0);

        // Every file of the batch is being written at once when the signal comes.
        for (int waited = 0; waited < 60000 && out.findChildFiles (juce::File::findFiles, false, ".*.wav.part-*").size() < 3; waited += 5)
            usleep (5000);

        EXPECT_EQ (out.findChildFiles (juce::File::findFiles, false, ".*.wav.part-*").size(), 3);
        const auto status = stopWith (child, SIGTERM);

        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGTERM)
            << "ends by the signal; status " << status << "\n"
            << logs.file ("messages.txt").loadFileAsString();
        EXPECT_EQ (out.findChildFiles (juce::File::findFiles, false).size(), 3) << "no part file left";

        for (const auto* name : { "a", "b", "c" })
            EXPECT_EQ (out.getChildFile (juce::String (name) + ".wav").loadFileAsString(), juce::String ("an earlier render of ") + name);
    }

    juce::Array<juce::File> partFilesIn (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFiles, false, ".*.part-*");
    }

    // A batch stopped by a signal half way and started again with
    // --skip-existing renders each file once: the finished outputs and their
    // pictures keep their bytes and times, the rest come out as one
    // uninterrupted run makes them.
    TEST (ResumedBatch, AStoppedBatchStartedAgainRendersOnlyTheMissingFiles)
    {
        const TemporaryFolder folder, logs;
        juce::String error;
        const juce::StringArray names { "a", "b", "c", "d", "e" };
        juce::StringArray inputs;

        for (int i = 0; i < names.size(); ++i)
        {
            const auto talk = QuorlinHost::makeSpeechLike (48000.0, 2, { -36.0f + 5.0f * (float) i, -14.0f }, 2.0, i + 1);
            const auto file = folder.file (names[i] + ".wav");
            ASSERT_TRUE (QuorlinHost::writeWavFile (file, { talk, 48000.0, 16 }, error)) << error;
            inputs.add (file.getFullPathName());
        }

        const auto out = folder.file ("out"), plots = folder.file ("plots"), whole = folder.file ("whole");
        ASSERT_TRUE (out.createDirectory() && plots.createDirectory() && whole.createDirectory());

        const auto renderArgs = [&] (const juce::File& into, const juce::StringArray& options) {
            juce::StringArray args { "render" };
            args.addArray (inputs);
            args.addArray ({ "-o", into.getFullPathName(), "--block", "1" });
            args.addArray (options);
            return args;
        };

        // One file at a time, so the first two are done when the third is being written.
        const auto child = startHost (renderArgs (out, { "-j", "1", "--plot", plots.getFullPathName() }), folder.get(),
                                      logs.file ("messages.txt"));
        ASSERT_GT (child, 0);

        const auto thirdIsBeingWritten = [&] {
            return out.findChildFiles (juce::File::findFiles, false, ".c.wav.part-*").size() > 0
                   || out.getChildFile ("c.wav").exists();
        };

        for (int waited = 0; waited < 120000 && ! thirdIsBeingWritten(); waited += 2)
            usleep (2000);

        const auto status = stopWith (child, SIGTERM);
        ASSERT_TRUE (WIFSIGNALED (status)) << "stopped half way; status " << status << "\n"
                                           << logs.file ("messages.txt").loadFileAsString();

        ASSERT_TRUE (out.getChildFile ("a.wav").existsAsFile() && out.getChildFile ("b.wav").existsAsFile());
        ASSERT_FALSE (out.getChildFile ("e.wav").exists()) << "the batch was stopped before its end";
        EXPECT_TRUE (partFilesIn (out).isEmpty());

        // Times in the past, so a file written again, even in the same second, shows it.
        const auto past = juce::Time (2020, 0, 1, 12, 0);
        juce::Array<juce::File> kept;
        std::vector<juce::MemoryBlock> keptBytes;

        for (const auto* files : { &out, &plots })
            for (const auto& file : files->findChildFiles (juce::File::findFiles, false))
            {
                ASSERT_TRUE (file.setLastModificationTime (past));
                kept.add (file);
                keptBytes.push_back (bytesOf (file));
            }

        // A picture whose output is missing (an output deleted to be made
        // again) is drawn anew with it.
        const auto stalePicture = plots.getChildFile ("e.png");
        stalePicture.replaceWithText ("a picture of an earlier render");

        const auto resumed = runHost (renderArgs (out, { "-j", "2", "--plot", plots.getFullPathName(), "--skip-existing", "--json" }),
                                      folder.get(), Capture::stdoutOnly);
        EXPECT_EQ (resumed.exitCode, 0) << resumed.output;

        const auto reference = runHost (renderArgs (whole, { "-j", "5" }), folder.get());
        ASSERT_EQ (reference.exitCode, 0) << reference.output;

        const auto lines = messageLines (resumed.output);
        ASSERT_EQ (lines.size(), names.size()) << resumed.output;

        for (int i = 0; i < names.size(); ++i)
        {
            SCOPED_TRACE (names[i].toStdString());
            const auto output = out.getChildFile (names[i] + ".wav");
            const auto report = juce::JSON::parse (lines[i]);
            const auto wasThere = kept.contains (output);
            EXPECT_EQ (report["output"].toString(), output.getFullPathName());
            EXPECT_EQ ((bool) report["skipped"], wasThere) << lines[i];
            EXPECT_EQ (report.hasProperty ("after"), ! wasThere) << lines[i];
            EXPECT_TRUE (bytesOf (output) == bytesOf (whole.getChildFile (names[i] + ".wav"))) << "as one whole run makes it";
            EXPECT_TRUE (plots.getChildFile (names[i] + ".png").existsAsFile());
        }

        for (int i = 0; i < kept.size(); ++i)
        {
            SCOPED_TRACE (kept[i].getFullPathName().toStdString());
            EXPECT_TRUE (bytesOf (kept[i]) == keptBytes[(size_t) i]) << "existing bytes untouched";
            EXPECT_EQ (kept[i].getLastModificationTime(), past) << "not written again";
        }

        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (stalePicture).isValid()) << "the picture is drawn with its output";
        EXPECT_TRUE (partFilesIn (out).isEmpty());
    }

    TEST (ResumedBatch, SkipExistingKeepsWhatIsThereAndRefusesWhatItCannotKeep)
    {
        const TemporaryFolder folder;
        juce::String error;
        const auto talk = QuorlinHost::makeSpeechLike (48000.0, 1, { -30.0f }, 0.5, 2);
        const auto input = folder.file ("talk.wav");
        ASSERT_TRUE (QuorlinHost::writeWavFile (input, { talk, 48000.0, 24 }, error)) << error;
        const auto existing = folder.file ("existing.wav");
        const auto dangling = folder.file ("dangling.wav");
        ASSERT_TRUE (folder.file ("nowhere.wav").createSymbolicLink (dangling, true));

        // A whole earlier render, which is what --skip-existing keeps.
        ASSERT_EQ (runHost ({ "render", input.getFullPathName(), "-o", existing.getFullPathName(), "--set", "outputVolume=-3" }, folder.get()).exitCode, 0);
        juce::MemoryBlock earlier;
        ASSERT_TRUE (existing.loadFileAsData (earlier));

        struct Case
        {
            juce::StringArray args;
            int exitCode;
            const char* says;
        };
        const Case cases[] {
            { { "-o", existing.getFullPathName(), "--skip-existing" }, 0, "talk.wav -> " },
            { { "-o", existing.getFullPathName(), "--skip-existing" }, 0, "  skipped: the output exists" },
            { { "-o", existing.getFullPathName(), "--skip-existing", "--json" }, 0, "\"skipped\": true}" },
            { { "-o", existing.getFullPathName(), "--skip-existing", "--force" }, 1, "give one of the two" },
            { { "-o", existing.getFullPathName() }, 1, "or --skip-existing to keep it" },
            { { "-o", dangling.getFullPathName(), "--skip-existing" }, 1, "exists and is not a regular file" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.args.joinIntoString (" ").toStdString());
            existing.replaceWithData (earlier.getData(), earlier.getSize());
            juce::StringArray args { "render", input.getFullPathName() };
            args.addArray (c.args);
            const auto result = runHost (args, folder.get());

            EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
            EXPECT_TRUE (result.output.contains (c.says)) << result.output;
            EXPECT_TRUE (bytesOf (existing) == earlier) << "kept as it was";
            EXPECT_EQ (folder.get().findChildFiles (juce::File::findFiles | juce::File::findDirectories, false).size(), 3)
                << "nothing written";
        }
    }

}

namespace
{
    // A float file with samples that are not numbers is measured as the
    // plug-in hears it, with those samples silent, instead of reading as
    // silence from the first of them on.
    TEST (StreamedRender, SamplesThatAreNotNumbersAreMeasuredAsSilence)
    {
        const TemporaryFolder folder;
        const auto speech = QuorlinHost::makeSpeechLike (48000.0, 2, { -30.0f, -12.0f }, 2.0, 3);
        auto damaged = speech;

        for (int i = 0; i < damaged.getNumSamples(); i += 997)
            damaged.setSample (i % 2, i, i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity());

        auto zeroed = damaged;

        for (int ch = 0; ch < zeroed.getNumChannels(); ++ch)
            for (int i = 0; i < zeroed.getNumSamples(); ++i)
                if (! std::isfinite (zeroed.getSample (ch, i)))
                    zeroed.setSample (ch, i, 0.0f);

        juce::String error;
        ASSERT_TRUE (QuorlinHost::writeWavFile (folder.file ("damaged.wav"), { damaged, 48000.0, 32 }, error)) << error;
        ASSERT_TRUE (QuorlinHost::writeWavFile (folder.file ("zeroed.wav"), { zeroed, 48000.0, 32 }, error)) << error;

        const auto linesOf = [&folder] (const char* name) {
            const auto result = runHost ({ "render", folder.file (juce::String (name) + ".wav").getFullPathName(), "-o",
                                           folder.file (juce::String (name) + "-out.wav").getFullPathName() },
                                         folder.get());
            EXPECT_EQ (result.exitCode, 0) << result.output;
            return juce::StringArray::fromLines (result.output).joinIntoString ("\n").fromFirstOccurrenceOf ("\n", false, false);
        };

        const auto damagedLines = linesOf ("damaged");
        EXPECT_FALSE (damagedLines.contains ("-inf LUFS")) << damagedLines;
        EXPECT_EQ (damagedLines, linesOf ("zeroed"));
    }
}
