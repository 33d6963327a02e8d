#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A button that takes the place of one the framework's standalone window
    makes and wires to itself: the framework's stays, hidden, and this one sits
    in its parent at its bounds, following them, with a label and an action of
    its own. When the framework's button goes (its window's content is made
    anew), this one leaves its parent too. */
class StandInButton final : public juce::TextButton,
                            private juce::ComponentListener
{
public:
    StandInButton (juce::Button& replaced, const juce::String& label, std::function<void()> action,
                   bool onMouseDown = false);
    ~StandInButton() override;

    /** The first button below parent, at any depth, showing this text, that
        is not a stand-in. */
    static juce::Button* findButton (juce::Component& parent, const juce::String& text);

private:
    void componentMovedOrResized (juce::Component&, bool, bool) override;
    void componentBeingDeleted (juce::Component&) override;

    juce::Component::SafePointer<juce::Button> original;
};
