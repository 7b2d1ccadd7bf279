/*
 * Exercises the physical memory manager and the vertex buffers built on it against the installed
 * software device. Small requests are carved out of larger device blocks behind 8-byte headers,
 * freed ranges merge, and a block whose pieces have merged back into one goes back to the device.
 * The fixture starts the engine, notes how much physical memory that took, and measures later use
 * against that mark. Tests steer the device through its fence mode, a cap and a count of refusals,
 * then compare counters, free list and device bytes. A changed granularity or list setting needs
 * the manager closed and opened again before it counts.
 */
#include "vandre/driver/xbox/xbmemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/softdevice.h"
#include "tests/vandre/qvstartedengine.h"

namespace gfx = platform::gfx;

namespace {

// 262144 bytes, the block size a small request makes the manager take from the device; TearDown
// sets it again after tests that use another.
constexpr uint32_t kGranularity = 0x40000;

class XbMemoryTest : public test::StartedEngineTest {
protected:
    // The baseline is read after the engine has started, so DeviceBytes leaves out whatever the
    // engine itself holds.
    void SetUp() override {
        StartedEngineTest::SetUp();
        device = gfx::InstalledSoftDevice();
        ASSERT_NE(device, nullptr);
        baseline = device->PhysicalBytesInUse();
    }

    // Device and manager settings are put back while the engine is still up; only then is it
    // stopped and the device checked.
    void TearDown() override {
        // Tests may end with deferred fences pending. They are retired here so that buffers
        // released during the engine's shutdown no longer count as busy.
        device->SetFenceMode(gfx::SoftDevice::FenceMode::kImmediate);
        device->RetireFences();
        device->SetPhysicalCap(0);
        device->RefusePhysicalAllocs(0);
        // Settings apply at the next open, so these values are meant for the manager that a later
        // test opens, not for the one about to close.
        _qvXbMemoryManagerSetGranularity(kGranularity);
        _qvXbMemorySetFreeBlockListParams(256, 1);
        _qvXbMemorySetSystemBlockListParams(128, 1);
        _qvXbMemorySetVertexBufferListParams(341, 1);
        _qvXbMemorySetDynamicVertexBufferListParams(256, 1);
        StartedEngineTest::TearDown();
        // The expected value is 0 and not the baseline, because the stopped engine has to return
        // its own memory too.
        EXPECT_EQ(device->PhysicalBytesInUse(), 0u);
    }

    // Reopens the manager so that changed settings take effect.
    void Reopen() {
        // Closing gives back live allocations as well, so call this before allocating anything. A
        // failed ASSERT leaves only this helper, not the test that called it.
        _qvXbMemoryManagerClose();
        ASSERT_TRUE(_qvXbMemoryManagerOpen());
    }

    // The first call, with no room, only returns the count; the second fills the vector. The
    // result is a snapshot in list order, so take a new one after an allocation or a free.
    std::vector<QvXbMemoryRange> FreeBlocks() {
        std::vector<QvXbMemoryRange> blocks(_qvXbMemoryGetFreeBlocks(nullptr, 0));
        _qvXbMemoryGetFreeBlocks(blocks.data(), static_cast<uint32_t>(blocks.size()));
        return blocks;
    }

    // Writes each block as offset+size from `base`, separated by spaces: a 1008-byte block 2016
    // bytes past the base becomes "2016+1008". With a base of 0 the offsets are plain addresses.
    static std::string Text(const std::vector<QvXbMemoryRange>& blocks, uint32_t base) {
        std::string text;
        for (const QvXbMemoryRange& block : blocks)
            text += (text.empty() ? "" : " ") + std::to_string(block.start - base) + "+" +
                    std::to_string(block.size);
        return text;
    }

    // Reads the two words in front of an allocation: where its reserved range starts and how long
    // that range is, counting folded gap, header and payload. Bytes are copied because the address
    // may have any alignment. If the memory cannot be viewed, both fields stay 0.
    static QvXbMemoryRange Header(uint32_t address) {
        QvXbMemoryRange header = {};
        const uint8_t* bytes = gfx::PhysicalView(address - 8, 8);
        if (bytes != nullptr) {
            std::memcpy(&header.start, bytes, 4);
            std::memcpy(&header.size, bytes + 4, 4);
        }
        return header;
    }

    uint32_t DeviceBytes() const { return device->PhysicalBytesInUse() - baseline; }

