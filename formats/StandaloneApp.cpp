#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "state/SettingsFile.h"

namespace
{
    /** The standalone program: the framework's plug-in window, which plays
        through the audio device chosen under its Options button. Its title
        says when no device is open, since the window would otherwise look the
        same with or without sound. Settings and the plug-in's state are kept
        where the framework's own standalone program keeps them, in the same
        layout, but read through the guarded parser. */
    class QuorlinStandaloneApp final : public juce::JUCEApplication,
                                       private juce::ChangeListener
    {
    public:
        const juce::String getApplicationName() override { return JucePlugin_Name; }
        const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
        bool moreThanOneInstanceAllowed() override { return true; }
        void anotherInstanceStarted (const juce::String&) override {}

        void initialise (const juce::String&) override
        {
            const auto background = juce::LookAndFeel::getDefaultLookAndFeel()
                                        .findColour (juce::ResizableWindow::backgroundColourId);
            window = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(), background,
                                                                     &settings, false);
            window->getDeviceManager().addChangeListener (this);
            showDeviceState();
            window->setVisible (true);
        }

        void shutdown() override
        {
            if (window != nullptr)
                window->getDeviceManager().removeChangeListener (this);

            window = nullptr;
            settings.saveIfNeeded();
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
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            showDeviceState();
        }

        void showDeviceState()
        {
            const auto deviceOpen = window->getDeviceManager().getCurrentAudioDevice() != nullptr;
            // Short enough that the Options button beside it never covers the name.
            window->setName (deviceOpen ? getApplicationName()
                                        : getApplicationName() + " - no audio device open");
        }

        SettingsFile settings { juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                    .getChildFile (".config/" JucePlugin_Name ".settings") };
        std::unique_ptr<juce::StandaloneFilterWindow> window;
    };
}

juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new QuorlinStandaloneApp();
}
