#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    Lets a child component be drawn from a picture its parent keeps of all its
    children painted in place over the parent's own unchanging drawing, so
    that a parent repainting every tick copies its children instead of
    painting them again.

    The picture is an image of the parent's whole area at the pixel scale of
    the context; the child's pixels in it are exactly those of painting the
    child there. Any repaint of the child, or of anything inside it, tells the
    parent that the picture is out of date.
*/
class QuorlinChildImage : public juce::CachedComponentImage
{
public:
    QuorlinChildImage (juce::Component& owner,
                       std::function<juce::Image (float scale)> parentPicture,
                       std::function<void()> onChildChanged);

    void paint (juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

private:
    juce::Component& owner;
    const std::function<juce::Image (float)> getParentPicture;
    const std::function<void()> childChanged;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorlinChildImage)
};
