#include "HostTestSupport.h"
#include "TestBundle.h"

#include "audiofiles/AudioFiles.h"
#include "signals/SpeechLikeSignal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate = 48000.0)
    {
        juce::String error;
        ASSERT_TRUE (QuorlinHost::writeWavFile (file, { samples, sampleRate, 16 }, error)) << error;
    }

    juce::AudioBuffer<float> talk (double seconds, int seed)
    {
        return QuorlinHost::makeSpeechLike (48000.0, 2, { -30.0f, -14.0f }, seconds / 2.0, seed);
    }

    /** A run of quorlin-host started in the background, its output in files of its own. */
    class HostRun
    {
    public:
        /** The words after the program's name; wrapper words (a shell setting limits) come before it. */
        HostRun (const juce::File& folder, const juce::String& name, const juce::StringArray& args,
                 const std::vector<std::string>& wrapper = {}, const juce::File& host = juce::File (QUORLIN_HOST_EXE),
                 const juce::File& bundle = testBundle())
            : out (folder.getChildFile (name + "-stdout.txt")), err (folder.getChildFile (name + "-stderr.txt"))
        {
            std::vector<std::string> words (wrapper);
            words.push_back (host.getFullPathName().toStdString());

            for (const auto& arg : args)
                words.push_back (arg.toStdString());

            words.push_back ("--plugin");
            words.push_back (bundle.getFullPathName().toStdString());

            const auto home = folder.getFullPathName().toStdString();
            const auto outPath = out.getFullPathName().toStdString(), errPath = err.getFullPathName().toStdString();
            pid = ::fork();

            if (pid == 0)
            {
                ::setenv ("HOME", home.c_str(), 1);
                ::dup2 (::open (outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
                ::dup2 (::open (errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
                std::vector<char*> argv;

                for (auto& word : words)
                    argv.push_back (word.data());

                argv.push_back (nullptr);
                ::execvp (argv[0], argv.data());
                ::_exit (127);
            }
        }

        ~HostRun()
        {
            if (pid > 0 && status < 0)
            {
                ::kill (pid, SIGKILL);
                wait();
            }
        }

        /** The exit status, or 128 and the signal's number for a run a signal ended. */
        int wait()
        {
            if (status >= 0 || pid <= 0)
                return status;

            int raw = 0;
            ::waitpid (pid, &raw, 0);
            status = WIFEXITED (raw) ? WEXITSTATUS (raw) : 128 + WTERMSIG (raw);
            return status;
        }

        juce::String output() const { return out.loadFileAsString() + err.loadFileAsString(); }
        juce::String errors() const { return err.loadFileAsString(); }

        pid_t pid = -1;

    private:
        juce::File out, err;
        int status = -1;
    };

    /** The hidden part files in the folder, of any target. */
    juce::StringArray partFilesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            if (entry.getFile().getFileName().contains (".part-"))
                names.add (entry.getFile().getFileName());

        return names;
    }

    /** Waits, without a time of its own, until the part file of the target is there. */
    bool awaitPartFile (const juce::File& target, HostRun& run)
    {
        const auto prefix = "." + target.getFileName() + ".part-";

        for (int tries = 0; tries < 200000; ++tries)
        {
            for (const auto& name : partFilesIn (target.getParentDirectory()))
                if (name.startsWith (prefix))
                    return true;

            int raw = 0;

            if (::waitpid (run.pid, &raw, WNOHANG) != 0)
                return false;

            std::this_thread::yield();
        }

        return false;
    }

    TEST (RacesAndLimits, TwoRendersIntoOneTargetLeaveOneWinnerAndTellTheOther)
    {
        const TemporaryFolder folder;
        writeWav (folder.file ("short.wav"), talk (2.0, 1));
        writeWav (folder.file ("long.wav"), talk (4.0, 2));
        const auto target = folder.file ("o.wav");

        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE ("round " + std::to_string (round));
            target.deleteFile();
            HostRun first (folder.get(), "first", { "render", folder.file ("short.wav").getFullPathName(), "-o", target.getFullPathName() });
            HostRun second (folder.get(), "second", { "render", folder.file ("long.wav").getFullPathName(), "-o", target.getFullPathName() });
            const auto firstStatus = first.wait(), secondStatus = second.wait();

            // One wins; the other finds the target there, up front or as it moves its file into place.
            ASSERT_EQ ((firstStatus == 0 ? 1 : 0) + (secondStatus == 0 ? 1 : 0), 1) << first.output() << second.output();
            const auto& loser = firstStatus == 0 ? second : first;
            EXPECT_EQ (firstStatus == 0 ? secondStatus : firstStatus, 1);
            EXPECT_TRUE (loser.errors().contains ("exists") || loser.errors().contains ("left as it is")) << loser.errors();

            // The output is the winner's: the inputs differ in length.
            const auto winnersInput = readWav (folder.file (firstStatus == 0 ? "short.wav" : "long.wav"));
            EXPECT_EQ (readWav (target).samples.getNumSamples(), winnersInput.samples.getNumSamples());
            EXPECT_TRUE (partFilesIn (folder.get()).isEmpty()) << partFilesIn (folder.get()).joinIntoString (", ");
        }
    }

    TEST (RacesAndLimits, AFileMadeWhileRenderingIsKeptUnlessForceWasGiven)
    {
        struct Case
        {
            const char* what;
            const char* madeFile; // made once the output's part file is there
            bool force;
            int expectedStatus;
        };
        const Case cases[] {
            { "the output", "o.wav", false, 1 },
            { "the picture", "o.png", false, 1 },
            { "the output, with --force", "o.wav", true, 0 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            const TemporaryFolder folder;
            writeWav (folder.file ("long.wav"), talk (120.0, 3));
            const auto output = folder.file ("o.wav"), made = folder.file (c.madeFile);
            juce::StringArray args { "render", folder.file ("long.wav").getFullPathName(), "-o", output.getFullPathName(),
                                     "--plot", folder.file ("o.png").getFullPathName() };

            if (c.force)
                args.add ("--force");

            HostRun run (folder.get(), "run", args);

            // Stopped while its part file is there, so the file is made before it moves it into place.
            ASSERT_TRUE (awaitPartFile (output, run)) << run.output();
            ASSERT_EQ (::kill (run.pid, SIGSTOP), 0);
            ASSERT_FALSE (partFilesIn (folder.get()).isEmpty()) << "the render ended before it could be stopped";
            ASSERT_TRUE (made.replaceWithText ("precious"));
            ASSERT_EQ (::kill (run.pid, SIGCONT), 0);

            EXPECT_EQ (run.wait(), c.expectedStatus) << run.output();
            EXPECT_TRUE (partFilesIn (folder.get()).isEmpty()) << partFilesIn (folder.get()).joinIntoString (", ");

            if (c.force)
            {
                EXPECT_NE (made.loadFileAsString(), "precious");
                continue;
            }

            EXPECT_EQ (made.loadFileAsString(), "precious");
            EXPECT_TRUE (run.errors().contains (made.getFullPathName())) << run.errors();
            EXPECT_TRUE (run.errors().contains ("a file was made there while this one was written; it is left as it is")) << run.errors();
        }
    }

    /** The threads running now with this real user id: what a process limit (ulimit -u) counts. */
    int tasksOfUser (uid_t user)
    {
        int count = 0;

        for (const auto& process : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto status = process.getFile().getChildFile ("status").loadFileAsString();
            const auto uidLine = status.fromFirstOccurrenceOf ("\nUid:", false, false).upToFirstOccurrenceOf ("\n", false, false);
            const auto threads = status.fromFirstOccurrenceOf ("\nThreads:", false, false).upToFirstOccurrenceOf ("\n", false, false);

            if (uidLine.isNotEmpty() && (uid_t) uidLine.trim().getLargeIntValue() == user)
                count += juce::jmax (1, threads.trim().getIntValue());
        }

        return count;
    }

    TEST (RacesAndLimits, LimitsOfTheSystemFailOneFileAtMostAndNeverEndTheProgram)
    {
        const TemporaryFolder folder;
        ASSERT_TRUE (folder.get().setExecutePermission (true));
        ::chmod (folder.get().getFullPathName().toRawUTF8(), 0777);
        writeWav (folder.file ("thirty.wav"), talk (30.0, 4));
        juce::StringArray batch;

        for (int i = 0; i < 16; ++i)
        {
            const auto file = folder.file ("talk" + juce::String (i) + ".wav");
            writeWav (file, talk (3.0, 10 + i));
            batch.add (file.getFullPathName());
        }

        // A process limit binds every user but root: as root, the run is
        // made as the user nobody, whose threads are counted alike.
        const auto asRoot = ::geteuid() == 0;
        const HostForAnyUser copies (folder.get());
        const auto user = asRoot ? (uid_t) 65534 : ::getuid();
        const auto threadsNow = tasksOfUser (user);
        const std::vector<std::string> asUser = asRoot ? std::vector<std::string> { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" }
                                                       : std::vector<std::string> {};

        struct Case
        {
            const char* what;
            juce::String limit; // as prlimit takes it
            bool batchOfMany;
            bool mustSucceed;
            const char* note = ""; // what it says of the threads it has
            const char* jobs = "15";
        };
        const Case cases[] {
            { "one 30 s file in 400 MB of address space", "--as=400000000", false, true },
            { "16 files with pictures at -j 15 in 600 MB", "--as=600000000", true, true },
            { "16 files with pictures at -j 15 in 300 MB", "--as=300000000", true, false },
            { "16 files with pictures at -j 50 in 400 MB", "--as=400000000", true, true, "", "50" },
            { "16 files at -j 15 with threads for a few", "--nproc=" + juce::String (threadsNow + 4), true, true, "at a time, not 15" },
            { "16 files at -j 15 with no thread but its own", "--nproc=" + juce::String (threadsNow + 1), true, true, "1 file at a time, not 15" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
            // A sanitizer's shadow memory takes more address space than any of these limits.
            if (c.limit.startsWith ("--as="))
                continue;
#endif

            const auto out = folder.file ("out"), pictures = folder.file ("pictures");
            out.deleteRecursively();
            pictures.deleteRecursively();
            pictures.createDirectory();
            ::chmod (pictures.getFullPathName().toRawUTF8(), 0777);

            juce::StringArray args { "render" };
            args.addArray (c.batchOfMany ? batch : juce::StringArray { folder.file ("thirty.wav").getFullPathName() });
            args.addArray ({ "-o", out.getFullPathName() + "/", "-j", c.jobs, "--plot", pictures.getFullPathName() + "/", "--target-lufs", "-16" });

            auto wrapper = asUser;
            wrapper.insert (wrapper.end(), { "prlimit", c.limit.toStdString(), "--" });
            HostRun run (folder.get(), "limited", args, wrapper, copies.host, copies.bundle);
            const auto status = run.wait();

            EXPECT_TRUE (status == 0 || status == 1) << "status " << status << "\n"
                                                     << run.output();
            EXPECT_TRUE (partFilesIn (out).isEmpty() && partFilesIn (pictures).isEmpty()) << partFilesIn (out).joinIntoString (", ");

            if (c.mustSucceed)
            {
                EXPECT_EQ (status, 0) << run.output();
                EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles), c.batchOfMany ? 16 : 1);
            }

            EXPECT_TRUE (run.errors().contains (c.note)) << run.errors();

            // Each failure is one line with its reason.
            for (const auto& line : messageLines (run.errors()))
                EXPECT_TRUE (! line.contains ("cannot render") || line.endsWith (": out of memory") || line.contains ("refused a thread"))
                    << line;
        }
    }
}
