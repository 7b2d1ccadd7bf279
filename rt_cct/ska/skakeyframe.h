#pragma once

// Keyframed skeletal animation data (codec 0): the header that binding
// prepares once per animation, and the per-view cache of decoded frames.
// Main thread only.

#include <cstdint>

struct ChrCntl_Anim;

enum : uint32_t {
    SKA_CACHE_SLOTS = 4,
    SKA_CACHE_BYTES_PER_BONE = 32,  // per slot
    SKA_CACHE_CLASSES = 7,          // decoded channel classes in a slot's buffer
};

struct SkaFrameCacheSlot {
    uint32_t stamp;
    int32_t frame;  // -1 when empty
    const void* header;
    uint8_t* buffer;
    uint8_t* classes[SKA_CACHE_CLASSES];  // the first is the buffer itself
};

// The cache header; its slots' buffers follow it in the same block.
struct SkaFrameCache {
    uint32_t counter;
    SkaFrameCacheSlot slots[SKA_CACHE_SLOTS];
};

// Bytes of a view's frame cache for `maxBones` bones.
uint32_t SkaFrameCacheBytes(int32_t maxBones);

// Records the header's place (the first 16-byte boundary from record offset
// 36, checked inside the bank at fix-up); a prepared header is left alone.
void SkaPrepareHeader(ChrCntl_Anim* anim);

// Counter 0, every slot empty, slot s's buffer at its place after the header.
void SkaInitFrameCache(SkaFrameCache* cache, int32_t maxBones);