    gfx::SoftDevice* device = nullptr;
    uint32_t baseline = 0;
};

// Takes one small allocation, then more from the same block, and checks that the last free returns
// the block. `first` stays live through the loop, which keeps the block from going back early.
TEST_F(XbMemoryTest, AllocationsCarveOneSystemBlockBehindHeaders) {
    const uint32_t first = _qvXbMemoryPhysicalAlloc(100, 128);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(first % 128, 0u);
    EXPECT_EQ(DeviceBytes(), kGranularity);
    // A range may start at most 264 bytes before its address: a folded gap of up to 256 bytes plus
    // the 8-byte header.
    const QvXbMemoryRange header = Header(first);
    // The block's first bytes up to the header are folded into the range.
    EXPECT_LE(first - header.start, 264u);
    EXPECT_EQ(header.start + header.size, first + 100);
    ASSERT_EQ(FreeBlocks().size(), 1u);
    EXPECT_EQ(FreeBlocks()[0].start, first + 100);

    // Further small requests come from the same block, aligned as asked.
    for (const uint32_t alignment : {1u, 64u, 128u, 4096u}) {
        const uint32_t address = _qvXbMemoryPhysicalAlloc(40, alignment);
        EXPECT_EQ(address % alignment, 0u) << alignment;
        EXPECT_EQ(_qvXbMemoryGetCounters().BlocksCreated, 1u);
        // Free returns the bytes that were asked for, without header or gap, and BytesReserved
        // below counts the same way: 100, not 108.
        EXPECT_EQ(_qvXbMemoryPhysicalFree(address), 40u);
    }
    EXPECT_EQ(_qvXbMemoryGetCounters().ResourcesCreated, 1u);
    EXPECT_EQ(_qvXbMemoryGetCounters().BytesReserved, 100u);
    EXPECT_EQ(_qvXbMemoryPhysicalFree(first), 100u);
    // Wholly free again: the block went back to the device.
    const QvXbMemoryCounters counters = _qvXbMemoryGetCounters();
    EXPECT_EQ(counters.BlocksCreated, 0u);
    EXPECT_EQ(counters.ResourcesCreated, 0u);
    EXPECT_EQ(counters.BytesReserved, 0u);
    EXPECT_TRUE(FreeBlocks().empty());
    EXPECT_EQ(DeviceBytes(), 0u);
}

// The request exceeds the granularity of 262144, so the block is sized for it alone.
TEST_F(XbMemoryTest, ALargeRequestGetsExactlyItsRoundedSize) {
    const uint32_t address = _qvXbMemoryPhysicalAlloc(300000, 128);
    ASSERT_NE(address, 0u);
    // Header and worst-case alignment are added before rounding to whole pages: 300000 + 8 + 127 =
    // 300135, which rounds up to 74 pages, or 303104 bytes.
    EXPECT_EQ(DeviceBytes(), (300000u + 8 + 127 + 4095) / 4096 * 4096);
    EXPECT_EQ(_qvXbMemoryPhysicalFree(address), 300000u);
    EXPECT_EQ(DeviceBytes(), 0u);
}

TEST_F(XbMemoryTest, GapsUpTo256BytesJoinTheAllocationLongerOnesStayFree) {
    // `gap` is the distance from the start of the free range to the new header; `gapBlock` tells
    // whether that distance is expected to stay on the free list as a block of its own.
    struct Case {
        uint32_t gap;
        bool gapBlock;
    };
    // 256 is the longest gap that is folded in, and 264 is the next multiple of 8. Each case must
    // end with no block left, as the next one starts from a new block.
    for (const Case c : {Case{8, false}, Case{256, false}, Case{264, true}, Case{1000, true}}) {
        const uint32_t alignment = 2048;
        // Pads the block so that the next header lands `gap` bytes past its start.
        const uint32_t first = _qvXbMemoryPhysicalAlloc(8, 1);
        const uint32_t start = FreeBlocks()[0].start;
        // The padding takes an 8-byte header plus `pad`, and the tested header takes 8 more, hence
        // the 16. With gap 8 and a start 16 past a 2048 boundary, pad is 2040 - 32 = 2008: the
        // rest begins at 2032, the header at 2040 and the payload at 2048. A wrapped subtraction
        // does no harm, since 2048 divides 2 to the 32nd.
        const uint32_t pad = ((alignment - c.gap) - (start + 16) % alignment) % alignment;
        const uint32_t padding = _qvXbMemoryPhysicalAlloc(pad, 1);
        const uint32_t rest = FreeBlocks()[0].start;
        const uint32_t address = _qvXbMemoryPhysicalAlloc(50, alignment);
        ASSERT_EQ(address - 8 - rest, c.gap);
        const QvXbMemoryRange header = Header(address);
        if (c.gapBlock) {
            // With the gap left free, the range holds only the 8-byte header and the 50-byte
            // payload, 58 in total.
            EXPECT_EQ(header.start, address - 8) << c.gap;
            EXPECT_EQ(header.size, 58u) << c.gap;
            // The larger remainder comes first and the gap second. For a gap of 264 the text is
            // "322+", the remainder's size, then " 0+264".
            EXPECT_EQ(Text(FreeBlocks(), rest), std::to_string(c.gap + 58) + "+" +
                                                    std::to_string(FreeBlocks()[0].size) +
                                                    " 0+" + std::to_string(c.gap))
                << c.gap;
        } else {
            // The folded gap belongs to the recorded range, so freeing the allocation returns the
            // gap too. Otherwise those bytes would stay lost and the block could not become whole.
            EXPECT_EQ(header.start, rest) << c.gap;
            EXPECT_EQ(FreeBlocks().size(), 1u) << c.gap;
        }
        // Freed in any order, the pieces merge and the block goes back.
        EXPECT_EQ(_qvXbMemoryPhysicalFree(padding), pad);
        EXPECT_EQ(_qvXbMemoryPhysicalFree(address), 50u);
        EXPECT_EQ(_qvXbMemoryPhysicalFree(first), 8u);
        EXPECT_TRUE(FreeBlocks().empty()) << c.gap;
        EXPECT_EQ(_qvXbMemoryGetCounters().BlocksCreated, 0u) << c.gap;
    }
}

// Blocks of 65536 bytes are used so that two large allocations leave two small remainders whose
// places in the list can be followed.
TEST_F(XbMemoryTest, FreeListKeepsItsLooseLargestFirstOrder) {
    _qvXbMemoryManagerSetGranularity(0x10000);
    Reopen();
    const uint32_t a = _qvXbMemoryPhysicalAlloc(60000, 1);
    const uint32_t b = _qvXbMemoryPhysicalAlloc(60000, 1);  // a second block, at the head
    ASSERT_EQ(_qvXbMemoryGetCounters().BlocksCreated, 2u);
    // Each 60000-byte allocation uses 60008 with its header, which leaves 5528 in either block.
    const uint32_t rest = 0x10000 - 60008;
    std::vector<QvXbMemoryRange> blocks = FreeBlocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].start, b + 60000);
    // c uses 2008 of the head's 5528, leaving 3520. d needs 5008, which no longer fits there, so
    // it comes from the block of a and leaves 520.
    const uint32_t c = _qvXbMemoryPhysicalAlloc(2000, 1);  // from the head
    const uint32_t d = _qvXbMemoryPhysicalAlloc(5000, 1);  // only the second fits
    EXPECT_EQ(c, b + 60000 + 8);
    EXPECT_EQ(d, a + 60000 + 8);
    blocks = FreeBlocks();
    EXPECT_EQ(blocks[0].size, rest - 2008);
    EXPECT_EQ(blocks[1].size, rest - 5008);
    // Freeing d lets its block outgrow the head, so it moves there.
    EXPECT_EQ(_qvXbMemoryPhysicalFree(d), 5000u);
    blocks = FreeBlocks();
    // The block of a is back at 5528 against the 3520 of the other one, which is why the two
    // change places.
    EXPECT_EQ(blocks[0].size, rest);
    EXPECT_EQ(blocks[0].start, a + 60000);
    EXPECT_EQ(blocks[1].size, rest - 2008);
    for (const uint32_t address : {a, c, b}) _qvXbMemoryPhysicalFree(address);
    EXPECT_TRUE(FreeBlocks().empty());
    EXPECT_EQ(_qvXbMemoryGetCounters().BlocksCreated, 0u);
}

