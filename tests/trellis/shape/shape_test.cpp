/*
 * Tests building, walking, copying and editing shapes, which are chains of elements usually packed
 * into one block. A createStruct record goes into Shape::Create, and the results are read back
 * both through the element getters and as raw header words. The fixture's allocator records
 * requests and frees and can be told to refuse, so a test can check sizes, ownership and what a
 * failure leaves behind. FullRecord and the position constants belong together, as the constants
 * hold only for that record.
 */
#include "trellis/shape/shape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/configuration.h"
#include "tests/trellis/shape/shapefixture.h"
#include "trellis/shape/elementio.h"

namespace {

using namespace Trellis;
using test::Address;
using test::Word;

// Every kind: a 3x3 8-bit texture with its 256-entry clut, a clip, two hot
// spots of two entries, a 64-byte ZuglElement and a 5-character comment.
createStruct FullRecord() {
    createStruct cs;
    cs.mElementMask = kElementTexture | kElementClut | kElementClip | kElementHotSpots |
                      kElementZugl | kElementComment;
    cs.mTextureType = 0x7B;
    cs.mWidth = 3;
    cs.mHeight = 3;
    cs.mX = 10;
    cs.mY = -20;
    cs.mAttr4000 = 1;
    cs.mAttr200 = 1;
    // mClutEntryCount stays 0 here, because an 8-bit texture fixes the count at 256 entries.
    cs.mClutType = 0x2A;
    cs.mClip[0] = 1;
    cs.mClip[1] = 2;
    cs.mClip[2] = 3;
    cs.mClip[3] = 4;
    cs.mHotSpotX = 5;
    cs.mHotSpotY = 6;
    cs.mEntriesPerSpot = 2;
    cs.mSpotCount = 2;
    cs.mCommentLength = 5;
    return cs;
}

// The positions FullRecord's elements take in one block.
constexpr uint32_t kTextureAt = 0, kClutAt = 64, kClipAt = 1120, kHotSpotsAt = 1152,
                   kZuglAt = 1200, kCommentAt = 1280, kFullSize = 1302;

// Element data filled with a pattern, so that copies can be compared.
void FillData(ShapeElement* shape) {
    // The counter runs on across elements and wraps at 256, so the 1024 clut bytes repeat the
    // pattern while the nine pixels of FullRecord get 1 to 9.
    uint8_t value = 1;
    for (ShapeElement* e = shape; e != nullptr; e = ShapeElement::GetNext(e)) {
        uint8_t* data = ShapeElement::GetData(e);
        for (uint32_t i = 0; data != nullptr && i < ShapeElement::GetDataSize(e); ++i)
            data[i] = value++;
    }
    // Six bytes take the terminator along and exactly fill the data of a 5-character comment. A
    // shape without a comment, or with a shorter one, must not be passed in.
    std::memcpy(ShapeElement::GetData(Shape::FindCommentElement(shape)), "hello", 6);
}

std::vector<uint32_t> Kinds(const ShapeElement* shape) {
    std::vector<uint32_t> kinds;
    for (const ShapeElement* e = shape; e != nullptr; e = ShapeElement::GetNext(e))
        kinds.push_back(ShapeElement::GetKind(e));
    return kinds;
}

class ShapeTest : public test::ShapeFixture {};

TEST_F(ShapeTest, TextureWithoutPixelsIsOneHeader) {
    createStruct cs;
    cs.mElementMask = kElementTexture;
    cs.mTextureType = 0x6C;
    cs.mWidth = 320;
    cs.mHeight = 240;
    cs.mNoPixelData = 1;
    ShapeElement* shape = Shape::Create(cs, 7);
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(allocator.requests.size(), 1u);
    EXPECT_EQ(allocator.requests[0].name, "Created Shape");
    EXPECT_EQ(allocator.requests[0].size, 32u);
    EXPECT_EQ(allocator.requests[0].alignment, 128u);
    EXPECT_EQ(allocator.requests[0].offset, 32u);
    EXPECT_EQ(allocator.requests[0].tag, 7u);
    // The low byte holds the type and the flags sit above it. The 4 marks the element that owns
    // the block.
    EXPECT_EQ(Word(shape, 0), 0x6Cu | (1u | 4u) << 8);
    EXPECT_EQ(Word(shape, 4), 0u);
    EXPECT_EQ(Word(shape, 8), 0u);
    EXPECT_EQ(Word(shape, 12), 0u);
    EXPECT_EQ(Shape::FindTextureElement(shape), shape);
    EXPECT_EQ(TextureElement::GetWidth(shape), 320);
    EXPECT_EQ(TextureElement::GetHeight(shape), 240);
    EXPECT_EQ(ShapeElement::GetData(shape), nullptr);
    EXPECT_EQ(Shape::GetSize(shape), 32u);
    ShapeElement::Destroy(shape);
    EXPECT_EQ(allocator.frees, 1);
    EXPECT_TRUE(errors().empty());
}

TEST_F(ShapeTest, CreateRefusals) {
    createStruct cs = FullRecord();
    cs.mElementMask &= ~uint32_t(kElementTexture);
    EXPECT_EQ(Shape::Create(cs, 0), nullptr);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], "Shape::Create - CANNOT CREATE A SHAPE WITHOUT A TEXTURE ELEMENT\n");

    // Elements that fit one by one but not together.
    cs = FullRecord();
    // Pixels take 16384 x 16384 x 4 = 2^30 bytes and the comment text another 2^30, so with the
    // headers the sum goes beyond 2^31.
    cs.mTextureType = 0x7D;
    cs.mWidth = cs.mHeight = 16384;  // 1 GiB of pixels
    cs.mCommentLength = 0x40000000;
    EXPECT_EQ(Shape::Create(cs, 0), nullptr);
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_EQ(errors()[1], "Shape::Create - SHAPE SIZE TOO LARGE\n");

    // A refused element and a refused allocation.
    cs = FullRecord();
    cs.mZuglSize = -1;
    EXPECT_EQ(Shape::Create(cs, 0), nullptr);
    EXPECT_EQ(errors().size(), 3u);
    EXPECT_TRUE(allocator.requests.empty());
    allocator.refuse = true;
    EXPECT_EQ(Shape::Create(FullRecord(), 0), nullptr);
    // The recording allocator notes a request before it refuses, so one entry with a null result
    // shows that the record itself was accepted.
    EXPECT_EQ(allocator.requests.size(), 1u);
}

