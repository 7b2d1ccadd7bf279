/*
 * Tests the process-wide heap through each of its entrances: the allocator interface with its
 * parameter chains, the core interface with explicit alignment arguments, and the free functions
 * that take a hint. They share one heap and one lock, so the tests also cover several threads at
 * work, a block released twice and a call made from inside the heap's own reporting. Refused
 * requests return null, and the asserts behind them are collected by a recording handler.
 */
#include "framework/core/memory/globalheapallocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

using Zu::Allocator::ALLOC_PARAM_ALIGN_OFFSET;
using Zu::Allocator::ALLOC_PARAM_ALIGNMENT;
using Zu::Allocator::ALLOC_PARAM_FLAGS;
using Zu::Allocator::ALLOC_PARAM_SECONDARY;

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(GlobalHeapAllocator, GetGlobalAllocatorBecomesTheCommonAllocator) {
    // Read before GetGlobalAllocator, which makes the heap the default; putting it back at the end
    // keeps the change out of other tests.
    IAllocator* original = GetDefaultAllocator();
    IAllocator* heap = GetGlobalAllocator();
    EXPECT_EQ(heap, GetGlobalAllocator());
    EXPECT_EQ(GetDefaultAllocator(), heap);
    SetCommonAllocator(original);
}

// The aligned address is the block plus the offset, not the block itself. The offset is first
// rounded up to a multiple of 16: with alignment 64 and offset 40, block + 48 is the multiple of
// 64.
TEST(GlobalHeapAllocator, ParameterChainsSetAlignmentAndOffset) {
    IAllocator* heap = GetGlobalAllocator();
    struct Case {
        uint32_t align;
        uint32_t offset;  // 0: no offset record
        uint32_t expectedOffset;
    } cases[] = {
        {0, 0, 0},    // defaults: 16
        {64, 0, 0},
        {4096, 0, 0},
        {128, 16, 16},
        {32, 12, 16},  // an offset off the heap's 16-byte granule is moved up to it
        {16, 3, 16},
        {64, 40, 48},
    };
    for (const Case& c : cases) {
        AllocParam none;
        AllocParam align(ALLOC_PARAM_ALIGNMENT, c.align);
        AllocParam offset(ALLOC_PARAM_ALIGN_OFFSET, c.offset);
        AllocParam* chain = &none;
        if (c.align) chain = &align;
        if (c.offset) {
            // The offset record points on to the alignment record, so the heap has to walk the
            // chain and not stop at its first entry.
            offset.m_pNext = c.align ? &align : nullptr;
            chain = &offset;
        }
        char* block = static_cast<char*>(heap->Alloc(100, chain));
        ASSERT_NE(block, nullptr);
        uint32_t a = c.align ? c.align : 16;
        EXPECT_EQ(Addr(block + c.expectedOffset) % a, 0u) << a << " " << c.offset;
        // Offset 40 leaves a remainder of 8, so 108 bytes are written. Filling the block to its
        // very end would damage the heap if the block were any shorter.
        std::memset(block, 0xAB, 100 + c.offset % 16);  // the size grew by the remainder
        // A size of 0 is accepted here and the true size in other tests, so releasing a block does
        // not depend on it.
        heap->Free(block, 0);
    }
}

// Flag and secondary records must pass without an assert. An alignment of 24 fails the test for a
// power of two, since 24 & 23 is 16, and the request returns null.
TEST(GlobalHeapAllocator, FlagsAndSecondaryCodesAreAcceptedAndNonPowerOfTwoAsserts) {
    test::RecordingAssertHandler handler;
    IAllocator* heap = GetGlobalAllocator();
    AllocParam flags(ALLOC_PARAM_FLAGS, 1);
    AllocParam secondary(ALLOC_PARAM_SECONDARY, 0);
    secondary.m_pNext = &flags;
    void* block = heap->Alloc(40, &secondary);
    ASSERT_NE(block, nullptr);
    heap->Free(block, 40);
    EXPECT_TRUE(handler.reports.empty());

    AllocParam bad(ALLOC_PARAM_ALIGNMENT, 24);
    EXPECT_EQ(heap->Alloc(8, &bad), nullptr);
    EXPECT_EQ(handler.Expressions(), test::Reported({"!(align & (align - 1))"}));
}