// Four neighbouring allocations of 1008 bytes with headers lie at offsets 0, 1008, 2016 and 3024,
// and the block's remainder starts at 4032.
TEST_F(XbMemoryTest, ARangeBetweenTwoFreeBlocksMergesThemAndGivesTheBlockBack) {
    const uint32_t a = _qvXbMemoryPhysicalAlloc(1000, 1);
    const uint32_t b = _qvXbMemoryPhysicalAlloc(1000, 1);
    const uint32_t c = _qvXbMemoryPhysicalAlloc(1000, 1);
    const uint32_t d = _qvXbMemoryPhysicalAlloc(1000, 1);
    _qvXbMemoryPhysicalFree(a);
    _qvXbMemoryPhysicalFree(c);
    // The first header sits at the very start of the block, so a - 8 is the block's base and the
    // offsets below count from there.
    const uint32_t base = a - 8;
    const std::string rest = "4032+" + std::to_string(FreeBlocks()[0].size);
    // Each freed range stands alone: d still separates c from the block's rest.
    EXPECT_EQ(Text(FreeBlocks(), base), rest + " 2016+1008 0+1008");
    // The range at 1008 closes the hole between 0 and 2016, so three ranges of 1008 become one of
    // 3024. d is still live and keeps that range apart from the remainder.
    _qvXbMemoryPhysicalFree(b);  // touches a on one side and c on the other
    EXPECT_EQ(Text(FreeBlocks(), base), rest + " 0+3024");
    EXPECT_EQ(_qvXbMemoryGetCounters().BlocksCreated, 1u);
    // d joins the 3024 bytes before it to the remainder behind it. One range then covers the whole
    // block, which is given back.
    _qvXbMemoryPhysicalFree(d);
    EXPECT_TRUE(FreeBlocks().empty());
    EXPECT_EQ(_qvXbMemoryGetCounters().BlocksCreated, 0u);
}

