/*
 * Checks how allocation parameters are chained, how the default allocator treats alignment and
 * references, and how a container keeps its own copy of a chain. The records form a linked list
 * that is passed by its head; the allocator reads it during Alloc, while the container copies it
 * into memory from the allocator it is given. The container tests use an inner scope, so the
 * destructor has run before frees and references are checked.
 */
#include "common/allocator.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

using Zu::Allocator::ALLOC_PARAM_ALIGNMENT;
using Zu::Allocator::ALLOC_PARAM_NAME;
using Zu::Allocator::ALLOC_PARAM_NONE;

using CountingAllocator = test::RecordingAllocator;

TEST(AllocParam, ChainIsWrittenNewestFirst) {
    AllocParam a(ALLOC_PARAM_ALIGNMENT, 8);
    AllocParam b(ALLOC_PARAM_ALIGNMENT, 32);
    // Chain links its argument in front of the record it is called on and returns that argument,
    // so the result is the new head.
    AllocParam& head = a.Chain(b);
    EXPECT_EQ(&head, &b);
    EXPECT_EQ(b.m_pNext, &a);
    EXPECT_EQ(a.m_pNext, nullptr);
    AllocParam name(ALLOC_PARAM_NAME, "label");
    EXPECT_STREQ(reinterpret_cast<const char*>(name.m_value), "label");
}

TEST(DefaultIAllocator, AlignmentIsCheckedNotMade) {
    test::RecordingAssertHandler handler;
    DefaultIAllocator allocator;
    AllocParam none;
    void* block = allocator.Alloc(10, &none);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 4, 0u);
    allocator.Free(block, 0);

    // The last alignment record of the chain wins; the heap gives 16, so 32 may assert.
    AllocParam first(ALLOC_PARAM_ALIGNMENT, 8);
    AllocParam second(ALLOC_PARAM_ALIGNMENT, 32);
    AllocParam& chain = second.Chain(first);  // first, then second: second is read last
    block = allocator.Alloc(24, &chain);
    ASSERT_NE(block, nullptr);
    // A multiple of 16 need not be one of 32: an address ending in 0x40 gives no report, one
    // ending in 0x50 does, and the block comes back either way.
    bool aligned32 = reinterpret_cast<uintptr_t>(block) % 32 == 0;
    ASSERT_EQ(handler.reports.size(), aligned32 ? 0u : test::Reported(1));
    if (!handler.reports.empty()) {
        EXPECT_EQ(handler.reports[0].expression, "!( (size_t)pBlock & ( alignment - 1 ) )");
    }
    allocator.Free(block, 24);
}

TEST(DefaultIAllocator, ReleaseStopsAtZero) {
    DefaultIAllocator allocator;
    EXPECT_EQ(allocator.Release(), 0u);
    EXPECT_EQ(allocator.AddRef(), 1u);
    EXPECT_EQ(allocator.AddRef(), 2u);
    EXPECT_EQ(allocator.Release(), 1u);
    EXPECT_EQ(allocator.Release(), 0u);
    // The count is already zero here; a plain decrement would wrap the unsigned value.
    EXPECT_EQ(allocator.Release(), 0u);
}

TEST(DefaultAllocator, SetCommonAllocatorReplacesTheDefault) {
    IAllocator* original = GetDefaultAllocator();
    EXPECT_EQ(GetDefaultAllocator(), original);
    CountingAllocator mine;
    SetCommonAllocator(&mine);
    EXPECT_EQ(GetDefaultAllocator(), &mine);
    // The default outlives this test but mine is a local, so the old pointer must go back before
    // the return.
    SetCommonAllocator(original);
}

TEST(TVPContainer, EmptyChainKeepsNoCopy) {
    CountingAllocator allocator;
    {
        AllocParam none;
        TVPContainer container(&none, &allocator);
        EXPECT_EQ(allocator.refs, 1u);
        EXPECT_TRUE(allocator.sizes.empty());
        EXPECT_EQ(container.Get()->m_type, ALLOC_PARAM_NONE);
        EXPECT_EQ(container.Get()->m_pNext, nullptr);
        EXPECT_EQ(container.GetAllocator(), &allocator);
    }
    EXPECT_EQ(allocator.refs, 0u);
    EXPECT_TRUE(allocator.freeSizes.empty());
}

TEST(TVPContainer, CopiesAChainIntoOneBlock) {
    CountingAllocator allocator;
    {
        AllocParam a(ALLOC_PARAM_ALIGNMENT, 16);
        AllocParam b(ALLOC_PARAM_NAME, "pool");
        AllocParam c(6, 42);
        AllocParam& chain = a.Chain(b).Chain(c);  // c, b, a
        TVPContainer container(&chain, &allocator);
        ASSERT_EQ(allocator.sizes.size(), 1u);
        EXPECT_EQ(allocator.sizes[0], 3 * sizeof(AllocParam));
        AllocParam* copy = container.Get();
        EXPECT_NE(copy, &c);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy[0].m_type, 6u);
        EXPECT_EQ(copy[0].m_value, 42u);
        // The links are rebuilt to point inside the block; copied unchanged they would lead back
        // to the caller's records.
        EXPECT_EQ(copy[0].m_pNext, &copy[1]);
        EXPECT_EQ(copy[1].m_type, ALLOC_PARAM_NAME);
        EXPECT_EQ(copy[2].m_type, ALLOC_PARAM_ALIGNMENT);
        EXPECT_EQ(copy[2].m_pNext, nullptr);
    }
    EXPECT_EQ(allocator.freeSizes.size(), 1u);
    EXPECT_EQ(allocator.refs, 0u);
}

}  // namespace
