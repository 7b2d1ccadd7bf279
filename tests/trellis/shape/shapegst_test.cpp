/*
 * Checks how Shape::CreateFromGst turns a chain of GST records into a shape, and how it refuses a
 * damaged chain. Each test builds its bytes with GstWriter, converts them from memory, and looks
 * up the resulting elements starting from the returned shape. The fixture's allocator and error
 * recorder add a second view: what was requested and what was reported. A shape that was created
 * must be destroyed within its test, because TearDown expects no live blocks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/gstwriter.h"
#include "tests/trellis/shape/shapefixture.h"
#include "trellis/shape/shape.h"

namespace {

using namespace Trellis;

using test::GstWriter;

// Body builders of the record kinds.
const auto Texture = test::GstTexture;
const auto Counted32 = test::GstCounted32;
// The entry count and the number of payload bytes are separate arguments, so a record can lie:
// Clut(3, 12) carries the three 4-byte entries it claims, while Clut(100, 8) claims 400 bytes and
// carries 8.
const auto Clut = test::GstClut;
const auto Zugl = test::GstZugl;

class GstTest : public test::ShapeFixture {
protected:
    // The result is null when the chain is refused, so tests assert on it before reading elements.
    ShapeElement* Convert(const GstWriter& w) {
        return Shape::CreateFromGst(w.bytes.data(), uint32_t(w.bytes.size()), 0);
    }
};

TEST_F(GstTest, EveryRecordKind) {
    // x = -5 and y = 100 as 12-bit values, both attributes, no mip levels.
    const uint32_t packed = 0xFFB | 100u << 16 | 1u << 13 | 1u << 14;
    GstWriter w;
    // The sizes agree with the claims: 4 x 2 texels of 8 bits are the 8 pixel bytes given to the
    // texture.
    w.Record(0x7B, Texture(4, 2, 3, -2, packed, 8))
        .Record(0x2A, Clut(3, 12))
        .Record(0x7C, Counted32(2, std::vector<uint8_t>(16, 0x11)))
        .Record(0x6F, Counted32(3, {'a', 'b', 'c'}))
        .Record(0x69, Zugl(30));
    ShapeElement* shape = Convert(w);
    ASSERT_NE(shape, nullptr);
    // The recorder keeps failed library checks as well as plain errors, so an empty list rules out
    // both.
    EXPECT_TRUE(errors().empty());

    ShapeElement* texture = Shape::FindTextureElement(shape);
    ASSERT_EQ(texture, shape);
    EXPECT_EQ(ShapeElement::GetType(texture), 0x7Bu);
    EXPECT_EQ(TextureElement::GetX(texture), -5);
    EXPECT_EQ(TextureElement::GetY(texture), 100);
    EXPECT_EQ(TextureElement::GetWidth(texture), 4);
    // Bits 13 and 14 of the packed word come back as flag bits 14 and 15, hence the mask 0xC000.
    EXPECT_EQ(ShapeElement::GetFlags(texture) & 0xC000, 0xC000u);
    ASSERT_EQ(ShapeElement::GetDataSize(texture), 8u);
    EXPECT_EQ(ShapeElement::GetData(texture)[7], 0x47);

    // The 8-bit texture makes a 256-entry clut; the record fills the first three.
    ShapeElement* clut = Shape::FindClutElement(shape);
    ASSERT_NE(clut, nullptr);
    EXPECT_EQ(ClutElement::GetEntryCount(clut), 256);
    // Three 4-byte entries cover bytes 0 to 11. Byte 12 is the first one the record does not
    // supply, and it must read as zero rather than as leftover memory.
    EXPECT_EQ(ShapeElement::GetData(clut)[11], 0x8B);
    EXPECT_EQ(ShapeElement::GetData(clut)[12], 0);

    // This element combines two records: the centre comes from the texture record, the spots from
    // record 0x7C. Two spots of two 4-byte entries give the 16 data bytes.
    ShapeElement* spots = Shape::FindHotSpotsElement(shape);
    ASSERT_NE(spots, nullptr);
    EXPECT_EQ(HotSpotsElement::GetCentreX(spots), 3);
    EXPECT_EQ(HotSpotsElement::GetCentreY(spots), -2);
    EXPECT_EQ(HotSpotsElement::GetEntriesPerSpot(spots), 2);
    EXPECT_EQ(HotSpotsElement::GetSpotCount(spots), 2);
    ASSERT_EQ(ShapeElement::GetDataSize(spots), 16u);
    EXPECT_EQ(ShapeElement::GetData(spots)[15], 0x11);

    // The record holds three characters and no terminator, yet the text must read back as a C
    // string.
    EXPECT_STREQ(CommentElement::GetText(Shape::FindCommentElement(shape)), "abc");
    ShapeElement* zugl = Shape::FindZuglElement(shape);
    ASSERT_NE(zugl, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(ShapeElement::GetData(zugl)), "ZUGL30");
    ShapeElement::Destroy(shape);
}

// A nonzero centre in the texture record is enough to create the hot spots element. Here x is 0
// and y is 9, so one nonzero coordinate suffices, and the element has no spots and no data.
TEST_F(GstTest, CentreAloneMakesEmptyHotSpots) {
    GstWriter w;
    w.Record(0x7D, Texture(2, 2, 0, 9, 0, 16));
    ShapeElement* shape = Convert(w);
    ASSERT_NE(shape, nullptr);
    ShapeElement* spots = Shape::FindHotSpotsElement(shape);
    ASSERT_NE(spots, nullptr);
    EXPECT_EQ(HotSpotsElement::GetCentreY(spots), 9);
    EXPECT_EQ(HotSpotsElement::GetSpotCount(spots), 0);
    EXPECT_EQ(ShapeElement::GetDataSize(spots), 0u);
    ShapeElement::Destroy(shape);

    // Without a centre there are none; without pixels the record may end at 16.
    GstWriter bare;
    bare.Record(0x6C, Texture(320, 240, 0, 0, 1u << 12 | 3u << 28, 0));
    shape = Convert(bare);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(Shape::FindHotSpotsElement(shape), nullptr);
    EXPECT_EQ(ShapeElement::GetDataSize(shape), 0u);
    // The 3 shifted to bit 28 of the packed word is the mip count.
    EXPECT_EQ(TextureElement::GetMipCount(shape), 3u);
    EXPECT_EQ(Shape::GetSize(shape), 32u);
    ShapeElement::Destroy(shape);
    EXPECT_TRUE(errors().empty());
}

// Each refusal must return null, report exactly one text and request no memory, which means the
// chain is validated before anything is built.
TEST_F(GstTest, BadChainsAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* text;
    };
    auto chain = [](std::initializer_list<std::pair<uint32_t, std::vector<uint8_t>>> records) {
        GstWriter w;
        for (const auto& r : records) w.Record(r.first, r.second);
        return w.bytes;
    };
    std::vector<uint8_t> farNext = chain({{0x7D, Texture(1, 1, 0, 0, 0, 4)}});
    farNext[1] = 0x10;  // next record 16 bytes on, past the end
    std::vector<uint8_t> shortNext = chain({{0x7D, Texture(1, 1, 0, 0, 0, 4)}});
    shortNext[1] = 2;
    std::vector<uint8_t> truncated = chain({{0x7D, Texture(1, 1, 0, 0, 0, 4)}});
    truncated.resize(10);
    // The hot spot count is chosen for overflow: 0x20000000 spots of 8 bytes are 2^32 bytes, which
    // wraps to 0 in 32 bits and would then seem to fit. In the case cut by the next record, the
    // buffer continues after the 60 pixel bytes, so the limit has to be the record's own end and
    // not the buffer's.
    const Case cases[] = {
        {"three bytes", {0x7D, 0, 0}, "BAD GST RECORD AT OFFSET 0: no record"},
        {"next past the end", farNext, "next record offset leaves the buffer"},
        {"next inside the word", shortNext, "next record offset leaves the buffer"},
        {"header cut", truncated, "record shorter than its header"},
        {"clip record", chain({{0x7D, Texture(1, 1, 0, 0, 0, 4)}, {0x7A, std::vector<uint8_t>(16)}}),
         "AT OFFSET 20: record type not supported"},
        {"no type", chain({{0x00, std::vector<uint8_t>(16)}}), "record type not supported"},
        {"two textures",
         chain({{0x7D, Texture(1, 1, 0, 0, 0, 4)}, {0x7D, Texture(1, 1, 0, 0, 0, 4)}}),
         "second record of one kind"},
        {"clut entries", chain({{0x7D, Texture(1, 1, 0, 0, 0, 4)}, {0x2A, Clut(100, 8)}}),
         "clut entries run past the record"},
        {"negative clut", chain({{0x7D, Texture(1, 1, 0, 0, 0, 4)}, {0x2A, Clut(-1, 0)}}),
         "negative clut entry count"},
        {"hot spots", chain({{0x7D, Texture(1, 1, 0, 0, 0, 4)}, {0x7C, Counted32(0x20000000, {})}}),
         "hot spots run past the record"},
        {"comment", chain({{0x6F, Counted32(10, {'x'})}, {0x7D, Texture(1, 1, 0, 0, 0, 4)}}),
         "AT OFFSET 0: comment runs past the record"},
        {"zugl", chain({{0x7D, Texture(1, 1, 0, 0, 0, 4)}, {0x69, Zugl(-2)}}), "negative zugl size"},
        // A 4x4 32-bit texture needs 64 bytes of pixels.
        {"pixels", chain({{0x7D, Texture(4, 4, 0, 0, 0, 10)}}), "pixels run past the record"},
        // Sixteen bytes claiming a 1 GiB texture: refused before any block is asked for.
        {"huge texture", chain({{0x7D, Texture(16384, 16384, 0, 0, 0, 0)}}),
         "pixels run past the record"},
        {"pixels cut by the next record",
         chain({{0x7D, Texture(4, 4, 0, 0, 0, 60)}, {0x69, Zugl(0)}}), "pixels run past the record"},
        {"no texture", chain({{0x6F, Counted32(1, {'x'})}}),
         "Shape::Create - CANNOT CREATE A SHAPE WITHOUT A TEXTURE ELEMENT\n"},
        {"bad dimensions", chain({{0x7D, Texture(0, 4, 0, 0, 0, 0)}}), "INVALID SHAPE DIMENSIONS"},
    };
    // Both logs accumulate, so they are emptied for each case; otherwise the counts below would
    // include earlier cases.
    for (const Case& c : cases) {
        test::RecordingErrors::texts().clear();
        allocator.requests.clear();
        EXPECT_EQ(Shape::CreateFromGst(c.bytes.data(), uint32_t(c.bytes.size()), 0), nullptr)
            << c.what;
        // Asserted rather than expected, because the next line indexes the first text.
        ASSERT_EQ(errors().size(), 1u) << c.what;
        EXPECT_NE(errors()[0].find(c.text), std::string::npos) << c.what << ": " << errors()[0];
        EXPECT_TRUE(allocator.requests.empty()) << c.what;
    }
    // A null buffer with a nonzero size must also be refused with a single report, not read.
    test::RecordingErrors::texts().clear();
    EXPECT_EQ(Shape::CreateFromGst(nullptr, 64, 0), nullptr);
    EXPECT_EQ(errors().size(), 1u);
}

}  // namespace
