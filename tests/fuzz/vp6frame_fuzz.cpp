// A VP6 stream through the decoder's interface: a start at 64 x 48, then up
// to eight frames (each behind its 16-bit little-endian size) decoded and
// described in turn, then the stop. The input's last byte (a byte after the
// last frame, or the frame's own) chooses the output's options: its low
// nibble the postprocessing level (10: above 8), then deinterlacing, grain,
// the luma clamp and, in its top bit, a start at 80 x 64, so that pictures
// coded at 64 x 48 are scaled.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/allocator.h"
#include "tests/fuzz/fuzzsupport.h"
#include "videodecoder/vp6decoder.h"

namespace {

constexpr size_t kMaxFrames = 8;

// Pictures above this many blocks cannot get their frames, so one input
// stays quick: a block costs about 15 us under the sanitizers, and the
// widest picture (510 x 2 blocks) still fits.
constexpr uint32_t kMaxDecodedBlocks = 1024;

// A reference frame of `width` x `height` pixels with its borders.
constexpr uint64_t FrameBytes(uint64_t width, uint64_t height) {
    const uint64_t stride = width + 2 * Vp6::kFrameBorder;
    return stride + (height + 2 * Vp6::kFrameBorder) * stride * 3 / 2;
}
constexpr uint32_t kWidestCols = 510;
constexpr uint64_t kMaxBlockBytes =
    FrameBytes(8 * kWidestCols, 8 * (kMaxDecodedBlocks / kWidestCols)) + Vp6::kBufferAlignment;

// Refuses any block above kMaxBlockBytes, as a game's fixed video memory
// would: a picture far too big to decode here meets the decoder's refusal
// path instead of filling three frames of up to 25 MB per input.
class CappedAllocator : public Zu::Allocator::IAllocator {
public:
    void* Alloc(uint32_t size, Zu::Allocator::AllocParam*) override {
        return size > kMaxBlockBytes ? nullptr : std::malloc(size);
    }
    void Free(void* block, uint32_t) override { std::free(block); }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
};

CappedAllocator g_allocator;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    Vp6::VP6_SetAllocator(&g_allocator);
    Vp6::VP6_InitLibrary();
    // Every allocation of the decoder is printed; the fuzzer's log need not see them.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    const uint8_t options = size > 0 ? data[size - 1] : 0;
    const bool scaled = (options & 0x80) != 0;
    Vp6::PB_INST* decoder = nullptr;
    if (Vp6::VP6_StartDecoder(&decoder, scaled ? 80 : 64, scaled ? 64 : 48) == 0) fuzz::Fail("a decoder did not start");
    // Parameter 0 reads 9 as a processor budget: the level is set directly.
    decoder->postProcLevel = (options & 0x0F) % 11;
    Vp6::VP6_SetParameter(decoder, 8, (options >> 4) & 1);
    Vp6::VP6_SetParameter(decoder, 9, (options >> 5) & 1);
    Vp6::VP6_SetParameter(decoder, 5, (options & 0x40) != 0 ? 16 : 0);
    Vp6::VP6_SetParameter(decoder, 6, 20);
    size_t pos = 0;
    for (size_t frame = 0; frame < kMaxFrames && pos + 2 <= size; ++frame) {
        size_t length = data[pos] | size_t{data[pos + 1]} << 8;
        pos += 2;
        if (length > size - pos) length = size - pos;
        // An exact copy, so a read past the frame's end is seen.
        const std::vector<uint8_t> bytes(data + pos, data + pos + length);
        pos += length;
        Vp6::VP6_DecodeFrameToYUV(decoder, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0);
        Vp6::YUV_FRAME_DESC desc;
        Vp6::VP6_GetOutputFrame(decoder, &desc);
    }
    Vp6::VP6_StopDecoder(&decoder);
    return 0;
}