TEST_F(ShapeTest, LayoutOfEveryKind) {
    ShapeElement* shape = Shape::Create(FullRecord(), 0);
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(allocator.requests.size(), 1u);
    EXPECT_EQ(allocator.requests[0].size, kFullSize);
    EXPECT_EQ(Shape::GetSize(shape), kFullSize);
    const uint8_t* block = reinterpret_cast<const uint8_t*>(shape);

    struct Expect {
        uint32_t at, type, next, dataSize, header, alignment;
        ShapeElement* (*find)(ShapeElement*);
    };
    // The texture ends at 41, but the clut starts at 64: the block address is 96 modulo 128, so
    // clut data at 96 + 64 + 32 = 192 falls on a multiple of 64. After that, 64 + 32 + 1024 =
    // 1120, 1120 + 32 = 1152, 1152 + 32 + 16 = 1200, 1200 + 16 + 64 = 1280, and the end is 1280 +
    // 16 + 6 = 1302.
    const Expect elements[] = {
        {kTextureAt, 0x7B, kClutAt - kTextureAt, 9, 32, 128, Shape::FindTextureElement},
        {kClutAt, 0x2A, kClipAt - kClutAt, 1024, 32, 64, Shape::FindClutElement},
        {kClipAt, 0x7A, kHotSpotsAt - kClipAt, 0, 32, 16, Shape::FindClipElement},
        {kHotSpotsAt, 0x7C, kZuglAt - kHotSpotsAt, 16, 32, 16, Shape::FindHotSpotsElement},
        {kZuglAt, 0x69, kCommentAt - kZuglAt, 64, 16, 16, Shape::FindZuglElement},
        {kCommentAt, 0x6F, 0, 6, 16, 16, Shape::FindCommentElement},
    };
    for (const Expect& x : elements) {
        const uint8_t* e = block + x.at;
        EXPECT_EQ(x.find(shape), reinterpret_cast<const ShapeElement*>(e)) << x.type;
        EXPECT_EQ(Word(e, 0) & 0xFF, x.type);
        EXPECT_EQ(Word(e, 4), x.next) << x.type;
        EXPECT_EQ(Word(e, 8), x.dataSize != 0 ? x.header : 0u) << x.type;
        EXPECT_EQ(Word(e, 12), x.dataSize) << x.type;
        if (x.dataSize != 0) {
            EXPECT_EQ((Address(e) + x.header) % x.alignment, 0u) << x.type;
        }
    }
    // Only the first element owns the block.
    EXPECT_EQ(Word(block, 0) >> 8, 1u | 4u | 0x200 | 0x4000);
    EXPECT_EQ(Word(block + kClutAt, 0) >> 8, 1u);
    // Kind-specific words.
    EXPECT_EQ(Word(block, 16), 10u);
    EXPECT_EQ(Word(block, 20), uint32_t(-20));
    EXPECT_EQ(Word(block + kClutAt, 24), 256u);
    EXPECT_EQ(Word(block + kClipAt, 28), 4u);
    EXPECT_EQ(Word(block + kHotSpotsAt, 28), 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(block + kZuglAt + 16), "ZUGL64");
    // Create leaves the comment text empty although 6 bytes are reserved for it; the caller fills
    // it in.
    EXPECT_STREQ(CommentElement::GetText(Shape::FindCommentElement(shape)), "");

    ShapeElement::Destroy(shape);
    EXPECT_EQ(allocator.frees, 1);
    EXPECT_TRUE(errors().empty());
}