// The count starts at 1. The object lives on the stack, so reaching 0 must not delete it; one more
// Release asserts and still returns 0.
TEST(GlobalHeapAllocator, RefCountEndsAtMinusOneAndNeverFrees) {
    GlobalHeapAllocator local;
    EXPECT_EQ(local.AddRef(), 2u);
    EXPECT_EQ(local.Release(), 1u);
    EXPECT_EQ(local.Release(), 0u);
    test::RecordingAssertHandler handler;
    EXPECT_EQ(local.Release(), 0u);
    EXPECT_EQ(handler.Expressions(), test::Reported({"m_refCount > 0"}));
}

TEST(GlobalHeapAllocator, CoreInterfaceAlignsAtTheOffsetAndRefusesAnOffsetOffTheGranule) {
    test::RecordingAssertHandler handler;
    ICoreAllocator* core = GetGlobalCoreAllocator();
    // The cast goes through the concrete class because the two interfaces are separate bases of
    // one object, and their addresses within it may differ.
    EXPECT_EQ(static_cast<IAllocator*>(static_cast<GlobalHeapAllocator*>(core)),
              GetGlobalAllocator());
    struct Case {
        uint32_t align;
        uint32_t offset;
        uint32_t flags;
    } cases[] = {{16, 0, 0}, {64, 32, 0}, {256, 16, 1}, {4096, 48, 7}};
    for (const Case& c : cases) {
        auto* block = static_cast<char*>(core->Alloc(200, "core", c.flags, c.align, c.offset));
        ASSERT_NE(block, nullptr) << c.align;
        EXPECT_EQ(Addr(block + c.offset) % c.align, 0u) << c.align << " " << c.offset;
        std::memset(block, 0x5A, 200);
        core->Free(block, 200);
    }
    // Leaves out the alignment and offset arguments, so even a block of 1 byte must come back
    // aligned to 16.
    auto* plain = static_cast<char*>(core->Alloc(1, nullptr, 0));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(Addr(plain) % 16, 0u);
    core->Free(plain, 0);
    EXPECT_TRUE(handler.reports.empty());

    // Offset 8 is no multiple of 16. This interface refuses it, whereas a parameter chain would
    // have it rounded up.
    EXPECT_EQ(core->Alloc(64, "odd", 0, 64, 8), nullptr);
    EXPECT_EQ(handler.Expressions(), test::Reported({"alignmentOffset % kOffsetGranule == 0"}));
}

// Only bits 16 to 23 decide, and the values 1 to 3 there give option 1. 0x0102FFFF has 02 in that
// place and counts like 0x00020000, while 0x0000FFFF has 00 and gives 0.
TEST(GlobalHeapMemoryTable, OnlyShortLivedHintsAskForTheShortLivedFlag) {
    struct Case {
        uint32_t hint;
        uint32_t options;
    } cases[] = {
        {0, 0},          {0x00010000, 1}, {0x00020000, 1}, {0x00030000, 1},
        {0x00040000, 0}, {0x00FF0000, 0}, {0x0102FFFF, 1},  // resize and plug-in bits ignored
        {0x0000FFFF, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlobalHeapOptionsFromHint(c.hint), c.options) << std::hex << c.hint;
}

TEST(GlobalHeapMemoryTable, ResizeKeepsContentAndCallocZeroes) {
    auto* block = static_cast<unsigned char*>(GlobalHeapMalloc(32, 0x00010000));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Addr(block) % 16, 0u);
    for (int i = 0; i < 32; ++i) block[i] = static_cast<unsigned char>(i);
    // The result replaces the old pointer because a resize may move the block. Growing must keep
    // all 32 bytes, and shrinking to 8 must keep the first 8.
    block = static_cast<unsigned char*>(GlobalHeapResize(block, 4096, 0));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(block[i], i);
    block = static_cast<unsigned char*>(GlobalHeapResize(block, 8, 0));
    for (int i = 0; i < 8; ++i) ASSERT_EQ(block[i], i);
    GlobalHeapFree(block);

    auto* zeroed = static_cast<unsigned char*>(GlobalHeapCalloc(10, 10, 0));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(zeroed[i], 0);
    GlobalHeapFree(zeroed);
    // The product is 2^32, which becomes 0 in 32 bits; unchecked, the caller would get a tiny
    // block for a huge request.
    EXPECT_EQ(GlobalHeapCalloc(0x10000, 0x10000, 0), nullptr);  // count x size overflows
}

