/*
 * Tests the list that holds a set of materials, mostly through reference counts, since each entry
 * owns one reference. The fixture creates two materials, one white and one red, and keeps its own
 * reference to both, so counts in the tests start from 1. Growth, copying and a failed allocation
 * are watched through the fixture's memory hooks. The stream tests check that a repeated material
 * is written once and read back as one shared object, and that faulty entry tables fail the read
 * and leave an empty list.
 */
#include "vandre/world/qpmatlist.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/vandre/world/qpworldfixture.h"

namespace {

using test::Bytes;

class QpMaterialListTest : public test::WorldEngineTest {
protected:
    void SetUp() override {
        test::WorldEngineTest::SetUp();
        _qpMaterialListInitialize(&list);
        a = QpMaterialCreate();
        b = QpMaterialCreate();
        const QvRGBA red = {255, 0, 0, 255};
        // Gives b a green byte of 0 where a has 255, so the two can be told apart in a written
        // stream.
        QpMaterialSetColor(b, &red);
    }
    void TearDown() override {
        // The list gives up its references first; the fixture's own then go with the two destroys.
        _qpMaterialListDeinitialize(&list);
        QpMaterialDestroy(a);
        QpMaterialDestroy(b);
        test::WorldEngineTest::TearDown();
    }
    static QpMaterialList* Read(const Bytes& bytes, QpMaterialList* out, uint32_t skip = 12) {
        return ReadBack(bytes, [out](QvStream* s) { return _qpMaterialListStreamRead(s, out); },
                        skip);
    }