TEST_F(ShapeTest, OwnershipWordsNeverFreeInsideTheBlock) {
    createStruct cs = FullRecord();
    // The record asks for both kinds of ownership, which the inner elements must not get: their
    // addresses lie inside one allocation and were never handed out by the allocator.
    cs.mBlockOwned = 1;
    cs.mDataOwned = 1;
    ShapeElement* shape = Shape::Create(cs, 0);
    ASSERT_NE(shape, nullptr);
    for (ShapeElement* e = ShapeElement::GetNext(shape); e != nullptr; e = ShapeElement::GetNext(e)) {
        EXPECT_EQ(ShapeElement::GetFlags(e) & kFlagBlockOwned, 0u);
        if (ShapeElement::GetDataSize(e) != 0) {
            EXPECT_EQ(ShapeElement::GetFlags(e) & kFlagDataOwned, 0u);
        }
    }
    ShapeElement::Destroy(shape);
    EXPECT_EQ(allocator.frees, 1);
}

TEST_F(ShapeTest, CreateStructRoundTripsAndClonesMatch) {
    ShapeElement* shape = Shape::Create(FullRecord(), 0);
    ASSERT_NE(shape, nullptr);
    FillData(shape);

    createStruct cs;
    ASSERT_TRUE(Shape::GetCreateStruct(shape, &cs));
    EXPECT_EQ(cs.mElementMask, FullRecord().mElementMask);
    // FullRecord left this count at 0, so 256 is read back from the element and not copied from
    // the record.
    EXPECT_EQ(cs.mClutEntryCount, 256);
    EXPECT_EQ(cs.mCommentLength, 5);
    EXPECT_EQ(cs.mSpotCount, 2);
    ShapeElement* again = Shape::Create(cs, 0);
    ASSERT_NE(again, nullptr);
    FillData(again);
    // The comparison covers the gaps too, such as bytes 41 to 63 before the clut, so padding has
    // to be filled in a repeatable way. The links compare equal at another address because they
    // are offsets.
    EXPECT_EQ(std::memcmp(again, shape, kFullSize), 0);

    ShapeElement* clone = Shape::Clone(shape, 3);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(allocator.requests.back().name, "cloned shape");
    EXPECT_EQ(allocator.requests.back().size, kFullSize);
    EXPECT_EQ(allocator.requests.back().alignment, 128u);
    EXPECT_EQ(allocator.requests.back().offset, 32u);
    EXPECT_EQ(std::memcmp(clone, shape, kFullSize), 0);
    EXPECT_STREQ(CommentElement::GetText(Shape::FindCommentElement(clone)), "hello");

    ShapeElement::Destroy(shape);
    ShapeElement::Destroy(again);
    ShapeElement::Destroy(clone);
    EXPECT_EQ(allocator.frees, 3);
    EXPECT_TRUE(errors().empty());
}

