// Engine sample banks as a player meets them: parsed from exactly the
// input's bytes, then every grain's start looked up, its length and offset
// computed and its samples decoded, and a sweep of parameter values mapped.
// Seeds: GrainBankWriter sweeps.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/game/engine/enginegrainbank.h"
#include "tests/fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> image(data, data + size);
    EngineGrainBank bank;
    if (!bank.Parse(image.data(), static_cast<uint32_t>(image.size()))) return 0;
    int16_t out[64];
    const uint32_t grains = bank.GetGrainCount();
    for (uint32_t g = 0; g <= grains && g < 64; ++g) {
        const int32_t at = bank.OffsetOfGrain(static_cast<float>(g) + 0.5f);
        (void)bank.GrainLengthAt(bank.GrainIndexAt(at));
        (void)bank.Decode(at, 64, out);
    }
    for (int i = -2; i <= 12; ++i) (void)bank.GrainIndexAt(bank.PositionForParameter(static_cast<float>(i) * 1000.0f));
    const uint32_t samples = bank.GetSampleCount();
    if (samples > 0 && samples < (1u << 16)) {
        std::vector<int16_t> all(samples);
        if (!bank.Decode(0, static_cast<int32_t>(samples), all.data())) fuzz::Fail("a whole-bank decode was refused");
    }
    return 0;
}
