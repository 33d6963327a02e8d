/*
 * Shows a plug-in's editor as a desktop window, clicks in it and reads its picture back from the
 * screen. open creates the editor and pumps messages until it has a size; clickAt and capture then
 * work on that editor and fail or return an empty image without one. Nothing here paints by
 * itself: the plug-in gets its turn only while messages are delivered, which is why the steps wait
 * through run.
 */
#include "EditorWindow.h"

#include "hosting/HostedPlugin.h"
#include "X11Desktop.h"

namespace QuorlinHost
{
    namespace
    {
        // Far enough from the corner that nothing covers it, on any screen size.
        constexpr juce::Point<int> windowPosition { 40, 40 };
        constexpr int settleMs = 300;
    }

    EditorWindow::EditorWindow (juce::AudioPluginInstance& p)
        : plugin (p)
    {
    }

    EditorWindow::~EditorWindow()
    {
        close();
    }

    bool EditorWindow::open (juce::String& error)
    {
        close();

        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            error = "the editor needs an X display (run under xvfb-run -a, for instance)";
            return false;
        }

        // This comes before the editor is created, so X errors raised while it opens do not end
        // the process.
        X11Desktop::keepErrorsNonFatal();
        editor.reset (plugin.createEditorIfNeeded());

        if (editor == nullptr)
        {
            error = "the plug-in offers no editor";
            return false;
        }

        editor->setTopLeftPosition (windowPosition);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->toFront (false);

        // The size may arrive only through messages, so they are delivered in steps of 50 ms, for
        // about 5 s at most, until neither side is zero.
        for (int waited = 0; waited < 5000 && editor->getWidth() * editor->getHeight() == 0; waited += 50)
            deliverPluginMessages (50);

        run (settleMs / 1000.0);

        if (editor->getWidth() * editor->getHeight() == 0)
        {
            error = "the plug-in's view never gave its size";
            return false;
        }

        return true;
    }

    void EditorWindow::close()
    {
        if (editor == nullptr)
            return;

        editor.reset();
        // Lets messages still queued from the editor's removal run before the caller goes on.
        deliverPluginMessages (20);
    }

    void EditorWindow::run (double seconds)
    {
        deliverPluginMessages ((int) (seconds * 1000.0));
    }

    juce::Rectangle<int> EditorWindow::getBounds() const
    {
        return editor != nullptr ? editor->getScreenBounds() : juce::Rectangle<int>();
    }

    bool EditorWindow::clickAt (juce::Point<int> position)
    {
        if (editor == nullptr)
            return false;

        const auto onScreen = editor->localPointToGlobal (position);

        if (! X11Desktop::clickAt (onScreen.x, onScreen.y))
            return false;

        // Gives the plug-in time to handle the click and repaint, so that a capture right after it
        // can show the result.
        run (settleMs / 1000.0);
        return true;
    }

    juce::Image EditorWindow::capture() const
    {
        const auto area = getBounds();
        std::vector<uint32_t> pixels;

        if (area.isEmpty() || ! X11Desktop::grab (area.getX(), area.getY(), area.getWidth(), area.getHeight(), pixels))
            return {};

        // The image is not cleared, since the loops set every pixel.
        juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), false);

        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                image.setPixelAt (x, y, juce::Colour (pixels[(size_t) (y * area.getWidth() + x)]));

        return image;
    }
}
