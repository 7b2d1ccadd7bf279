/*
 * Opens the memory module with a recording host table, with no table and with an incomplete one,
 * and checks where the allocation calls end up. The fixture owns the table and the debug recorder,
 * and its TearDown closes the module before either is destroyed. A test opens the module itself
 * and frees its own blocks.
 */
#include "vandre/src/plcore/qvmemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/vandre/qvdoubles.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/qvengine.h"

namespace {

class QvMemoryTest : public ::testing::Test {
protected:
    void TearDown() override { _qvMemoryClose(); }

    test::RecordingEngineDebugHandler debug;
    test::RecordingMemoryTable memory;
};

TEST_F(QvMemoryTest, HostTableIsInstalledAndUsed) {
    ASSERT_TRUE(_qvMemoryOpen(&memory.table));
    EXPECT_EQ(QvOsGetMemoryInterface()->qvmalloc, memory.table.qvmalloc);
    EXPECT_EQ(QvOsGetMemoryInterface()->qvcalloc, memory.table.qvcalloc);

    void* block = QvMalloc(24, 0x40404);
    ASSERT_NE(block, nullptr);
    block = QvResize(block, 48, 0x1040404);
    ASSERT_NE(block, nullptr);
    // The resize is recorded as an allocation of its own, so index 0 is the 24-byte request and
    // index 1 the 48-byte one.
    ASSERT_EQ(memory.allocations.size(), 2u);
    EXPECT_EQ(memory.allocations[0].hint, 0x40404u);
    EXPECT_EQ(memory.allocations[1].size, 48u);
    EXPECT_EQ(memory.allocations[1].hint, 0x1040404u);
    QvFree(block);
    EXPECT_TRUE(memory.live.empty());
}

TEST_F(QvMemoryTest, WithoutATableTheCLibraryServes) {
    ASSERT_TRUE(_qvMemoryOpen(nullptr));
    auto* zeroed = static_cast<unsigned char*>(QvCalloc(4, 8, 0x10000));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(zeroed[i], 0) << i;

    // Resizing to nothing keeps a block, so that a null answer always means
    // the old block is still there.
    void* resized = QvResize(zeroed, 0, 0);
    ASSERT_NE(resized, nullptr);
    QvFree(resized);

    QvFreeList* freeList = QvFreeListCreate(16, 4, 8, 0);
    ASSERT_NE(freeList, nullptr);
    QvFreeListDestroy(freeList);
}

TEST_F(QvMemoryTest, TableWithAnEmptySlotIsRefused) {
    // A copy is spoiled, so the fixture's table stays whole for the last line, which shows that a
    // refusal does not block a later open.
    QvMemoryFuncTable table = memory.table;
    table.qvresize = nullptr;
    EXPECT_FALSE(_qvMemoryOpen(&table));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(debug.TextsOf(qvDEBUGASSERT).size(), 1u);
    }
    // Nothing was opened.
    EXPECT_EQ(QvFreeListCreate(16, 4, 8, 0), nullptr);
    EXPECT_TRUE(_qvMemoryOpen(&memory.table));
}

#if QVDEBUG
TEST_F(QvMemoryTest, AllocationsNoteTheirSite) {
    ASSERT_TRUE(_qvMemoryOpen(&memory.table));
    // The + 1 points at the QvMalloc right below; a line put between them breaks the check.
    const int line = __LINE__ + 1;
    void* block = QvMalloc(8, 0);
    EXPECT_STREQ(QvMemoryGetLastAllocFile(), __FILE__);
    EXPECT_EQ(QvMemoryGetLastAllocLine(), static_cast<uint32_t>(line));
    QvFree(block);
}
#endif

}  // namespace