TEST_F(ShapeTest, RemoveElements) {
    ShapeElement* shape = Shape::Create(FullRecord(), 0);
    ASSERT_NE(shape, nullptr);
    FillData(shape);
    const uint8_t firstPixel = ShapeElement::GetData(shape)[0];

    // A later element is unlinked; the rest closes up behind it.
    ASSERT_TRUE(Shape::RemoveElement(shape, kElementClut));
    EXPECT_EQ(Kinds(shape), (std::vector<uint32_t>{kElementTexture, kElementClip,
                                                   kElementHotSpots, kElementZugl,
                                                   kElementComment}));
    EXPECT_EQ(Shape::FindClutElement(shape), nullptr);
    // GetSize adds up a repacked chain, not the block still held: 41 rounded up to 48, then 32 +
    // 48 + 80 + 22 makes 230. Without the texture it falls by 48 to 182.
    EXPECT_EQ(Shape::GetSize(shape), 230u);
    EXPECT_FALSE(Shape::RemoveElement(shape, kElementClut));

    // The first element stays, marked removed, and no longer counts.
    ASSERT_TRUE(Shape::RemoveElement(shape, kElementTexture));
    EXPECT_EQ(ShapeElement::GetType(shape), 0x81u);
    EXPECT_EQ(Shape::FindTextureElement(shape), nullptr);
    EXPECT_EQ(Shape::GetSize(shape), 182u);

    ShapeElement* clone = Shape::Clone(shape, 0);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(Kinds(clone), (std::vector<uint32_t>{kElementClip, kElementHotSpots, kElementZugl,
                                                   kElementComment}));
    // In the source the clip was an inner element without this bit; as the clone's first element
    // it has to own the new block.
    EXPECT_EQ(ShapeElement::GetFlags(clone) & kFlagBlockOwned, kFlagBlockOwned);
    EXPECT_STREQ(CommentElement::GetText(Shape::FindCommentElement(clone)), "hello");
    EXPECT_EQ(ShapeElement::GetData(shape)[0], firstPixel);  // in the block, not freed

    ShapeElement::Destroy(clone);
    ShapeElement::Destroy(shape);
    EXPECT_EQ(allocator.frees, int(allocator.requests.size()));
    EXPECT_TRUE(errors().empty());
}

