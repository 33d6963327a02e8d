/*
 * Draws a child by copying its rectangle out of the parent's picture, and passes repaint and
 * release requests on to the parent through childChanged. It keeps no pixels itself: paint asks
 * for the picture at the context's scale, and the parent may rebuild it before returning it.
 */
#include "QuorlinChildImage.h"

QuorlinChildImage::QuorlinChildImage (juce::Component& ownerToDraw,
                                      std::function<juce::Image (float)> parentPicture,
                                      std::function<void()> onChildChanged)
    : owner (ownerToDraw),
      getParentPicture (std::move (parentPicture)),
      childChanged (std::move (onChildChanged))
{
}

void QuorlinChildImage::paint (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto picture = getParentPicture (scale);

    if (! picture.isValid())
        return;

    // The child's part of the picture, one picture pixel on one device pixel.
    // Images are drawn at the opacity of the current colour.
    const auto area = (owner.getBounds().toFloat() * scale).getSmallestIntegerContainer().getIntersection (picture.getBounds());

    if (area.isEmpty())
        return;

    g.setColour (juce::Colours::black);
    // Goes from picture pixels to the parent's units, then to the child's own origin: at scale 2 a
    // child at x = 10 has its area at 20, and 20 / 2 - 10 = 0.
    g.drawImageTransformed (picture.getClippedImage (area),
                            juce::AffineTransform::translation ((float) area.getX(), (float) area.getY())
                                .scaled (1.0f / scale)
                                .translated ((float) -owner.getX(), (float) -owner.getY()));
}

// Returning true lets the repaint carry on to the parent; false would end it here.
bool QuorlinChildImage::invalidateAll()
{
    childChanged();
    return true;
}

bool QuorlinChildImage::invalidate (const juce::Rectangle<int>&)
{
    childChanged();
    return true;
}

void QuorlinChildImage::releaseResources()
{
    childChanged();
}
