#include <gtest/gtest.h>

#include <BinaryData.h>
#include <juce_graphics/juce_graphics.h>

#include <cstring>
#include <vector>

namespace
{
    uint32_t bigEndian32 (const unsigned char* p)
    {
        return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | (uint32_t) p[3];
    }

    struct Chunk
    {
        std::string type;
        uint32_t length;
        const unsigned char* data;
    };

    // The chunk list of the embedded PNG; stops at the first chunk that would
    // run past the end of the data.
    std::vector<Chunk> chunksOf (const char* png, int size)
    {
        std::vector<Chunk> chunks;
        const auto* bytes = reinterpret_cast<const unsigned char*> (png);
        auto offset = 8;

        while (offset + 12 <= size)
        {
            const auto length = bigEndian32 (bytes + offset);

            if ((int64_t) offset + 12 + length > size)
                break;

            chunks.push_back ({ std::string (png + offset + 4, 4), length, bytes + offset + 8 });
            offset += 12 + (int) length;
        }

        return chunks;
    }
}

TEST (BinaryData, NamedLookupFindsTheLogoWithItsRealSize)
{
    int size = -1;
    const auto* data = BinaryData::getNamedResource ("logo_png", size);

    EXPECT_EQ (data, BinaryData::logo_png);
    EXPECT_EQ (size, BinaryData::logo_pngSize);
    EXPECT_GT (size, 0);

    ASSERT_EQ (BinaryData::namedResourceListSize, 1);
    EXPECT_STREQ (BinaryData::namedResourceList[0], "logo_png");
    EXPECT_STREQ (BinaryData::originalFilenames[0], "logo.png");
}

TEST (BinaryData, LookupComparesOnlyTheNameHash)
{
    // 31 * 'o' + 'H' equals 31 * 'n' + 'g', so this name has the hash of
    // "logo_png", 0x78ded995, and the single integer test lets it through.
    uint32_t hash = 0;
    for (const auto* c = "logo_poH"; *c != 0; ++c)
        hash = 31u * hash + (uint32_t) *c;
    ASSERT_EQ (hash, 0x78ded995u);

    int size = 0;
    EXPECT_EQ (BinaryData::getNamedResource ("logo_poH", size), BinaryData::logo_png);
    EXPECT_EQ (size, BinaryData::logo_pngSize);
}

TEST (BinaryData, OtherNamesFindNothing)
{
    for (const auto* name : { "logo.png", "", "LOGO_PNG", "logo_pn", "logo_pngx", static_cast<const char*> (nullptr) })
    {
        int size = 1234;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << (name != nullptr ? name : "(null)");
        EXPECT_EQ (size, 0) << (name != nullptr ? name : "(null)");
    }
}

TEST (BinaryData, OriginalFilenameLookupIsCaseSensitive)
{
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("logo_png"), "logo.png");

    // A null name is not passed here: the framework's generated lookup
    // compares it with strcmp, which must not be given a null pointer.
    for (const auto* name : { "LOGO_PNG", "Logo_png", "logo.png", "" })
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (name), nullptr) << name;
}

TEST (BinaryData, LogoIsAPlainRgbaPng625By51)
{
    const auto size = BinaryData::logo_pngSize;
    const auto* bytes = reinterpret_cast<const unsigned char*> (BinaryData::logo_png);

    const unsigned char signature[] { 137, 80, 78, 71, 13, 10, 26, 10 };
    ASSERT_GE (size, 8);
    EXPECT_EQ (std::memcmp (bytes, signature, 8), 0);

    const auto chunks = chunksOf (BinaryData::logo_png, size);
    ASSERT_EQ (chunks.size(), 3u);
    EXPECT_EQ (chunks[0].type, "IHDR");
    EXPECT_EQ (chunks[1].type, "IDAT");
    EXPECT_EQ (chunks[2].type, "IEND");

    // The chunks account for every byte: the size constant is the file's real size.
    auto total = 8;
    for (const auto& chunk : chunks)
        total += 12 + (int) chunk.length;
    EXPECT_EQ (total, size);

    ASSERT_EQ (chunks[0].length, 13u);
    const auto* ihdr = chunks[0].data;
    EXPECT_EQ (bigEndian32 (ihdr), 625u);
    EXPECT_EQ (bigEndian32 (ihdr + 4), 51u);
    EXPECT_EQ (ihdr[8], 8); // bits per channel
    EXPECT_EQ (ihdr[9], 6); // red, green, blue, alpha
    EXPECT_EQ (ihdr[12], 0); // not interlaced
}

TEST (BinaryData, LogoDecodesToWhiteMarksOnTransparency)
{
    juce::MemoryInputStream stream (BinaryData::logo_png, (size_t) BinaryData::logo_pngSize, false);
    const auto image = juce::PNGImageFormat().decodeImage (stream);

    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 625);
    EXPECT_EQ (image.getHeight(), 51);
    EXPECT_TRUE (image.hasAlphaChannel());

    auto visible = 0, partial = 0, notWhite = 0;
    juce::Rectangle<int> marks;

    for (auto y = 0; y < image.getHeight(); ++y)
    {
        for (auto x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);

            if (pixel.getAlpha() == 0)
                continue;

            const juce::Rectangle<int> here (x, y, 1, 1);
            marks = visible++ == 0 ? here : marks.getUnion (here);

            if (pixel.getAlpha() < 255)
                ++partial;

            // The framework keeps pixels premultiplied, which costs partly
            // transparent ones a unit or two when read back; a tinted pixel
            // would show as unequal channels.
            if (pixel.getRed() != pixel.getGreen() || pixel.getGreen() != pixel.getBlue() || pixel.getRed() < 252)
                ++notWhite;
        }
    }

    EXPECT_GT (visible, 5000);
    EXPECT_GT (partial, 0); // smoothed edges, through alpha alone
    EXPECT_EQ (notWhite, 0);

    // Marks within columns 3..623 and rows 0..45; the bottom five rows are empty.
    EXPECT_EQ (marks, juce::Rectangle<int> (3, 0, 621, 46));
}