// Threads that keep a few blocks each, filled with their own mark: a lock
// that let two threads into the heap at once would hand a block out twice
// or damage the heap's lists.
TEST(GlobalHeapAllocator, SafeToCallFromSeveralThreads) {
    IAllocator* heap = GetGlobalAllocator();
    std::vector<std::thread> threads;
    // Each thread adds only to its own element, and the vector is read after the joins, so the
    // counters need no lock.
    std::vector<int> damaged(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([heap, t, &damaged] {
            constexpr int kKept = 8;
            char* kept[kKept] = {};
            uint32_t sizes[kKept] = {};
            for (int i = 0; i < 20000; ++i) {
                const int k = i % kKept;
                if (kept[k] != nullptr) {
                    // The mark is checked just before the block is freed, after the other seven
                    // slots have been refilled, which gives the other threads time to overwrite a
                    // block handed out twice.
                    for (uint32_t b = 0; b < sizes[k]; ++b) damaged[t] += kept[k][b] != static_cast<char>(t + 1);
                    heap->Free(kept[k], 0);
                }
                AllocParam none;
                // Sizes run from 16 to 315 and change with each step, so freed blocks are reused
                // for requests of other sizes.
                sizes[k] = 16 + static_cast<uint32_t>(i * 7 % 300);
                kept[k] = static_cast<char*>(heap->Alloc(sizes[k], &none));
                std::memset(kept[k], t + 1, sizes[k]);
                delete new int(i);
            }
            // 20000 rounds have filled all eight slots, so no pointer here is null.
            for (char* p : kept) heap->Free(p, 0);
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(damaged, std::vector<int>(4, 0));
}

}  // namespace

namespace {

// The second Free must be reported in the debug output and change nothing; the allocation after it
// shows that the heap still works.
TEST(GlobalHeapAllocator, RunsOnTheGeneralAllocatorWhichCatchesASecondRelease) {
    test::RecordingDebugMonitor monitor;
    IAllocator* heap = GetGlobalAllocator();
    AllocParam none;
    void* block = heap->Alloc(64, &none);
    ASSERT_NE(block, nullptr);
    heap->Free(block, 0);
    heap->Free(block, 0);  // reported by the heap, left alone
    EXPECT_NE(monitor.output.find("pChunk"), std::string::npos) << monitor.output;
    void* again = heap->Alloc(64, &none);
    ASSERT_NE(again, nullptr);
    heap->Free(again, 0);
}

}  // namespace

namespace {

// A debug monitor that allocates from the global heap the first time the heap
// reports something, as an output sink that builds strings on it would.
class AllocatingMonitor : public test::RecordingDebugMonitor {
public:
    void OutputString(const char* text) override {
        RecordingDebugMonitor::OutputString(text);
        if (!allocated) {
            // Set before the nested call, because refusing that call is itself reported through
            // this method and would otherwise start another allocation, without end.
            allocated = true;
            nested = GlobalHeapMalloc(32, 0);
        }
    }
    bool allocated = false;
    // Starts as a non-null value, so a null found later proves that the nested call ran and was
    // refused.
    void* nested = reinterpret_cast<void*>(1);
};

TEST(GlobalHeapAllocator, ACallFromInsideTheHeapIsRefusedNotWaitedFor) {
    // The heap never handed out this stack memory, so freeing an address in it makes the heap
    // report while it holds its lock. The monitor then allocates on the same thread, where waiting
    // for the lock would never end.
    alignas(16) unsigned char foreign[64] = {};
    AllocatingMonitor monitor;
    GlobalHeapFree(foreign + 32);  // reported by the heap, under its lock
    EXPECT_TRUE(monitor.allocated);
    EXPECT_EQ(monitor.nested, nullptr);
    EXPECT_NE(monitor.output.find("FindCoreBlockForAddress(pChunk)"), std::string::npos) << monitor.output;
    EXPECT_NE(monitor.output.find("heap entered again"), std::string::npos) << monitor.output;

    void* after = GlobalHeapMalloc(32, 0);  // the lock was given back
    ASSERT_NE(after, nullptr);
    GlobalHeapFree(after);
}

}  // namespace