TEST_F(ShapeTest, AddAndReplaceSeparateElements) {
    createStruct cs = FullRecord();
    cs.mElementMask = kElementTexture | kElementClip;
    ShapeElement* shape = Shape::Create(cs, 0);
    ASSERT_NE(shape, nullptr);

    // A kind the shape lacks is appended.
    cs.mCommentLength = 2;
    ShapeElement* comment = CommentElement::Create(cs, 0);
    ASSERT_TRUE(Shape::AddElement(shape, comment));
    EXPECT_EQ(Kinds(shape), (std::vector<uint32_t>{kElementTexture, kElementClip, kElementComment}));
    EXPECT_EQ(Shape::FindCommentElement(shape), comment);
    // Seven bytes of padding bring the texture from 41 to 48, the clip takes 32, and the comment
    // is a 16-byte header with 2 characters and a terminator. The comment counts although it lives
    // in its own block.
    EXPECT_EQ(Shape::GetSize(shape), 41u + 7 + 32 + 16 + 3);

    // A kind it has is replaced: the old separate element goes.
    ShapeElement* comment2 = CommentElement::Create(cs, 0);
    std::memcpy(ShapeElement::GetData(comment2), "hi", 3);
    ASSERT_TRUE(Shape::AddElement(shape, comment2));
    EXPECT_EQ(allocator.rawOf.count(comment), 0u);
    EXPECT_EQ(Shape::FindCommentElement(shape), comment2);

    // Replacing the first element keeps it as a removed one in front.
    cs.mWidth = 2;
    cs.mHeight = 2;
    ShapeElement* texture = TextureElement::Create(cs, 0);
    // The old texture opens the block that also holds the clip, so its memory has to outlast the
    // replacement; the new texture is linked right behind it.
    ASSERT_TRUE(Shape::ReplaceElement(shape, texture));
    EXPECT_EQ(Kinds(shape), (std::vector<uint32_t>{kElementRemoved, kElementTexture,
                                                   kElementClip, kElementComment}));
    EXPECT_EQ(Shape::FindTextureElement(shape), texture);

    // A clone packs the chain, wherever its elements live, into one block.
    ShapeElement* clone = Shape::Clone(shape, 0);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(Kinds(clone), (std::vector<uint32_t>{kElementTexture, kElementClip, kElementComment}));
    // The removed head counts on neither side: a 2 x 2 texture of 32 + 4 bytes rounds up to 48,
    // then 32 + 19 bring the total to 99.
    EXPECT_EQ(Shape::GetSize(clone), Shape::GetSize(shape));
    EXPECT_EQ(TextureElement::GetWidth(clone), 2);
    EXPECT_STREQ(CommentElement::GetText(Shape::FindCommentElement(clone)), "hi");
    for (ShapeElement* e = clone; e != nullptr; e = ShapeElement::GetNext(e)) {
        EXPECT_GE(Address(e), Address(clone));
        EXPECT_LT(Address(e), Address(clone) + Shape::GetSize(clone));
    }

    ShapeElement::Destroy(clone);
    ShapeElement::Destroy(shape);
    EXPECT_EQ(detail::FarLinkCount(), 0u);
    EXPECT_TRUE(errors().empty());
}

TEST_F(ShapeTest, EditingRefusals) {
    createStruct cs = FullRecord();
    ShapeElement* shape = Shape::Create(cs, 0);
    ASSERT_NE(shape, nullptr);
    ShapeElement* clip = Shape::FindClipElement(shape);
    const std::vector<uint32_t> before = Kinds(shape);

    EXPECT_FALSE(Shape::AddElement(shape, clip));           // already in the chain
    EXPECT_FALSE(Shape::AddElement(shape, shape));          // would loop
    EXPECT_FALSE(Shape::ReplaceElement(shape, nullptr));
    EXPECT_FALSE(Shape::AddElement(nullptr, clip));
    ShapeElement* other = Shape::Create(cs, 0);
    EXPECT_FALSE(Shape::AddElement(shape, other));          // not a single element
    EXPECT_EQ(errors().size(), 5u);
    EXPECT_EQ(errors()[0], "Shape::AddElement - INVALID ELEMENT\n");

    // No element of the kind to replace.
    cs.mElementMask = kElementTexture;
    ShapeElement* small = Shape::Create(cs, 0);
    ShapeElement* comment = CommentElement::Create(cs, 0);
    EXPECT_FALSE(Shape::ReplaceElement(small, comment));

    // No room for the link table: nothing changes.
    allocator.refuse = true;
    // AddElement has to obtain its memory before it touches the chain. On failure the comment
    // still belongs to the caller, which is why it is destroyed on its own below.
    EXPECT_FALSE(Shape::AddElement(small, comment));
    EXPECT_EQ(Kinds(small), std::vector<uint32_t>{kElementTexture});
    allocator.refuse = false;
    EXPECT_EQ(Kinds(shape), before);

    ShapeElement::Destroy(comment);
    ShapeElement::Destroy(small);
    ShapeElement::Destroy(other);
    ShapeElement::Destroy(shape);
}

