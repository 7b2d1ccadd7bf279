// Header preparation and frame-cache set-up of keyframed skeletal data.
#include "rt_cct/ska/skakeyframe.h"

#include "rt_cct/highlevel/cctimage.h"

uint32_t SkaFrameCacheBytes(int32_t maxBones) {
    return uint32_t(sizeof(SkaFrameCache)) +
           SKA_CACHE_SLOTS * uint32_t(maxBones < 0 ? 0 : maxBones) * SKA_CACHE_BYTES_PER_BONE;
}

void SkaPrepareHeader(ChrCntl_Anim* anim) {
    if (anim->keyHeaderPrepared) return;
    anim->keyHeader = (anim->offset + 36 + 15) & ~15u;
    anim->keyHeaderPrepared = true;
}

void SkaInitFrameCache(SkaFrameCache* cache, int32_t maxBones) {
    uint8_t* buffers = reinterpret_cast<uint8_t*>(cache + 1);
    const uint32_t slotBytes = uint32_t(maxBones < 0 ? 0 : maxBones) * SKA_CACHE_BYTES_PER_BONE;
    cache->counter = 0;
    for (uint32_t s = 0; s < SKA_CACHE_SLOTS; ++s) {
        cache->slots[s] = SkaFrameCacheSlot{};
        cache->slots[s].frame = -1;
        cache->slots[s].buffer = buffers + s * slotBytes;
    }
}
