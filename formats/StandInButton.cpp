#include "StandInButton.h"

StandInButton::StandInButton (juce::Button& replaced, const juce::String& label, std::function<void()> action,
                              bool onMouseDown)
    : juce::TextButton (label), original (&replaced)
{
    setTriggeredOnMouseDown (onMouseDown);
    onClick = std::move (action);
    replaced.setVisible (false);
    replaced.addComponentListener (this);

    if (auto* parent = replaced.getParentComponent())
        parent->addAndMakeVisible (this);

    setBounds (replaced.getBounds());
}

StandInButton::~StandInButton()
{
    if (original != nullptr)
        original->removeComponentListener (this);
}

juce::Button* StandInButton::findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child);
            button != nullptr && button->getButtonText() == text && dynamic_cast<StandInButton*> (button) == nullptr)
            return button;

        if (auto* found = findButton (*child, text))
            return found;
    }

    return nullptr;
}

void StandInButton::componentMovedOrResized (juce::Component& moved, bool, bool)
{
    setBounds (moved.getBounds());
}

void StandInButton::componentBeingDeleted (juce::Component&)
{
    original = nullptr;

    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}
