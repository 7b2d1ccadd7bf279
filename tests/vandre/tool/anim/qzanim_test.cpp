/*
 * Exercises the animation container from registration to disk: interpolation schemes are
 * registered, animations are allocated through them, and the result is written to bytes or a file
 * and read back. TwoNodes supplies the five-keyframe animation that most of the tests start from,
 * and the malformed chunks are made by patching the bytes of a well-formed one. The scheme
 * registry is engine state shared with the fixture, so the free places and the usable type IDs
 * depend on what the fixture has registered. After an expected failure the tests check the
 * returned value and, in many places, the pending error code as text.
 */
#include "vandre/tool/anim/qzanim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/kernelfixture.h"
#include "tests/vandre/qzanimfixture.h"
#include "tests/vandre/qzfsfixture.h"
#include "vandre/src/plcore/qvbytes.h"

namespace {

using test::ScalarKey;
using test::ScalarKeyFrame;

// Two nodes: A at 0, 1, 2 and B at 0, 2 over a duration of 2.
QzAnimAnimation* TwoNodes() {
    // Gives five keyframes in one array, the first keyframe of both nodes ahead of the rest. Later
    // tests rely on these positions: index 3 is B at time 2 with value 7, index 4 is A at time 2.
    // The caller destroys the animation.
    return test::MakeScalarAnimation({{{0, 0}, {1, 10}, {2, 20}}, {{0, 5}, {2, 7}}}, 2);
}

// pFrames is untyped, so the cast is right only for schemes whose keyframes have the
// ScalarKeyFrame layout. The index is not checked; an index equal to the number of keyframes gives
// the address just past the last one, which the layout test uses.
ScalarKeyFrame* Frame(QzAnimAnimation* animation, int32_t index) {
    return static_cast<ScalarKeyFrame*>(animation->pFrames) + index;
}

class QzAnimTest : public test::AnimEngineTest {};

// The cases fit one rule: add 8 bytes, round up to a multiple of 8, and go no lower than 16. So 36
// becomes 44 and then 48, 9 becomes 17 and then 24, and 0 is lifted to 16. A negative size comes
// back as it was given.
TEST(QzAnimKeyFrameSize, GivenSizesMapToNativeOnes) {
    const struct {
        int32_t given;
        int32_t native;
    } cases[] = {{36, 48}, {12, 24}, {8, 16}, {0, 16}, {9, 24}, {40, 48}, {-1, -1}};
    for (const auto& c : cases) EXPECT_EQ(QzAnimKeyFrameNativeSize(c.given), c.native) << c.given;
    // Ties the table to a real structure: if RotTransKeyFrame gains or loses a member, the mapping
    // of 36 no longer describes it.
    EXPECT_EQ(QzAnimKeyFrameNativeSize(36), static_cast<int32_t>(sizeof(test::RotTransKeyFrame)));
}

// The fixture's two schemes plus the fourteen IDs from 100 to 113 make sixteen, which fills the
// registry.
TEST_F(QzAnimTest, SixteenSchemesFitAndBlockFullIsCheckedFirst) {
    QzAnimInterpInfo info = test::ScalarScheme();
    // Two are registered by the fixture.
    info.typeID = test::scalarSchemeId;
    EXPECT_FALSE(QzAnimRegisterInterpolationScheme(&info));
    EXPECT_EQ(PendingErrorText(), "1B7/0");
    for (int32_t id = 100; id < 114; ++id) {
        info.typeID = id;
        ASSERT_TRUE(QzAnimRegisterInterpolationScheme(&info)) << id;
    }
    // ID 113 is both taken and one too many, so the answer tells which check runs first: code 1
    // (full) rather than code 0 (in use). ID 114 is new and gets the same code.
    for (int32_t id : {113, 114}) {
        info.typeID = id;
        EXPECT_FALSE(QzAnimRegisterInterpolationScheme(&info));
        EXPECT_EQ(PendingErrorText(), "1B7/1");
    }
    EXPECT_EQ(QzAnimGetInterpolatorInfo(114), nullptr);
    EXPECT_EQ(PendingErrorText(), "1B7/2");
    EXPECT_EQ(QzAnimGetInterpolatorInfo(113)->typeID, 113);
    // Report texts exist only in builds that report checks. The four are one ID in use, two for
    // the full registry, and one unknown ID; the successful lookup of 113 adds none.
    if constexpr (test::kReportsChecks) {
        const std::vector<std::string> errors = Errors();
        ASSERT_EQ(errors.size(), 4u);
        EXPECT_NE(errors[0].find("E_QZ_ANIM_INTERP_IDINUSE : Interpolation scheme ID already in use."),
                  std::string::npos);
        EXPECT_NE(errors[1].find("E_QZ_ANIM_INTERP_BLOCKFULL : Maximum number of interpolation "
                                 "schemes in use."),
                  std::string::npos);
        EXPECT_NE(errors[3].find("E_QZ_ANIM_INTERP_IDUNKNOWN : Unregistered interpolation scheme ID."),
                  std::string::npos);
    }
}

// The chunk bytes lie in a vector owned by the test, so they outlast the engine. The same bytes
// are refused after the restart and accepted once the schemes are registered again, which puts the
// refusal down to the registry and not to the data.
TEST_F(QzAnimTest, TheRegistryIsForgottenAtEngineStop) {
    QzAnimAnimation* animation = TwoNodes();
    const std::vector<uint8_t> chunk = ChunkOf(animation);
    QzAnimAnimationDestroy(animation);

    ASSERT_TRUE(QvEngineStop());
    ASSERT_TRUE(QvEngineStart());
    EXPECT_EQ(ReadChunk(chunk), nullptr);
    EXPECT_EQ(PendingErrorText(), "1B7/2");
    EXPECT_EQ(QzAnimAnimationCreate(test::scalarSchemeId, 4, 0, 1), nullptr);
    RegisterSchemes();
    animation = ReadChunk(chunk);
    ASSERT_NE(animation, nullptr);
    QzAnimAnimationDestroy(animation);
}

// An animation is a single allocation: the structure, then the keyframes, then the custom data of
// the scheme. Pointers into it are therefore valid only as long as the animation itself.
TEST_F(QzAnimTest, CreateLaysOutOneBlock) {
    QzAnimInterpInfo custom = test::ScalarScheme();
    custom.typeID = 77;
    custom.customDataSize = 6;
    ASSERT_TRUE(QzAnimRegisterInterpolationScheme(&custom));
    // Drops what was recorded during setup and registration, so that entries 0 and 1 below belong
    // to the two animations.
    memory.allocations.clear();

    QzAnimAnimation* plain = QzAnimAnimationCreate(test::scalarSchemeId, 3, 0x55, 1.5f);
    QzAnimAnimation* withData = QzAnimAnimationCreate(77, 3, 0, 1);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(withData, nullptr);
    EXPECT_EQ(plain->customData, nullptr);
    EXPECT_EQ(plain->pFrames, static_cast<void*>(plain + 1));
    EXPECT_EQ(plain->animFlags, 0x55u);
    EXPECT_EQ(plain->duration, 1.5f);
    EXPECT_EQ(QzAnimAnimationGetTypeID(plain), test::scalarSchemeId);
    // Custom data starts right after the third keyframe, and its 6 bytes are added to the block
    // size without rounding. A scheme without custom data gets a null pointer instead, as with
    // plain above.
    EXPECT_EQ(withData->customData, static_cast<void*>(Frame(withData, 3)));
    ASSERT_EQ(memory.allocations.size(), 2u);
    EXPECT_EQ(memory.allocations[0].size, sizeof(QzAnimAnimation) + 3 * sizeof(ScalarKeyFrame));
    EXPECT_EQ(memory.allocations[0].hint, 0x3001Bu);
    EXPECT_EQ(memory.allocations[1].size, sizeof(QzAnimAnimation) + 3 * sizeof(ScalarKeyFrame) + 6);
    QzAnimAnimationDestroy(plain);
    QzAnimAnimationDestroy(withData);

    // A limit of 0 makes the next allocation fail, and -1 lifts the limit. It is lifted before the
    // call with zero keyframes, so that null comes from the count and not from lack of memory.
    memory.allowed = 0;
    EXPECT_EQ(QzAnimAnimationCreate(test::scalarSchemeId, 3, 0, 1), nullptr);
    EXPECT_EQ(PendingErrorText(), "0/80000013");
    memory.allowed = -1;
    EXPECT_EQ(QzAnimAnimationCreate(test::scalarSchemeId, 0, 0, 1), nullptr);
}

// The number of nodes is not stored but found: the index of the first keyframe whose prevFrame is
// keyframe 0. In TwoNodes that is index 2, hence two nodes. This works because the first keyframes
// of the nodes fill the front of the array.
TEST_F(QzAnimTest, NodesCountUpToTheFirstKeyFrameLinkedToTheFirst) {
    QzAnimAnimation* animation = TwoNodes();
    EXPECT_EQ(QzAnimAnimationGetNumNodes(animation), 2);
    // The order: A0 B0 A1 B2 A2.
    EXPECT_EQ(Frame(animation, 2)->header.prevFrame, Frame(animation, 0));
    EXPECT_EQ(Frame(animation, 4)->header.prevFrame, Frame(animation, 2));
    QzAnimAnimationDestroy(animation);

    QzAnimAnimation* single = test::MakeScalarAnimation({{{0, 0}, {1, 1}}}, 1);
    EXPECT_EQ(QzAnimAnimationGetNumNodes(single), 1);
    // Index 1 held the one link to keyframe 0; with it gone the search finds nothing and answers
    // 0.
    Frame(single, 1)->header.prevFrame = nullptr;  // no keyframe links to the first
    EXPECT_EQ(QzAnimAnimationGetNumNodes(single), 0);
    QzAnimAnimationDestroy(single);
}

TEST_F(QzAnimTest, ChunkRoundTrip) {
    QzAnimAnimation* animation = TwoNodes();
    animation->animFlags = 0xABCD;
    const std::vector<uint8_t> chunk = ChunkOf(animation);
    // 12 bytes of chunk header, 20 of fixed fields and five records of 12 make 92. The size word
    // at offset 4 leaves out the header, hence 80, the same number the size function gives.
    ASSERT_EQ(chunk.size(), 12u + 20u + 5u * 12u);
    EXPECT_EQ(LoadLE32(&chunk[0]), 0x1Bu);
    EXPECT_EQ(LoadLE32(&chunk[4]), 20u + 60u);
    EXPECT_EQ(QzAnimAnimationStreamGetSize(animation), 80);
    EXPECT_EQ(LoadLE32(&chunk[12]), 0x100u);
    EXPECT_EQ(LoadLE32(&chunk[16]), static_cast<uint32_t>(test::scalarSchemeId));
    EXPECT_EQ(LoadLE32(&chunk[20]), 5u);
    EXPECT_EQ(LoadLE32(&chunk[24]), 0xABCDu);
    EXPECT_EQ(LoadReal(&chunk[28]), 2.0f);

    QzAnimAnimation* back = ReadChunk(chunk);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->numFrames, 5);
    EXPECT_EQ(back->animFlags, 0xABCDu);
    EXPECT_EQ(back->duration, 2.0f);
    EXPECT_EQ(QzAnimAnimationGetNumNodes(back), 2);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(Frame(back, i)->value, Frame(animation, i)->value);
        EXPECT_EQ(Frame(back, i)->header.time, Frame(animation, i)->header.time);
    }
    // Links are rebuilt to point into the new block; comparing with the old animation's addresses
    // would be wrong here.
    EXPECT_EQ(Frame(back, 4)->header.prevFrame, Frame(back, 2));
    QzAnimAnimationDestroy(back);
    QzAnimAnimationDestroy(animation);
}

