#include "InputFile.h"

bool checkChannelCount (const juce::File& input, int numChannels, juce::String& error)
{
    if (numChannels == 1 || numChannels == 2)
        return true;

    error = input.getFullPathName() + " has " + juce::String (numChannels) + " channels; only mono and stereo files can be rendered";
    return false;
}

bool openInput (const juce::File& input, QuorlinHost::AudioFileReader& reader, juce::String& error)
{
    // The channel count is known from the header: a file refused for it is not decoded through first.
    return reader.open (input, error) && checkChannelCount (input, reader.getNumChannels(), error)
           && reader.checkWholeData (error);
}
