#pragma once

// The VP6 codec: takes "MVhd" (the picture size and frame rate) and then one
// "MV0K" (key) or "MV0F" (inter) chunk per picture from its decoder, decodes
// them with the VP6 frame decoder library and hands out frames from a pool of
// ExtraFrames + 1. A frame's texture element and planes point into the
// library's own output buffer, which the next decode overwrites: no picture
// is copied.
//
// Catching up: a caller up to 16 frames behind gets one frame dropped per
// call (decoded without output); further behind, the chunks up to the next
// key frame are skipped undecoded.
//
// MyAllocator gives the library its memory through vidra_sys, each block
// behind a hidden header of one heap granule (16 bytes) that holds its size
// word, so every block the library gets is aligned for the pointer records it
// keeps there. One thread; the library's allocator and routine tables are
// process-wide.

#include <cstdint>

#include "common/allocator.h"
#include "vidra/source/decoder/cmn/vidrabase.h"

namespace Vp6 {
struct PB_INST;
}

namespace Vidra {

// Header chunk fields (byte offsets from the chunk's start).
constexpr uint32_t kMVhdWidthOffset = 12;
constexpr uint32_t kMVhdHeightOffset = 14;
constexpr uint32_t kMVhdRateNumeratorOffset = 24;
constexpr uint32_t kMVhdRateDenominatorOffset = 28;
constexpr uint32_t kMVhdMinSize = 30;
// The largest picture side a VP6 frame header can code (255 macroblocks).
constexpr uint32_t kVP6MaxSide = 4080;
// Beyond this many frames behind, the codec skips to the next key frame.
constexpr int32_t kVP6MaxDropBehind = 16;

class MyAllocator : public Zu::Allocator::IAllocator {
public:
    MyAllocator();
    ~MyAllocator() override;
    void* Alloc(uint32_t size, Zu::Allocator::AllocParam* params) override;
    void Free(void* block, uint32_t size) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    int32_t m_RefCount;
    int32_t m_PeakBytes;
    int32_t m_CurrentBytes;
    int32_t m_AllocCount;
};

// The allocator every VP6 codec installs into the decoder library.
extern MyAllocator g_vp6Allocator;
// Bytes in front of each block: the hidden 32-bit size word, then padding to
// the heap's 16-byte granule. The decoder keeps records with pointers in
// these blocks, which must be aligned at least to a pointer, and the game's
// heap honours an alignment offset only in whole granules: a header of one
// word would leave every block a word off its alignment.
constexpr uint32_t kMyAllocatorHeader = 16;

class VP6_CODEC_INTERNAL : public FRAME_POOL_CODEC {
public:
    // Installs g_vp6Allocator into the decoder library and starts the library.
    VP6_CODEC_INTERNAL();
    // Stops the decoder (the frames go with the pool).
    ~VP6_CODEC_INTERNAL() override;

    // 2, unless the first chunk is not a usable "MVhd" chunk.
    uint32_t Start(DECODER* decoder, AV_CHUNK* first) override;
    FRAME* GetFrame(int32_t wantedFrame) override;
    float GetFrameRate() override { return m_FrameRate; }

    void CreateFrame();
    FRAME* GetFrameFromList();
    // Decodes a frame chunk into a frame of the pool; null (reported) when no
    // frame is free, though the chunk is still decoded so that the pictures
    // after it stay right.
    FRAME* DecodeChunk(AV_CHUNK* chunk);

    Vp6::PB_INST* m_pPB_INST;
    uint32_t m_Width;
    uint32_t m_Height;
    float m_FrameRate;
    uint32_t m_bFirstFrame;

private:
    bool ReadHeader(const AV_CHUNK* chunk);
    // Decodes a frame chunk's payload; its result (0 decoded).
    int32_t DecodePayload(const AV_CHUNK* chunk);
};

// A VP6 codec in a block of vidra_sys, or null.
CODEC* CreateVP6Codec();

// Why a header chunk is refused, or null when it is usable.
const char* CheckVP6Header(const AV_CHUNK* chunk);

}  // namespace Vidra
