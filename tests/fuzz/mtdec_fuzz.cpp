// MT sample data as the MT decoder meets it. Byte 0: bit 0 marker mode,
// bit 1 a stream header, the rest the request size; byte 1 adds frames
// beyond the data's own; the rest is the data, with its exact byte count.
// Two inputs in turn, so state carries across them. Seeds: the test bit
// writer's streams with markers and patches.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/snd/codec/mtdec.h"
#include "audio/snd/codec/sndcodec.h"
#include "tests/fuzz/fuzzsupport.h"

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 16)) return 0;
    SNDCODEC_sethooks({[](int32_t bytes, const char*) { return std::malloc(static_cast<size_t>(bytes)); },
                       [](void* p) { std::free(p); },
                       [](void* d, const void* s, int32_t n) { std::memcpy(d, s, static_cast<size_t>(n)); }});
    const int32_t request = (data[0] >> 2) * 16 + 1;
    const int32_t bytes = static_cast<int32_t>(size - 2);
    // A block takes at least 59 bits: more frames than that would be
    // silence the decoder has to produce, which costs time, not coverage.
    const int32_t frames = (bytes / 8 + 1) * MT_BLOCKSAMPLES + data[1];
    CMTBLKDecf* mt = CMTBLKDecf::Create();
    mt->SetMarkerMode(data[0] & 1);
    std::vector<float> out(static_cast<size_t>(request));
    for (int input = 0; input < 2; ++input) {
        mt->SetPos(0, 0, (data[0] >> 1) & 1);
        mt->SetInput(data + 2, bytes, frames);
        while (mt->Decode(out.data(), request) > 0) {
        }
    }
    mt->Delete();
    return 0;
}
