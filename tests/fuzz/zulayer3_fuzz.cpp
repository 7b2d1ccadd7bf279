// ZuLayer3 record streams as the ZuLayer3 decoder meets them. Byte 0 sets
// the request size, byte 1 a frame limit (0: none, else x 64), byte 2 where
// a reset and a second input start (x 1/256 of the data); the rest is the
// stream, with its exact byte count. Seeds: records of every version, mode
// and block type from the test record writer, with patches.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/snd/codec/sndcodec.h"
#include "audio/snd/codec/zulayer3.h"
#include "tests/fuzz/fuzzsupport.h"

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 20)) return 0;
    SNDCODEC_sethooks({[](int32_t bytes, const char*) { return std::malloc(static_cast<size_t>(bytes)); },
                       [](void* p) { std::free(p); },
                       [](void* d, const void* s, int32_t n) { std::memcpy(d, s, static_cast<size_t>(n)); }});
    const int32_t request = data[0] + 1;
    const int32_t limit = data[1] == 0 ? -1 : data[1] * 64;
    const size_t bytes = size - 3;
    const size_t split = bytes * data[2] / 256;
    Snd::CZuLayer3* d = Snd::CZuLayer3::Create();
    std::vector<float> left(static_cast<size_t>(request));
    std::vector<float> right(static_cast<size_t>(request));
    float* outs[2] = {left.data(), right.data()};
    // Each part in a buffer of its own size, so reading past it is caught.
    const size_t parts[2][2] = {{0, split}, {split, bytes}};
    for (const auto& part : parts) {
        std::vector<uint8_t> copy(data + 3 + part[0], data + 3 + part[1]);
        if (d->SetInput(copy.data(), static_cast<int32_t>(copy.size()), limit) == 0) {
            while (d->Decode(outs, request) > 0) {
            }
        }
        d->Reset();
    }
    d->Delete();
    return 0;
}