TEST_F(XbMemoryTest, AnAllocationThatUsedUpItsBlockLeavesItReservedWhenFreed) {
    _qvXbMemoryManagerSetGranularity(1);  // rounds to 4096
    Reopen();
    // 4088 plus the 8-byte header fills the 4096-byte block exactly, so no free range is left
    // beside it.
    const uint32_t address = _qvXbMemoryPhysicalAlloc(4088, 1);
    ASSERT_NE(address, 0u);
    EXPECT_TRUE(FreeBlocks().empty());
    // With no free neighbour to merge with, the range returns to the list as it is and the block
    // stays reserved. The counters below still show one block, unlike after the merging frees in
    // the other tests.
    EXPECT_EQ(_qvXbMemoryPhysicalFree(address), 4088u);
    ASSERT_EQ(FreeBlocks().size(), 1u);
    EXPECT_EQ(FreeBlocks()[0].start, address - 8);
    EXPECT_EQ(FreeBlocks()[0].size, 4096u);
    EXPECT_EQ(_qvXbMemoryGetCounters().BlocksCreated, 1u);
    EXPECT_EQ(DeviceBytes(), 4096u);
    // The reserved block serves the next request; close gives it back.
    EXPECT_EQ(_qvXbMemoryPhysicalAlloc(100, 1), address);
    _qvXbMemoryPhysicalFree(address);
    _qvXbMemoryManagerClose();
    EXPECT_EQ(DeviceBytes(), 0u);
    // Closing with a reserved but wholly free block is no leak, so nothing is reported.
    EXPECT_TRUE(Asserts().empty());
    // Opened again so that TearDown finds the manager open, as SetUp left it.
    ASSERT_TRUE(_qvXbMemoryManagerOpen());
}

// Writes damaged headers in front of a live allocation and checks that each free is turned down
// without changing counters or the free list. `keep` holds the block, so it also outlives the
// valid free near the end.
TEST_F(XbMemoryTest, FreeRefusesAnythingButALiveAllocation) {
    const uint32_t keep = _qvXbMemoryPhysicalAlloc(64, 1);
    const uint32_t address = _qvXbMemoryPhysicalAlloc(512, 64);
    ASSERT_NE(address, 0u);
    const QvXbMemoryRange good = Header(address);
    // Memory taken straight from the device gives a valid address that lies in none of the
    // manager's blocks.
    uint32_t texture = gfx::D3D_AllocContiguousMemory(256, 128);
    // The range fields are written over the header only for cases that free `address` itself; for
    // the other two cases they are unused.
    struct Case {
        const char* what;
        uint32_t address;
        uint32_t rangeStart;
        uint32_t rangeLength;
    };
    // The limits come from the header rules: 265 is one byte beyond the 264 allowed for gap and
    // header, and a length of address - start - 1 ends the range one byte before the payload.
    const Case cases[] = {
        {"null", 0, good.start, good.size},
        {"outside our blocks", texture + 64, good.start, good.size},
        {"start at the address", address, address, good.size},
        {"start 265 below", address, address - 265, good.size},
        {"length 3", address, good.start, 3},
        {"length 64 MiB", address, good.start, 64u << 20},
        {"end before the address", address, good.start, address - good.start - 1},
        {"past the block's end", address, good.start, kGranularity},
    };
    const QvXbMemoryCounters before = _qvXbMemoryGetCounters();
    const std::vector<QvXbMemoryRange> freeBefore = FreeBlocks();
    for (const Case& c : cases) {
        debug.reports.clear();
        if (c.address == address) {
            uint8_t* header = gfx::PhysicalView(address - 8, 8);
            std::memcpy(header, &c.rangeStart, 4);
            std::memcpy(header + 4, &c.rangeLength, 4);
        }
        EXPECT_EQ(_qvXbMemoryPhysicalFree(c.address), 0u) << c.what;
        EXPECT_EQ(Asserts().empty(), !test::kReportsChecks) << c.what;
        EXPECT_EQ(_qvXbMemoryGetCounters().ResourcesCreated, before.ResourcesCreated) << c.what;
        EXPECT_EQ(Text(FreeBlocks(), 0), Text(freeBefore, 0)) << c.what;
    }
    // With its true header back the allocation frees normally, which shows that the refused calls
    // left the manager's own records intact.
    uint8_t* header = gfx::PhysicalView(address - 8, 8);
    std::memcpy(header, &good.start, 4);
    std::memcpy(header + 4, &good.size, 4);
    EXPECT_EQ(_qvXbMemoryPhysicalFree(address), 512u);
    // A second free finds no header.
    EXPECT_EQ(_qvXbMemoryPhysicalFree(address), 0u);
    EXPECT_EQ(_qvXbMemoryGetCounters().ResourcesCreated, 1u);
    EXPECT_EQ(_qvXbMemoryPhysicalFree(keep), 64u);
    EXPECT_EQ(_qvXbMemoryGetCounters().BlocksCreated, 0u);
    // Freed here because it is not the manager's memory, and TearDown wants the device at 0 bytes.
    gfx::D3D_FreeContiguousMemory(texture);
}

