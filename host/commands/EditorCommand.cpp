#include "Commands.h"
#include "CommandSupport.h"

#include "desktop/BackgroundAudio.h"
#include "desktop/EditorWindow.h"
#include "audiofiles/FileIdentity.h"
#include "audiofiles/PartFile.h"
#include "text/MessageText.h"
#include "text/NumberText.h"
#include "editor/QuorlinLayout.h"

#include <iostream>

namespace
{
    juce::String sizeOf (juce::Rectangle<int> bounds)
    {
        return juce::String (bounds.getWidth()) + " x " + juce::String (bounds.getHeight());
    }

    /** Why the screenshot cannot be written there, before the window opens; empty when it can. */
    juce::String checkScreenshot (const juce::File& file, bool force)
    {
        if (const auto why = whyNotAPictureName (file); why.isNotEmpty())
            return "--screenshot " + file.getFullPathName() + ": " + why;

        if (const auto why = QuorlinHost::whyFolderCannotTakeFiles (file.getParentDirectory()); why.isNotEmpty())
            return "cannot write " + file.getFullPathName() + ": " + why;

        return whyNotWritable (file, {}, force, "use --force to replace it");
    }

    /** The window as it is on the screen, into a PNG file. */
    bool saveScreenshot (QuorlinHost::EditorWindow& window, const juce::File& file, QuorlinHost::Replacing replacing, juce::String& error)
    {
        const auto image = window.capture();
        juce::PNGImageFormat png;
        juce::MemoryOutputStream data;

        if (! image.isValid() || ! png.writeImageToStream (image, data))
        {
            error = "could not read the window back from the screen";
            return false;
        }

        juce::String why;

        if (! QuorlinHost::replaceWithData (file, data.getData(), data.getDataSize(), replacing, why))
        {
            error = "cannot write " + file.getFullPathName() + ": " + why;
            return false;
        }

        return true;
    }

    struct EditorOptions
    {
        juce::File bundle, screenshotFile;
        bool showPresets = false, force = false, takesScreenshot = false;
        double duration = 1.0;
    };

    /** The command's options, checked before the plug-in is loaded. */
    bool parseEditorOptions (Arguments& args, EditorOptions& options, juce::String& error)
    {
        juce::String screenshot, seconds;
        options.showPresets = args.takeFlag ("--presets");
        options.force = args.takeFlag ("--force");
        juce::StringArray rest;

        if (! chooseBundle (args, options.bundle, error)
            || ! args.takeOption ("--screenshot", screenshot, error)
            || ! args.takeOption ("--seconds", seconds, error)
            || ! args.positional (rest, error))
            return false;

        const auto refuse = [&error] (const juce::String& why) {
            error = why;
            return false;
        };

        if (! rest.isEmpty())
            return refuse ("editor takes no file arguments");

        const auto parsed = seconds.isEmpty() ? std::optional<double> (1.0) : QuorlinHost::parseDecimal (seconds);
        options.duration = parsed.value_or (0.0);

        if (options.duration <= 0.0 || options.duration > 3600.0)
            return refuse ("--seconds must be a number of seconds above 0, at most 3600");

        options.screenshotFile = juce::File::getCurrentWorkingDirectory().getChildFile (screenshot);
        options.takesScreenshot = screenshot.isNotEmpty();

        if (options.takesScreenshot)
            if (const auto refused = checkScreenshot (options.screenshotFile, options.force); refused.isNotEmpty())
                return refuse (refused);

        return true;
    }
}

int runEditor (Arguments& args)
{
    EditorOptions options;
    juce::String error;

    if (! parseEditorOptions (args, options, error))
        return fail (error);

    auto plugin = loadOrReport (options.bundle, 48000.0, 512);

    if (plugin.instance == nullptr)
        return 1;

    const QuorlinHost::BackgroundAudio audio (*plugin.instance);
    QuorlinHost::EditorWindow window (*plugin.instance);

    if (! window.open (error))
        return fail (error);

    std::cout << "Editor: " << sizeOf (window.getBounds()) << std::endl;

    if (options.showPresets)
    {
        if (! window.clickAt (QuorlinLayout::presetsButton.getCentre()))
            return fail ("could not click PRESETS (the X server offers no XTEST)");

        std::cout << "After PRESETS: " << sizeOf (window.getBounds()) << std::endl;
    }

    window.run (options.duration);

    if (options.takesScreenshot)
    {
        if (! saveScreenshot (window, options.screenshotFile, options.force ? QuorlinHost::Replacing::allowed : QuorlinHost::Replacing::never, error))
            return fail (error);

        std::cout << "Screenshot: " << QuorlinHost::printable (options.screenshotFile.getFullPathName()) << std::endl;
    }

    window.close();
    std::cout << "Audio blocks processed while open: " << audio.blocksProcessed() << std::endl;
    return 0;
}