TEST_F(ShapeTest, MergeModes) {
    createStruct cs = FullRecord();
    cs.mElementMask = kElementTexture | kElementClut | kElementComment;
    ShapeElement* shape = Shape::Create(cs, 0);
    ASSERT_NE(shape, nullptr);
    FillData(shape);

    createStruct extra;
    extra.mElementMask = kElementClut | kElementClip;
    extra.mClutType = 0x2A;
    // The count takes effect because extra names no texture type; with 0x7B,
    // ClutElement::GetCreateSize ignores it and sizes 256 entries.
    extra.mClutEntryCount = 4;
    extra.mClip[2] = 77;

    struct Case {
        uint32_t mode;
        std::vector<uint32_t> kinds;
        int32_t clutEntries;
    };
    // Kept elements come first in their old order, a replaced clut stays in its old place, and a
    // new kind goes to the end. Leaving out drops the overlapping clut and adds no clip either, so
    // that result is 41 rounded up to 48 plus 22, or 70 bytes.
    const Case cases[] = {
        {COMPOUND_ADD_MISSING, {kElementTexture, kElementClut, kElementComment, kElementClip}, 256},
        {COMPOUND_LEAVE_OUT, {kElementTexture, kElementComment}, 0},
        {COMPOUND_REPLACE, {kElementTexture, kElementClut, kElementComment, kElementClip}, 4},
    };
    for (const Case& c : cases) {
        const uint32_t size = Shape::GetCompoundSize(shape, extra, c.mode);
        ShapeElement* merged = Shape::Merge(shape, extra, c.mode, 0);
        ASSERT_NE(merged, nullptr) << c.mode;
        EXPECT_EQ(allocator.requests.back().name, "merged shape");
        // The size announced beforehand, the size requested and the size of the finished chain
        // have to agree, because the merged elements are packed into exactly that one block.
        EXPECT_EQ(allocator.requests.back().size, size);
        EXPECT_EQ(Shape::GetSize(merged), size) << c.mode;
        EXPECT_EQ(Kinds(merged), c.kinds) << c.mode;
        EXPECT_EQ(ClutElement::GetEntryCount(Shape::FindClutElement(merged)), c.clutEntries);
        if (ShapeElement* clip = Shape::FindClipElement(merged)) {
            EXPECT_EQ(ClipElement::GetValue(clip, 2), 77);
        }
        EXPECT_STREQ(CommentElement::GetText(Shape::FindCommentElement(merged)), "hello");
        EXPECT_EQ(std::memcmp(ShapeElement::GetData(merged), ShapeElement::GetData(shape), 9), 0);
        ShapeElement::Destroy(merged);
    }
    EXPECT_TRUE(errors().empty());

    // Neither 4 nor 0 is accepted as a mode. Both calls fail in every build, but their reports
    // depend on the build.
    EXPECT_EQ(Shape::GetCompoundSize(shape, extra, 4), 0u);
    EXPECT_EQ(Shape::Merge(shape, extra, 0, 0), nullptr);
    EXPECT_EQ(errors().size(), test::Reported(2));
    ShapeElement::Destroy(shape);
}