// Neither 3 nor 0 is a power of two, and each reports a failed check. The sizes that follow are
// refused without one, which is why only two reports are counted before them.
TEST_F(XbMemoryTest, SizesThatOverflowAndBadAlignmentsAreRefused) {
    EXPECT_EQ(_qvXbMemoryPhysicalAlloc(100, 3), 0u);
    EXPECT_EQ(_qvXbMemoryPhysicalAlloc(100, 0), 0u);
    EXPECT_EQ(Asserts().size(), test::Reported(2));
    // The sizes overflow at different steps: UINT32_MAX - 8 survives the header but not the 127
    // alignment bytes, while UINT32_MAX - 4096 survives both and wraps only when rounded up to
    // whole pages.
    for (const uint32_t size : {UINT32_MAX, UINT32_MAX - 4096, UINT32_MAX - 8})
        EXPECT_EQ(_qvXbMemoryPhysicalAlloc(size, 128), 0u) << size;
    // Vertex buffer sizes round up to a multiple of 32. Without an overflow check this one would
    // wrap to 0 and look like a tiny request.
    EXPECT_EQ(QvXbCreateVertexBuffer(UINT32_MAX - 5), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_DEVICEERROR);
    EXPECT_EQ(_qvXbMemoryGetCounters().BlocksCreated, 0u);
    EXPECT_EQ(DeviceBytes(), 0u);

    debug.reports.clear();
    QvXbReleaseVertexBuffer(nullptr);
    EXPECT_EQ(QvXbVertexBufferLockDiscard(nullptr, 32), nullptr);
    XbDynamicVertexBufferAdd(nullptr, 32);
    EXPECT_EQ(Asserts().size(), test::Reported(3));
}

// Each case lets the device refuse a number of requests in a row; the size of the block finally
// obtained shows which step of the ladder succeeded.
TEST_F(XbMemoryTest, TheDeviceRefusingMemoryWalksTheRetryLadder) {
    struct Case {
        uint32_t size;
        uint32_t refusals;
        uint32_t blockBytes;  // 0: out of memory
    };
    // With 4 refusals, 262144 is refused twice, then 131072 and 65536, and 32768 is granted: an
    // eighth of the granularity. A count of 1000 outlasts the whole ladder. A request larger than
    // the granularity gets one retry at its own 303104 bytes and then fails.
    const Case cases[] = {
        {100, 0, kGranularity},
        {100, 1, kGranularity},      // the retry after discarding and purging
        {100, 2, kGranularity / 2},  // then halving
        {100, 4, kGranularity / 8},
        {100, 1000, 0},
        {300000, 1, 303104},  // the request's own size is tried again
        {300000, 2, 0},       // and not halved
    };
    for (const Case& c : cases) {
        debug.reports.clear();
        device->RefusePhysicalAllocs(c.refusals);
        const uint32_t address = _qvXbMemoryPhysicalAlloc(c.size, 128);
        // Later requests would use up any refusals left over, so they are cleared before the next
        // case.
        device->RefusePhysicalAllocs(0);
        EXPECT_EQ(DeviceBytes(), c.blockBytes) << c.size << "/" << c.refusals;
        if (c.blockBytes == 0) {
            EXPECT_EQ(address, 0u);
            EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "Out of memory!!!!."));
            EXPECT_TRUE(FreeBlocks().empty());
            EXPECT_EQ(_qvXbMemoryGetCounters().BlocksCreated, 0u);
        } else {
            ASSERT_NE(address, 0u);
            EXPECT_EQ(_qvXbMemoryPhysicalFree(address), c.size);
        }
        EXPECT_EQ(DeviceBytes(), 0u);
    }
}

TEST_F(XbMemoryTest, ForcedDiscardGivesBusyDynamicBuffersBackWhenTheDeviceIsFull) {
    device->SetFenceMode(gfx::SoftDevice::FenceMode::kDeferred);
    // The buffer takes 200000 of the block's 262144 bytes, so the remainder cannot hold a second
    // request of that size.
    ASSERT_NE(QvXboxLockDynamicVertexBuffer(200000), nullptr);
    QvXbVertexBuffer* dynamic = QvXboxGetCurrentVertexBuffer();
    dynamic->Lock = gfx::D3DDevice_InsertFence();
    ASSERT_TRUE(gfx::D3DDevice_IsFencePending(dynamic->Lock));
    // Only 4096 more bytes may come from the device, too few for a whole block or for the request
    // itself, so room can come only from the dynamic buffer.
    device->SetPhysicalCap(device->PhysicalBytesInUse() + 0x1000);
    // The busy buffer is passed over at first, then released to make room.
    const uint32_t address = _qvXbMemoryPhysicalAlloc(200000, 128);
    ASSERT_NE(address, 0u);
    EXPECT_EQ(QvXboxGetCurrentVertexBuffer(), nullptr);
    // The one remaining resource is the new allocation; the dynamic buffer is gone although its
    // fence was pending.
    EXPECT_EQ(_qvXbMemoryGetCounters().ResourcesCreated, 1u);
    _qvXbMemoryPhysicalFree(address);
}

