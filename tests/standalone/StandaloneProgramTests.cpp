#include <gtest/gtest.h>

// After the test framework: Xlib defines macros such as None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "helpers/StateText.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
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

    TEST (StandaloneProgram, ShowsItsWindowWithoutAnAudioDeviceAndQuitsWhenClosed)
    {
        const DisplayConnection x;
        ASSERT_NE (x.display, nullptr) << "no display";

        const ScratchHome home;
        RunningProgram program (home.path, { QUORLIN_STANDALONE });
        ASSERT_NE (program.pid, 0);

        std::optional<Window> window;
        ASSERT_TRUE (waitFor (std::chrono::seconds (90), [&] {
            window = x.findWindow ("Quorlin");
            return window.has_value() || ! program.isRunning();
        }));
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
        std::optional<Window> window;
        ASSERT_TRUE (waitFor (std::chrono::seconds (90), [&] {
            window = x.findWindow ("Quorlin");
            return window.has_value() || ! program.isRunning();
        }));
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

        clickEditor (660, 63); // the first user preset, below the two section headers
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
}
