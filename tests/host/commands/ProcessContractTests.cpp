/*
 * Runs the host program as a child process and checks its exit status, ending signal, captured
 * text and the files it leaves on disk. Each test makes a temporary folder, writes input audio
 * there and hands argument words to runRaw, which forks, prepares the child, waits with a deadline
 * and returns a Finished. That folder is also the child's HOME and holds the captured output under
 * fixed names, so runs sharing it must follow one another. SilentDisplay adds a listening thread
 * for the display test. The killed-render test forks for itself, because it needs the child's id
 * and ends it midway.
 */
#include "HostTestSupport.h"
#include "TestBundle.h"

#include "audiofiles/AudioFiles.h"
#include "signals/SpeechLikeSignal.h"

#include <atomic>
#include <memory>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// What the process meets around a render: the display it must leave alone,
// a reader of its output that goes away, the names it is given byte for
// byte, the files it replaces and the part files an earlier run left.

namespace
{
    // The defaults stand for a run without an exit status: runRaw returns them untouched when the
    // pipe cannot be made, and keeps them after a timeout, with a note in err. Real exit statuses
    // lie between 0 and 255, so -1 cannot be mistaken for one.
    struct Finished
    {
        bool signalled = false;
        int status = -1; // the exit status, or the signal's number when signalled
        std::string out, err;
    };

    // Gives the file's bytes unchanged, zero bytes included. A file that cannot be opened reads as
    // empty text, and a read error ends the text where it stands, so callers see no difference
    // between an absent file and an empty one.
    std::string readAll (const std::string& path)
    {
        std::string text;
        const auto fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);

        // The descriptor is the loop's condition: after a failed open the body never runs.
        for (char buffer[4096]; fd >= 0;)
        {
            const auto got = ::read (fd, buffer, sizeof (buffer));

            if (got <= 0)
                break;

            text.append (buffer, (size_t) got);
        }

        if (fd >= 0)
            ::close (fd);

