// Time-stretch data as the stretch filter meets it, over a ramp source.
// Byte 0 sets the ratio (0.5..2.0 across its range), byte 1 the slice size;
// the rest is the data. The filter is handed no byte count, so the loaders
// refuse data their check finds fault with: the target keeps the covered
// count at the most that check lets through, so a bound that is too loose
// reads past the data. Seeds: segments of several lengths.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/mix/timestretch.h"
#include "tests/fuzz/sndfuzz.h"

HALDEN_FUZZ_SND_START()

namespace {

struct Ramp {
    SNDFILTER header{};
    int32_t next = 0;
    static int32_t Process(SNDFILTER* f, int32_t frames, float*, float* out, int32_t) {
        Ramp* r = reinterpret_cast<Ramp*>(f);
        for (int32_t k = 0; k < frames; ++k) out[k] = static_cast<float>(r->next++);
        return frames;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9 || size > 4096) return 0;
    std::vector<uint8_t> stretch(data + 2, data + size);
    stretch[0] = 1;
    if (stretch[1] == 0) stretch[1] = 1;
    const uint32_t N = 2u * stretch[1];
    const uint32_t covered = (uint32_t{stretch[2]} << 24) | (uint32_t{stretch[3]} << 16) | (uint32_t{stretch[4]} << 8) | stretch[5];
    const uint32_t most = (static_cast<uint32_t>(stretch.size() - 6) + 2) * N - 1;
    const uint32_t kept = covered < most ? covered : most;
    stretch[2] = static_cast<uint8_t>(kept >> 24);
    stretch[3] = static_cast<uint8_t>(kept >> 16);
    stretch[4] = static_cast<uint8_t>(kept >> 8);
    stretch[5] = static_cast<uint8_t>(kept);

    if (SFILTER_timestretchdatafault(stretch.data(), static_cast<uint32_t>(stretch.size())) != nullptr) __builtin_trap();

    SNDSYS_entercritical();
    SFILTERTIMESTRETCH s{};
    Ramp source;
    source.header.process = Ramp::Process;
    SFILTER_timestretchinit(&s.header, stretch.data(), -1);
    SFILTER_timestretchratio(&s.header, static_cast<uint16_t>(2048 + data[0] * 24));
    s.header.input1 = &source.header;
    const int32_t slice = 16 * (data[1] % 32 + 1);
    std::vector<float> work(8380 / 4), out(static_cast<size_t>(slice));
    for (int32_t pulled = 0; pulled <= static_cast<int32_t>(kept) * 2 + slice; pulled += slice)
        s.header.process(&s.header, slice, work.data(), out.data(), 0);
    s.header.destroy(&s.header);
    SNDSYS_leavecritical();
    return 0;
}
