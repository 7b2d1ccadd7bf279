/*
 * Serves the free functions from one file-scope device. Open allocates arena and frame and enters
 * the arena in the free map; AllocVideoMemory moves a piece of a free range to the live map, and
 * FreeVideoMemory moves it back. Present gets its pixels through VideoMemory, so the bounds check
 * against live blocks covers it too. Open and Close replace the whole struct, which also resets
 * the interval and the counters.
 */
#include "platform/gfx/gfx.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>

namespace platform::gfx {

namespace {

// Free ranges and live blocks never overlap, and together they cover the arena past its first
// granule; inUse is the sum of the live sizes.
struct Device {
    bool open = false;
    uint8_t* videoMemory = nullptr;  // calloc'd, so untouched pages cost nothing
    uint32_t videoMemorySize = 0;
    uint32_t* frame = nullptr;
    std::map<uint32_t, uint32_t> freeRanges;  // offset -> size, address order
    std::map<uint32_t, uint32_t> liveBlocks;  // offset -> size
    uint32_t inUse = 0;
    PresentInterval interval = PresentInterval::kImmediate;
    uint32_t presents = 0;
    uint32_t intervalChanges = 0;
};

Device g_device;
bool g_failNextOpen = false;  // kept apart from the device, which an open resets

constexpr uint32_t kFramePixels = static_cast<uint32_t>(kFrameWidth) * kFrameHeight;

// The mask needs a power of two: 300 with 128 gives 427 & ~127 = 384. 64 bits keep a size near 4
// GiB from wrapping to a small one.
uint64_t AlignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

// Returns a range to the free map, merged with its neighbours.
void InsertFree(uint32_t offset, uint32_t size) {
    // Erasing previous below leaves next valid, as map iterators survive the erasure of other
    // entries. Freeing 128 bytes at 256 between free ranges at 128 and 384, each of 128 bytes,
    // leaves one range at 128 of size 384.
    auto next = g_device.freeRanges.lower_bound(offset);
    if (next != g_device.freeRanges.begin()) {
        auto previous = std::prev(next);
        if (static_cast<uint64_t>(previous->first) + previous->second == offset) {
            offset = previous->first;
            size += previous->second;
            g_device.freeRanges.erase(previous);
        }
    }
    if (next != g_device.freeRanges.end() && static_cast<uint64_t>(offset) + size == next->first) {
        size += next->second;
        g_device.freeRanges.erase(next);
    }
    g_device.freeRanges[offset] = size;
}

}  // namespace

bool Open(uint32_t videoMemorySize) {
    if (g_device.open) return true;
    // Reached only while closed, so opening an open device does not use up the request.
    if (g_failNextOpen) {
        g_failNextOpen = false;
        return false;
    }
    // The first granule stays unused so that offset 0 never names a block.
    if (videoMemorySize <= kVideoMemoryAlignment) return false;
    uint8_t* memory = static_cast<uint8_t*>(std::calloc(videoMemorySize, 1));
    uint32_t* frame = static_cast<uint32_t*>(std::calloc(kFramePixels, sizeof(uint32_t)));
    if (memory == nullptr || frame == nullptr) {
        std::free(memory);
        std::free(frame);
        return false;
    }
    g_device = Device();
    g_device.open = true;
    g_device.videoMemory = memory;
    g_device.videoMemorySize = videoMemorySize;
    g_device.frame = frame;
    g_device.freeRanges[kVideoMemoryAlignment] = videoMemorySize - kVideoMemoryAlignment;
    return true;
}

void Close() {
    if (!g_device.open) return;
    std::free(g_device.videoMemory);
    std::free(g_device.frame);
    g_device = Device();
}

bool IsOpen() { return g_device.open; }

uint32_t AllocVideoMemory(uint32_t size, uint32_t alignment) {
    if (!g_device.open || size == 0) return kNoVideoMemory;
    if (alignment < kVideoMemoryAlignment) alignment = kVideoMemoryAlignment;
    if ((alignment & (alignment - 1)) != 0) return kNoVideoMemory;

    // First fit in address order, so that the layout only depends on the
    // calls made.
    for (auto range = g_device.freeRanges.begin(); range != g_device.freeRanges.end(); ++range) {
        const uint64_t rangeStart = range->first;
        const uint64_t rangeEnd = rangeStart + range->second;
        // For a range from 128 to 1024, size 100 and alignment 256, start is 256 and end 384; 128
        // to 256 and 384 to 1024 stay free.
        const uint64_t start = AlignUp(rangeStart, alignment);
        const uint64_t end = start + AlignUp(size, kVideoMemoryAlignment);
        if (end > rangeEnd) continue;

        // The iterator is dead from here on, so the code below works from the copied bounds and
        // returns before the loop could advance it.
        g_device.freeRanges.erase(range);
        if (start > rangeStart)
            g_device.freeRanges[static_cast<uint32_t>(rangeStart)] =
                static_cast<uint32_t>(start - rangeStart);
        if (rangeEnd > end)
            g_device.freeRanges[static_cast<uint32_t>(end)] = static_cast<uint32_t>(rangeEnd - end);
        const uint32_t offset = static_cast<uint32_t>(start);
        const uint32_t blockSize = static_cast<uint32_t>(end - start);
        g_device.liveBlocks[offset] = blockSize;
        g_device.inUse += blockSize;
        // calloc zeroed the arena once, but a reused block still holds its last owner's bytes.
        std::memset(g_device.videoMemory + offset, 0, blockSize);
        return offset;
    }
    return kNoVideoMemory;
}

bool FreeVideoMemory(uint32_t offset) {
    if (!g_device.open || offset == kNoVideoMemory) return false;
    auto block = g_device.liveBlocks.find(offset);
    if (block == g_device.liveBlocks.end()) return false;
    const uint32_t size = block->second;
    g_device.liveBlocks.erase(block);
    g_device.inUse -= size;
    InsertFree(offset, size);
    return true;
}

uint8_t* VideoMemory(uint32_t offset, uint32_t size) {
    if (!g_device.open || offset == kNoVideoMemory) return nullptr;
    // The last block starting at or before offset is the only one that can contain it.
    auto block = g_device.liveBlocks.upper_bound(offset);
    if (block == g_device.liveBlocks.begin()) return nullptr;
    --block;
    const uint64_t blockEnd = static_cast<uint64_t>(block->first) + block->second;
    if (static_cast<uint64_t>(offset) + size > blockEnd) return nullptr;
    return g_device.videoMemory + offset;
}

// Counts calls even when the value stays the same. Present copies at once whichever interval is
// set.
void SetPresentInterval(PresentInterval interval) {
    g_device.interval = interval;
    ++g_device.intervalChanges;
}

PresentInterval GetPresentInterval() { return g_device.interval; }

bool Present(uint32_t offset, int32_t width, int32_t height, int32_t pitch) {
    if (!g_device.open || width < 0 || height < 0 || pitch < 0) return false;
    const int64_t rowBytes = static_cast<int64_t>(width) * 4;
    if (height > 0 && rowBytes > pitch) return false;
    // The last row needs its pixels but no full pitch: 640 x 480 at pitch 4096 takes 4096 * 479 +
    // 2560 = 1964544 bytes. Height 0 is split off because height - 1 would become a huge unsigned
    // factor.
    const uint64_t surfaceBytes =
        height == 0 ? 0 : static_cast<uint64_t>(pitch) * (height - 1) + rowBytes;
    if (surfaceBytes > UINT32_MAX) return false;
    const uint8_t* surface = VideoMemory(offset, static_cast<uint32_t>(surfaceBytes));
    if (surface == nullptr) return false;

    // Clearing waits until the checks have passed, so a refused call keeps the last frame.
    std::memset(g_device.frame, 0, kFramePixels * sizeof(uint32_t));
    const int32_t rows = height < kFrameHeight ? height : kFrameHeight;
    const int32_t columns = width < kFrameWidth ? width : kFrameWidth;
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(g_device.frame + static_cast<size_t>(y) * kFrameWidth,
                    surface + static_cast<size_t>(y) * static_cast<size_t>(pitch),
                    static_cast<size_t>(columns) * sizeof(uint32_t));
    ++g_device.presents;
    return true;
}

// The pointer stays the same across presentations and dangles after Close.
const uint32_t* FrameBuffer() { return g_device.open ? g_device.frame : nullptr; }

uint32_t PresentCount() { return g_device.presents; }

uint32_t PresentIntervalChanges() { return g_device.intervalChanges; }

uint32_t VideoMemoryInUse() { return g_device.inUse; }

void FailNextOpen() { g_failNextOpen = true; }

}  // namespace platform::gfx