TEST_F(XbMemoryTest, VertexBuffersAreRoundedUnboundAndWaitedFor) {
    QvXbVertexBuffer* vb = QvXbCreateVertexBuffer(100);
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(vb->Common, 1u);
    EXPECT_EQ(vb->Lock, 0u);
    // The request for 100 is rounded up to 128, the next multiple of 32.
    EXPECT_EQ(_qvXbMemoryGetCounters().BytesReserved, 128u);
    uint8_t* data = nullptr;
    ASSERT_EQ(gfx::D3DVertexBuffer_Lock(vb, 0, 128, &data, 0), gfx::D3D_OK);
    EXPECT_EQ(gfx::PhysicalOffset(data), vb->Data);

    device->SetFenceMode(gfx::SoftDevice::FenceMode::kDeferred);
    ASSERT_EQ(gfx::D3DDevice_SetStreamSource(0, vb, 16), gfx::D3D_OK);
    // The fence goes in after the buffer is bound and stays pending in deferred mode. The release
    // therefore has to unbind the buffer and wait for the fence before its memory can be reused.
    const uint32_t fence = gfx::D3DDevice_InsertFence();
    vb->Lock = fence;
    QvXbReleaseVertexBuffer(vb);
    // `bound` starts as the old buffer, so the null checked below must come from the device and
    // not from the initial value.
    gfx::D3DVertexBuffer* bound = vb;
    gfx::D3DDevice_GetStreamSource(0, &bound, nullptr);
    EXPECT_EQ(bound, nullptr);
    EXPECT_FALSE(gfx::D3DDevice_IsFencePending(fence));
    EXPECT_EQ(_qvXbMemoryGetCounters().ResourcesCreated, 0u);

    device->RefusePhysicalAllocs(1000);
    EXPECT_EQ(QvXbCreateVertexBuffer(64), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_DEVICEERROR);
}

TEST_F(XbMemoryTest, LockDiscardRenamesTheBufferAndKeepsTheOldMemoryUntilIdle) {
    _qvXbMemoryManagerSetGranularity(4096);
    Reopen();
    QvXbVertexBuffer* vb = QvXbCreateVertexBuffer(64);
    ASSERT_NE(vb, nullptr);
    const uint32_t oldData = vb->Data;
    device->SetFenceMode(gfx::SoftDevice::FenceMode::kDeferred);
    ASSERT_EQ(gfx::D3DDevice_SetStreamSource(0, vb, 16), gfx::D3D_OK);
    vb->Lock = gfx::D3DDevice_InsertFence();

    // Drawing already queued may still read the old bytes, so the buffer gets other memory, a
    // cleared Lock, and is taken off stream 0.
    uint8_t* data = QvXbVertexBufferLockDiscard(vb, 64);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(gfx::PhysicalOffset(data), vb->Data);
    EXPECT_NE(vb->Data, oldData);
    EXPECT_EQ(vb->Lock, 0u);
    gfx::D3DVertexBuffer* bound = vb;
    gfx::D3DDevice_GetStreamSource(0, &bound, nullptr);
    EXPECT_EQ(bound, nullptr);
    // The old memory waits on the dynamic list while the device reads it.
    EXPECT_EQ(_qvXbMemoryGetCounters().ResourcesCreated, 2u);
    // Discarding without force skips memory whose fence is pending, hence 0; after the fences
    // retire, the same call releases the 64 bytes.
    EXPECT_EQ(XbDynamicVertexBufferDiscardMemory(64, false), 0u);
    device->RetireFences();
    EXPECT_EQ(XbDynamicVertexBufferDiscardMemory(64, false), 64u);
    EXPECT_EQ(_qvXbMemoryGetCounters().ResourcesCreated, 1u);

    // Without fresh memory the buffer is locked where it is.
    std::vector<uint32_t> fillers;
    // Each filler takes the head block whole, its size less the 8-byte header. The limit of 8 ends
    // the loop if the list does not run dry. Refusing device memory alone would not do, as the
    // pool could still serve the request.
    while (!FreeBlocks().empty() && fillers.size() < 8)
        fillers.push_back(_qvXbMemoryPhysicalAlloc(FreeBlocks()[0].size - 8, 1));
    ASSERT_TRUE(FreeBlocks().empty());
    device->RefusePhysicalAllocs(1000);
    const uint32_t current = vb->Data;
    data = QvXbVertexBufferLockDiscard(vb, 64);
    device->RefusePhysicalAllocs(0);
    EXPECT_EQ(gfx::PhysicalOffset(data), current);
    EXPECT_EQ(vb->Data, current);
    for (const uint32_t filler : fillers) _qvXbMemoryPhysicalFree(filler);
    QvXbReleaseVertexBuffer(vb);
}

