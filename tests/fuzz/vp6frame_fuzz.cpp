// One VP6 frame through the decoder's header, coefficient model updates and
// the block tokens of its coding path (bool or Huffman), DC prediction,
// transforms and intra reconstruction, on a fresh instance.
#include <cstdio>
#include <vector>

#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/vp6/vp6driver.h"
#include "videodecoder/vp6instance.h"

namespace {

// Pictures above this many blocks are only sized, not decoded, so one input
// stays quick; the block loop is the same for every size.
constexpr uint32_t kMaxDecodedBlocks = 4096;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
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