        return text;
    }

    /** How a run of the host is started: its extra environment, whether its
        output goes into a pipe nobody reads, what it may do before exec. */
    struct Launch
    {
        std::vector<std::string> environment;
        // When set, Finished::out stays empty, as there is nothing to read back.
        bool stdoutToClosedPipe = false;
        // The most bytes a file written by the child may reach; RLIM_INFINITY leaves the inherited
        // limit as it is.
        rlim_t fileSizeLimit = RLIM_INFINITY;
        int secondsAllowed = 120;
        // Turned off where the words name a bundle themselves, so that --plugin is not given
        // twice.
        bool withTestBundle = true;
    };

    /** Runs quorlin-host with the words as they are (any bytes), the test
        bundle and the home; killed once the time allowed is up. */
    Finished runRaw (std::vector<std::string> words, const juce::File& home, const Launch& launch = {})
    {
        // The program's path goes first because it serves as argv[0] as well as the path for
        // execv.
        words.insert (words.begin(), QUORLIN_HOST_EXE);

        if (launch.withTestBundle)
        {
            words.push_back ("--plugin");
            words.push_back (testBundle().getFullPathName().toStdString());
        }

        // Output is caught in files rather than pipes: the parent only polls for the child's end,
        // and a child filling an unread pipe would block until the deadline.
        const auto outPath = home.getChildFile ("run-stdout.txt").getFullPathName().toStdString();
        const auto errPath = home.getChildFile ("run-stderr.txt").getFullPathName().toStdString();
        int pipeEnds[2] = { -1, -1 };

        if (launch.stdoutToClosedPipe && ::pipe (pipeEnds) != 0)
            return {};

        const auto child = ::fork();

        if (child == 0)
        {
            ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

            // putenv keeps the pointer it is given instead of copying the text. The strings belong
            // to launch, which the child's copy of the process holds until execv takes over the
            // environment.
            for (const auto& entry : launch.environment)
                ::putenv (const_cast<char*> (entry.c_str()));

            // A blocked signal stays blocked across exec, so the mask is emptied to keep the test
            // runner's own mask from changing the result.
            sigset_t none;
            sigemptyset (&none);
            sigprocmask (SIG_SETMASK, &none, nullptr);

            // Ignored signals stay ignored across exec as well. With the defaults back, a host
            // that does not deal with SIGPIPE or SIGXFSZ itself is killed, and the run shows up as
            // signalled.
            for (const auto signalNumber : { SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP })
                ::signal (signalNumber, SIG_DFL);

            if (launch.fileSizeLimit != RLIM_INFINITY)
            {
                // Soft and hard limit are set together, so an ordinary process cannot raise its
                // limit again. It counts for each file the child writes, its captured output among
                // them.
                const rlimit limit { launch.fileSizeLimit, launch.fileSizeLimit };
                ::setrlimit (RLIMIT_FSIZE, &limit);
            }

            // The child has to close its own copy of the read end too: while any read end is open,
            // a write lands in the pipe instead of failing with EPIPE.
            if (launch.stdoutToClosedPipe)
            {
                ::dup2 (pipeEnds[1], STDOUT_FILENO);
                ::close (pipeEnds[0]);
                ::close (pipeEnds[1]);
            }
            else
            {
                ::dup2 (::open (outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
            }

            ::dup2 (::open (errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
            // The pointers lead into words, which must not change from here on. execv wants a null
            // pointer at the end and returns only when it fails; _exit then gives 127 without
            // running the exit handlers copied from the test process.
            std::vector<char*> argv;

            for (auto& word : words)
                argv.push_back (word.data());

            argv.push_back (nullptr);
            ::execv (argv[0], argv.data());
            ::_exit (127);
        }

        // The reader goes away before anything is written.
        if (launch.stdoutToClosedPipe)
        {
            ::close (pipeEnds[0]);
            ::close (pipeEnds[1]);
        }

        Finished finished;
        int status = 0;
        auto ended = false;

        // Looks every 10 ms, so 100 turns make a second: the default of 120 seconds is 12000
        // turns. WNOHANG makes waitpid return at once while the child still runs.
        for (int waited = 0; waited < launch.secondsAllowed * 100 && ! ended; ++waited)
        {
            ended = ::waitpid (child, &status, WNOHANG) == child;

            if (! ended)
                ::usleep (10000);
        }

        if (! ended)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
            // signalled and status keep their defaults here, so a timeout is told from a crash by
            // this note, not by SIGKILL's number.
            finished.err = "(killed: still running after " + std::to_string (launch.secondsAllowed) + " s)\n";
        }
        else
        {
            // WEXITSTATUS means something only for a child that exited and WTERMSIG only for one
            // that was killed, so signalled decides which of them is read.
            finished.signalled = WIFSIGNALED (status);
            finished.status = finished.signalled ? WTERMSIG (status) : WEXITSTATUS (status);
        }

        finished.out = launch.stdoutToClosedPipe ? std::string() : readAll (outPath);
        // Appended, not assigned, to keep the timeout note in front of what the child wrote.
        finished.err += readAll (errPath);
        ::unlink (outPath.c_str());
        ::unlink (errPath.c_str());
        return finished;
    }

    // Looks in the folder itself, not below it, for names such as ".talk.wav.part-x". The search
    // flags do not leave out hidden files, which these are because of the leading dot.
    juce::Array<juce::File> partFilesIn (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFiles, false, ".*.part-*");
    }

    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper: the
    // calling test is marked as failed but runs on.
    void writeTalk (const juce::File& file, double seconds = 1.0)
    {
        juce::String error;
        const auto talk = QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f, -30.0f }, seconds, 3);
        ASSERT_TRUE (QuorlinHost::writeWavFile (file, { talk, 48000.0, 16 }, error)) << error;
    }

    /** Listens where an X server of that display number would, on the
        abstract and the file socket and on TCP, accepting and never answering. */
    class SilentDisplay
    {
    public:
        // Tries three sockets, and one that cannot be had is simply left out of listeners; the
        // constructor reports nothing, so callers ask isListening.
        explicit SilentDisplay (int number)
        {
            const auto name = "/tmp/.X11-unix/X" + std::to_string (number);

            for (const auto abstract : { true, false })
            {
                // Zeroed first, because an abstract name is marked by a zero byte at the start of
                // sun_path; the copy below then begins at index 1 instead of 0.
                sockaddr_un address {};
                address.sun_family = AF_UNIX;
                std::memcpy (address.sun_path + (abstract ? 1 : 0), name.c_str(), name.size());
                // Every byte within the length belongs to an abstract name, so passing the whole
                // struct's size would make another name with trailing zeros. For display 3000 the
                // name has 20 characters: the length is 20 past the offset of sun_path for the
                // file socket and 21 for the abstract one.
                const auto length = (socklen_t) (offsetof (sockaddr_un, sun_path) + name.size() + (abstract ? 1 : 0));
                listenOn (AF_UNIX, reinterpret_cast<sockaddr*> (&address), length);
            }

            sockaddr_in tcp {};
            tcp.sin_family = AF_INET;
            // X servers take TCP port 6000 plus the display number, so display 3345 means port
            // 9345.
            tcp.sin_port = htons ((uint16_t) (6000 + number));
            tcp.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            listenOn (AF_INET, reinterpret_cast<sockaddr*> (&tcp), sizeof (tcp));
            fileSocket = name;

            // Started last, once listeners is complete. From then on the thread only reads
            // listeners and is the only one to touch held, which is why neither needs a lock.
            acceptor = std::thread ([this] {
                while (! stopping)
                {
                    std::vector<pollfd> watched;

                    for (const auto fd : listeners)
                        watched.push_back ({ fd, POLLIN, 0 });

                    // The 50 ms limit lets the thread look at stopping again even when nobody
                    // connects; without it the join in the destructor could wait forever.
                    if (::poll (watched.data(), watched.size(), 50) <= 0)
                        continue;

                    for (const auto& w : watched)
                        if ((w.revents & POLLIN) != 0)
                            if (const auto fd = ::accept (w.fd, nullptr, nullptr); fd >= 0)
                            {
                                // Kept open and unanswered: closing it would tell the client that
                                // the display is gone, whereas this way a client that waits for a
                                // reply hangs and also fails by its deadline.
                                held.push_back (fd);
                                ++connections;
                            }
                }
            });
        }

        // The thread is joined before anything is closed, since it may still be polling listeners
        // or adding to held.
        ~SilentDisplay()
        {
            stopping = true;
            acceptor.join();

            for (const auto fd : listeners)
                ::close (fd);

            for (const auto fd : held)
                ::close (fd);

            // Removed only if this object bound it. When the bind failed because the path was
            // taken, the socket file belongs to someone else and has to stay.
            if (boundFile)
                ::unlink (fileSocket.c_str());
        }

        /** Whether it listens on the abstract socket and on TCP, so a client trying the display would reach it. */
        bool isListening() const { return listeners.size() >= 2; }

        // Atomic because the test reads it while the accepting thread may still be counting.
        std::atomic<int> connections { 0 };

    private:
        // Adds the socket to listeners only when socket, bind and listen all succeed; otherwise
        // the descriptor is closed and nothing is recorded.
        void listenOn (int family, sockaddr* address, socklen_t length)
        {
            const auto fd = ::socket (family, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // Lets the TCP port be bound again while old connections to it are still winding down.
            const int yes = 1;
            ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

            if (fd >= 0 && ::bind (fd, address, length) == 0 && ::listen (fd, 16) == 0)
            {
                listeners.push_back (fd);
                // An abstract address starts with a zero byte, so a first byte other than zero
                // means that a file was created and must be removed later.
                boundFile = boundFile || (family == AF_UNIX && reinterpret_cast<sockaddr_un*> (address)->sun_path[0] != 0);
            }
            else if (fd >= 0)
                ::close (fd);
        }

        std::vector<int> listeners, held;
        std::string fileSocket;
        bool boundFile = false;
        std::atomic<bool> stopping { false };
        std::thread acceptor;
    };

    // Makes each command run with a listener in place of the X server, first with DISPLAY naming
    // it and then with DISPLAY empty. One listener serves all the runs, so its count at the end
    // covers every command.
    TEST (ProcessContract, RenderAndInfoNeverConnectToADisplay)
    {
        const TemporaryFolder folder;
        writeTalk (folder.file ("talk.wav"));

        // A display number nothing serves here, whose sockets are free.
        const auto firstTried = 3000 + (int) (::getpid() % 2000);
        auto number = firstTried;
        std::unique_ptr<SilentDisplay> silent;

        // Starting from the process id keeps test runs side by side apart: id 12345 gives 3345,
        // and up to 50 numbers are tried from there. After the break, number is still the one
        // silent listens on.
        for (; number < firstTried + 50; ++number)
        {
            silent = std::make_unique<SilentDisplay> (number);

            if (silent->isListening())
                break;

            // Frees the sockets before the next try, and leaves the pointer null if the last try
            // fails, which is what the assertion below looks for.
            silent.reset();
        }

        ASSERT_NE (silent, nullptr) << "no free display number";
        const auto& display = *silent;

        // juce::File drops a trailing slash from its path, so the slash that marks the output as a
        // folder is added again as text.
        const struct
        {
            const char* what;
            std::vector<std::string> words;
        } cases[] {
            { "info", { "info" } },
            { "info --json", { "info", "--json" } },
            { "render", { "render", folder.file ("talk.wav").getFullPathName().toStdString(), "-o", folder.file ("out.wav").getFullPathName().toStdString(), "--force" } },
            { "render into a folder of MP3s with a plot",
              { "render", folder.file ("talk.wav").getFullPathName().toStdString(), "-o",
                folder.file ("mp3s/").getFullPathName().toStdString() + "/", "--format", "mp3", "--force", "--plot",
                folder.file ("talk.png").getFullPathName().toStdString() } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);

            for (const auto* displayName : { "set", "unset" })
            {
                SCOPED_TRACE (displayName);
                Launch launch;
                // A command stuck waiting for the display's answer is killed after a minute and
                // then fails the status check with -1.
                launch.secondsAllowed = 60;

                if (std::string (displayName) == "set")
                    launch.environment.push_back ("DISPLAY=:" + std::to_string (number));
                else
                    launch.environment.push_back ("DISPLAY=");

                const auto run = runRaw (c.words, folder.get(), launch);
                EXPECT_FALSE (run.signalled) << run.err;
                EXPECT_EQ (run.status, 0) << run.err;
            }
        }

        EXPECT_EQ (display.connections.load(), 0) << "a command connected to the display";
    }

    // runRaw puts SIGPIPE back to its default, so the host passes only if it turns the failed
    // write into exit status 1 and a message by itself.
    TEST (ProcessContract, AReaderThatGoesAwayIsAnErrorAndLeavesNoPartFile)
    {
        const TemporaryFolder folder;
        writeTalk (folder.file ("talk.wav"));
        const auto out = folder.file ("out");
        ASSERT_TRUE (out.createDirectory());
        Launch launch;
        launch.stdoutToClosedPipe = true;

        const struct
        {
            const char* what;
            std::vector<std::string> words;
        } cases[] {
            { "render --json", { "render", folder.file ("talk.wav").getFullPathName().toStdString(), "-o", out.getFullPathName().toStdString(), "--json", "--force" } },
            { "render", { "render", folder.file ("talk.wav").getFullPathName().toStdString(), "-o", out.getFullPathName().toStdString(), "--force", "--plot", folder.file ("talk.png").getFullPathName().toStdString() } },
            { "info --json", { "info", "--json" } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            const auto run = runRaw (c.words, folder.get(), launch);
            EXPECT_FALSE (run.signalled) << "ended by signal " << run.status;
            EXPECT_EQ (run.status, 1) << run.err;
            EXPECT_NE (run.err.find ("cannot write its output: Broken pipe"), std::string::npos) << run.err;
            EXPECT_TRUE (partFilesIn (out).isEmpty());
            // The plot is written beside the input and not in the output folder, so both places
            // are searched.
            EXPECT_TRUE (partFilesIn (folder.get()).isEmpty());
        }
    }

    // Each format starts with an existing output, which must come through a failed --force render
    // unchanged: the new audio may take its place only once it is completely written.
    TEST (ProcessContract, AFileSizeLimitFailsTheWriteWithItsReasonAndLeavesNoPartFile)
    {
        const TemporaryFolder folder;
        // The sound has to be long enough to pass the limit in compressed formats too: 20000 bytes
        // over 3 seconds is about 53 kb/s. It is written by the test process, which the limit does
        // not touch.
        writeTalk (folder.file ("talk.wav"), 3.0);

        // As a shell's ulimit -f sets it: the signal for passing the limit at its default.
        for (const auto* extension : { "wav", "flac", "mp3", "opus", "m4a" })
        {
            SCOPED_TRACE (extension);
            const auto output = folder.file (juce::String ("existing.") + extension);
            output.replaceWithText ("a good earlier render");
            Launch launch;
            launch.fileSizeLimit = 20000;
            const auto run = runRaw ({ "render", folder.file ("talk.wav").getFullPathName().toStdString(), "-o",
                                       output.getFullPathName().toStdString(), "--force" },
                                     folder.get(), launch);
            EXPECT_FALSE (run.signalled) << "ended by signal " << run.status;
            EXPECT_EQ (run.status, 1) << run.err;
            EXPECT_TRUE (juce::String (run.err).containsIgnoreCase ("file too large")) << run.err;
            // Also shows that the text was there to begin with, as the result of writing it is not
            // checked above.
            EXPECT_EQ (output.loadFileAsString(), "a good earlier render");
            EXPECT_TRUE (partFilesIn (folder.get()).isEmpty());
        }
    }

    // Kills a render as soon as its part file appears, then renders to the same target and checks
    // that this one leftover goes while similar names stay.
    TEST (ProcessContract, PartFilesOfAKilledRenderGoWithTheNextRenderOfTheSameTarget)
    {
        const TemporaryFolder folder;
        // 20 seconds of sound processed in blocks of 1 make the render slow, so that the kill
        // lands before it finishes.
        writeTalk (folder.file ("talk.wav"), 20.0);
        const auto output = folder.file ("talk-out.wav");

        // SIGKILL cannot be handled: the part file stays, named with the process that wrote it.
        const auto words = std::vector<std::string> { QUORLIN_HOST_EXE, "render", folder.file ("talk.wav").getFullPathName().toStdString(), "-o",
                                                      output.getFullPathName().toStdString(), "--block", "1", "--plugin",
                                                      testBundle().getFullPathName().toStdString() };
        const auto child = ::fork();

        if (child == 0)
        {
            ::setenv ("HOME", folder.get().getFullPathName().toRawUTF8(), 1);
            const auto devNull = ::open ("/dev/null", O_WRONLY);
            ::dup2 (devNull, STDOUT_FILENO);
            ::dup2 (devNull, STDERR_FILENO);
            std::vector<char*> argv;

            for (const auto& word : words)
                argv.push_back (const_cast<char*> (word.c_str()));

            argv.push_back (nullptr);
            ::execv (argv[0], argv.data());
            ::_exit (127);
        }

        ASSERT_GT (child, 0);

        // Looks every 5 ms for up to a minute. The child is then killed and waited for; until it
        // is waited for, a dead process keeps its id, which would still seem to be in use.
        for (int waited = 0; waited < 60000 && partFilesIn (folder.get()).isEmpty(); waited += 5)
            ::usleep (5000);

        ::kill (child, SIGKILL);
        ::waitpid (child, nullptr, 0);
        const auto left = partFilesIn (folder.get());
        ASSERT_EQ (left.size(), 1);
        const auto name = left[0].getFileName();
        // Takes what stands between ".part-" and the next dash:
        // ".talk-out.wav.part-1a2b3c4d-4321-0badf00d" gives "1a2b3c4d", and the process id follows
        // it.
        const auto machine = name.fromFirstOccurrenceOf (".part-", false, false).upToFirstOccurrenceOf ("-", false, false);
        EXPECT_TRUE (name.startsWith (".talk-out.wav.part-" + machine + "-" + juce::String ((int) child) + "-")) << name;
        EXPECT_EQ (machine.length(), 8) << name;

        // Part files that are not the dead process's own stay: one of a
        // running process, one of another target, one of the same process
        // id on another machine sharing the folder, one not named by a process.
        const auto otherMachine = machine == "00000000" ? juce::String ("00000001") : juce::String ("00000000");
        // Each name differs from the dead render's in one respect that matters. Process 1 stands
        // for the running one, as it is there for as long as the system is up.
        const juce::StringArray kept { ".talk-out.wav.part-" + machine + "-1-0badf00d",
                                       ".other.wav.part-" + machine + "-" + juce::String ((int) child) + "-0badf00d",
                                       ".talk-out.wav.part-" + otherMachine + "-" + juce::String ((int) child) + "-0badf00d",
                                       ".talk-out.wav.part-0badf00d" };

        for (const auto& other : kept)
            ASSERT_TRUE (folder.file (other).replaceWithText ("someone else's"));

        const auto run = runRaw ({ "render", folder.file ("talk.wav").getFullPathName().toStdString(), "-o",
                                   output.getFullPathName().toStdString(), "--force" },
                                 folder.get());
        ASSERT_EQ (run.status, 0) << run.err;
        EXPECT_FALSE (left[0].exists()) << "the dead render's part file is gone";

        for (const auto& other : kept)
            EXPECT_TRUE (folder.file (other).exists()) << other;

        // The equal count shows that the second render left no part file of its own either.
        EXPECT_EQ (partFilesIn (folder.get()).size(), kept.size());
    }

    // Gives output and plot an unusual mode before a --force render and compares them afterwards,
    // for several formats.
    TEST (ProcessContract, ForceKeepsTheModeAndOwnerOfEveryFileItReplaces)
    {
        const TemporaryFolder folder;
        writeTalk (folder.file ("talk.wav"));
        // The child inherits this mask. Under 022 a file created with 0666 comes out as 0644, so
        // shared.wav keeps its 0666 only if the mode is set explicitly.
        const auto previous = ::umask (022);

        // The 0400 case matters for an ordinary user: such a file cannot be opened for writing
        // even by its owner, so a render that wrote into the old file would fail.
        const struct
        {
            const char* output;
            mode_t mode;
        } cases[] {
            { "private.wav", 0600 },
            { "shared.wav", 0666 },
            { "group.flac", 0640 },
            { "private.mp3", 0600 },
            { "odd.opus", 0604 },
            { "private.m4a", 0400 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.output);
            const auto output = folder.file (c.output);
            // private.wav, private.mp3 and private.m4a share private.png, so text and mode are set
            // afresh for every case.
            const auto plot = output.withFileExtension ("png");

            for (const auto& file : { output, plot })
            {
                ASSERT_TRUE (file.replaceWithText ("an earlier render"));
                ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), c.mode), 0);
            }

            // Where the test may give the files away (as root), the owner and group stay too.
            const auto giveAway = ::geteuid() == 0;

            for (const auto& file : { output, plot })
            {
                if (giveAway)
                {
                    // chown takes bare numbers, so no account with these ids has to exist.
                    ASSERT_EQ (::chown (file.getFullPathName().toRawUTF8(), 4242, 4343), 0);
                }
            }

            const auto run = runRaw ({ "render", folder.file ("talk.wav").getFullPathName().toStdString(), "-o",
                                       output.getFullPathName().toStdString(), "--force", "--plot", plot.getFullPathName().toStdString() },
                                     folder.get());
            ASSERT_EQ (run.status, 0) << run.err;

            for (const auto& file : { output, plot })
            {
                // The word struct is needed, because stat is also the name of the function called
                // below.
                struct stat info
                {
                };
                ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
                // The mask takes in the set-id and sticky bits besides the permissions, so a bit
                // added by the replacement would show.
                EXPECT_EQ (info.st_mode & 07777, c.mode) << file.getFileName();
                // The text put there before is 17 bytes long, so a larger file must be the new
                // one.
                EXPECT_GT (info.st_size, 100) << "rendered";

                if (giveAway)
                {
                    EXPECT_EQ (info.st_uid, 4242u);
                    EXPECT_EQ (info.st_gid, 4343u);
                }
            }
        }

        // A new file gets the usual mode.
        const auto fresh = folder.file ("fresh.wav");
        // Runs without --force, as there is nothing to replace.
        ASSERT_EQ (runRaw ({ "render", folder.file ("talk.wav").getFullPathName().toStdString(), "-o", fresh.getFullPathName().toStdString() },
                           folder.get())
                       .status,
                   0);
        struct stat info
        {
        };
        ASSERT_EQ (::stat (fresh.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0777, 0644u);
        ::umask (previous);
    }

    // Each case fails at another path, and the message must carry the system's own text for the
    // error rather than a general one.
    TEST (ProcessContract, FileErrorsGiveTheSystemsReason)
    {
        const TemporaryFolder folder;
        writeTalk (folder.file ("talk.wav"));
        writeTalk (folder.file ("other.wav"));
        const auto talk = folder.file ("talk.wav").getFullPathName().toStdString();
        ASSERT_TRUE (folder.file ("plain.txt").replaceWithText ("a file, not a folder"));

        // A path longer than the system takes, made of names that each fit.
        std::string tooLong = folder.get().getFullPathName().toStdString();

        // Each turn adds 201 characters, and 200 stay below the usual limit of 255 for one name,
        // so only the whole length is at fault. With a PATH_MAX of 4096 and a folder path of 40,
        // 21 turns give 4261.
        while (tooLong.size() <= PATH_MAX)
            tooLong += "/" + std::string (200, 'd');

        const struct
        {
            const char* what;
            std::vector<std::string> words;
            const char* reason;
        } cases[] {
            { "output path too long", { "render", talk, "-o", tooLong + "/out.wav" }, "File name too long" },
            { "input path too long", { "render", tooLong + "/in.wav", "-o", folder.file ("o.wav").getFullPathName().toStdString() }, "File name too long" },
            { "output folder missing", { "render", talk, "-o", folder.file ("missing/out.wav").getFullPathName().toStdString() }, "No such file or directory" },
            { "output folder is a file", { "render", talk, "-o", folder.file ("plain.txt/out.wav").getFullPathName().toStdString() }, "Not a directory" },
            { "bundle path too long", { "info", "--plugin", tooLong + "/Quorlin.vst3" }, "File name too long" },
            { "preset path too long", { "render", talk, "-o", folder.file ("o.wav").getFullPathName().toStdString(), "--preset", tooLong + "/p.preset" }, "File name too long" },
            { "plot folder missing",
              { "render", talk, "-o", folder.file ("o.wav").getFullPathName().toStdString(), "--plot",
                folder.file ("missing/plot.png").getFullPathName().toStdString() },
              "No such file or directory" },
            { "output folder under a file",
              { "render", talk, folder.file ("other.wav").getFullPathName().toStdString(), "-o",
                folder.file ("plain.txt/sub/").getFullPathName().toStdString() + "/" },
              "Not a directory" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            Launch launch;
            // The info case brings its own --plugin with the overlong path, so the test bundle
            // must not be added.
            launch.withTestBundle = c.words[0] != "info";
            const auto run = runRaw (c.words, folder.get(), launch);
            EXPECT_NE (run.status, 0);
            EXPECT_NE (run.err.find (c.reason), std::string::npos) << run.err;
            EXPECT_EQ (run.err.find ("does not exist"), std::string::npos) << run.err;
            // Covers the cases where only the preset or the plot is at fault: the audio must not
            // be left behind by a command that failed.
            EXPECT_FALSE (folder.file ("o.wav").exists());
        }
    }

    // Covers input, output and plot names, and several ways for bytes not to be UTF-8. Each is
    // refused with status 2 before anything appears in the output folder.
    TEST (ProcessContract, ANameThatIsNotUtf8IsRefusedAndShownByteForByte)
    {
        const TemporaryFolder folder;
        writeTalk (folder.file ("talk.wav"));
        const auto base = folder.get().getFullPathName().toStdString();

        // A Latin-1 name, made with the bytes as they are.
        const auto latin1 = base + "/caf\xe9.wav";
        ASSERT_EQ (::link ((base + "/talk.wav").c_str(), latin1.c_str()), 0);
        ASSERT_TRUE (folder.file ("out").createDirectory());

        // A byte such as 80 may only follow a lead byte. The pair c0 af would decode to 2f, a
        // slash, in more bytes than needed, which UTF-8 forbids.
        const struct
        {
            const char* what;
            std::vector<std::string> words;
        } cases[] {
            { "input into a folder", { "render", latin1, "-o", base + "/out/", "--format", "mp3" } },
            { "output", { "render", base + "/talk.wav", "-o", base + "/out/caf\xe9.wav" } },
            { "plot", { "render", base + "/talk.wav", "-o", base + "/out/t.wav", "--plot", base + "/caf\xe9.png" } },
            { "stray continuation byte", { "render", base + "/talk.wav", "-o", base + "/out/\x80.wav" } },
            { "overlong form", { "render", base + "/talk.wav", "-o", base + "/out/\xc0\xaf.wav" } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            const auto run = runRaw (c.words, folder.get());
            EXPECT_EQ (run.status, 2) << run.err;
            EXPECT_NE (run.err.find ("is not UTF-8 text"), std::string::npos) << run.err;
            // Searches for the first offending byte of each name used above; none may reach the
            // message raw.
            EXPECT_EQ (run.err.find_first_of ("\x80\xc0\xe9"), std::string::npos) << "the message holds only printable bytes";
            EXPECT_EQ (folder.file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 0);
        }

        const auto run = runRaw (cases[0].words, folder.get());
        // The doubled backslash means that the message spells the byte as four printable
        // characters, \xe9, inside the quoted path.
        EXPECT_NE (run.err.find ("\"" + base + "/caf\\xe9.wav\""), std::string::npos) << run.err;

        // A name in UTF-8 is fine.
        const auto utf8 = base + "/caf\xc3\xa9.wav";
        ASSERT_EQ (::link ((base + "/talk.wav").c_str(), utf8.c_str()), 0);
        const auto good = runRaw ({ "render", utf8, "-o", base + "/out/", "--format", "mp3" }, folder.get());
        EXPECT_EQ (good.status, 0) << good.err;
        // The output takes the input's name with the new extension. CharPointer_UTF8 says how to
        // read the bytes, as juce::String does not expect characters beyond ASCII in a plain char
        // pointer.
        EXPECT_TRUE (juce::File (juce::CharPointer_UTF8 ((base + "/out/caf\xc3\xa9.mp3").c_str())).existsAsFile());
    }

    // Renders once for reference, checks that a second run skips, then damages the file in four
    // ways and expects a new render each time.
    TEST (ProcessContract, SkipExistingRendersAgainAnOutputThatIsNotWhole)
    {
        const TemporaryFolder folder;
        writeTalk (folder.file ("talk.wav"), 3.0);
        const auto talk = folder.file ("talk.wav").getFullPathName().toStdString();

        for (const auto* extension : { "wav", "flac", "mp3", "opus", "m4a" })
        {
            SCOPED_TRACE (extension);
            const auto output = folder.file (juce::String ("talk-out.") + extension);
            const std::vector<std::string> render { "render", talk, "-o", output.getFullPathName().toStdString(), "--skip-existing", "--json" };
            output.deleteFile();
            ASSERT_EQ (runRaw (render, folder.get()).status, 0);
            juce::MemoryBlock whole;
            ASSERT_TRUE (output.loadFileAsData (whole));

            // Kept as it is when whole.
            {
                const auto run = runRaw (render, folder.get());
                ASSERT_EQ (run.status, 0) << run.err;
                EXPECT_TRUE ((bool) juce::JSON::parse (juce::String (run.out))["skipped"]) << run.out;
            }

            // The cuts keep the start of the file intact, so a look at the header alone would not
            // find them. For a file of 90000 bytes the last two keep 30000 and 60000.
            const struct
            {
                const char* what;
                size_t keep;
            } damaged[] { { "empty", 0 }, { "a header alone", 40 }, { "cut at a third", whole.getSize() / 3 }, { "cut at two thirds", whole.getSize() * 2 / 3 } };

            for (const auto& d : damaged)
            {
                SCOPED_TRACE (d.what);
                // The framework deletes a file given no bytes: an empty one is made apart.
                ASSERT_TRUE (d.keep > 0 ? output.replaceWithData (whole.getData(), d.keep)
                                        : output.deleteFile() && output.create().wasOk() && output.getSize() == 0);
                const auto run = runRaw (render, folder.get());
                ASSERT_EQ (run.status, 0) << run.err;
                const auto report = juce::JSON::parse (juce::String (run.out));
                EXPECT_FALSE ((bool) report["skipped"]) << run.out;
                // A missing property also reads as false, so the check on skipped would pass on
                // unreadable output; this one shows that a render was reported.
                EXPECT_TRUE (report.hasProperty ("after")) << run.out;
                EXPECT_NE (run.err.find ("is not a complete output"), std::string::npos) << run.err;

                juce::MemoryBlock again;
                ASSERT_TRUE (output.loadFileAsData (again));
                // Compares byte for byte, so in all five formats the same input must give the same
                // file: a time stamp or random id in an output would fail here.
                EXPECT_TRUE (again == whole) << "rendered again as before";
            }
        }
    }

    // Checks three outcomes: refusal with the highest rate named, a rate that is met, and a lower
    // rate than asked that is reported.
    TEST (ProcessContract, ABitRateTheFormatCannotHoldIsRefusedAndAShortfallIsReported)
    {
        const TemporaryFolder folder;
        juce::String error;

        // The limit depends on the sample rate, so there is one input for each, named after it:
        // at8000.wav, at16000.wav and at44100.wav.
        for (const auto rate : { 8000.0, 16000.0, 44100.0 })
        {
            const auto noise = QuorlinHost::makeSpeechLike (rate, 2, { -16.0f }, 2.0, 5);
            ASSERT_TRUE (QuorlinHost::writeWavFile (folder.file ("at" + juce::String ((int) rate) + ".wav"), { noise, rate, 16 }, error)) << error;
        }

        const auto input = [&] (int rate) { return folder.file ("at" + juce::String (rate) + ".wav").getFullPathName().toStdString(); };
        const auto output = folder.file ("out.mp3").getFullPathName().toStdString();

        // The pairs lie on both sides of the limit: at 8000 Hz 64 is taken and 80 refused, at
        // 16000 Hz 160 is taken and 192 refused.
        const struct
        {
            int rate;
            const char* bitrate;
            const char* refusal; // empty where it is honoured
        } cases[] {
            { 8000, "80", "must be at most 64 (kb/s)" },
            { 8000, "320", "must be at most 64 (kb/s)" },
            { 8000, "64", "" },
            { 16000, "192", "must be at most 160 (kb/s)" },
            { 16000, "160", "" },
            { 44100, "320", "" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::to_string (c.rate) + " Hz at " + c.bitrate);
            const auto run = runRaw ({ "render", input (c.rate), "-o", output, "--force", "--bitrate", c.bitrate, "--json" }, folder.get());

            if (*c.refusal != 0)
            {
                // Refusal ends with status 1 here, unlike the 2 for names that are not UTF-8.
                EXPECT_EQ (run.status, 1);
                EXPECT_NE (run.err.find (c.refusal), std::string::npos) << run.err;
                continue;
            }

            ASSERT_EQ (run.status, 0) << run.err;
            // A missing value would read as 0 and fail the comparison below, which allows a tenth
            // either way: 57.6 to 70.4 for 64, 288 to 352 for 320.
            const auto encoded = (double) juce::JSON::parse (juce::String (run.out))["bitrateKbps"];
            // A short file's encoder delay and padding add a little.
            EXPECT_NEAR (encoded, std::stod (c.bitrate), std::stod (c.bitrate) * 0.1) << run.out;
        }

        // Unasked, an 8 kHz MP3 gets the most it holds, not a rate it cannot.
        {
            const auto run = runRaw ({ "render", input (8000), "-o", output, "--force", "--json" }, folder.get());
            ASSERT_EQ (run.status, 0) << run.err;
            EXPECT_NEAR ((double) juce::JSON::parse (juce::String (run.out))["bitrateKbps"], 64.0, 6.4) << run.out;
        }

        // The AAC encoder stays below a high rate: what it gave is said.
        const auto m4a = folder.file ("out.m4a").getFullPathName().toStdString();
        const auto run = runRaw ({ "render", input (44100), "-o", m4a, "--force", "--bitrate", "320" }, folder.get());
        ASSERT_EQ (run.status, 0) << run.err;
        // The same render again, as the sentence for the reader comes without --json and the exact
        // number with it.
        const auto json = runRaw ({ "render", input (44100), "-o", m4a, "--force", "--bitrate", "320", "--json" }, folder.get());
        const auto encoded = (double) juce::JSON::parse (juce::String (json.out))["bitrateKbps"];

        // The line is at 288 kb/s. Below it the text must name the shortfall, and from there on it
        // must not, so the test holds whichever rate the encoder reaches.
        if (encoded < 320 * 0.9)
            EXPECT_NE (run.out.find ("kb/s as encoded (320 asked"), std::string::npos) << run.out;
        else
            EXPECT_EQ (run.out.find ("kb/s as encoded"), std::string::npos) << run.out;
    }
}
