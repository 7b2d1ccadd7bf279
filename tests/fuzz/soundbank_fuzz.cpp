// Sound banks as the library meets them: added with the bytes they came in,
// then every patch played, the voice pass run and the bank removed. Only the
// format stops the bank format itself names may end in the library's fatal
// routine; any other stop is a fault. Seeds: BankWriter banks (PCM and ADPCM,
// loops, envelopes, LFOs, curves, several timbres).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/snd/cmn/sndbank.h"
#include "audio/snd/xbox/sndplat.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

struct Stopped {
    std::string text;
};

void Throw(const char* text) { throw Stopped{text}; }

constexpr const char* kFormatStops[] = {
    "SNDbankadd - BANK DATA PASSED IN IS NOT A BANK.",
    "SNDbankadd - BANK VERSION",
    "SNDI_parsetimbre - TOO MANY USER DATA CHUNKS IN PATCH.",
    "SNDI_parsetimbre - PATCH PLATFORM VERSION",
};

std::vector<uint8_t> g_heap(1 << 20);

void Start() {
    // After a fatal stop the device is still open: close it for the new run.
    if (platform::sound::Get().Release() != platform::sound::Result::kOk && g_snd.state)
        fuzz::Fail("the sound device did not close");
    SNDI_resetfortests();
    SNDDRV_setthreadenabled(false);
    g_snd.opts.abortfunc = Throw;
    if (SNDSYS_init(g_heap.data(), static_cast<int32_t>(g_heap.size()), SND_VERSION) != 0)
        fuzz::Fail("the sound library did not start");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    Start();
    return 0;
}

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
    } catch (const Stopped& stopped) {
        bool known = false;
        for (const char* stop : kFormatStops) known = known || stopped.text.rfind(stop, 0) == 0;
        if (!known) fuzz::Fail(stopped.text.c_str());
        Start();  // a fatal stop ends the library's run
    }
    return 0;
}