TEST_F(ShapeTest, MergeElementAtStaysInsideItsBlock) {
    createStruct cs = FullRecord();
    ShapeElement* shape = Shape::Create(cs, 0);
    ASSERT_NE(shape, nullptr);
    alignas(16) uint8_t block[64] = {};
    uint32_t position = 0;
    // A null predecessor starts a chain; position moves from 0 to 32, the end of the clip, where
    // the next element would go.
    ShapeElement* clip = Shape::MergeElementAt(block, sizeof block, &position, nullptr,
                                               Shape::FindClipElement(shape));
    ASSERT_EQ(clip, reinterpret_cast<ShapeElement*>(block));
    EXPECT_EQ(position, 32u);
    EXPECT_EQ(ClipElement::GetValue(clip, 3), 4);
    // The hot spots (48 bytes) do not fit behind it.
    EXPECT_EQ(Shape::MergeElementAt(block, sizeof block, &position, clip,
                                    Shape::FindHotSpotsElement(shape)),
              nullptr);
    EXPECT_EQ(position, 32u);
    // The clip's link word is still 0: a failed merge must not leave the predecessor pointing at
    // an element that was never written.
    EXPECT_EQ(Word(block, 4), 0u);
    ShapeElement::Destroy(shape);
    ASSERT_EQ(errors().size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(errors()[0].find("(at + header + dataSize <= blockSize\n)"), std::string::npos);
    }
}

TEST_F(ShapeTest, UndefinedElementsInAChain) {
    // A texture header linking to an element of no known kind.
    alignas(16) uint8_t chain[64] = {};
    // The rest of the buffer is zero, so the texture has neither data nor dimensions, and only the
    // second element is invalid.
    detail::StoreU32(chain, 0x7D | 1u << 8);
    detail::StoreU32(chain + 4, 32);
    detail::StoreU32(chain + 32, 0x00);
    auto* shape = reinterpret_cast<ShapeElement*>(chain);
    createStruct cs;
    // The head is valid, so each call has to walk on to the second element before it can fail;
    // none may return a partial result.
    EXPECT_EQ(Shape::GetSize(shape), 0u);
    EXPECT_EQ(Shape::Clone(shape, 0), nullptr);
    EXPECT_FALSE(Shape::GetCreateStruct(shape, &cs));
    EXPECT_EQ(Shape::GetCompoundSize(shape, cs, COMPOUND_ADD_MISSING), 0u);
    EXPECT_EQ(Shape::MergeElementAt(chain, 64, nullptr, nullptr, shape), nullptr);
    uint32_t position = 0;
    EXPECT_EQ(Shape::MergeElementAt(chain, 64, &position, nullptr,
                                    reinterpret_cast<ShapeElement*>(chain + 32)),
              nullptr);
    // Errors() holds the plain reports that occur in every build, Checks() those that depend on
    // the build, hence the two separate comparisons.
    EXPECT_EQ(test::RecordingErrors::Errors(),
              (std::vector<std::string>{"Shape::GetSize - UNDEFINED SHAPE ELEMENT FOUND\n",
                                        "Shape::Clone - INVALID SHAPE ELEMENT FOUND\n",
                                        "Shape::GetCreateStruct - INVALID SHAPE ELEMENT FOUND\n",
                                        "Shape::GetCompoundSize - UNDEFINED SHAPE ELEMENT FOUND\n",
                                        "Shape::MergeElementAt - INVALID SHAPE ELEMENT FOUND\n"}));
    const std::vector<std::string> checks = test::RecordingErrors::Checks();
    ASSERT_EQ(checks.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(checks[0].find("Shape::MergeElementAt: missing block, position or element. ((block != NULL) && "
                                 "(position != NULL) && (source != NULL)\n)\n"),
                  std::string::npos)
            << checks[0];
    }
    EXPECT_TRUE(allocator.requests.empty());
}

}  // namespace
