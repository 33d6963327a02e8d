#include "Commands.h"
#include "CommandSupport.h"

#include "desktop/BackgroundAudio.h"
#include "desktop/EditorWindow.h"
#include "audiofiles/FileIdentity.h"
#include "audiofiles/PartFile.h"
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
    bool saveScreenshot (QuorlinHost::EditorWindow& window, const juce::File& file, juce::String& error)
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

        if (! QuorlinHost::replaceWithData (file, data.getData(), data.getDataSize(), why))
        {
            error = "cannot write " + file.getFullPathName() + ": " + why;
            return false;
        }

        return true;
    }
}

int runEditor (Arguments& args)
{
    juce::String error, screenshot, seconds;
    juce::File bundle;
    const auto showPresets = args.takeFlag ("--presets");
    const auto force = args.takeFlag ("--force");
    juce::StringArray rest;

    if (! chooseBundle (args, bundle, error)
        || ! args.takeOption ("--screenshot", screenshot, error)
        || ! args.takeOption ("--seconds", seconds, error)
        || ! args.positional (rest, error))
        return fail (error);

    if (! rest.isEmpty())
        return fail ("editor takes no file arguments");

    const auto parsed = seconds.isEmpty() ? std::optional<double> (1.0) : QuorlinHost::parseDecimal (seconds);
    const auto duration = parsed.value_or (0.0);

    if (duration <= 0.0 || duration > 3600.0)
        return fail ("--seconds must be a number of seconds above 0, at most 3600");

    const auto screenshotFile = juce::File::getCurrentWorkingDirectory().getChildFile (screenshot);

    if (screenshot.isNotEmpty())
        if (const auto refused = checkScreenshot (screenshotFile, force); refused.isNotEmpty())
            return fail (refused);

    auto plugin = loadOrReport (bundle, 48000.0, 512);

    if (plugin.instance == nullptr)
        return 1;

    const QuorlinHost::BackgroundAudio audio (*plugin.instance);
    QuorlinHost::EditorWindow window (*plugin.instance);

    if (! window.open (error))
        return fail (error);

    std::cout << "Editor: " << sizeOf (window.getBounds()) << std::endl;

    if (showPresets)
    {
        if (! window.clickAt (QuorlinLayout::presetsButton.getCentre()))
            return fail ("could not click PRESETS (the X server offers no XTEST)");

        std::cout << "After PRESETS: " << sizeOf (window.getBounds()) << std::endl;
    }

    window.run (duration);

    if (screenshot.isNotEmpty())
    {
        if (! saveScreenshot (window, screenshotFile, error))
            return fail (error);

        std::cout << "Screenshot: " << screenshotFile.getFullPathName() << std::endl;
    }

    window.close();
    std::cout << "Audio blocks processed while open: " << audio.blocksProcessed() << std::endl;
    return 0;
}
