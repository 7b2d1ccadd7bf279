/*
 * Allocates and releases memory in whole pages and probes whether addresses can be read or
 * written. PagesQuery finds a region from any address inside it, while PagesRelease and
 * PagesSetReadOnly accept only its base. The probes answer with a bool where a direct access could
 * fault, so they can be given null, code and released addresses.
 */
#include "platform/kernel/pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace platform::kernel;

TEST(KernelPages, AllocatesWholeZeroedPagesThatQueryAndReleaseAsOneRegion) {
    ASSERT_EQ(PageSize(), 4096u);
    // 10000 bytes round up to three pages of 4096, or 12288 bytes. The tail beyond the request
    // must be zeroed and writable too.
    char* base = static_cast<char*>(PagesAllocate(10000, false));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 4096, 0u);
    for (size_t i = 0; i < 12288; ++i) ASSERT_EQ(base[i], 0) << i;
    std::memset(base, 0x5A, 12288);

    PageRegion region;
    // The first byte, one inside the second page and the very last byte must all lead to the same
    // region.
    for (size_t offset : {size_t{0}, size_t{5000}, size_t{12287}}) {
        ASSERT_TRUE(PagesQuery(base + offset, &region)) << offset;
        EXPECT_EQ(region.base, base);
        EXPECT_EQ(region.size, 12288u);
    }
    EXPECT_FALSE(PagesQuery(base + 12288, &region));
    // A failed query clears the region, so the answer from the loop above does not linger.
    EXPECT_EQ(region.base, nullptr);
    EXPECT_EQ(region.size, 0u);

    EXPECT_FALSE(PagesRelease(base + 4096));
    EXPECT_TRUE(PagesRelease(base));
    EXPECT_FALSE(PagesQuery(base, &region));
    EXPECT_FALSE(PagesRelease(base));
}

TEST(KernelPages, RefusesSizesThatCannotBeMapped) {
    EXPECT_EQ(PagesAllocate(0, false), nullptr);
    // Rounding these sizes up to a whole page would wrap past zero to a small number, so they must
    // be refused first.
    EXPECT_EQ(PagesAllocate(SIZE_MAX, true), nullptr);
    EXPECT_EQ(PagesAllocate(SIZE_MAX - 100, true), nullptr);
    EXPECT_FALSE(PagesRelease(nullptr));
    EXPECT_FALSE(PagesQuery(nullptr, nullptr));
}

TEST(KernelPages, KeepsTrackOfManyRegions) {
    // More regions than one page of the region table holds.
    std::vector<void*> blocks;
    for (int i = 0; i < 600; ++i) {
        // Sizes cycle through one, two and three pages, so a query that found a neighbour's entry
        // would also show a wrong size.
        void* block = PagesAllocate(4096 * (1 + i % 3), i % 2 == 0);
        ASSERT_NE(block, nullptr);
        blocks.push_back(block);
    }
    for (int i = 0; i < 600; ++i) {
        PageRegion region;
        ASSERT_TRUE(PagesQuery(static_cast<char*>(blocks[i]) + 100, &region));
        EXPECT_EQ(region.base, blocks[i]);
        EXPECT_EQ(region.size, 4096u * (1 + i % 3));
    }
    for (void* block : blocks) EXPECT_TRUE(PagesRelease(block));
}

// Only its address is used: code can be read but not written.
void SomeFunction() {}
const char kConstantText[] = "constant";

TEST(KernelProbes, TellReadableAndWritableMemoryWithoutTouchingIt) {
    char local[64];
    std::vector<char> heap(100000);
    EXPECT_TRUE(ProbeRead(local, sizeof local));
    EXPECT_TRUE(ProbeWrite(local, sizeof local));
    EXPECT_TRUE(ProbeRead(heap.data(), heap.size()));
    EXPECT_TRUE(ProbeWrite(heap.data(), heap.size()));

    EXPECT_TRUE(ProbeRead(kConstantText, sizeof kConstantText));
    EXPECT_FALSE(ProbeWrite(kConstantText, sizeof kConstantText));
    EXPECT_TRUE(ProbeRead(reinterpret_cast<const void*>(&SomeFunction), 1));
    EXPECT_FALSE(ProbeWrite(reinterpret_cast<const void*>(&SomeFunction), 1));

    EXPECT_FALSE(ProbeRead(nullptr, 1));
    EXPECT_FALSE(ProbeWrite(nullptr, 1));
    // An empty range has no byte to read, so even null passes.
    EXPECT_TRUE(ProbeRead(nullptr, 0));
    EXPECT_FALSE(ProbeRead(reinterpret_cast<const void*>(UINTPTR_MAX - 10), 100));  // wraps
    EXPECT_FALSE(ProbeRead(reinterpret_cast<const void*>(uintptr_t{1} << 47), 1));   // beyond user space

    char* pages = static_cast<char*>(PagesAllocate(8192, false));
    ASSERT_NE(pages, nullptr);
    EXPECT_TRUE(ProbeWrite(pages, 8192));
    // Read-only and back; only a region's base is accepted.
    EXPECT_FALSE(PagesSetReadOnly(pages + 4096, true));
    ASSERT_TRUE(PagesSetReadOnly(pages, true));
    EXPECT_TRUE(ProbeRead(pages, 8192));
    // The second page is probed because the change must cover the whole region, not just the page
    // at its base.
    EXPECT_FALSE(ProbeWrite(pages + 4096, 1));
    ASSERT_TRUE(PagesSetReadOnly(pages, false));
    EXPECT_TRUE(ProbeWrite(pages, 8192));
    ASSERT_TRUE(PagesRelease(pages));
    // This holds as long as nothing maps memory at the same address between the release and the
    // probe.
    EXPECT_FALSE(ProbeRead(pages, 1));
}

}  // namespace
