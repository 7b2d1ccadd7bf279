/*
 * Tests how a frame list is built from a frame hierarchy, written as a FRAMELIST chunk and read
 * back, including damaged chunks and exhausted memory. A small frame plug-in tags each frame, so
 * that a frame can be recognised after a round trip and leaked frames can be counted. The fixture
 * starts the engine on a recording memory table and debug handler before each test, and on
 * tear-down checks that no block is left. Most stream tests write a hierarchy to bytes, patch or
 * cut those bytes where needed, and read them again. Byte offsets are spelled out by hand, so the
 * tests also pin down the chunk layout.
 */
#include "vandre/src/qvframelist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/vandre/lasterror.h"
#include "tests/vandre/qvdoubles.h"
#include "tests/vandre/qvmathfixture.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvframemodule.h"

namespace {

using test::TakeError;

constexpr uint32_t stamp = 0x1C02002D;  // version 0x37002, build 0x2D
constexpr uint32_t tagPluginId = 0x7740;

// A frame plug-in holding one word, the frame's tag, which it streams when
// it is not 0; it counts the frames alive.
struct TagPlugin {
    // Where the tag lies inside a frame, in bytes. It is -1 until SetUp registers the plug-in, so
    // Tag must not be used on a frame before that.
    int32_t offset = -1;
    int live = 0;
    bool failRead = false;
};
TagPlugin tag;

// Casts const away so that the size and write callbacks, which receive const frames, can share
// this accessor with the code that sets the tag.
int32_t& Tag(const void* frame) {
    return *reinterpret_cast<int32_t*>(const_cast<char*>(static_cast<const char*>(frame)) +
                                       tag.offset);
}
void* Construct(void* object, int32_t, int32_t) {
    ++tag.live;
    Tag(object) = 0;
    return object;
}
void* Destruct(void* object, int32_t, int32_t) {
    --tag.live;
    return object;
}
// A size of 0 leaves the plug-in out of the stream altogether: an untagged frame gets an extension
// of length 0, while a tagged one gets a 12-byte sub-chunk header plus these 4 bytes.
int32_t TagSize(const void* object, int32_t, int32_t) { return Tag(object) != 0 ? 4 : 0; }
QvStream* WriteTag(QvStream* stream, int32_t, const void* object, int32_t, int32_t) {
    return QvStreamWriteInt32(stream, &Tag(object), 4);
}
QvStream* ReadTag(QvStream* stream, int32_t length, void* object, int32_t, int32_t) {
    // Returning null is how the callback signals failure. It sets no engine error itself, which is
    // why ExpectRefused has its engineError switch.
    if (tag.failRead || length != 4) return nullptr;
    return QvStreamReadInt32(stream, &Tag(object), 4);
}

// Expected assert texts depend on the build: where checks are not reported the recorded list stays
// empty, so the expectation must be empty too.
std::vector<std::string> Reported(std::vector<std::string> conditions) {
    return test::kReportsChecks ? conditions : std::vector<std::string>{};
}

std::vector<QvFrame*> Children(const QvFrame* frame) {
    std::vector<QvFrame*> children;
    for (QvFrame* child = frame->child; child != nullptr; child = child->next)
        children.push_back(child);
    return children;
}

// The list order by its definition: f, B(f's next sibling), B(f's first child).
void ReferenceOrder(QvFrame* frame, std::vector<QvFrame*>& out) {
    // Recurses once per sibling as well as once per level, so the depth grows with the number of
    // frames; fine for the few hundred used here.
    if (frame == nullptr) return;
    out.push_back(frame);
    ReferenceOrder(frame->next, out);
    ReferenceOrder(frame->child, out);
}

// Reads a little-endian word whatever the host's byte order: 2D 00 02 1C gives 0x1C02002D. Each
// byte is widened to unsigned before the shift, since a promoted int shifted by 24 could reach the
// sign bit. The caller must make sure that four bytes exist at the offset.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

// Overwrites four bytes in place, lowest byte first, as the inverse of Word. The vector never
// grows, so patching a chunk leaves all later offsets valid.
void PutWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutReal(std::vector<uint8_t>& bytes, size_t offset, float value) {
    uint32_t bits;
    // Copies the bit pattern instead of casting the pointer, which would break the aliasing rules.
    std::memcpy(&bits, &value, sizeof bits);
    PutWord(bytes, offset, bits);
}

// Offsets in a written FRAMELIST chunk.
constexpr size_t countAt = 24;
// A record is 56 bytes: twelve floats of matrix (0 to 47), the parent index at 48 and the flags at
// 52. Passing the number of frames gives the start of the first extension, so with 5 frames
// RecordAt(5) is 28 + 280 = 308.
size_t RecordAt(int32_t index) { return 28 + 56 * static_cast<size_t>(index); }

class QvFrameListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The plug-in registry is a global that registration changes, so a copy is taken before
        // the tag plug-in is added and put back in TearDown. Otherwise each test would add to what
        // the previous one left.
        savedRegistry = frameTKList;
        tag = TagPlugin{};
        ASSERT_TRUE(QvEngineInit(&memory.table, 0, 4096));
        // The plug-in is registered between QvEngineInit and QvEngineOpen, before any frame
        // exists, so that every frame of the test has room for the tag. The stream callbacks go
        // second because they refer to the plug-in by its id.
        tag.offset = QvFrameRegisterPlugin(4, tagPluginId, Construct, Destruct, nullptr);
        ASSERT_GE(tag.offset, 0);
        ASSERT_GE(QvFrameRegisterPluginStream(tagPluginId, ReadTag, WriteTag, TagSize), 0);
        const QvEngineOpenArgs args = {0};
        ASSERT_TRUE(QvEngineOpen(&args));
        ASSERT_TRUE(QvEngineStart());
        // Drops errors and reports from start-up, so that a test sees just its own.
        TakeError();
        debug.reports.clear();
    }

    void TearDown() override {
        // A test may have switched this off, and the setting would carry over to the next one.
        QvFrameListSetAutoUpdate(true);
        // Undoes just the stages that were reached, since SetUp can stop half way at a failed
        // ASSERT. After a stop the status is read afresh, so a started engine passes through both
        // branches.
        if (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSSTARTED) QvEngineStop();
        if (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSOPENED) QvEngineClose();
        QvEngineTerm();
        frameTKList = savedRegistry;
        // Checked last, when the engine has given back its own blocks too; whatever is still live
        // was leaked by the test or the code under test.
        EXPECT_TRUE(memory.live.empty()) << memory.live.size() << " blocks left";
    }

    std::vector<std::string> Asserts() const {
        return test::AssertConditions(debug.TextsOf(qvDEBUGASSERT));
    }

    QvFrame* Frame(int32_t tagValue) {
        QvFrame* frame = QvFrameCreate();
        // The tag has to be set after creation, because the constructor callback resets it to 0.
        Tag(frame) = tagValue;
        return frame;
    }

    // R with the children A then B; A has A1, B has B1.
    QvFrame* Hierarchy() {
        QvFrame* r = Frame(1);
        QvFrame* a = Frame(2);
        QvFrame* b = Frame(3);
        QvFrame* a1 = Frame(4);
        QvFrame* b1 = Frame(5);
        QvFrameAddChild(a, a1);
        QvFrameAddChild(b, b1);
        // QvFrameAddChild puts the new child in front, so B is added first to make the order A, B.
        QvFrameAddChild(r, b);
        QvFrameAddChild(r, a);
        const QvV3d t = {1.0f, 2.0f, 3.0f};
        QvFrameTranslate(b1, &t, qvCOMBINE_REPLACE);
        return r;
    }

    static std::vector<uint8_t> Written(const std::function<void(QvStream*)>& writer) {
        QvMemoryBlock block = {nullptr, 0};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &block);
        EXPECT_NE(stream, nullptr);
        if (stream == nullptr) return {};
        writer(stream);
        // Closing fills in the block with the finished buffer, which then belongs to the caller.
        // It is copied into a vector and freed at once, or the check for live blocks in TearDown
        // would fail.
        QvStreamClose(stream, &block);
        std::vector<uint8_t> bytes(block.base, block.base + block.size);
        QvFree(block.base);
        return bytes;
    }

    static std::vector<uint8_t> WrittenList(QvFrame* root) {
        QvFrameList list;
        EXPECT_EQ(_qvFrameListInitialize(&list, root), &list);
        std::vector<uint8_t> bytes = Written([&](QvStream* stream) {
            EXPECT_EQ(_qvFrameListStreamWrite(&list, stream), &list);
        });
        // Releases the list's array but not the frames, so the caller still owns the hierarchy
        // under root.
        _qvFrameListDeinitialize(&list);
        return bytes;
    }

    // Reads a FRAMELIST chunk as a clump reader does: the header first.
    // beforeRead runs once the stream stands in the chunk.
    QvFrameList* Read(const std::vector<uint8_t>& bytes, QvFrameList* list) {
        std::vector<uint8_t> copy = bytes;
        QvMemoryBlock block = {copy.data(), static_cast<uint32_t>(copy.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        EXPECT_NE(stream, nullptr);
        if (stream == nullptr) return nullptr;
        QvFrameList* result = nullptr;
        // If no FRAMELIST header is found the result stays null and the list is not touched, the
        // same outcome as a refused read.
        if (QvStreamFindChunk(stream, qvID_FRAMELIST, nullptr, nullptr)) {
            if (beforeRead) beforeRead();
            result = _qvFrameListStreamRead(stream, list);
        }
        QvStreamClose(stream, nullptr);
        return result;
    }

    // A read that must fail: nothing is left behind and the list is untouched.
    // A failing plug-in reports its own trouble; the reader adds a message.
    void ExpectRefused(const std::vector<uint8_t>& bytes, const std::string& what,
                       bool engineError = true) {
        SCOPED_TRACE(what);
        const int liveBefore = tag.live;
        const size_t blocksBefore = memory.live.size();
        // The null pointer and 77 are markers: a reader that stored a partial result before
        // failing would change them.
        QvFrameList list = {nullptr, 77};
        QvLink* head = &QVSRCGLOBAL(dirtyRootList);
        // Frames that were marked for update before the failure are linked into this list. The
        // comparison at the end catches one that was destroyed without being unlinked, which would
        // leave a dangling link.
        QvLink* const dirtyBefore = head->next;
        debug.reports.clear();
        EXPECT_EQ(Read(bytes, &list), nullptr);
        EXPECT_EQ(list.frameArray, nullptr);
        EXPECT_EQ(list.numFrames, 77);
        EXPECT_EQ(tag.live, liveBefore);
        EXPECT_EQ(memory.live.size(), blocksBefore);
        if (engineError) {
            EXPECT_NE(TakeError().errorCode, E_QV_NOERROR);
            if constexpr (test::kReportsChecks) {
                EXPECT_FALSE(debug.TextsOf(qvDEBUGERROR).empty());
            }
        } else if constexpr (test::kReportsChecks) {
            EXPECT_FALSE(debug.TextsOf(qvDEBUGMESSAGE).empty());
        }
        EXPECT_EQ(head->next, dirtyBefore);
    }

    test::RecordingMemoryTable memory;
    test::RecordingEngineDebugHandler debug;
    QvPluginRegistry savedRegistry;
    // Optional hook for Read; an empty function is skipped.
    std::function<void()> beforeRead;
};

TEST_F(QvFrameListTest, AHierarchyIsListedSiblingsTogetherLaterSubtreesFirst) {
    QvFrame* r = Hierarchy();
    QvFrame* a = r->child;
    QvFrame* b = a->next;
    QvFrameList list;
    ASSERT_EQ(_qvFrameListInitialize(&list, r), &list);
    ASSERT_EQ(list.numFrames, 5);
    EXPECT_EQ(std::vector<QvFrame*>(list.frameArray, list.frameArray + 5),
              (std::vector<QvFrame*>{r, a, b, b->child, a->child}));
    // Looked up before the stranger is created, while the list's array is still the latest
    // allocation.
    EXPECT_EQ(memory.allocations.back().hint, 0x4000Eu);

    // Starts at a value no search returns, so the 3 below must come from the call. A failed search
    // has to leave the index as it was.
    int32_t index = -5;
    EXPECT_TRUE(_qvFrameListFindFrame(&list, b->child, &index));
    EXPECT_EQ(index, 3);
    QvFrame* stranger = QvFrameCreate();
    EXPECT_FALSE(_qvFrameListFindFrame(&list, stranger, &index));
    EXPECT_EQ(index, 3);
    EXPECT_FALSE(_qvFrameListFindFrame(&list, nullptr, nullptr));
    // Both messages come from the call with two null arguments; searching for a frame that is
    // merely absent reports nothing.
    EXPECT_EQ(Asserts(), Reported({"frame", "npIndex"}));

    EXPECT_EQ(_qvFrameListDeinitialize(&list), &list);
    QvFrameDestroy(stranger);
    QvFrameDestroyHierarchy(r);
}

TEST_F(QvFrameListTest, ListOrderMatchesItsDefinitionOnDeepAndWideHierarchies) {
    // Each new frame hangs under the frame at (i * step) % i, giving chains,
    // bushes and mixtures of both.
    for (int step : {0, 1, 3, 7}) {
        SCOPED_TRACE(step);
        std::vector<QvFrame*> frames = {QvFrameCreate()};
        for (int i = 1; i < 300; ++i) {
            frames.push_back(QvFrameCreate());
            const int parent = step == 1 ? i - 1 : (i * step) % i;
            QvFrameAddChild(frames[parent], frames.back());
        }
        // The root is put in by hand because ReferenceOrder also follows next, and the list must
        // hold the root's subtree without the root's siblings.
        std::vector<QvFrame*> expected = {frames[0]};
        ReferenceOrder(frames[0]->child, expected);

        QvFrameList list;
        ASSERT_EQ(_qvFrameListInitialize(&list, frames[0]), &list);
        EXPECT_EQ(std::vector<QvFrame*>(list.frameArray, list.frameArray + list.numFrames),
                  expected);
        _qvFrameListDeinitialize(&list);
        QvFrameDestroyHierarchy(frames[0]);
    }
}

TEST_F(QvFrameListTest, ASingleFrameIsOneRecordAndOneExtension) {
    for (int32_t tagValue : {0, 42}) {
        SCOPED_TRACE(tagValue);
        QvFrame* frame = Frame(tagValue);
        const uint32_t pluginBytes = tagValue != 0 ? 12 + 4 : 0;
        QvFrameList list;
        ASSERT_EQ(_qvFrameListInitialize(&list, frame), &list);
        // The reported size leaves out the FRAMELIST chunk's own 12-byte header: an untagged frame
        // gives 84 here, while the written bytes below come to 96.
        EXPECT_EQ(_qvFrameListStreamGetSize(&list),
                  static_cast<int32_t>(12 + 4 + 56 + 12 + pluginBytes));
        // Just the struct's payload: the 4-byte count plus one 56-byte record.
        EXPECT_EQ(FrameListStreamGetSizeActual(&list), 60);
        _qvFrameListDeinitialize(&list);

        const std::vector<uint8_t> bytes = WrittenList(frame);
        ASSERT_EQ(bytes.size(), 12 + 12 + 4 + 56 + 12 + pluginBytes);
        EXPECT_EQ(Word(bytes, 0), 0x0Eu);
        EXPECT_EQ(Word(bytes, 4), 84 + pluginBytes);
        EXPECT_EQ(Word(bytes, 8), stamp);
        EXPECT_EQ(Word(bytes, 12), 1u);
        EXPECT_EQ(Word(bytes, 16), 60u);
        EXPECT_EQ(Word(bytes, countAt), 1u);
        EXPECT_EQ(Word(bytes, RecordAt(0)), 0x3F800000u);       // right.x = 1
        EXPECT_EQ(Word(bytes, RecordAt(0) + 48), 0xFFFFFFFFu);  // no parent
        EXPECT_EQ(Word(bytes, RecordAt(0) + 52), QvFrameGetMatrix(frame)->flags);
        EXPECT_EQ(Word(bytes, RecordAt(1)), 3u);  // EXTENSION
        EXPECT_EQ(Word(bytes, RecordAt(1) + 4), pluginBytes);
        if (tagValue != 0) {
            EXPECT_EQ(Word(bytes, RecordAt(1) + 12), tagPluginId);
            EXPECT_EQ(Word(bytes, RecordAt(1) + 24), 42u);
        }
        QvFrameDestroy(frame);
    }
}

TEST_F(QvFrameListTest, ParentsAreWrittenAsListIndices) {
    QvFrame* r = Hierarchy();
    const std::vector<uint8_t> bytes = WrittenList(r);
    ASSERT_EQ(Word(bytes, countAt), 5u);
    // Indexed in list order R, A, B, B1, A1. B1 stands at 3 and its parent B at 2, so entry 3 is
    // 2.
    const std::vector<int32_t> parents = {-1, 0, 0, 2, 1};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(static_cast<int32_t>(Word(bytes, RecordAt(i) + 48)), parents[i]) << i;
    // B1's translation.
    EXPECT_EQ(Word(bytes, RecordAt(3) + 36), 0x3F800000u);
    QvFrameDestroyHierarchy(r);
}

TEST_F(QvFrameListTest, AFrameWhoseParentIsOutsideTheListHasNone) {
    QvFrame* r = Hierarchy();
    QvFrame* a = r->child;
    // Listing starts at A, so the list is A, A1. A still has R as its parent in memory, but R has
    // no index here and -1 is written; A1 refers to A as 0.
    const std::vector<uint8_t> bytes = WrittenList(a);
    ASSERT_EQ(Word(bytes, countAt), 2u);
    EXPECT_EQ(Word(bytes, RecordAt(0) + 48), 0xFFFFFFFFu);
    EXPECT_EQ(Word(bytes, RecordAt(1) + 48), 0u);
    QvFrameDestroyHierarchy(r);
}

TEST_F(QvFrameListTest, AWrittenHierarchyReadsBackWithChildrenReversed) {
    QvFrame* source = Hierarchy();
    const std::vector<uint8_t> bytes = WrittenList(source);
    QvFrameDestroyHierarchy(source);
    ASSERT_EQ(tag.live, 0);

    QvFrameList list = {nullptr, 0};
    const size_t allocationsBefore = memory.allocations.size();
    ASSERT_EQ(Read(bytes, &list), &list);
    ASSERT_EQ(list.numFrames, 5);
    EXPECT_EQ(tag.live, 5);
    bool listBlock = false;
    // The reader also allocates frames and a stream was opened, so the list's array is searched
    // for by size and hint instead of being taken as the last allocation.
    for (size_t i = allocationsBefore; i < memory.allocations.size(); ++i)
        listBlock |= memory.allocations[i].size == 5 * sizeof(QvFrame*) &&
                     memory.allocations[i].hint == 0x3000Eu;
    EXPECT_TRUE(listBlock);
    QvFrame* r = list.frameArray[0];
    QvFrame* a = list.frameArray[1];
    QvFrame* b = list.frameArray[2];
    QvFrame* b1 = list.frameArray[3];
    QvFrame* a1 = list.frameArray[4];
    // Frames are linked in list order, A before B, and each goes in front of its siblings, hence
    // B, A. Writing and reading twice would restore the first order.
    EXPECT_EQ(Children(r), (std::vector<QvFrame*>{b, a}));
    EXPECT_EQ(Children(b), (std::vector<QvFrame*>{b1}));
    EXPECT_EQ(Children(a), (std::vector<QvFrame*>{a1}));
    EXPECT_EQ(QvFrameGetRoot(a1), r);
    // B1 was created last with tag 5 but stands before A1 in the list, so the last two tags are
    // swapped. This shows that each extension reached its own frame.
    const std::vector<int32_t> tags = {1, 2, 3, 5, 4};
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(Tag(list.frameArray[i]), tags[i]) << i;

    // Marked: the world matrices follow at the next synchronisation.
    EXPECT_NE(QvFrameDirty(r), 0u);
    // The parents hold identity matrices, so B1's world position equals its own translation (1, 2,
    // 3).
    EXPECT_FLOAT_EQ(QvFrameGetLTM(b1)->pos.y, 2.0f);
    EXPECT_TRUE(Asserts().empty());

    QvFrameDestroyHierarchy(r);
    _qvFrameListDeinitialize(&list);
    EXPECT_EQ(tag.live, 0);
}

TEST_F(QvFrameListTest, WithoutAutoUpdateReadFramesAreLinkedButNotMarked) {
    QvFrame* source = Hierarchy();
    const std::vector<uint8_t> bytes = WrittenList(source);
    QvFrameDestroyHierarchy(source);

    // Changed after the source is written and destroyed, so it affects just the read.
    QvFrameListSetAutoUpdate(false);
    QvFrameList list = {nullptr, 0};
    ASSERT_EQ(Read(bytes, &list), &list);
    QvFrame* r = list.frameArray[0];
    QvFrame* b1 = list.frameArray[3];
    EXPECT_EQ(QvFrameGetRoot(b1), r);
    EXPECT_EQ(QvFrameDirty(r), 0u);
    // Reads the field directly, as QvFrameGetLTM could bring the matrix up to date first. The y of
    // 2 from B1's translation has not arrived in it.
    EXPECT_FLOAT_EQ(b1->ltm.pos.y, 0.0f);
    QvFrameDestroyHierarchy(r);
    _qvFrameListDeinitialize(&list);
}

TEST_F(QvFrameListTest, ReadMatrixFlagsComeFromTheValues) {
    QvFrame* frame = QvFrameCreate();
    const std::vector<uint8_t> written = WrittenList(frame);
    QvFrameDestroy(frame);

    const float c = std::cos(0.5f);
    const float s = std::sin(0.5f);
    struct Case {
        const char* name;
        float rows[3][3];
        uint32_t writtenFlags;
        uint32_t expected;
    };
    // The written flags are ignored and worked out again from the rows. 3 is expected just for the
    // two rotations; doubled rows have length 2, the mirror has determinant -1, and a NaN must
    // fail the test for unit rows, so these give 0 although 3 was written.
    const Case cases[] = {
        {"rotation", {{c, s, 0}, {-s, c, 0}, {0, 0, 1}}, 0, 3},
        {"rotation with stray flags", {{c, 0, -s}, {0, 1, 0}, {s, 0, c}}, 0xFFFFFFFF, 3},
        {"uniform scale 2", {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, 3, 0},
        {"mirror", {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 3, 0},
        {"not a number", {{1, 0, 0}, {0, 1, 0}, {0, 0, NAN}}, 3, 0},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::vector<uint8_t> bytes = written;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                PutReal(bytes, RecordAt(0) + 12 * row + 4 * col, entry.rows[row][col]);
        // Deliberately disagrees with the rows in each case, so a reader that copied the stored
        // flags would be noticed.
        PutWord(bytes, RecordAt(0) + 52, entry.writtenFlags);
        QvFrameList list = {nullptr, 0};
        ASSERT_EQ(Read(bytes, &list), &list);
        const QvMatrix* modelling = QvFrameGetMatrix(list.frameArray[0]);
        EXPECT_EQ(modelling->flags, entry.expected);
        EXPECT_FLOAT_EQ(modelling->up.x, entry.rows[1][0]);
        QvFrameDestroyHierarchy(list.frameArray[0]);
        _qvFrameListDeinitialize(&list);
    }
}

// The full chunk has 308 bytes up to the last record and five extensions of 28, 448 in all, so
// cuts run from 12 to 447. They include the cut at 308, where all records are complete but no
// extension follows. Shorter cuts would leave no whole header for Read to find.
TEST_F(QvFrameListTest, EveryTruncationIsRefusedWithNothingLeftBehind) {
    QvFrame* source = Hierarchy();
    const std::vector<uint8_t> bytes = WrittenList(source);
    QvFrameDestroyHierarchy(source);
    // From just after the FRAMELIST header, every shorter chunk.
    for (size_t length = 12; length < bytes.size(); ++length)
        ExpectRefused(std::vector<uint8_t>(bytes.begin(), bytes.begin() + length),
                      "cut at " + std::to_string(length));
}

TEST_F(QvFrameListTest, CorruptCountsAndParentsAreRefused) {
    QvFrame* source = Hierarchy();
    const std::vector<uint8_t> good = WrittenList(source);
    QvFrameDestroyHierarchy(source);

    struct Case {
        const char* name;
        size_t offset;
        uint32_t value;
    };
    // With 5 frames the struct length is 4 + 56 * 5 = 284; a count of 6 would need 340 and one of
    // 4 would need 228, so both disagree with it. A parent must stand earlier in the list than its
    // child, which rules out cycles: record 3 naming 3 and record 1 naming 4 are refused.
    const Case cases[] = {
        {"count beyond its chunk", countAt, 6},
        {"count short of its chunk", countAt, 4},
        {"negative count", countAt, 0xFFFFFFFF},
        {"huge count", countAt, 0x7FFFFFFF},
        {"struct length without the count", 16, 0},
        {"parent is the frame itself", RecordAt(3) + 48, 3},
        {"parent comes later", RecordAt(1) + 48, 4},
        {"parent beyond the list", RecordAt(4) + 48, 5},
        {"parent far beyond the list", RecordAt(4) + 48, 0x7FFFFFFF},
        {"struct too new", 20, 0x1C03002D},
        {"extension length beyond the stream", RecordAt(5) + 4, 0x1000},
        {"extension sub-chunk beyond its chunk", RecordAt(5) + 16, 0x40},
    };
    for (const Case& entry : cases) {
        std::vector<uint8_t> bytes = good;
        PutWord(bytes, entry.offset, entry.value);
        ExpectRefused(bytes, entry.name);
    }

    // A count that agrees with its chunk, both far beyond the stream: no frame
    // array is set aside for it.
    std::vector<uint8_t> claimed = good;
    // Length and count now agree, so comparing the two cannot catch this; the count also has to be
    // held against what the stream contains. A pointer array for 0x100000 frames would far exceed
    // the 4096 bytes allowed below.
    PutWord(claimed, 16, 4 + 56 * 0x100000);
    PutWord(claimed, countAt, 0x100000);
    memory.allocations.clear();
    ExpectRefused(claimed, "a consistent count past the stream's end");
    for (const test::RecordedAllocation& a : memory.allocations) EXPECT_LE(a.size, 4096u);

    // A parent index below -1 is simply no parent.
    std::vector<uint8_t> bytes = good;
    PutWord(bytes, RecordAt(4) + 48, 0xFFFFFF00);
    QvFrameList list = {nullptr, 0};
    ASSERT_EQ(Read(bytes, &list), &list);
    EXPECT_EQ(QvFrameGetParent(list.frameArray[4]), nullptr);
    // A1 has become a root of its own, so destroying R's hierarchy would not reach it.
    QvFrameDestroyHierarchy(list.frameArray[4]);
    QvFrameDestroyHierarchy(list.frameArray[0]);
    _qvFrameListDeinitialize(&list);
}

TEST_F(QvFrameListTest, AFailedPluginReadReleasesEveryHierarchyOfTheList) {
    // Two roots in one list: the second record's parent is dropped.
    QvFrame* source = Hierarchy();
    std::vector<uint8_t> bytes = WrittenList(source);
    QvFrameDestroyHierarchy(source);
    // Record 2 is B, so the list now holds R with A and A1, and separately B with B1. Cleaning up
    // from the first frame alone would leave two frames alive, which the live count in
    // ExpectRefused would show.
    PutWord(bytes, RecordAt(2) + 48, 0xFFFFFFFF);

    tag.failRead = true;
    ExpectRefused(bytes, "plug-in read fails", false);
    tag.failRead = false;

    // The same bytes must read well once the plug-in works, which proves that the refusal came
    // from the plug-in and not from the two roots.
    QvFrameList list = {nullptr, 0};
    ASSERT_EQ(Read(bytes, &list), &list);
    EXPECT_EQ(QvFrameGetParent(list.frameArray[2]), nullptr);
    EXPECT_NE(QvFrameDirty(list.frameArray[2]), 0u);
    QvFrameDestroyHierarchy(list.frameArray[2]);
    QvFrameDestroyHierarchy(list.frameArray[0]);
    _qvFrameListDeinitialize(&list);
}

// The vector starts as zeros, so the count at 24 is already 0. The outer length is 16: a 12-byte
// struct header and the 4-byte count. The 9 in the list must be overwritten, and no array is
// allocated.
TEST_F(QvFrameListTest, AnEmptyListReadsAsNoFrames) {
    std::vector<uint8_t> bytes(12 + 12 + 4);
    PutWord(bytes, 0, qvID_FRAMELIST);
    PutWord(bytes, 4, 16);
    PutWord(bytes, 8, stamp);
    PutWord(bytes, 12, qvID_STRUCT);
    PutWord(bytes, 16, 4);
    PutWord(bytes, 20, stamp);
    QvFrameList list = {nullptr, 9};
    ASSERT_EQ(Read(bytes, &list), &list);
    EXPECT_EQ(list.numFrames, 0);
    EXPECT_EQ(list.frameArray, nullptr);
    EXPECT_EQ(_qvFrameListDeinitialize(&list), &list);
}

TEST_F(QvFrameListTest, OutOfMemoryIsAnErrorWithTheByteCount) {
    QvFrame* source = Hierarchy();
    const std::vector<uint8_t> bytes = WrittenList(source);

    memory.allowed = 0;
    QvFrameList list = {nullptr, 0};
    EXPECT_EQ(_qvFrameListInitialize(&list, source), nullptr);
    EXPECT_EQ(TakeError().errorCode, E_QV_NOMEM);
    memory.allowed = -1;
    // Memory is cut off only once the stream is open and stands in the chunk; otherwise opening
    // the stream could fail first and the list's allocation would never be tried.
    beforeRead = [this] { memory.allowed = 0; };
    ExpectRefused(bytes, "no memory for the read list");
    if (test::kReportsChecks && !debug.TextsOf(qvDEBUGERROR).empty()) {
        const std::string text = debug.TextsOf(qvDEBUGERROR).back();
        // The message must name the size of the whole array, 5 pointers, which is 40 bytes where a
        // pointer has 8.
        const std::string bytesText = std::to_string(5 * sizeof(QvFrame*));
        EXPECT_NE(text.find("allocate " + bytesText + " bytes"), std::string::npos) << text;
    }
    memory.allowed = -1;
    QvFrameDestroyHierarchy(source);
}

TEST_F(QvFrameListTest, StreamCallbacksMustAllBeGiven) {
    // Two callbacks are missing and both are reported, in argument order, so the check does not
    // stop at the first. The call must change nothing, as the write below depends on the callbacks
    // from SetUp.
    EXPECT_EQ(QvFrameRegisterPluginStream(tagPluginId, nullptr, WriteTag, nullptr), -1);
    EXPECT_EQ(QvFrameSetStreamAlwaysCallBack(tagPluginId, nullptr), -1);
    EXPECT_EQ(Asserts(), Reported({"readCB", "getSizeCB", "alwaysCB"}));
    // The earlier registration still holds.
    QvFrame* frame = Frame(7);
    const std::vector<uint8_t> bytes = WrittenList(frame);
    EXPECT_EQ(Word(bytes, RecordAt(1) + 24), 7u);
    QvFrameDestroy(frame);
}

}  // namespace