// Runs with deferred fences, so a buffer that carries a fence stays busy until a test zeroes its
// Lock or the device retires the fence.
class XbDynamicTest : public XbMemoryTest {
protected:
    // A dynamic buffer of `size` bytes left in the list, busy until `Idle`.
    QvXbVertexBuffer* Dynamic(uint32_t size) {
        if (QvXboxLockDynamicVertexBuffer(size) == nullptr) return nullptr;
        QvXbVertexBuffer* vb = QvXboxGetCurrentVertexBuffer();
        // The pending fence keeps the next lock from reusing this buffer, so each call adds
        // another one to the list.
        vb->Lock = gfx::D3DDevice_InsertFence();
        return vb;
    }

    void SetUp() override {
        XbMemoryTest::SetUp();
        device->SetFenceMode(gfx::SoftDevice::FenceMode::kDeferred);
    }
};

TEST_F(XbDynamicTest, TheLockReusesTheBestIdleFitAndReleasesMisfits) {
    QvXbVertexBuffer* busy = Dynamic(700);
    QvXbVertexBuffer* tooBig = Dynamic(250);
    QvXbVertexBuffer* fits = Dynamic(120);
    QvXbVertexBuffer* after = Dynamic(90);
    ASSERT_NE(after, nullptr);
    // The sizes round up to multiples of 32: 700 to 704, 250 to 256, 120 to 128 and 90 to 96.
    EXPECT_EQ(_qvXbMemoryGetCounters().BytesReserved, 704u + 256 + 128 + 96);
    // Clearing Lock makes these three idle at once, while the 700-byte buffer keeps its pending
    // fence.
    tooBig->Lock = fits->Lock = after->Lock = 0;

    // 250 wastes 150, not below 100: released. 120 wastes 20: taken, and
    // the walk stops there, so the idle 90 behind it stays.
    ASSERT_NE(QvXboxLockDynamicVertexBuffer(100), nullptr);
    EXPECT_EQ(QvXboxGetCurrentVertexBuffer(), fits);
    EXPECT_EQ(_qvXbMemoryGetCounters().BytesReserved, 704u + 128 + 96);
    EXPECT_TRUE(gfx::D3DDevice_IsFencePending(busy->Lock));

    // Binding the current buffer to stream 0 with the caller's stride.
    ASSERT_EQ(QvXboxSetCurrentStream(28), gfx::D3D_OK);
    gfx::D3DVertexBuffer* bound = nullptr;
    uint32_t stride = 0;
    gfx::D3DDevice_GetStreamSource(0, &bound, &stride);
    EXPECT_EQ(bound, fits);
    EXPECT_EQ(stride, 28u);
    gfx::D3DDevice_SetStreamSource(0, nullptr, 0);

    // Nothing idle fits 1000: every idle misfit goes, a new one is made.
    ASSERT_NE(QvXboxLockDynamicVertexBuffer(1000), nullptr);
    // The idle buffers of 128 and 96 are gone. The busy 704 stays, although it is too small as
    // well, and 1000 rounds up to 1024.
    EXPECT_EQ(_qvXbMemoryGetCounters().BytesReserved, 704u + 1024);
}

TEST_F(XbDynamicTest, DiscardReleasesIdleBuffersFirstAndBusyOnesOnlyWhenForced) {
    QvXbVertexBuffer* a = Dynamic(64);
    // The result is dropped, so this buffer keeps its fence and is the busy one in the steps
    // below.
    Dynamic(96);
    QvXbVertexBuffer* c = Dynamic(128);
    ASSERT_NE(c, nullptr);
    a->Lock = c->Lock = 0;
    EXPECT_EQ(XbDynamicVertexBufferDiscardMemory(50, false), 64u);  // stops once reached
    // Only the idle 128 can go. The return value is the bytes released, which may be more or less
    // than the bytes asked for.
    EXPECT_EQ(XbDynamicVertexBufferDiscardMemory(1000, false), 128u);
    EXPECT_EQ(XbDynamicVertexBufferDiscardMemory(1000, false), 0u);
    EXPECT_EQ(XbDynamicVertexBufferDiscardMemory(1000, true), 96u);
    EXPECT_EQ(_qvXbMemoryGetCounters().ResourcesCreated, 0u);
}

