// Sound banks as the library meets them: added with the bytes they came in,
// then every patch played, the voice pass run and the bank removed. Addition
// refuses every fault of the bytes, so any stop of the library's fatal
// routine is a fault. Seeds: BankWriter banks (PCM and ADPCM,
// loops, envelopes, LFOs, curves, several timbres).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/snd/cmn/sndbank.h"
#include "audio/snd/xbox/sndplat.h"
#include "tests/fuzz/sndfuzz.h"

HALDEN_FUZZ_SND_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bank is the caller's memory: a copy of exactly the input's bytes.
    std::vector<uint8_t> bank(data, data + size);
    try {
        int32_t handle = -1;
        if (SNDbankadd(&handle, bank.data(), static_cast<uint32_t>(bank.size())) != SNDBANK_ADDED) return 0;
        const uint32_t slots = bank[6] | (bank[7] << 8);
        SNDPLAYOPTS opts;
        SNDplaysetdef(&opts);
        SNDSYS_entercritical();
        for (uint32_t p = 0; p < slots && p < 16; ++p) SNDBANK_play(handle, static_cast<int32_t>(p), &opts);
        for (int tick = 0; tick < 8; ++tick) SNDVOICEI_pass();
        SNDSYS_leavecritical();
        SNDbankremove(handle);
    } catch (const fuzz::SndStopped& stopped) {
        fuzz::Fail(stopped.text.c_str());
    }
    return 0;
}
