#include <gtest/gtest.h>

// After the test framework: Xlib defines macros such as None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "helpers/StateText.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

// The standalone program as a user meets it: started with no audio device,
// its window found on the display, used with the mouse and keyboard, then
// closed through the window manager's close request.

namespace
{
    using Clock = std::chrono::steady_clock;

    /** Polls until the condition holds or the time is up; generous limits,
        since a loaded machine may take long to start a program. */
    bool waitFor (std::chrono::seconds limit, const std::function<bool()>& condition)
    {
        const auto end = Clock::now() + limit;

        while (Clock::now() < end)
        {
            if (condition())
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }

        return condition();
    }

    class ScratchHome
    {
    public:
        ScratchHome()
        {
            auto pattern = (std::filesystem::temp_directory_path() / "quorlin-standalone-XXXXXX").string();
            path = mkdtemp (pattern.data()) != nullptr ? pattern : std::string();
        }

        ~ScratchHome()
        {
            std::error_code ignored;
            std::filesystem::remove_all (path, ignored);
        }

        std::string path;
    };

    /** The program under test, started with its own HOME; killed by its id
        if a test ends while it still runs. */
    class RunningProgram
    {
    public:
        RunningProgram (const std::string& home, std::vector<std::string> arguments)
        {
            std::vector<std::string> environment { "HOME=" + home, "JACK_NO_START_SERVER=1" };

            for (const auto* name : { "DISPLAY", "XAUTHORITY", "PATH", "TMPDIR" })
                if (const auto* value = std::getenv (name))
                    environment.push_back (std::string (name) + "=" + value);

            std::vector<char*> envp;

            for (auto& entry : environment)
                envp.push_back (entry.data());

            envp.push_back (nullptr);

            std::vector<char*> argv;

            for (auto& argument : arguments)
                argv.push_back (argument.data());

            argv.push_back (nullptr);

            if (posix_spawn (&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
                pid = 0;
        }

        /** Waits for the end; the exit code, or -1 for an abnormal end. */
        int wait (std::chrono::seconds limit)
        {
            if (! waitFor (limit, [this] { return ! isRunning(); }) || ! exitStatus.has_value())
                return -1;

            return WIFEXITED (*exitStatus) ? WEXITSTATUS (*exitStatus) : -1;
        }

        ~RunningProgram()
        {
            if (isRunning())
            {
                kill (pid, SIGKILL);
                waitpid (pid, nullptr, 0);
            }
        }

        bool isRunning()
        {
            if (pid == 0 || exitStatus.has_value())
                return false;

            int status = 0;

            if (waitpid (pid, &status, WNOHANG) == pid)
            {
                exitStatus = status;
                return false;
            }

            return true;
        }

        pid_t pid = 0;
        std::optional<int> exitStatus;
    };

    class DisplayConnection
    {
    public:
        DisplayConnection() : display (XOpenDisplay (nullptr))
        {
            // Windows may vanish while the tree is walked.
            XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

            // A desktop's window manager creates the atoms of its protocols
            // before any program starts, and the framework only looks them
            // up: on a bare display this connection stands in for it.
            if (display != nullptr)
                for (const auto* atom : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
                    XInternAtom (display, atom, False);
        }

        ~DisplayConnection()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        std::string titleOf (Window window) const
        {
            for (const auto* property : { "_NET_WM_NAME", "WM_NAME" })
                if (auto title = textProperty (window, property); ! title.empty())
                    return title;

            return {};
        }

        /** The first viewable window whose title starts with the prefix. */
        std::optional<Window> findWindow (const std::string& prefix) const
        {
            return search (DefaultRootWindow (display), prefix);
        }

        bool exists (Window window) const
        {
            XWindowAttributes attributes;
            return XGetWindowAttributes (display, window, &attributes) != 0;
        }

        XWindowAttributes attributesOf (Window window) const
        {
            XWindowAttributes attributes {};
            XGetWindowAttributes (display, window, &attributes);
            return attributes;
        }

        /** The window's top left corner on the screen and its size. */
        std::pair<int, int> originOf (Window window) const
        {
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
            return { x, y };
        }

        void click (int x, int y) const
        {
            XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
            XTestFakeButtonEvent (display, 1, True, CurrentTime);
            XTestFakeButtonEvent (display, 1, False, CurrentTime);
            XFlush (display);
        }

        void type (const std::string& text) const
        {
            for (const auto c : text)
            {
                const auto keycode = XKeysymToKeycode (display, XStringToKeysym (std::string (1, c).c_str()));
                XTestFakeKeyEvent (display, keycode, True, CurrentTime);
                XTestFakeKeyEvent (display, keycode, False, CurrentTime);
            }

            XFlush (display);
        }

        /** What a window manager sends when the user clicks the close button. */
        void requestClose (Window window) const
        {
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent (display, window, False, NoEventMask, &event);
            XFlush (display);
        }

        Display* display;

    private:
        std::string textProperty (Window window, const char* name) const
        {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;
            std::string text;

            if (XGetWindowProperty (display, window, XInternAtom (display, name, False), 0, 1024, False,
                                    AnyPropertyType, &type, &format, &count, &remaining, &data)
                    == Success
                && data != nullptr && format == 8)
                text.assign (reinterpret_cast<char*> (data), count);

            if (data != nullptr)
                XFree (data);

            return text;
        }

        std::optional<Window> search (Window window, const std::string& prefix) const
        {
            XWindowAttributes attributes;

            if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable
                && titleOf (window).rfind (prefix, 0) == 0)
                return window;

            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;

            if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
                return std::nullopt;

            std::optional<Window> found;

            for (unsigned int i = 0; i < count && ! found; ++i)
                found = search (children[i], prefix);

            if (children != nullptr)
                XFree (children);

            return found;
        }
    };

    /** The program's window once it shows, or nothing when the program ends
        first or 90 s pass. */
    std::optional<Window> waitForWindow (const DisplayConnection& x, RunningProgram& program)
    {
        std::optional<Window> window;
        waitFor (std::chrono::seconds (90), [&] {
            window = x.findWindow ("Quorlin");
            return window.has_value() || ! program.isRunning();
        });
        return window;
    }

    bool anyProcessRuns (const std::string& executable)
    {
        const auto target = std::filesystem::weakly_canonical (executable);

        for (const auto& entry : std::filesystem::directory_iterator ("/proc"))
        {
            std::error_code error;
            const auto exe = std::filesystem::read_symlink (entry.path() / "exe", error);

            if (! error && exe == target)
                return true;
        }

        return false;
    }

    /** The program run to its end with no display, or one nobody serves; its
        exit status (-1 for a signal or a hang) and what it printed. */
    struct HeadlessRun
    {
        int status = -1;
        std::string output;
    };

    HeadlessRun runHeadless (const std::string& home, std::vector<std::string> arguments, const char* display)
    {
        std::vector<std::string> environment { "HOME=" + home, "JACK_NO_START_SERVER=1", "PATH=/usr/bin:/bin" };

        if (display != nullptr)
            environment.push_back (std::string ("DISPLAY=") + display);

        std::vector<char*> envp, argv;

        for (auto& entry : environment)
            envp.push_back (entry.data());

        envp.push_back (nullptr);
        arguments.insert (arguments.begin(), QUORLIN_STANDALONE);

        for (auto& argument : arguments)
            argv.push_back (argument.data());

        argv.push_back (nullptr);
        const auto outputPath = home + "/output.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);

        pid_t pid = 0;
        HeadlessRun run;
        const auto spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy (&actions);

        if (! spawned)
            return run;

        int status = 0;
        const auto ended = waitFor (std::chrono::seconds (60), [&] { return waitpid (pid, &status, WNOHANG) == pid; });

        if (! ended)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
        else if (WIFEXITED (status))
        {
            run.status = WEXITSTATUS (status);
        }

        std::ifstream in (outputPath);
        run.output.assign (std::istreambuf_iterator<char> (in), {});
        std::filesystem::remove (outputPath);
        return run;
    }

    TEST (StandaloneProgram, AnswersHelpAndVersionAndRefusesPlainlyWithoutADisplay)
    {
        // A display number nothing serves: the connection is refused at once.
        const auto* unserved = ":4093";

        const struct
        {
            std::vector<std::string> arguments;
            const char* display;
            int status;
            std::string printed;
        } cases[] {
            { { "--help" }, nullptr, 0, "usage: quorlin [--help | --version]" },
            { { "-h" }, unserved, 0, "usage: quorlin " },
            { { "--version" }, nullptr, 0, "Quorlin 1.9.0\n" },
            { { "--version" }, unserved, 0, "Quorlin 1.9.0\n" },
            { {}, nullptr, 1, "Quorlin: cannot open the display (DISPLAY is not set)" },
            { {}, "", 1, "Quorlin: cannot open the display (DISPLAY is not set)" },
            { {}, unserved, 1, "Quorlin: cannot open the display \":4093\"" },
            { { "--frobnicate" }, nullptr, 2, "Quorlin: unknown option --frobnicate" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE ((c.arguments.empty() ? std::string ("(none)") : c.arguments[0]) + " with DISPLAY "
                          + (c.display != nullptr ? std::string ("\"") + c.display + "\"" : std::string ("unset")));
            const ScratchHome home;
            const auto run = runHeadless (home.path, c.arguments, c.display);
            EXPECT_EQ (run.status, c.status) << run.output;
            EXPECT_NE (run.output.find (c.printed), std::string::npos) << run.output;

            // Nothing was read or made: no settings file, no folder for it.
            EXPECT_FALSE (std::filesystem::exists (home.path + "/.config"));
        }
    }

    TEST (StandaloneProgram, ShowsItsWindowWithoutAnAudioDeviceAndQuitsWhenClosed)
    {
        const DisplayConnection x;
        ASSERT_NE (x.display, nullptr) << "no display";

        const ScratchHome home;
        RunningProgram program (home.path, { QUORLIN_STANDALONE });
        ASSERT_NE (program.pid, 0);

        const auto window = waitForWindow (x, program);
        ASSERT_TRUE (window.has_value()) << "the program ended without a window";

        // The editor, 560 x 180, fills the window below its title bar.
        const auto attributes = x.attributesOf (*window);
        EXPECT_GE (attributes.width, 560);
        EXPECT_GE (attributes.height, 180);

        // A build machine has no sound card: the title says no device is open.
        const auto title = x.titleOf (*window);

        if (! std::filesystem::exists ("/dev/snd"))
        {
            EXPECT_NE (title.find ("no audio device open"), std::string::npos) << title;
        }

        // It stays up.
        std::this_thread::sleep_for (std::chrono::seconds (3));
        EXPECT_TRUE (program.isRunning());
        EXPECT_TRUE (x.exists (*window));

        x.requestClose (*window);
        ASSERT_TRUE (waitFor (std::chrono::seconds (60), [&] { return ! program.isRunning(); }));
        ASSERT_TRUE (program.exitStatus.has_value());
        EXPECT_TRUE (WIFEXITED (*program.exitStatus));
        EXPECT_EQ (WEXITSTATUS (*program.exitStatus), 0);

        // It kept its settings and the plug-in's state where it finds them again.
        EXPECT_TRUE (std::filesystem::exists (home.path + "/.config/Quorlin.settings"));
        EXPECT_FALSE (anyProcessRuns (QUORLIN_STANDALONE));
    }

    std::string fileText (const std::string& path)
    {
        std::ifstream in (path);
        return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    }

    /** The parameter values of the state the program kept in its settings. */
    std::map<std::string, float> savedStateValues (const std::string& home)
    {
        const auto settings = fileText (home + "/.config/Quorlin.settings");
        const std::regex state ("name=\"filterState\" val=\"([^\"]*)\"");
        std::smatch match;

        if (! std::regex_search (settings, match, state))
            return {};

        return parameterValuesOf (decodeStateString (match[1].str()));
    }

    TEST (StandaloneProgram, LoadsAndSavesPresetsInTheFolderOfTheOtherBuilds)
    {
        const DisplayConnection x;
        ASSERT_NE (x.display, nullptr) << "no display";
        const ScratchHome home;
        const auto presetFolder = home.path + "/.vst3/presets/Ostravel/Quorlin";

        // A preset saved by the preset panel the VST3 and LV2 editors show.
        RunningProgram writer (home.path, { QUORLIN_WRITE_PRESET, "Shared", "inputGain=-3", "sensitivity=8",
                                            "outputVolume=-4.5" });
        ASSERT_EQ (writer.wait (std::chrono::seconds (60)), 0);
        ASSERT_TRUE (std::filesystem::exists (presetFolder + "/Shared.preset"));

        RunningProgram program (home.path, { QUORLIN_STANDALONE });
        const auto window = waitForWindow (x, program);
        ASSERT_TRUE (window.has_value());

        // The editor fills the window's bottom left, inside a one-pixel border.
        const auto editorAt = [&] (int ex, int ey) {
            const auto [left, top] = x.originOf (*window);
            const auto height = x.attributesOf (*window).height;
            return std::pair { left + 1 + ex, top + height - 1 - 180 + ey };
        };

        const auto clickEditor = [&] (int ex, int ey) {
            const auto [sx, sy] = editorAt (ex, ey);
            x.click (sx, sy);
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
        };

        clickEditor (508, 20); // PRESETS
        ASSERT_TRUE (waitFor (std::chrono::seconds (30), [&] { return x.attributesOf (*window).width >= 760; }));
        std::this_thread::sleep_for (std::chrono::milliseconds (500));

        clickEditor (660, 41); // the first user preset, below the USER heading
        clickEditor (632, 159); // the name box
        x.type ("standalone");
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        clickEditor (734, 159); // SAVE

        const auto saved = presetFolder + "/standalone.preset";
        ASSERT_TRUE (waitFor (std::chrono::seconds (30), [&] { return std::filesystem::exists (saved); }));

        const std::map<std::string, float> loaded { { "inputGain", -3.0f }, { "lookahead", 10.0f }, { "outputVolume", -4.5f }, { "sensitivity", 8.0f } };
        std::map<std::string, float> savedValues;
        ASSERT_TRUE (waitFor (std::chrono::seconds (10), [&] {
            savedValues = parameterValuesOf (fileText (saved));
            return savedValues.size() == 4;
        }));

        for (const auto& [id, value] : loaded)
            EXPECT_NEAR (savedValues[id], value, 1.0e-5f) << id;

        x.requestClose (*window);
        ASSERT_EQ (program.wait (std::chrono::seconds (60)), 0);

        const auto state = savedStateValues (home.path);
        ASSERT_EQ (state.size(), 4u);

        for (const auto& [id, value] : loaded)
            EXPECT_NEAR (state.at (id), value, 1.0e-5f) << id;
    }

    std::string stateBlock (const std::string& xml)
    {
        std::string block ("VC2!");

        for (int i = 0; i < 4; ++i)
            block += (char) ((xml.size() >> (8 * i)) & 0xff);

        return block + xml + '\0';
    }

    void writeFile (const std::string& path, const std::string& bytes)
    {
        std::ofstream out (path, std::ios::binary);
        out << bytes;
    }

    // The window's first showing and its close, with the program's exit code.
    void startAndClose (const DisplayConnection& x, const std::string& home)
    {
        RunningProgram program (home, { QUORLIN_STANDALONE });
        ASSERT_NE (program.pid, 0);

        const auto window = waitForWindow (x, program);
        ASSERT_TRUE (window.has_value()) << "the program ended without a window";
        EXPECT_GE (x.attributesOf (*window).width, 560);

        std::this_thread::sleep_for (std::chrono::seconds (1));
        EXPECT_TRUE (program.isRunning());
        x.requestClose (*window);
        EXPECT_EQ (program.wait (std::chrono::seconds (60)), 0);
    }

    TEST (StandaloneProgram, StartsWhateverItsSettingsFileHolds)
    {
        const DisplayConnection x;
        ASSERT_NE (x.display, nullptr) << "no display";

        const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n";
        const auto properties = [&] (const std::string& inside) {
            return declaration + "<PROPERTIES>\n  <VALUE name=\"windowX\" val=\"20\"/>\n" + inside + "</PROPERTIES>\n";
        };

        std::string deep;

        for (int i = 0; i < 50000; ++i)
            deep += "<a>";

        struct Case
        {
            const char* what;
            std::function<void (const std::string&)> make;
        };

        const auto text = [] (std::string bytes) { return [bytes] (const std::string& path) { writeFile (path, bytes); }; };

        const std::vector<Case> refused {
            { "50,000 nested levels", text (properties (deep)) },
            { "a hex reference at the end", text (properties ("<VALUE name=\"x\" val=\"&#x")) },
            { "a processing instruction among the root's children", text (properties ("<?x y?>")) },
            { "invalid UTF-8", text (properties ("<VALUE name=\"x\" val=\"\xc0\xaf\"/>")) },
            { "the framework's compressed binary layout", text (std::string ("CPRP\x1f\x8b\x08\0\0\0\0\0", 12)) },
            { "a sparse file of four gigabytes", [] (const std::string& path) {
                 writeFile (path, "<PROPERTIES>");
                 std::filesystem::resize_file (path, (std::uintmax_t) 4 << 30);
             } },
            { "a FIFO", [] (const std::string& path) { ASSERT_EQ (mkfifo (path.c_str(), 0644), 0); } },
        };

        for (const auto& c : refused)
        {
            SCOPED_TRACE (c.what);
            const ScratchHome home;
            const auto settings = home.path + "/.config/Quorlin.settings";
            std::filesystem::create_directories (home.path + "/.config");
            c.make (settings);

            struct stat before
            {
            };
            ASSERT_EQ (lstat (settings.c_str(), &before), 0);

            startAndClose (x, home.path);

            // The refused file is kept beside as it was; a fresh one holds the state.
            struct stat aside
            {
            };
            ASSERT_EQ (lstat ((settings + ".damaged").c_str(), &aside), 0);
            EXPECT_EQ (aside.st_ino, before.st_ino);
            EXPECT_EQ (aside.st_size, before.st_size);
            EXPECT_TRUE (std::filesystem::is_regular_file (settings));
            EXPECT_EQ (savedStateValues (home.path).size(), 4u);
        }
    }

    TEST (StandaloneProgram, KeepsAGoodSettingsFilesStateBesideHostileSettings)
    {
        const DisplayConnection x;
        ASSERT_NE (x.display, nullptr) << "no display";
        const ScratchHome home;
        std::filesystem::create_directories (home.path + "/.config");
        const auto settings = home.path + "/.config/Quorlin.settings";

        const std::map<std::string, float> kept { { "inputGain", -6.5f }, { "lookahead", 7.5f }, { "outputVolume", 3.0f }, { "sensitivity", 2.0f } };
        std::string params;

        for (const auto& [id, value] : kept)
            params += "<PARAM id=\"" + id + "\" value=\"" + std::to_string (value) + "\"/>";

        const auto state = encodeStateString (stateBlock ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters>" + params + "</Parameters>"));

        // The audio device's settings are markup inside a value, which the
        // framework would parse when it opens the device; these never parse.
        writeFile (settings, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                             "  <VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP deviceType=&quot;&amp;#x\"/>\n"
                             "  <VALUE name=\"shouldMuteInput\" val=\"&lt;?x &lt;!--\"/>\n"
                             "  <VALUE name=\"filterState\" val=\""
                                 + state + "\"/>\n</PROPERTIES>\n");

        startAndClose (x, home.path);

        EXPECT_FALSE (std::filesystem::exists (settings + ".damaged"));
        const auto saved = savedStateValues (home.path);
        ASSERT_EQ (saved.size(), 4u);

        for (const auto& [id, value] : kept)
            EXPECT_NEAR (saved.at (id), value, 1.0e-5f) << id;

        const auto text = fileText (settings);
        EXPECT_EQ (text.find ("&amp;#x"), std::string::npos) << text;
        EXPECT_EQ (text.find ("&lt;?x"), std::string::npos) << text;
    }

    TEST (StandaloneProgram, StartsWithAnAudioDeviceSetupOfAbsurdValues)
    {
        const DisplayConnection x;
        ASSERT_NE (x.display, nullptr) << "no display";
        const ScratchHome home;
        std::filesystem::create_directories (home.path + "/.config");

        // Well-formed, so it reaches the framework's device manager.
        writeFile (home.path + "/.config/Quorlin.settings",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"audioSetup\">\n"
                   "    <DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"hw:99\" audioInputDeviceName=\"hw:99\""
                   " audioDeviceRate=\"nan\" audioDeviceBufferSize=\"2147483647\" audioDeviceInChans=\""
                       + std::string (5000, '1') + "\" audioDeviceOutChans=\"-1\"/>\n  </VALUE>\n</PROPERTIES>\n");

        startAndClose (x, home.path);
        EXPECT_EQ (savedStateValues (home.path).size(), 4u);
    }
}

namespace
{
    TEST (StandaloneProgram, UnmutesWithItsOwnButtonAndSavesItsSettingsOnSigterm)
    {
        const DisplayConnection x;
        ASSERT_NE (x.display, nullptr) << "no display";
        const ScratchHome home;
        RunningProgram program (home.path, { QUORLIN_STANDALONE });
        const auto window = waitForWindow (x, program);
        ASSERT_TRUE (window.has_value());
        std::this_thread::sleep_for (std::chrono::seconds (1));

        // The muted input's bar, 30 pixels above the editor, ends in its button.
        const auto [left, top] = x.originOf (*window);
        const auto shownHeight = x.attributesOf (*window).height;
        const auto barMiddle = top + shownHeight - 1 - 180 - 15;
        x.click (left + 1 + 560 - 5 - 35, barMiddle);

        // The button unmutes at once: the bar goes, and no window opens.
        EXPECT_TRUE (waitFor (std::chrono::seconds (20), [&] { return x.attributesOf (*window).height == shownHeight - 30; }))
            << "height " << x.attributesOf (*window).height << ", before " << shownHeight;
        EXPECT_FALSE (x.findWindow ("Audio").has_value());

        // A desktop logging out ends it with SIGTERM: it saves as when closed.
        ASSERT_EQ (kill (program.pid, SIGTERM), 0);
        EXPECT_EQ (program.wait (std::chrono::seconds (60)), 0);

        const auto settings = fileText (home.path + "/.config/Quorlin.settings");
        EXPECT_NE (settings.find ("name=\"shouldMuteInput\" val=\"0\""), std::string::npos) << settings;
        EXPECT_EQ (savedStateValues (home.path).size(), 4u);
    }

    TEST (StandaloneProgram, OptionsOpensAudioSettingsWithoutMidi)
    {
        const DisplayConnection x;
        ASSERT_NE (x.display, nullptr) << "no display";
        const ScratchHome home;
        RunningProgram program (home.path, { QUORLIN_STANDALONE });
        const auto window = waitForWindow (x, program);
        ASSERT_TRUE (window.has_value());
        std::this_thread::sleep_for (std::chrono::seconds (1));

        // Options sits at the title bar's left; its menu's first item opens the settings.
        const auto [left, top] = x.originOf (*window);
        x.click (left + 38, top + 14);
        std::this_thread::sleep_for (std::chrono::milliseconds (800));
        x.click (left + 48, top + 36);

        std::optional<Window> dialog;
        EXPECT_TRUE (waitFor (std::chrono::seconds (20), [&] {
            dialog = x.findWindow ("Audio Settings");
            return dialog.has_value();
        }));
        EXPECT_FALSE (x.findWindow ("Audio/MIDI").has_value());

        if (dialog.has_value())
            x.requestClose (*dialog);

        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        x.requestClose (*window);
        EXPECT_EQ (program.wait (std::chrono::seconds (60)), 0);
    }
}