TEST_F(QzAnimTest, AChunkWithoutKeyFrameBytesIs32BytesLong) {
    QzAnimInterpInfo empty = test::ScalarScheme();
    empty.typeID = 5;
    // The size callback and the write callback must agree, since the chunk header declares a size
    // taken from the first: 0 bytes here leave the 20 of the fixed fields.
    empty.keyFrameStreamGetSizeCB = [](QzAnimAnimation*) { return 0; };
    empty.keyFrameStreamWriteCB = [](QzAnimAnimation* a, QvStream*) { return a; };
    ASSERT_TRUE(QzAnimRegisterInterpolationScheme(&empty));
    QzAnimAnimation* animation = QzAnimAnimationCreate(5, 2, 0, 1);
    const std::vector<uint8_t> chunk = ChunkOf(animation);
    EXPECT_EQ(chunk.size(), 32u);
    EXPECT_EQ(LoadLE32(&chunk[4]), 20u);
    QzAnimAnimationDestroy(animation);
}

TEST_F(QzAnimTest, AFailedKeyFrameWriteFailsTheChunk) {
    QzAnimInterpInfo failing = test::ScalarScheme();
    failing.typeID = 6;
    // The size callback is still the scalar one, so null from the writer is the failure that the
    // chunk writer has to pass on.
    failing.keyFrameStreamWriteCB = [](QzAnimAnimation*, QvStream*) -> QzAnimAnimation* {
        return nullptr;
    };
    ASSERT_TRUE(QzAnimRegisterInterpolationScheme(&failing));
    QzAnimAnimation* animation = QzAnimAnimationCreate(6, 2, 0, 1);
    Written([&](QvStream* s) { EXPECT_FALSE(QzAnimAnimationStreamWrite(animation, s)); });
    QzAnimAnimationDestroy(animation);
}

