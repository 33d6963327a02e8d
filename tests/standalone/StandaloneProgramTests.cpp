#include <gtest/gtest.h>

// After the test framework: Xlib defines macros such as None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

// The standalone program as a user meets it: started with no audio device,
// its window found on the display, left running a while, then closed through
// the window manager's close request.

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
        explicit RunningProgram (const std::string& home)
        {
            std::vector<std::string> environment { "HOME=" + home, "JACK_NO_START_SERVER=1" };

            for (const auto* name : { "DISPLAY", "XAUTHORITY", "PATH", "TMPDIR" })
                if (const auto* value = std::getenv (name))
                    environment.push_back (std::string (name) + "=" + value);

            std::vector<char*> envp;

            for (auto& entry : environment)
                envp.push_back (entry.data());

            envp.push_back (nullptr);

            std::string program = QUORLIN_STANDALONE;
            char* argv[] { program.data(), nullptr };

            if (posix_spawn (&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
                pid = 0;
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
                                    AnyPropertyType, &type, &format, &count, &remaining, &data) == Success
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
        RunningProgram program (home.path);
        ASSERT_NE (program.pid, 0);

        std::optional<Window> window;
        ASSERT_TRUE (waitFor (std::chrono::seconds (90), [&]
        {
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
}
