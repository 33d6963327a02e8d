#include "PluginState.h"

#include "ParameterStateReplace.h"
#include "PresetXml.h"
#include "SafeXml.h"

#include <algorithm>
#include <cstring>

namespace PluginState
{
    namespace
    {
        constexpr juce::uint32 magic = 0x21324356;
        constexpr int headerSize = 8;
    }

    void write (juce::AudioProcessorValueTreeState& state, juce::MemoryBlock& dest)
    {
        dest.reset();

        if (auto xml = ParameterState::createXml (state))
            juce::AudioProcessor::copyXmlToBinary (*xml, dest);
    }

    void restore (juce::AudioProcessorValueTreeState& state, const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= headerSize)
            return;

        const auto* const bytes = static_cast<const char*> (data);

        if (juce::ByteOrder::littleEndianInt (bytes) != magic)
            return;

        const auto length = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));

        if (length <= 0)
            return;

        // The text runs for the stated length, or to the end of the block if
        // that comes first, and stops at a zero byte.
        const auto* const text = bytes + headerSize;
        const auto available = std::min (static_cast<size_t> (length), static_cast<size_t> (sizeInBytes - headerSize));
        const auto* const zero = static_cast<const char*> (std::memchr (text, 0, available));
        const auto textSize = zero != nullptr ? static_cast<size_t> (zero - text) : available;

        if (const auto root = SafeXml::parse (text, textSize))
        {
            const auto reading = PresetXml::read (*root);

            if (reading.isDocument())
                ParameterState::replace (state, reading.values);
        }
    }
}
