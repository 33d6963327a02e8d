/*
 * Saves plugin state to a binary block, restores it, and checks both the bytes and the parameter
 * values that come out. The tests share one block layout: four marker bytes, a little-endian text
 * length, the XML text and a closing zero byte. Most start from values that differ from what the
 * block holds, so an ignored block and an applied one give different results. Restoring is judged
 * through the parameters, saving through the parsed XML, and two tests save again after a restore
 * to catch damage that only shows in the next block.
 */
#include "StateTestSupport.h"

#include <cmath>
#include <vector>

namespace StateTest
{
    namespace
    {
        // The field order is lookahead, sensitivity, inputGain, outputVolume, which is not the
        // order of the children in the saved XML.
        constexpr Values custom { 7.5f, 3.0f, -6.5f, -4.5f };

        void restoreState (QuorlinProcessor& processor, const juce::MemoryBlock& block)
        {
            processor.setStateInformation (block.getData(), (int) block.getSize());
        }

        // Skips the 8 header bytes and drops the closing zero, hence size minus 9. The block must
        // hold at least 9 bytes, or the length passed on goes negative.
        juce::String textOf (const juce::MemoryBlock& block)
        {
            return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
        }

        // Reads bytes 4 to 7, which count the text alone: a block of 109 bytes carries 100 here.
        uint32_t lengthFieldOf (const juce::MemoryBlock& block)
        {
            return juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
        }
    }

    TEST (PluginState, RoundTripRestoresAllFourValuesBitExactly)
    {
        QuorlinProcessor original;

        // -3.2 is not a float the step grid hits exactly; whatever the
        // parameter holds must come back bit for bit.
        setValues (original.apvts, { 7.5f, 3.0f, -6.5f, -3.2f });
        // Read back from the parameters rather than taken from the literals, so any rounding they
        // apply is already in the expected values.
        const auto saved = valuesOf (original.apvts);
        const auto block = saveState (original);

        QuorlinProcessor fresh;
        // Shows that the new processor does not start out with the saved values; otherwise the
        // comparison after the restore would prove nothing.
        ASSERT_EQ (valuesOf (fresh.apvts), defaults);
        restoreState (fresh, block);
        EXPECT_EQ (valuesOf (fresh.apvts), saved);

        // The same block must also win over values changed since the save, not only over those of
        // a new processor.
        setValues (original.apvts, { 5.0f, 10.0f, -18.0f, 12.0f });
        restoreState (original, block);
        EXPECT_EQ (valuesOf (original.apvts), saved);
    }

    TEST (PluginState, BlockLayoutIsMagicLengthSingleLineXmlAndZero)
    {
        QuorlinProcessor processor;
        setValues (processor.apvts, custom);

        // Stale content in the block must be replaced, not appended to.
        juce::MemoryBlock block ("leftover bytes that must go", 27);
        processor.getStateInformation (block);

        // Stops here if the block is too short, because the indexing below needs the four marker
        // bytes and a last byte.
        ASSERT_GT (block.getSize(), 9u);
        const auto* bytes = static_cast<const uint8_t*> (block.getData());

        EXPECT_EQ (bytes[0], 0x56);
        EXPECT_EQ (bytes[1], 0x43);
        EXPECT_EQ (bytes[2], 0x32);
        EXPECT_EQ (bytes[3], 0x21);
        EXPECT_EQ (lengthFieldOf (block), block.getSize() - 9);
        EXPECT_EQ (bytes[block.getSize() - 1], 0);

        const auto text = textOf (block);
        EXPECT_FALSE (text.containsAnyOf ("\r\n"));
        EXPECT_FALSE (text.containsChar (0));
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters>")) << text;

        const auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "Parameters");
        ASSERT_EQ (xml->getNumChildElements(), 4);

        // The saved children come in alphabetical order of their ids, so the expected values are
        // listed again in that order instead of in field order.
        const char* const order[] = { "inputGain", "lookahead", "outputVolume", "sensitivity" };
        const float values[] = { custom.inputGain, custom.lookahead, custom.outputVolume, custom.sensitivity };

