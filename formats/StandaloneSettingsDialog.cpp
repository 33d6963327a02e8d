#include "StandaloneSettingsDialog.h"

// The framework's plug-in headers without juce_IncludeModuleHeaders.h, whose
// macro for Component would rename this file's own uses of it.
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace StandaloneSettingsDialog
{
    const char* const noDeviceHint = "No audio device was found. Connect a sound card or a headset, or start "
                                     "the JACK server, then open this window again. A user outside the "
                                     "\"audio\" group may not be allowed to open the sound devices.";

    bool findsNoDevice (juce::AudioDeviceManager& deviceManager)
    {
        for (auto* type : deviceManager.getAvailableDeviceTypes())
            if (! type->getDeviceNames (true).isEmpty() || ! type->getDeviceNames (false).isEmpty())
                return false;

        return true;
    }

    namespace
    {
        class SettingsContent final : public juce::Component
        {
        public:
            SettingsContent (juce::StandalonePluginHolder& holder, int inputs, int outputs)
                : selector (holder.deviceManager, 0, inputs, 0, outputs, false, false, true, false)
            {
                muteButton.setClickingTogglesState (true);
                muteButton.getToggleStateValue().referTo (holder.getMuteInputValue());
                addAndMakeVisible (muteButton);

                hint.setText (noDeviceHint, juce::dontSendNotification);
                hint.setJustificationType (juce::Justification::topLeft);
                addChildComponent (hint);

                addAndMakeVisible (selector);
                showHint (findsNoDevice (holder.deviceManager));
            }

            void resized() override
            {
                auto area = getLocalBounds().reduced (8, 6);
                muteButton.setBounds (area.removeFromTop (rowHeight));

                if (hint.isVisible())
                    hint.setBounds (area.removeFromTop (hintHeight));

                selector.setBounds (area);
            }

            void paint (juce::Graphics& g) override
            {
                g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
            }

        private:
            void showHint (bool shown)
            {
                hint.setVisible (shown);
                setSize (500, 12 + rowHeight + (shown ? hintHeight : 0) + juce::jmax (selector.getHeight(), 200));
            }

            static constexpr int rowHeight = 26;
            static constexpr int hintHeight = 60;

            juce::ToggleButton muteButton { "Mute the audio input (against feedback from speakers into the microphone)" };
            juce::Label hint;
            juce::AudioDeviceSelectorComponent selector;
        };

        int defaultChannels (juce::AudioProcessor& processor, bool isInput)
        {
            if (auto* bus = processor.getBus (isInput, 0))
                return juce::jmax (0, bus->getDefaultLayout().size());

            return 2;
        }
    }

    void show (juce::StandalonePluginHolder& holder)
    {
        if (holder.processor == nullptr)
            return;

        juce::DialogWindow::LaunchOptions options;
        options.content.setOwned (new SettingsContent (holder, defaultChannels (*holder.processor, true),
                                                       defaultChannels (*holder.processor, false)));
        options.dialogTitle = "Audio Settings";
        options.dialogBackgroundColour = options.content->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;
        options.resizable = false;
        options.launchAsync();
    }
}