// A chunk of TwoNodes with one change applied to its bytes.
std::vector<uint8_t> Edited(std::vector<uint8_t> chunk, size_t offset, uint32_t value) {
    // The chunk is taken by value, so the good bytes stay intact and calls can be nested to apply
    // two edits.
    StoreLE32(&chunk[offset], value);
    return chunk;
}

TEST_F(QzAnimTest, BadChunksAreRefused) {
    QzAnimAnimation* animation = TwoNodes();
    const std::vector<uint8_t> good = ChunkOf(animation);
    QzAnimAnimationDestroy(animation);
    // Keyframe i's record starts at 32 + 12 i; its link is its last word.
    auto link = [](int32_t i) { return size_t{32} + 12 * i + 8; };
    // Shortens the data but not the size declared in the header, so the reader meets the end of
    // the stream inside the last record.
    std::vector<uint8_t> cut = good;
    cut.resize(good.size() - 4);
    // Stored links are byte offsets in steps of 12, so 12 means keyframe 1 and 48 keyframe 4. A
    // count of 0x10000000 times 12 bytes exceeds a signed 32-bit integer, so the check must not
    // overflow. In the 2N case keyframe 4 is the first to link to keyframe 0, which implies four
    // nodes and eight keyframes where there are five.
    const struct {
        const char* what;
        std::vector<uint8_t> chunk;
    } cases[] = {
        {"format version", Edited(good, 12, 0x101)},
        {"no keyframes", Edited(good, 20, 0)},
        {"negative keyframes", Edited(good, 20, 0xFFFFFFFF)},
        {"more keyframes than bytes", Edited(good, 20, 0x10000000)},
        {"one keyframe too many", Edited(good, 20, 6)},
        {"cut short", cut},
        {"keyframe 0 links to itself", Edited(good, link(0), 0)},
        {"nothing links to keyframe 0", Edited(good, link(2), 12)},
        {"fewer than 2N keyframes", Edited(Edited(good, link(2), 24), link(4), 0)},
        {"a link to a later keyframe", Edited(good, link(3), 48)},
        {"a link to itself", Edited(good, link(4), 48)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadChunk(c.chunk), nullptr) << c.what;
        PendingError();
    }
    if constexpr (test::kReportsChecks) {
        const std::vector<std::string> messages = Messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_NE(messages[0].find("Animation in a stream: format version 0x101, not 0x100"),
                  std::string::npos);
    }
    // The untouched chunk still reads.
    animation = ReadChunk(good);
    ASSERT_NE(animation, nullptr);
    QzAnimAnimationDestroy(animation);
}

