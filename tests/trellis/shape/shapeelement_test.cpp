/*
 * Tests the single elements a shape is made of: how large each kind becomes for a given record,
 * what its header words hold after creation, and how links between addresses are stored. Several
 * tests run tables of cases that pair a createStruct with the expected size, header words or
 * report text. Creation first works out the size, where 0 means a refused record, and asks the
 * allocator only after that. The layout checks read raw words at byte offsets, so they pin down
 * the header format itself and not merely the getters.
 */
#include "trellis/shape/shapeelement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/configuration.h"
#include "tests/trellis/shape/shapefixture.h"
#include "trellis/shape/elementio.h"
#include "trellis/shape/shape.h"

namespace {

using namespace Trellis;
using test::Address;
using test::Word;

createStruct TextureRecord(uint32_t type, int32_t width, int32_t height, int32_t mips = 0) {
    createStruct cs;
    cs.mElementMask = kElementTexture;
    cs.mTextureType = type;
    cs.mWidth = width;
    cs.mHeight = height;
    cs.mMipCount = mips;
    return cs;
}

TEST(CreateStruct, ConstructorAndLayout) {
    createStruct cs;
    uint32_t words[48];
    static_assert(sizeof words == sizeof cs);
    std::memcpy(words, &cs, sizeof words);
    // The record has to be 48 words without gaps for this copy to work: 192 bytes, with index 33
    // the only one that starts out nonzero.
    for (int i = 0; i < 48; ++i) EXPECT_EQ(words[i], i == 33 ? 64u : 0u) << i;
    // The no-pixel-data word is the 21st, the ZuglElement size the 34th.
    cs.mNoPixelData = 1;
    std::memcpy(words, &cs, sizeof words);
    EXPECT_EQ(words[20], 1u);
}

TEST(TextureElement, CreateSizes) {
    test::RecordingErrors errors;
    struct Case {
        uint32_t type;
        int32_t width, height, mips;
        uint32_t size;
    };
    // A mip count adds that many levels to the base level. In the case of count 40, the 15 levels
    // after 65536 end at a width of 2, so the texels are 65536 + 32768 + ... + 2 = 131070, or 2^17
    // - 2. A count of -3 adds none, leaving 8 x 8 x 4 = 256 bytes.
    const Case cases[] = {
        // Every level down to 1x1, counted once.
        {0x7D, 256, 256, 8, 32 + 262144 + 65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 4},
        // A mip count beyond the 1x1 level stops there.
        {0x7D, 2, 1, 5, 32 + 8 + 4},
        {0x7D, 4, 1, 15, 32 + 16 + 8 + 4},
        // 4x4 block types: 6x6 counts 8x8, then 3x3 counts 4x4 (4 bits a texel).
        {0x60, 6, 6, 1, 32 + 32 + 8},
        // 0x68 rounds the width up to even.
        {0x68, 3, 2, 0, 32 + 4 * 2 * 2},
        // GST: 32 x 16 padding plus (w x h) / (a x b).
        {0x08, 10, 10, 0, 32 + 4 * 16 + 32 * 16 / 2},
        {0x0F, 10, 10, 0, 32 + 8 * 16 + 32 * 16 / 16},
        // 12 bits a texel rounds each row up to whole bytes.
        {0x6C, 3, 2, 0, 32 + 5 * 2},
        // A mip count out of the 4-bit range counts 15.
        {0x7D, 1 << 16, 1, 40, 32 + 4 * ((1u << 17) - 2)},
        {0x7D, 8, 8, -3, 32 + 256},
    };
    for (const Case& c : cases) {
        const createStruct cs = TextureRecord(c.type, c.width, c.height, c.mips);
        EXPECT_EQ(TextureElement::GetCreateSize(cs), c.size) << c.type << " " << c.width;
    }
    // Without pixel data the dimensions do not matter.
    createStruct cs = TextureRecord(0x6C, 0, 0);
    cs.mNoPixelData = 1;
    EXPECT_EQ(TextureElement::GetCreateSize(cs), 32u);
    EXPECT_TRUE(errors.texts().empty());
}

TEST(TextureElement, RefusedRecords) {
    test::RecordingErrors errors;
    struct Case {
        const char* what;
        createStruct cs;
        std::string text;  // empty: nothing reported
    };
    createStruct compressed = TextureRecord(0x7D, 4, 4);
    compressed.mCompressed = 1;
    // The 4-bit case shows why texels are counted apart from bytes: 65536 x 32768 is 2^31, one
    // past the maximum, though its pixels would take only 2^30 bytes. The byte case has 2^30
    // texels and 2^32 bytes, which a 32-bit product would wrap to 0.
    const Case cases[] = {
        // The library's checks: their reports exist where the build reports checks.
        {"compressed", compressed,
         test::ReportedText("TextureElement::GetCreateSize: creation of compressed textures not yet supported. "
                            "(createStruct.mCompressed == COMPRESSED_DISABLED\n)")},
        {"clut type", TextureRecord(0x2A, 4, 4),
         test::ReportedText("TextureElement::GetCreateSize: specified type is not a valid texture type. "
                            "(TexelTypeHelper::IsTextureType( textureType )\n)")},
        {"clip code", TextureRecord(0x7A, 4, 4),
         test::ReportedText("(TexelTypeHelper::IsTextureType( textureType )\n)")},
        {"no depth", TextureRecord(0x00, 4, 4),
         test::ReportedText("(TexelTypeHelper::IsTextureType( textureType )\n)")},
        // Plain error reports, in every configuration.
        {"zero width", TextureRecord(0x7D, 0, 4),
         "TextureElement::CreateSize - INVALID SHAPE DIMENSIONS\nrequested: 0x4x32 maximum: "
         "2147483647x2147483647\n"},
        {"negative height", TextureRecord(0x7D, 4, -1), "INVALID SHAPE DIMENSIONS"},
        {"texel count", TextureRecord(0x79, 0x10000, 0x8000), "requested: 65536x32768x4"},
        // Within the texel count but four bytes a texel pass 2 GiB.
        {"byte count", TextureRecord(0x7D, 0x8000, 0x8000), "requested: 32768x32768x32"},
    };
    for (const Case& c : cases) {
        errors.texts().clear();
        EXPECT_EQ(TextureElement::GetCreateSize(c.cs), 0u) << c.what;
        ASSERT_EQ(errors.texts().size(), c.text.empty() ? 0u : 1u) << c.what;
        if (!c.text.empty()) {
            EXPECT_NE(errors.texts()[0].find(c.text), std::string::npos) << errors.texts()[0];
        }
    }
}

TEST(ElementSizes, ClutCommentZuglHotSpotsClip) {
    test::RecordingErrors errors;
    struct Case {
        const char* what;
        uint32_t (*size)(const createStruct&);
        createStruct cs;
        uint32_t expected;
    };
    // The texture type decides where the entry count comes from: 0x7B fixes 256 entries, 0x79
    // gives 16 unless the record has a count, and 0x7D leaves it to the record. An entry takes 4
    // bytes, so three make 12.
    auto clut = [](uint32_t textureType, int32_t count, uint32_t noData = 0) {
        createStruct cs;
        cs.mTextureType = textureType;
        cs.mClutType = 0x2A;
        cs.mClutEntryCount = count;
        cs.mClutNoData = noData;
        return cs;
    };
    createStruct comment;
    comment.mCommentLength = 5;
    createStruct zugl;
    zugl.mZuglSize = 100;
    createStruct spots;
    spots.mSpotCount = 3;
    spots.mEntriesPerSpot = 2;
    // The 17 added to a comment's length is the 16-byte header plus the terminator. Hot spots take
    // 4 bytes an entry: 3 x 2 x 4 = 24 behind a 32-byte header. The two rows with an untouched
    // record need no field set; the 80 is a 16-byte header plus the default 64.
    const Case cases[] = {
        {"clut of 0x7B ignores its count", ClutElement::GetCreateSize, clut(0x7B, 5), 32 + 1024},
        {"clut of 0x79 without a count", ClutElement::GetCreateSize, clut(0x79, 0), 32 + 64},
        {"clut of 0x79 with a count", ClutElement::GetCreateSize, clut(0x79, 5), 32 + 20},
        {"clut of its own count", ClutElement::GetCreateSize, clut(0x7D, 3), 32 + 12},
        {"clut without data", ClutElement::GetCreateSize, clut(0x7B, 0, 1), 32},
        {"comment", CommentElement::GetCreateSize, comment, 5 + 17},
        {"zugl", ZuglElement::GetCreateSize, zugl, 116},
        {"default zugl", ZuglElement::GetCreateSize, createStruct(), 80},
        {"hot spots", HotSpotsElement::GetCreateSize, spots, 3 * 2 * 4 + 32},
        {"clip", ClipElement::GetCreateSize, createStruct(), 32},
    };
    for (const Case& c : cases) EXPECT_EQ(c.size(c.cs), c.expected) << c.what;
    EXPECT_TRUE(errors.texts().empty());
}

TEST(ElementSizes, RefusedRecords) {
    test::RecordingErrors errors;
    struct Case {
        const char* what;
        uint32_t (*size)(const createStruct&);
        createStruct cs;
        std::string text;  // empty: nothing reported
    };
    createStruct compressed;
    compressed.mCompressed = 1;
    // A valid clut type leaves the clut case with one reason for refusal, as no case may produce
    // more than one report.
    compressed.mClutType = 0x2A;
    createStruct badClut;
    badClut.mClutType = 0x7D;
    createStruct negativeClut;
    negativeClut.mClutType = 0x2A;
    negativeClut.mClutEntryCount = -1;
    createStruct negativeComment;
    negativeComment.mCommentLength = -1;
    createStruct hugeComment;
    // 0x7FFFFFF0 + 17 is 0x80000001, just past the largest signed 32-bit size, although the length
    // itself still fits.
    hugeComment.mCommentLength = 0x7FFFFFF0;
    createStruct negativeZugl;
    negativeZugl.mZuglSize = -8;
    createStruct hugeSpots;
    // 0x10000 x 0x10000 is 2^32, which wraps to 0 in 32 bits; unnoticed, the element would look
    // like one with no entries.
    hugeSpots.mSpotCount = 0x10000;
    hugeSpots.mEntriesPerSpot = 0x10000;
    const Case cases[] = {
        // The library's checks: their reports exist where the build reports checks.
        {"compressed clut", ClutElement::GetCreateSize, compressed,
         test::ReportedText("(createStruct.mCompressed == COMPRESSED_DISABLED\n)")},
        {"compressed comment", CommentElement::GetCreateSize, compressed,
         test::ReportedText("CommentElement::GetCreateSize: creation of compressed comments not yet supported.")},
        {"compressed zugl", ZuglElement::GetCreateSize, compressed,
         test::ReportedText("ZuglElement::GetCreateSize: creation of compressed zugl elements not yet supported.")},
        {"compressed hot spots", HotSpotsElement::GetCreateSize, compressed,
         test::ReportedText("HotSpotsElement::GetCreateSize: compression of compressed hotspots not yet supported.")},
        {"clut type", ClutElement::GetCreateSize, badClut,
         test::ReportedText("(TexelTypeHelper::IsClutType( clutType )\n)")},
        // Plain error reports, in every configuration.
        {"negative clut", ClutElement::GetCreateSize, negativeClut,
         "ClutElement::GetCreateSize - INVALID ELEMENT SIZE\n"},
        {"negative comment", CommentElement::GetCreateSize, negativeComment,
         "CommentElement::GetCreateSize - INVALID ELEMENT SIZE\n"},
        {"huge comment", CommentElement::GetCreateSize, hugeComment, "INVALID ELEMENT SIZE"},
        {"negative zugl", ZuglElement::GetCreateSize, negativeZugl, "INVALID ELEMENT SIZE"},
        {"huge hot spots", HotSpotsElement::GetCreateSize, hugeSpots,
         "HotSpotsElement::GetCreateSize - INVALID ELEMENT SIZE\n"},
    };
    for (const Case& c : cases) {
        errors.texts().clear();
        EXPECT_EQ(c.size(c.cs), 0u) << c.what;
        ASSERT_EQ(errors.texts().size(), c.text.empty() ? 0u : 1u) << c.what;
        if (!c.text.empty()) {
            EXPECT_NE(errors.texts()[0].find(c.text), std::string::npos) << errors.texts()[0];
        }
    }
}

using ElementTest = test::ShapeFixture;

TEST_F(ElementTest, CreatorsMakeOneAlignedBlockEach) {
    // One record feeds all six creators, each of which takes the fields of its own kind. The data
    // sizes follow from it: 2 x 2 x 4 = 16 pixel bytes, 4 x 4 = 16 for the clut, 1 x 2 x 4 = 8 for
    // the hot spots and 3 + 1 for the comment.
    createStruct cs = TextureRecord(0x7D, 2, 2);
    cs.mClutType = 0x2A;
    cs.mClutEntryCount = 4;
    cs.mClip[0] = -1;
    cs.mClip[3] = 9;
    cs.mHotSpotX = 3;
    cs.mHotSpotY = -4;
    cs.mEntriesPerSpot = 2;
    cs.mSpotCount = 1;
    cs.mCommentLength = 3;
    struct Case {
        ShapeElement* (*create)(const createStruct&, uint32_t);
        const char* name;
        uint32_t type, header, dataSize, alignment;
    };
    const Case cases[] = {
        {TextureElement::Create, "Created Texture Element", 0x7D, 32, 16, 128},
        {ClutElement::Create, "Created Clut Element", 0x2A, 32, 16, 64},
        {ClipElement::Create, "Created Clip Element", 0x7A, 32, 0, 16},
        {HotSpotsElement::Create, "Created HotSpots Element", 0x7C, 32, 8, 16},
        {ZuglElement::Create, "Created Zugl Element", 0x69, 16, 64, 16},
        {CommentElement::Create, "Created Comment Element", 0x6F, 16, 4, 16},
    };
    for (const Case& c : cases) {
        allocator.requests.clear();
        ShapeElement* e = c.create(cs, 0x1234);
        ASSERT_NE(e, nullptr) << c.name;
        ASSERT_EQ(allocator.requests.size(), 1u);
        EXPECT_EQ(allocator.requests[0].name, c.name);
        EXPECT_EQ(allocator.requests[0].size, c.header + c.dataSize) << c.name;
        EXPECT_EQ(allocator.requests[0].tag, 0x1234u);
        // An element made on its own owns its block, so the 4 is set for each kind, unlike in a
        // shape, where only the first element has it.
        EXPECT_EQ(Word(e, 0), c.type | (1u | 4u) << 8) << c.name;
        EXPECT_EQ(Word(e, 4), 0u);
        EXPECT_EQ(Word(e, 8), c.dataSize != 0 ? c.header : 0u) << c.name;
        EXPECT_EQ(Word(e, 12), c.dataSize) << c.name;
        if (c.dataSize != 0) {
            EXPECT_EQ(Address(ShapeElement::GetData(e)) % c.alignment, 0u) << c.name;
        }
        EXPECT_EQ(ShapeElement::GetInfoSize(e), c.header);
        EXPECT_EQ(ShapeElement::GetSize(e), c.header + c.dataSize);
        ShapeElement::Destroy(e);
        EXPECT_TRUE(allocator.live.empty()) << c.name;
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(ElementTest, FieldsAndFlagsFromTheRecord) {
    createStruct cs = TextureRecord(0x7D, 5, 6, 2);
    cs.mX = -7;
    cs.mY = 8;
    cs.mAttr4000 = cs.mAttr10000 = cs.mAttr100 = cs.mAttr2000 = cs.mAttr8000 = 1;
    ShapeElement* texture = TextureElement::Create(cs, 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Word(texture, 16), uint32_t(-7));
    EXPECT_EQ(Word(texture, 20), 8u);
    EXPECT_EQ(Word(texture, 24), 5u);
    EXPECT_EQ(Word(texture, 28), 6u);
    // The mip count shares the flag word with the attributes, four bits from bit 20 up, which is
    // why it cannot exceed 15.
    EXPECT_EQ(ShapeElement::GetFlags(texture), 1u | 4u | 0x4000 | 0x10000 | 0x100 | 0x2000 |
                                                   0x8000 | 2u << 20);
    EXPECT_EQ(TextureElement::GetMipCount(texture), 2u);
    EXPECT_EQ(TextureElement::GetX(texture), -7);
    EXPECT_EQ(TextureElement::GetHeight(texture), 6);
    ShapeElement::Destroy(texture);

    // Types of depth 4 do not keep the 0x4000 attribute.
    cs.mTextureType = 0x79;
    texture = TextureElement::Create(cs, 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(ShapeElement::GetFlags(texture) & 0x4000, 0u);
    ShapeElement::Destroy(texture);

    // The record still describes the 4-bit texture, which gives the clut its 16 entries while
    // mClutEntryCount is 0. The texture's attributes 0x100, 0x2000 and 0x8000 are still set too,
    // but must not reach the clut's flags.
    cs.mClutType = 0x2A;
    cs.mClutAttr4000 = 1;
    ShapeElement* clut = ClutElement::Create(cs, 0);
    ASSERT_NE(clut, nullptr);
    EXPECT_EQ(Word(clut, 24), 16u);  // from the 4-bit texture
    EXPECT_EQ(Word(clut, 28), 1u);
    EXPECT_EQ(ShapeElement::GetFlags(clut), 1u | 4u | 0x4000 | 0x10000);
    EXPECT_EQ(ClutElement::GetEntryCount(clut), 16);
    // Getters of another kind read nothing.
    EXPECT_EQ(TextureElement::GetWidth(clut), 0);
    ShapeElement::Destroy(clut);

    // The ZUGL text is written only for data above 20 bytes.
    for (int32_t size : {20, 21, 64}) {
        cs.mZuglSize = size;
        ShapeElement* zugl = ZuglElement::Create(cs, 0);
        ASSERT_NE(zugl, nullptr);
        const char* data = reinterpret_cast<const char*>(ShapeElement::GetData(zugl));
        EXPECT_EQ(std::string(data, 4), size > 20 ? "ZUGL" : std::string(4, '\0'));
        if (size > 20) {
            EXPECT_STREQ(data, ("ZUGL" + std::to_string(size)).c_str());
        }
        ShapeElement::Destroy(zugl);
    }

    // An empty comment still has one byte of data for the terminator, so its text is an empty
    // string and not null.
    cs.mCommentLength = 0;
    ShapeElement* comment = CommentElement::Create(cs, 0);
    ASSERT_NE(comment, nullptr);
    EXPECT_STREQ(CommentElement::GetText(comment), "");
    ShapeElement::Destroy(comment);
    EXPECT_TRUE(errors().empty());
}

TEST_F(ElementTest, InvalidElementsAndNull) {
    uint8_t bytes[32] = {};
    auto* e = reinterpret_cast<ShapeElement*>(bytes);
    // The type is the low byte of the first word, so writing byte 0 changes the kind and leaves
    // the flags alone.
    bytes[0] = 0x00;  // no kind
    EXPECT_EQ(ShapeElement::GetSize(e), 0u);
    EXPECT_EQ(ShapeElement::GetInfoSize(e), 0u);
    bytes[0] = 0x81;  // removed: no size, no report
    EXPECT_EQ(ShapeElement::GetSize(e), 0u);
    EXPECT_EQ(ShapeElement::GetInfoSize(e), 0u);
    bytes[0] = 0x6F;  // a comment whose data size does not fit a shape
    // 16 + 0xFFFFFFF0 wraps to 0 in 32 bits, the same value as a refusal; only the third expected
    // report tells that the overflow was noticed.
    detail::StoreU32(bytes + 12, 0xFFFFFFF0u);
    EXPECT_EQ(ShapeElement::GetSize(e), 0u);
    ShapeElement::Destroy(nullptr);
    const std::vector<std::string> expected = {
        "ShapeElement::GetSize - CALLED ON INVALID ELEMENT\n",
        "ShapeElement::GetInfoSize - CALLED ON INVALID ELEMENT\n",
        "ShapeElement::GetSize - CALLED ON INVALID ELEMENT\n",
        "ShapeElement::Destroy - NULL POINTER\n"};
    EXPECT_EQ(errors(), expected);

    // Element getters on elements of other kinds, and unterminated comments.
    bytes[0] = 0x6F;
    detail::StoreU32(bytes + 8, 16);
    detail::StoreU32(bytes + 12, 4);
    std::memcpy(bytes + 16, "abcd", 4);
    // The byte after the four characters is zero, but it lies outside the data size of 4 and does
    // not count as a terminator. Null keeps the caller from reading past the data.
    EXPECT_EQ(CommentElement::GetText(e), nullptr);
    EXPECT_EQ(HotSpotsElement::GetSpotCount(e), 0);
    EXPECT_EQ(ClipElement::GetValue(e, 0), 0);
}

TEST_F(ElementTest, RefusedAllocation) {
    allocator.refuse = true;
    EXPECT_EQ(TextureElement::Create(TextureRecord(0x7D, 4, 4), 0), nullptr);
    createStruct bad = TextureRecord(0x7D, 0, 4);
    allocator.refuse = false;
    EXPECT_EQ(TextureElement::Create(bad, 0), nullptr);
    EXPECT_EQ(allocator.requests.size(), 1u);  // a refused record asks for nothing
}

// Links: offsets that fit the header word are stored there; others go to the
// table beside the shapes, leaving a placeholder in the word.
TEST_F(ElementTest, FarLinksKeepTheHeaderLayout) {
    alignas(16) uint8_t element[32] = {};
    uint8_t* near = element + 16;
    // 2^33 bytes away is more than a 32-bit offset can express. The address is only stored and
    // compared, never read through.
    auto* far = reinterpret_cast<uint8_t*>(Address(element) + (uintptr_t(1) << 33));

    ASSERT_TRUE(detail::WriteLink(element, detail::kFieldNext, near));
    EXPECT_EQ(Word(element, 4), 16u);
    EXPECT_EQ(detail::ReadLink(element, detail::kFieldNext), near);

    ASSERT_TRUE(detail::WriteLink(element, detail::kFieldNext, far));
    // The placeholder has to differ from 0, since a zero word means no link.
    EXPECT_NE(Word(element, 4), 0u);
    EXPECT_EQ(detail::ReadLink(element, detail::kFieldNext), far);
    EXPECT_EQ(detail::FarLinkCount(), 1u);
    EXPECT_EQ(allocator.live.size(), 1u);  // the table

    // The word goes back to a plain offset and the table away.
    ASSERT_TRUE(detail::WriteLink(element, detail::kFieldNext, near));
    EXPECT_EQ(Word(element, 4), 16u);
    EXPECT_EQ(detail::FarLinkCount(), 0u);
    EXPECT_TRUE(allocator.live.empty());

    // Without room for the table nothing changes.
    allocator.refuse = true;
    // The table was given back above, so this link needs a new one; the refusal has to leave the
    // old near link readable.
    EXPECT_FALSE(detail::WriteLink(element, detail::kFieldNext, far));
    EXPECT_EQ(detail::ReadLink(element, detail::kFieldNext), near);
    allocator.refuse = false;

    ASSERT_TRUE(detail::WriteLink(element, detail::kFieldData, far));
    // The table entry lives outside the element, so it has to be dropped before the element's
    // memory goes away; nothing in the element's own bytes would remove it.
    detail::ForgetLinks(element);
    EXPECT_EQ(detail::FarLinkCount(), 0u);
}

}  // namespace

namespace {

// A texture without pixels of its own is pointed at outside pixels, near or
// further away than a 32-bit offset reaches; the pointer comes back whole.
TEST_F(ElementTest, TextureElementPointsAtOutsidePixels) {
    createStruct cs = TextureRecord(0x6C, 64, 48);
    cs.mNoPixelData = 1;
    ShapeElement* shape = Shape::Create(cs, 0);
    ASSERT_NE(shape, nullptr);
    ShapeElement* texture = Shape::FindTextureElement(shape);
    ASSERT_EQ(texture, shape);
    EXPECT_EQ(TextureElement::GetData(texture), nullptr);

    std::vector<uint8_t> pixels(100);
    auto* far = reinterpret_cast<uint8_t*>(Address(texture) + (uintptr_t(1) << 33));
    for (uint8_t* at : {pixels.data(), far}) {
        // SetData records the pointer and the size. The pixels stay with the caller, who has to
        // keep them alive while the element refers to them.
        ASSERT_TRUE(TextureElement::SetData(texture, at, 100));
        EXPECT_EQ(TextureElement::GetData(texture), at);
        EXPECT_EQ(ShapeElement::GetDataSize(texture), 100u);
    }
    // A null pointer clears the link and sets the size to 0, whatever size is passed; the far
    // entry left by the loop goes with it.
    ASSERT_TRUE(TextureElement::SetData(texture, nullptr, 100));
    EXPECT_EQ(TextureElement::GetData(texture), nullptr);
    EXPECT_EQ(ShapeElement::GetDataSize(texture), 0u);
    EXPECT_EQ(detail::FarLinkCount(), 0u);

    // 65535 fills sixteen bits, so the width must come back whole and not as a negative 16-bit
    // number.
    TextureElement::SetWidth(texture, 65535);
    TextureElement::SetHeight(texture, 7);
    EXPECT_EQ(TextureElement::GetWidth(texture), 65535);
    EXPECT_EQ(TextureElement::GetHeight(texture), 7);

    ASSERT_TRUE(TextureElement::SetData(texture, far, 4));
    ShapeElement::Destroy(shape);  // forgets the far link, frees only the shape
    EXPECT_EQ(detail::FarLinkCount(), 0u);

    createStruct comment;
    comment.mElementMask = kElementComment;
    comment.mCommentLength = 3;
    ShapeElement* other = CommentElement::Create(comment, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(TextureElement::SetData(other, pixels.data(), 1));
    // The comment does have data of its own, 3 + 1 bytes, but this getter answers only for
    // textures.
    EXPECT_EQ(TextureElement::GetData(other), nullptr);
    ShapeElement::Destroy(other);
}

}  // namespace
