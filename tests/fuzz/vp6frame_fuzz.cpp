// One VP6 frame through the decoder's header, coefficient model updates and
// the block tokens of its coding path (bool or Huffman), DC prediction,
// transforms and intra reconstruction, on a fresh instance.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/allocator.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/vp6/vp6driver.h"
#include "videodecoder/vp6instance.h"

namespace {

// Pictures above this many blocks are only sized, not decoded, so one input
// stays quick: a block costs about 15 us under the sanitizers. The block loop
// is the same for every size, and the widest picture (510 x 2 blocks) still
// fits.
constexpr uint32_t kMaxDecodedBlocks = 1024;

// A reference frame of `width` x `height` pixels with its borders.
constexpr uint64_t FrameBytes(uint64_t width, uint64_t height) {
    const uint64_t stride = width + 2 * Vp6::kFrameBorder;
    return stride + (height + 2 * Vp6::kFrameBorder) * stride * 3 / 2;
}
// The largest block a decoded picture asks for: the frame of the widest
// shape within kMaxDecodedBlocks.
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
    // Every allocation of the decoder is printed; the fuzzer's log need not see them.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    // An exact copy, so a read past the frame's end is seen.
    const vp6test::Bytes frame(data, data + size);
    Vp6::PB_INST* instance = vp6test::StartTestInstance(64, 48);
    if (instance == nullptr) fuzz::Fail("a 64 x 48 decoder did not start");
    for (int pass = 0; pass < 2; ++pass) {
        if (vp6test::BeginFrame(instance, frame) == 0) break;
        if (instance->blockRows * instance->blockCols <= kMaxDecodedBlocks)
            vp6test::DecodeIntraBlocks(instance, nullptr);
    }
    Vp6::FreeInstance(instance);
    return 0;
}
