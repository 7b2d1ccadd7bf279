// Effect files as the mixer meets them: installed on bus 0 with the bytes
// they came in, run over a few slices of a full-scale send and removed.
// Installation refuses every fault of the bytes; the only stop accepted is
// the float check, which stays fatal for a network whose gains run away.
// Seeds: FxFileWriter files of every filter kind.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/snd/mix/mixi.h"
#include "tests/fuzz/sndfuzz.h"

HALDEN_FUZZ_SND_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kStops[] = {"MIX_audio - OUTPUT FLOATS INVALID."};
    std::vector<uint8_t> file(data, data + size);
    try {
        SNDSYS_entercritical();
        MIXFXNODE* node = MIX_initreverb(48000, 0, file.data(), file.size());
        if (node != nullptr) {
            for (int slice = 0; slice < 4; ++slice) {
                float* send = MIXI_fxglobals().sendbuffers[0];
                for (int i = 0; i < MIX_MAXSLICE; ++i) send[i] = (i & 1) ? 30000.0f : -30000.0f;
                MIXI_fxglobals().idlecount = 0;
                SNDMIXI_modlapifxadd(MIX_MAXSLICE);
            }
            MIX_removereverb(0, node);
        }
        SNDSYS_leavecritical();
    } catch (const fuzz::SndStopped& stopped) {
        fuzz::SndExpectFormatStop(stopped, kStops);
    }
    return 0;
}
