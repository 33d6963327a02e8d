#include "LV2Fixture.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <thread>

// After the test framework: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

// The editor as an LV2 host shows it: the UI library named by the bundle,
// embedded in a window of the host's, given the plug-in instance and driven
// by the host's idle calls. A host that finds the bundle twice (in ~/.lv2 and
// installed) describes the plug-in once and may load the editor from the
// other copy's library, and unload that library when the editor closes.

namespace
{
    std::vector<Window> childrenOf (Display* display, Window window)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        std::vector<Window> result;

        if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
            result.assign (children, children + count);

        if (children != nullptr)
            XFree (children);

        return result;
    }

    TEST (LV2Editor, OpensInTheHostsWindowOnTheRunningInstanceAndCloses)
    {
        auto* display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "no display";

        // A desktop's window manager creates the atoms of its protocols before
        // any program starts, and the framework only looks them up: on a bare
        // display the host's connection stands in for it.
        for (const auto* atom : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID",
                                  "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            XInternAtom (display, atom, False);

        XSync (display, False);

        const auto* plugin = pluginUnderTest();
        ASSERT_NE (plugin, nullptr);
        LV2TestInstance instance (testWorld(), plugin, 48000.0, 512);
        ASSERT_TRUE (instance.isValid());
        instance.run (512);

        auto* uis = lilv_plugin_get_uis (plugin);
        ASSERT_EQ (lilv_uis_size (uis), 1u);
        const auto* ui = lilv_uis_get (uis, lilv_uis_begin (uis));
        auto* binary = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
        auto* bundle = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr);
        const std::string uiUri = lilv_node_as_uri (lilv_ui_get_uri (ui));

        // A second copy of the library, as a second install of the bundle holds it.
        auto folderPattern = (std::filesystem::temp_directory_path() / "quorlin-lv2-copy-XXXXXX").string();
        ASSERT_NE (mkdtemp (folderPattern.data()), nullptr);
        const std::filesystem::path copyFolder (folderPattern);
        const auto copiedBinary = copyFolder / "libQuorlin.so";
        std::filesystem::copy_file (binary, copiedBinary);

        struct Case
        {
            const char* what;
            std::string library;
        };
        const Case cases[] {
            { "the bundle's own library", binary },
            { "a second copy's library", copiedBinary.string() },
            { "the bundle's own library again", binary },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            auto* library = dlopen (c.library.c_str(), RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE (library, nullptr) << dlerror();
            const auto entry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
            ASSERT_NE (entry, nullptr);
            const auto* descriptor = entry (0);
            ASSERT_NE (descriptor, nullptr);
            EXPECT_EQ (descriptor->URI, uiUri);
            EXPECT_EQ (entry (1), nullptr);

            const auto parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 800, 400, 0, 0, 0);
            XMapWindow (display, parent);
            XSync (display, False);

            struct Writes
            {
                int count = 0;
            } writes;
            const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (parent) };
            const LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, instance.handle() };
            const LV2_Feature mapFeature { LV2_URID__map, instance.uridMap() };
            const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
            const LV2_Feature* features[] { &parentFeature, &instanceFeature, &mapFeature, &idleFeature, nullptr };

            LV2UI_Widget widget = nullptr;
            auto* handle = descriptor->instantiate (
                descriptor, QUORLIN_LV2_URI, bundle,
                [] (LV2UI_Controller controller, uint32_t, uint32_t, uint32_t, const void*) { ++static_cast<Writes*> (controller)->count; },
                &writes, &widget, features);
            ASSERT_NE (handle, nullptr);
            EXPECT_NE (widget, nullptr);

            const auto* idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
            ASSERT_NE (idle, nullptr);

            // The editor's window appears inside the host's at the editor's size.
            std::optional<XWindowAttributes> editorWindow;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);

            while (! editorWindow && std::chrono::steady_clock::now() < end)
            {
                EXPECT_EQ (idle->idle (handle), 0);
                instance.run (512);

                for (const auto child : childrenOf (display, parent))
                {
                    XWindowAttributes attributes;

                    if (XGetWindowAttributes (display, child, &attributes) != 0 && attributes.map_state == IsViewable)
                        editorWindow = attributes;
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (50));
            }

            ASSERT_TRUE (editorWindow.has_value());
            EXPECT_EQ (editorWindow->width, 560);
            EXPECT_EQ (editorWindow->height, 180);

            for (int i = 0; i < 20; ++i)
            {
                EXPECT_EQ (idle->idle (handle), 0);
                instance.run (512);
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }

            descriptor->cleanup (handle);
            XSync (display, False);
            EXPECT_TRUE (childrenOf (display, parent).empty());

            // The host lets the library go with the editor. Whatever the editor
            // started is the instance's own copy's, so nothing is left running
            // in a library that may now be gone.
            dlclose (library);

            // The instance keeps running after its editor closed.
            for (int i = 0; i < 20; ++i)
            {
                instance.audioIn[0].assign (512, 0.25f);
                instance.run (512);
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }

            EXPECT_TRUE (allFinite (instance.audioOut[0]));
            EXPECT_EQ (instance.latency(), 480.0f);

            XDestroyWindow (display, parent);
            XSync (display, False);
        }

        std::filesystem::remove_all (copyFolder);
        XCloseDisplay (display);
        lilv_free (bundle);
        lilv_free (binary);
        lilv_uis_free (uis);
    }
}
