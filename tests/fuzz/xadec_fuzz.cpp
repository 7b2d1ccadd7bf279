// XA sample data as the XA decoder meets it. Byte 0 sets the request size,
// byte 1 adds frames beyond what the data holds; the rest is the data, with
// its exact byte count. Seeds: encoder output with a raw block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/snd/codec/sndcodec.h"
#include "audio/snd/codec/xadec.h"
#include "tests/fuzz/fuzzsupport.h"

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    SNDCODEC_sethooks({[](int32_t bytes, const char*) { return std::malloc(static_cast<size_t>(bytes)); },
                       [](void* p) { std::free(p); },
                       [](void* d, const void* s, int32_t n) { std::memcpy(d, s, static_cast<size_t>(n)); }});
    const int32_t request = data[0] + 1;
    const int32_t bytes = static_cast<int32_t>(size - 2);
    const int32_t frames = bytes / XA_BLOCKBYTES * XA_BLOCKSAMPLES + data[1];
    CZuXABLKDecf* xa = CZuXABLKDecf::Create();
    std::vector<float> out(static_cast<size_t>(request));
    xa->SetInput(data + 2, bytes, frames);
    while (xa->Decode(out.data(), request) > 0) {
    }
    xa->Delete();
    return 0;
}