    QpMaterialList list;
    QpMaterial* a = nullptr;
    QpMaterial* b = nullptr;
};

TEST_F(QpMaterialListTest, AppendGrowsByTwentyWithTheResizeHint) {
    // Forgets the allocations made during setup, so the hints checked below come from the list's
    // growth alone.
    memory.allocations.clear();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(_qpMaterialListAppendMaterial(&list, a), i);
    EXPECT_EQ(list.space, 20);
    // The 21st entry no longer fits in 20 slots and causes the second allocation.
    EXPECT_EQ(_qpMaterialListAppendMaterial(&list, b), 20);
    EXPECT_EQ(list.space, 40);
    EXPECT_EQ(list.numMaterials, 21);
    // One reference from the fixture plus 20 from the list.
    EXPECT_EQ(a->refCount, 21);
    EXPECT_EQ(Hints(), (std::vector<uint32_t>{0x1030008, 0x1030008}));
    // With a in slots 0 to 19, the answer 19 shows that the search returns the last match, not the
    // first.
    EXPECT_EQ(_qpMaterialListFindMaterialIndex(&list, a), 19);
    EXPECT_EQ(_qpMaterialListFindMaterialIndex(&list, b), 20);
    const QpMaterialList empty = {nullptr, 0, 0};
    EXPECT_EQ(_qpMaterialListFindMaterialIndex(&empty, a), -1);
}

TEST_F(QpMaterialListTest, SetSizeNeverShrinksAndGetChecksTheIndex) {
    EXPECT_EQ(_qpMaterialListSetSize(&list, 5), &list);
    EXPECT_EQ(_qpMaterialListSetSize(&list, 3), &list);
    EXPECT_EQ(list.space, 5);
    // SetSize only reserves room. The count stays 0, so the first append goes to slot 0.
    EXPECT_EQ(list.numMaterials, 0);
    _qpMaterialListAppendMaterial(&list, a);
    EXPECT_EQ(_qpMaterialListGetMaterial(&list, 0), a);
    // Slot 1 exists in storage, but the index is checked against the count of 1 and not against
    // the space of 5.
    EXPECT_EQ(_qpMaterialListGetMaterial(&list, 1), nullptr);
    EXPECT_EQ(_qpMaterialListGetMaterial(&list, -1), nullptr);
    EXPECT_EQ(Asserts().size(), test::Reported(2));
}

TEST_F(QpMaterialListTest, CopyAddsAReferencePerEntryAndReleasingTheCopyTakesThemBack) {
    _qpMaterialListAppendMaterial(&list, a);
    _qpMaterialListAppendMaterial(&list, b);
    _qpMaterialListAppendMaterial(&list, a);
    // Left uninitialised, as the copy fills in all its fields and must not try to release what was
    // there.
    QpMaterialList copy;
    ASSERT_EQ(_qpMaterialListCopy(&copy, &list), &copy);
    EXPECT_NE(copy.materials, list.materials);
    // The copy takes over the capacity, not just the 3 used entries, and the first unused slot is
    // null.
    EXPECT_EQ(copy.space, 20);
    EXPECT_EQ(copy.materials[3], nullptr);
    // For a: 1 from the fixture, 2 from the list, 2 from the copy. For b: 1 + 1 + 1.
    EXPECT_EQ(a->refCount, 5);
    EXPECT_EQ(b->refCount, 3);
    _qpMaterialListDeinitialize(&copy);
    EXPECT_EQ(a->refCount, 3);
    EXPECT_EQ(b->refCount, 2);

    const QpMaterialList none = {nullptr, 0, 0};
    ASSERT_EQ(_qpMaterialListCopy(&copy, &none), &copy);
    EXPECT_EQ(copy.materials, nullptr);

    // Makes the next allocation fail; -1 lifts the limit again afterwards.
    memory.allowed = 0;
    EXPECT_EQ(_qpMaterialListCopy(&copy, &list), nullptr);
    memory.allowed = -1;
    EXPECT_EQ(PendingError().errorCode, E_QV_NOMEM);
}

TEST_F(QpMaterialListTest, RepeatsAreWrittenAsBackReferencesAndReadBackShared) {
    for (QpMaterial* m : {a, b, a}) _qpMaterialListAppendMaterial(&list, m);
    const Bytes bytes = Written([&](QvStream* s) { _qpMaterialListStreamWrite(&list, s); });
    ASSERT_EQ(bytes.size(), 12 + _qpMaterialListStreamGetSize(&list));
    EXPECT_EQ(test::WordAt(bytes, 0), qvID_MATLIST);
    // The count and three entries of 4 bytes each.
    EXPECT_EQ(test::WordAt(bytes, 16), 16u);
    // 0xFFFFFFFF announces a material chunk of its own, while any other entry is the index of an
    // earlier one. The third material is a again, so it is written as 0.
    EXPECT_EQ((std::vector<uint32_t>{test::WordAt(bytes, 24), test::WordAt(bytes, 28),
                                     test::WordAt(bytes, 32), test::WordAt(bytes, 36)}),
              (std::vector<uint32_t>{3, 0xFFFFFFFF, 0xFFFFFFFF, 0}));
    // A's chunk, then B's.
    EXPECT_EQ(test::WordAt(bytes, 40), qvID_MATERIAL);
    EXPECT_EQ(bytes[40 + 12 + 12 + 4], 255);  // A's red
    // The next chunk starts after the first one's 12-byte header and the payload length stored at
    // its offset 4.
    const size_t second = 40 + 12 + test::WordAt(bytes, 44);
    EXPECT_EQ(test::WordAt(bytes, second), qvID_MATERIAL);
    EXPECT_EQ(bytes[second + 12 + 12 + 5], 0);  // B's green

    QpMaterialList read;
    ASSERT_EQ(Read(bytes, &read), &read);
    ASSERT_EQ(read.numMaterials, 3);
    EXPECT_EQ(read.materials[0], read.materials[2]);
    EXPECT_NE(read.materials[0], read.materials[1]);
    // Just the two entries hold it: the reader must not keep an extra reference from creating it.
    EXPECT_EQ(read.materials[0]->refCount, 2);
    EXPECT_EQ(read.materials[1]->refCount, 1);
    EXPECT_EQ(read.materials[1]->color.green, 0);
    _qpMaterialListDeinitialize(&read);
}

TEST_F(QpMaterialListTest, CountZeroReadsAsAnEmptyListWithoutStorage) {
    test::ChunkStreamBuilder chunk;
    chunk.ChunkU32(qvID_STRUCT, 0);
    // Starts with wrong counts, so the zeros below must have been written by the reader.
    QpMaterialList read = {nullptr, 9, 9};
    ASSERT_EQ(Read(chunk.Bytes(), &read, 0), &read);
    EXPECT_EQ(read.materials, nullptr);
    EXPECT_EQ(read.numMaterials, 0);
    EXPECT_EQ(read.space, 0);
}

TEST_F(QpMaterialListTest, BadEntriesFailTheReadWithTheListReleased) {
    // One good material chunk to read before each fault.
    for (QpMaterial* m : {a}) _qpMaterialListAppendMaterial(&list, m);
    const Bytes good = Written([&](QvStream* s) { _qpMaterialListStreamWrite(&list, s); });
    // Cuts off the list header, the structure header and the 8-byte table of count and one entry,
    // leaving the bare material chunk.
    const Bytes materialChunk(good.begin() + 12 + 12 + 8, good.end());

    const auto entries = [](std::vector<uint32_t> words) {
        Bytes payload;
        for (uint32_t w : words) test::PutWord(payload, w);
        return payload;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t error;
    };
    std::vector<Case> cases;
    const auto add = [&](const char* name, const Bytes& structPayload, int32_t error) {
        test::ChunkStreamBuilder chunk;
        // Each table is followed by a single material, so a second one can never be read.
        chunk.Chunk(qvID_STRUCT, structPayload).Raw(materialChunk);
        cases.push_back({name, chunk.Bytes(), error});
    };
    // A count of 3 needs 16 bytes, but this table has 12. In the next case a count of 1 needs only
    // 8. Both must match exactly.
    add("count larger than its structure", entries({3, 0xFFFFFFFF, 0}), E_QV_READ);
    add("count smaller than its structure", entries({1, 0xFFFFFFFF, 0}), E_QV_READ);
    add("negative count", entries({0x80000000u}), E_QV_READ);
    // Entry 1 may only refer to index 0, as slot 1 is still unfilled at that point.
    add("reference to itself", entries({2, 0xFFFFFFFF, 1}), E_QV_READ);
    add("reference forward", entries({2, 2, 0xFFFFFFFF}), E_QV_READ);
    // The first material is read successfully before the stream ends, so the failing read has one
    // to release.
    add("second material missing", entries({2, 0xFFFFFFFF, 0xFFFFFFFF}), E_QV_ENDOFSTREAM);
    {
        test::ChunkStreamBuilder chunk;
        chunk.Header(qvID_STRUCT, 8, 0x0C00002D).Raw(entries({1, 0xFFFFFFFF}));
        cases.push_back({"old structure", chunk.Bytes(), E_QV_BADVERSION});
    }

    const int16_t refs = a->refCount;
    for (const Case& c : cases) {
        PendingError();
        QpMaterialList read;
        EXPECT_EQ(Read(c.bytes, &read, 0), nullptr) << c.name;
        // The list was passed in uninitialised, so the reader has to leave it empty even on
        // failure.
        EXPECT_EQ(read.materials, nullptr) << c.name;
        EXPECT_EQ(read.numMaterials, 0) << c.name;
        EXPECT_EQ(PendingError().errorCode, c.error) << c.name;
    }
    EXPECT_EQ(a->refCount, refs);
}

}  // namespace
