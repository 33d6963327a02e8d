#include "SpoolFile.h"

namespace QuorlinHost
{
    SpoolFile::SpoolFile (const juce::File& output, const juce::String& purpose, int channels)
        : part (output.getSiblingFile (output.getFileName() + "." + purpose), Replacing::allowed),
          numChannels (channels)
    {
    }

    bool SpoolFile::failure (const juce::String& why, juce::String& error) const
    {
        error = "cannot use the spool file " + part.getFile().getFullPathName() + ": " + why;
        return false;
    }

    bool SpoolFile::create (juce::String& error)
    {
        if (! part.create (error))
            return false;

        out = std::make_unique<juce::FileOutputStream> (part.getFile());

        if (! out->openedOk())
            return failure (out->getStatus().getErrorMessage(), error);

        return true;
    }

    bool SpoolFile::write (const juce::AudioBuffer<float>& block, int start, int numFrames, juce::String& error)
    {
        if (out == nullptr)
            return failure ("it is not open for writing", error);

        frames.resize ((size_t) numFrames * (size_t) numChannels);

        for (int c = 0; c < numChannels; ++c)
        {
            const auto* samples = block.getReadPointer (juce::jmin (c, block.getNumChannels() - 1), start);

            for (int s = 0; s < numFrames; ++s)
                frames[(size_t) s * (size_t) numChannels + (size_t) c] = samples[s];
        }

        if (! out->write (frames.data(), frames.size() * sizeof (float)))
            return failure (whyFileCameOutShort (part.getFile()), error);

        return true;
    }

    bool SpoolFile::startReading (juce::String& error)
    {
        if (out != nullptr)
        {
            out->flush();

            if (out->getStatus().failed())
                return failure (whyFileCameOutShort (part.getFile()), error);

            out.reset();
        }

        in = std::make_unique<juce::FileInputStream> (part.getFile());

        if (! in->openedOk())
            return failure (in->getStatus().getErrorMessage(), error);

        return true;
    }

    bool SpoolFile::read (juce::AudioBuffer<float>& block, int numFrames, juce::String& error)
    {
        if (in == nullptr)
            return failure ("it is not open for reading", error);

        frames.assign ((size_t) numFrames * (size_t) numChannels, 0.0f);
        const auto wanted = (int) (frames.size() * sizeof (float));

        if (in->read (frames.data(), wanted) < 0)
            return failure (in->getStatus().getErrorMessage(), error);

        for (int c = 0; c < numChannels && c < block.getNumChannels(); ++c)
        {
            auto* samples = block.getWritePointer (c);

            for (int s = 0; s < numFrames; ++s)
                samples[s] = frames[(size_t) s * (size_t) numChannels + (size_t) c];
        }

        return true;
    }
}