TEST_F(QzAnimTest, FileForms) {
    test::TempDrives drives;
    test::ConsoleFileSystem files;
    // Gives the directory anims a file, so that it exists for the writes below; nothing creates
    // the directory missing, and the write there fails.
    ASSERT_TRUE(drives.Write('D', "anims/keep.txt", ""));
    QzAnimAnimation* animation = TwoNodes();
    ASSERT_TRUE(QzAnimAnimationWrite(animation, "d:\\anims\\walk.anm"));
    EXPECT_FALSE(QzAnimAnimationWrite(animation, "d:\\missing\\walk.anm"));
    PendingError();

    QzAnimAnimation* back = QzAnimAnimationRead("d:\\anims\\walk.anm");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->numFrames, 5);
    EXPECT_EQ(Frame(back, 3)->value, 7.0f);
    QzAnimAnimationDestroy(back);
    QzAnimAnimationDestroy(animation);

    // A file whose chunk declares fewer bytes than its keyframes need.
    std::string bytes = drives.Read('D', "anims/walk.anm");
    // Declares 28 bytes, leaving 8 for keyframes where one record alone takes 12. The file still
    // holds the full data, so the refusal has to come from the declared size.
    StoreLE32(reinterpret_cast<uint8_t*>(&bytes[4]), 20 + 8);
    ASSERT_TRUE(drives.Write('D', "anims/short.anm", bytes));
    EXPECT_EQ(QzAnimAnimationRead("d:\\anims\\short.anm"), nullptr);
    ASSERT_TRUE(drives.Write('D', "anims/empty.anm", ""));
    EXPECT_EQ(QzAnimAnimationRead("d:\\anims\\empty.anm"), nullptr);
    EXPECT_EQ(QzAnimAnimationRead("d:\\anims\\none.anm"), nullptr);
    PendingError();
    // The message has to carry the path, or a bad file among many could not be found from the
    // report.
    if constexpr (test::kReportsChecks) {
        bool named = false;
        for (const std::string& m : Messages())
            named = named || m.find("Animation in d:\\anims\\short.anm") != std::string::npos;
        EXPECT_TRUE(named);
    }
}

// The failure value follows the return type: false, a count of 0, or a null pointer.
TEST_F(QzAnimTest, NullArgumentsReturnTheFailureValue) {
    EXPECT_FALSE(QzAnimRegisterInterpolationScheme(nullptr));
    EXPECT_FALSE(QzAnimAnimationDestroy(nullptr));
    EXPECT_EQ(QzAnimAnimationGetNumNodes(nullptr), 0);
    EXPECT_EQ(QzAnimAnimationStreamRead(nullptr), nullptr);
    EXPECT_FALSE(QzAnimAnimationStreamWrite(nullptr, nullptr));
    EXPECT_EQ(QzAnimAnimationRead(nullptr), nullptr);
}

}  // namespace
