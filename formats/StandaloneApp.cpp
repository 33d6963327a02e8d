// Before the framework's plug-in headers, which define Component as a macro
// (juce::Component: this file names it unqualified after them).
#include "formats/QuitOnSignal.h"
#include "formats/StandInButton.h"
#include "formats/StandaloneSettingsDialog.h"

#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "state/SettingsFile.h"

#include <cstdlib>
#include <iostream>

namespace
{
    const char* usage =
        // The command's name, as installed, not the product's.
        "usage: quorlin [--help | --version]\n"
        "\n"
        "Opens the " JucePlugin_Name " loudness leveller's window, which plays through the audio\n"
        "device chosen under its Options button (its input starts muted: press Unmute).\n"
        "It needs a desktop (an X display). It saves its settings when it ends, also\n"
        "on SIGTERM, SIGINT or SIGHUP.\n"
        "  --help, -h  prints this usage\n"
        "  --version   prints the program's version\n";

    /** The standalone program: the framework's plug-in window, which plays
        through the audio device chosen under its Options button. Its title
        says when no device is open, since the window would otherwise look the
        same with or without sound. Settings and the plug-in's state are kept
        where the framework's own standalone program keeps them, in the same
        layout, but read through the guarded parser. The framework's Options
        menu and its muted input's button give way to buttons of the
        program's own: a settings window without MIDI, and a button that
        unmutes. */
    class QuorlinStandaloneApp final : public juce::JUCEApplication,
                                       private juce::ChangeListener,
                                       private juce::ComponentListener
    {
    public:
        const juce::String getApplicationName() override { return JucePlugin_Name; }
        const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
        bool moreThanOneInstanceAllowed() override { return true; }
        void anotherInstanceStarted (const juce::String&) override {}

        void initialise (const juce::String& commandLine) override
        {
            const auto arguments = juce::StringArray::fromTokens (commandLine, true);

            if (arguments.contains ("--help") || arguments.contains ("-h"))
                return endNow (usage, 0);

            if (arguments.contains ("--version"))
                return endNow (JucePlugin_Name " " JucePlugin_VersionString "\n", 0);

            if (! arguments.isEmpty())
            {
                std::cerr << JucePlugin_Name ": unknown option " << arguments[0] << "\n"
                          << usage;
                return endNow ("", 2);
            }

            // The framework would try ":0" with DISPLAY unset, and with no
            // display it has no screens, where a window would crash it.
            const auto* display = std::getenv ("DISPLAY");
            const auto named = display != nullptr && *display != 0;

            if (! named || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            {
                std::cerr << JucePlugin_Name ": cannot open the display "
                          << (named ? juce::String ("\"") + display + "\"" : juce::String ("(DISPLAY is not set)"))
                          << ": the program needs a desktop to show its window\n";
                return endNow ("", 1);
            }

            settings = std::make_unique<SettingsFile> (juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                                           .getChildFile (".config/" JucePlugin_Name ".settings"));
            const auto background = juce::LookAndFeel::getDefaultLookAndFeel()
                                        .findColour (juce::ResizableWindow::backgroundColourId);
            window = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(), background,
                                                                     settings.get(), false);
            window->getDeviceManager().addChangeListener (this);
            window->addComponentListener (this);
            standInForFrameworkButtons();
            showDeviceState();
            window->setVisible (true);
            quitOnSignal = std::make_unique<QuitOnSignal>();
        }

        void shutdown() override
        {
            quitOnSignal = nullptr;

            if (window != nullptr)
            {
                window->getDeviceManager().removeChangeListener (this);
                window->removeComponentListener (this);
            }

            unmuteButton = nullptr;
            optionsButton = nullptr;
            window = nullptr;

            if (settings != nullptr)
                settings->saveIfNeeded();
        }

        void systemRequestedQuit() override
        {
            if (window != nullptr)
                window->pluginHolder->savePluginState();

            // An open settings dialog closes first; the quit follows once it has.
            if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            {
                juce::Timer::callAfterDelay (100, [] {
                    if (auto* app = juce::JUCEApplicationBase::getInstance())
                        app->systemRequestedQuit();
                });
            }
            else
            {
                quit();
            }
        }

    private:
        /** Ends before any window or settings file is made. */
        void endNow (const char* text, int status)
        {
            std::cout << text << std::flush;
            setApplicationReturnValue (status);
            quit();
        }

        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            showDeviceState();
        }

        // The window's content is made anew when its state is reset, with a
        // new notification and its button.
        void componentChildrenChanged (Component&) override
        {
            standInForFrameworkButtons();
        }

        void standInForFrameworkButtons()
        {
            // A stand-in joining the window changes its children too.
            if (standingIn)
                return;

            const juce::ScopedValueSetter<bool> busy (standingIn, true);

            if (optionsButton == nullptr)
                if (auto* options = StandInButton::findButton (*window, "Options"))
                    optionsButton = std::make_unique<StandInButton> (
                        *options, "Options", [this] { showOptionsMenu(); }, true);

            if (unmuteButton == nullptr || unmuteButton->getParentComponent() == nullptr)
            {
                unmuteButton = nullptr;

                if (auto* settingsButton = StandInButton::findButton (*window, "Settings..."))
                    unmuteButton = std::make_unique<StandInButton> (*settingsButton, "Unmute", [this] {
                        window->pluginHolder->getMuteInputValue().setValue (false);
                    });
            }
        }

        void showOptionsMenu()
        {
            juce::PopupMenu menu;
            menu.addItem ("Audio Settings...", [this] { StandaloneSettingsDialog::show (*window->pluginHolder); });
            menu.addSeparator();
            menu.addItem ("Save current state...", [this] { window->pluginHolder->askUserToSaveState(); });
            menu.addItem ("Load a saved state...", [this] { window->pluginHolder->askUserToLoadState(); });
            menu.addSeparator();
            menu.addItem ("Reset to default state", [this] { window->resetToDefaultState(); });
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (optionsButton.get()));
        }

        void showDeviceState()
        {
            const auto deviceOpen = window->getDeviceManager().getCurrentAudioDevice() != nullptr;
            // Short enough that the Options button beside it never covers the name.
            window->setName (deviceOpen ? getApplicationName()
                                        : getApplicationName() + " - no audio device open");
        }

        std::unique_ptr<SettingsFile> settings;
        std::unique_ptr<juce::StandaloneFilterWindow> window;
        std::unique_ptr<StandInButton> optionsButton, unmuteButton;
        bool standingIn = false;
        std::unique_ptr<QuitOnSignal> quitOnSignal;
    };
}

juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new QuorlinStandaloneApp();
}