        for (int i = 0; i < 4; ++i)
        {
            const auto* child = xml->getChildElement (i);
            EXPECT_EQ (child->getTagName(), "PARAM");
            EXPECT_EQ (child->getStringAttribute ("id"), order[i]);
            EXPECT_EQ ((float) child->getDoubleAttribute ("value"), values[i]) << order[i];
        }
    }

    TEST (PluginState, BadOrPartialBlocksChangeOnlyWhatTheyValidlyName)
    {
        // Differs from fullValues in all four fields, so a parameter that was wrongly changed, or
        // wrongly left alone, shows up.
        constexpr Values start { 7.5f, 3.0f, -6.5f, -4.5f };

        const auto full = paramsDocument ("Parameters", param ("inputGain", "-12") + param ("lookahead", "6")
                                                            + param ("outputVolume", "4.5") + param ("sensitivity", "9"));
        constexpr Values fullValues { 6.0f, 9.0f, -12.0f, 4.5f };

        struct Case
        {
            const char* what;
            std::vector<uint8_t> bytes;
            Values expected;
        };

        const auto bytesOf = [] (const juce::MemoryBlock& block) {
            const auto* data = static_cast<const uint8_t*> (block.getData());
            return std::vector<uint8_t> (data, data + block.getSize());
        };

        const auto good = bytesOf (makeBlock (full));
        std::vector<Case> cases;

        // Size 8 is the edge: marker and length are complete, but not one byte of text follows.
        // Size 0 also covers an empty vector, whose data pointer may be null.
        for (size_t size = 0; size <= 8; ++size)
            cases.push_back ({ "short block", std::vector<uint8_t> (good.begin(), good.begin() + (long) size), start });

        auto wrongMagic = good;
        // Only the last of the four marker bytes is changed, so a comparison of fewer than four
        // would let this block through.
        wrongMagic[3] = 0x22;
        cases.push_back ({ "wrong magic", wrongMagic, start });

        cases.push_back ({ "length 0", bytesOf (makeBlock (full, 0)), start });
        // Read as a signed int, this length is -2147483632, so a check that only asks whether it
        // exceeds the data would accept it.
        cases.push_back ({ "length with the top bit set", bytesOf (makeBlock (full, (int) 0x80000010u)), start });
        // A length 1000 bytes too large does not reject the block: the text that is there still
        // loads in full.
        cases.push_back ({ "length larger than the data", bytesOf (makeBlock (full, (int) full.getNumBytesAsUTF8() + 1000)), fullValues });
        cases.push_back ({ "text that does not parse", bytesOf (makeBlock ("this is not <xml")), start });
        cases.push_back ({ "other root tag", bytesOf (makeBlock (paramsDocument ("Settings", param ("lookahead", "6")))), start });
        cases.push_back ({ "root tag in other letter case", bytesOf (makeBlock (paramsDocument ("PARAMETERS", param ("inputGain", "-12") + param ("lookahead", "6") + param ("outputVolume", "4.5") + param ("sensitivity", "9")))), fullValues });
        // The unknown id is passed over without stopping the rest, so sensitivity still goes from
        // 3 to 9.
        cases.push_back ({ "unknown id", bytesOf (makeBlock (paramsDocument ("Parameters", param ("nonsense", "1") + param ("sensitivity", "9")))), { 7.5f, 9.0f, -6.5f, -4.5f } });
        cases.push_back ({ "missing child", bytesOf (makeBlock (paramsDocument ("Parameters", param ("inputGain", "-12") + param ("lookahead", "6") + param ("sensitivity", "9")))), { 6.0f, 9.0f, -12.0f, -4.5f } });
        // A child that names a parameter but gives no value resets it: lookahead goes from 7.5 to
        // 10 and outputVolume from -4.5 to 0. The two parameters without a child keep their
        // values.
        cases.push_back ({ "child without value", bytesOf (makeBlock (paramsDocument ("Parameters", "<PARAM id=\"lookahead\"/><PARAM id=\"outputVolume\"/>"))), { 10.0f, 3.0f, -6.5f, 0.0f } });
        // The text 1e999 is too large for a double and overflows to infinity, so it counts as
        // non-finite although it is written as a number.
        cases.push_back ({ "non-finite values", bytesOf (makeBlock (paramsDocument ("Parameters", param ("inputGain", "nan") + param ("lookahead", "inf") + param ("outputVolume", "-inf") + param ("sensitivity", "1e999")))), start });
        cases.push_back ({ "non-finite next to finite", bytesOf (makeBlock (paramsDocument ("Parameters", param ("inputGain", "NaN") + param ("sensitivity", "2")))), { 7.5f, 2.0f, -6.5f, -4.5f } });

        for (const auto& c : cases)
        {
            // A new processor for each case keeps the tree left by one block from influencing the
            // next.
            QuorlinProcessor processor;
            setValues (processor.apvts, start);
            processor.setStateInformation (c.bytes.data(), (int) c.bytes.size());
            EXPECT_EQ (valuesOf (processor.apvts), c.expected) << c.what;

            // Whatever was restored, a later save holds four finite values.
            const auto xml = juce::parseXML (textOf (saveState (processor)));
            ASSERT_NE (xml, nullptr) << c.what;
            EXPECT_EQ (xml->getTagName(), "Parameters") << c.what;
            int withValue = 0;

            for (auto* child : xml->getChildIterator())
                if (child->hasAttribute ("value") && std::isfinite (child->getDoubleAttribute ("value")))
                    ++withValue;

            // At least four rather than exactly four, so a surplus child in the tree, such as one
            // with an unknown id, does not fail the case.
            EXPECT_GE (withValue, 4) << c.what;
        }
    }

    TEST (PluginState, LeftOutParameterSurvivesTheNextSaveAndRestore)
    {
        QuorlinProcessor processor;
        setValue (processor.apvts, "outputVolume", -6.0f);

        // A save flushes the values into the tree; after it the tree sees no
        // pending change for outputVolume, so a child the framework appends
        // for it on restore would carry no value at all.
        saveState (processor);

        // Has no outputVolume child, so the -6 set above must survive both this restore and the
        // save that follows.
        const auto withoutOutput = makeBlock (paramsDocument ("Parameters", param ("inputGain", "-3") + param ("lookahead", "8") + param ("sensitivity", "4")));
        restoreState (processor, withoutOutput);
        EXPECT_EQ (valuesOf (processor.apvts), (Values { 8.0f, 4.0f, -3.0f, -6.0f }));

        const auto saved = saveState (processor);
        const auto xml = juce::parseXML (textOf (saved));
        ASSERT_NE (xml, nullptr);

        for (const auto* paramID : { "inputGain", "lookahead", "outputVolume", "sensitivity" })
        {
            const auto* child = xml->getChildByAttribute ("id", paramID);
            ASSERT_NE (child, nullptr) << paramID;
            EXPECT_TRUE (child->hasAttribute ("value")) << paramID;
        }

        // This processor never had -6 set, so the value can only reach it through the saved block.
        QuorlinProcessor fresh;
        restoreState (fresh, saved);
        EXPECT_EQ (valuesOf (fresh.apvts), (Values { 8.0f, 4.0f, -3.0f, -6.0f }));
    }

    // A root tag in lower case is accepted on restore, but it must not become the tag of the tree
    // that later saves write.
    TEST (PluginState, RootInOtherLetterCaseDoesNotRenameLaterSaves)
    {
        QuorlinProcessor processor;
        restoreState (processor, makeBlock (paramsDocument ("parameters", param ("sensitivity", "7"))));
        EXPECT_EQ (valueOf (processor.apvts, "sensitivity"), 7.0f);

        const auto xml = juce::parseXML (textOf (saveState (processor)));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "Parameters");
    }

}