// The generation number tells a caller whether the space it locked is still its own; comparing
// buffer pointers would miss a second lock of the same buffer.
TEST_F(XbDynamicTest, ALockGenerationTellsWhenTheCurrentBufferWent) {
    ASSERT_NE(QvXboxLockDynamicVertexBuffer(64), nullptr);
    QvXbVertexBuffer* first = QvXboxGetCurrentVertexBuffer();
    const uint32_t generation = QvXboxDynamicLockGeneration();
    // An idle current buffer is released by the next physical allocation.
    const uint32_t address = _qvXbMemoryPhysicalAlloc(64, 1);
    EXPECT_EQ(QvXboxGetCurrentVertexBuffer(), nullptr);
    EXPECT_NE(QvXboxDynamicLockGeneration(), generation);
    _qvXbMemoryPhysicalFree(address);

    // A later lock that reuses the same buffer still starts a new generation.
    ASSERT_NE(QvXboxLockDynamicVertexBuffer(64), nullptr);
    const uint32_t second = QvXboxDynamicLockGeneration();
    ASSERT_NE(QvXboxLockDynamicVertexBuffer(64), nullptr);
    EXPECT_NE(QvXboxDynamicLockGeneration(), second);
    EXPECT_NE(first, nullptr);

    // Out of memory: null, reported, and no current buffer.
    debug.reports.clear();
    device->RefusePhysicalAllocs(1000);
    // The fence makes the current buffer busy, so it is given up only at the forced step, and the
    // failed lock must still leave no current buffer.
    QvXboxGetCurrentVertexBuffer()->Lock = gfx::D3DDevice_InsertFence();
    EXPECT_EQ(QvXboxLockDynamicVertexBuffer(300000), nullptr);
    EXPECT_EQ(QvXboxGetCurrentVertexBuffer(), nullptr);
    const std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.empty(), !test::kReportsChecks);
    if constexpr (test::kReportsChecks) {
        // Only the last message is compared, so others may come before it.
        EXPECT_NE(messages.back().find("Out of memory!!!!."), std::string::npos);
    }
}

// A frame whose one dynamic lock fits none of last frame's buffers releases
// them all and makes a new one, so the list empties and fills again every
// frame: after the first, that takes nothing from the heap (as in a game, a
// buffer that lives on keeps the other pools and the memory block in use).
TEST_F(XbDynamicTest, ALockThatEmptiesAndRefillsTheListEveryFrameTakesNoHeapBlock) {
    // One live allocation keeps the memory block in use, so the frames do not also give the block
    // back and fetch it again.
    QvXbVertexBuffer* lasting = QvXbCreateVertexBuffer(64);
    ASSERT_NE(lasting, nullptr);
    ASSERT_NE(QvXboxLockDynamicVertexBuffer(300), nullptr);
    // Counted after the first lock, so what is needed to set up the list is already included.
    const size_t before = memory.allocations.size();
    for (int frame = 0; frame < 8; ++frame) {
        // 100 after 300 wastes too much, 300 after 100 does not fit: each misfits.
        ASSERT_NE(QvXboxLockDynamicVertexBuffer(frame % 2 == 0 ? 100 : 300), nullptr) << frame;
        // Exactly one dynamic buffer exists beside the lasting 64 bytes: 128 for a request of 100,
        // 320 for one of 300.
        EXPECT_EQ(_qvXbMemoryGetCounters().BytesReserved, 64u + (frame % 2 == 0 ? 128u : 320u)) << frame;
    }
    EXPECT_EQ(memory.allocations.size(), before);
    QvXbReleaseVertexBuffer(lasting);
}

TEST_F(XbMemoryTest, CloseReportsLiveAllocationsAndGivesEveryBlockBack) {
    const uint32_t address = _qvXbMemoryPhysicalAlloc(500, 64);
    // 300000 exceeds the granularity, so the close has to return blocks of both kinds: a shared
    // one and one made for a single request.
    ASSERT_NE(QvXboxLockDynamicVertexBuffer(300000), nullptr);
    ASSERT_NE(address, 0u);
    _qvXbMemoryManagerClose();
    EXPECT_EQ(DeviceBytes(), 0u);
    EXPECT_EQ(Asserts().empty(), !test::kReportsChecks);
    EXPECT_EQ(QvXboxGetCurrentVertexBuffer(), nullptr);
    const QvXbMemoryCounters counters = _qvXbMemoryGetCounters();
    EXPECT_EQ(counters.BlocksCreated + counters.ResourcesCreated + counters.BytesReserved, 0u);

    // Settings take effect at the next open.
    _qvXbMemoryManagerSetGranularity(5000);
    // The setter takes 0 and returns it; only the open that follows fails. With 16 set, the next
    // open succeeds, so a failed open can be followed by another.
    EXPECT_EQ(_qvXbMemorySetFreeBlockListParams(0, 1), 0u);
    EXPECT_FALSE(_qvXbMemoryManagerOpen());
    EXPECT_EQ(_qvXbMemorySetFreeBlockListParams(16, 2), 16u);
    ASSERT_TRUE(_qvXbMemoryManagerOpen());
    const uint32_t small = _qvXbMemoryPhysicalAlloc(10, 1);
    // The granularity of 5000 was rounded up to two pages of 4096.
    EXPECT_EQ(DeviceBytes(), 8192u);
    _qvXbMemoryPhysicalFree(small);
}

}  // namespace
