// ZuLayer3 sample data as the mixer's unpack filters meet it: played from
// memory, mono or stereo (channel 1 through the shared right buffer),
// one-shot or looped, and pulled slice by slice. Input: a flags byte (bit 0
// stereo, bit 1 looped), the loop start in 32-frame steps, the big-endian
// frame count, then the records. The data's bytes bound every read, and a
// decoder never answers below zero, so any stop of the library's fatal
// routine is a fault. Seeds: zul3pack records of lame's MP3s, one with a
// raw-sample patch.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/snd/cmn/snd.h"
#include "audio/snd/mix/mix.h"
#include "tests/fuzz/sndfuzz.h"

HALDEN_FUZZ_SND_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const bool stereo = data[0] & 1;
    const bool looped = data[0] & 2;
    const int32_t length = 1 + (data[2] << 8 | data[3]);
    const int32_t loopstart = looped ? data[1] * 32 % length : 0;
    // Exactly the record bytes, so a read past them is caught.
    std::vector<uint8_t> records(data + 4, data + size);
    const int32_t channels = stereo ? 2 : 1;
    const int32_t hw = SNDI_opts().hwvoices;
    try {
        SNDSYS_linkzulayer3();
        SNDSYS_entercritical();
        const int16_t primary = g_snd.voices[hw + 1].primary;
        if (stereo) g_snd.voices[hw + 1].primary = static_cast<int16_t>(hw);
        for (int32_t c = 0; c < channels; ++c)
            MIX_playinit(c, 23, 1, records.data(), records.data(), nullptr, channels, length, loopstart,
                         looped ? length - 1 : 0, static_cast<int32_t>(records.size()), 0, 3, c);
        std::vector<float> work(2048), out(2048);
        bool ended[2] = {false, false};
        // A loop restart skips the decoder's start delay again, so a loop of a
        // few frames decodes about two records per frame: few slices suffice.
        for (int32_t slice = 0; slice < 6; ++slice)
            for (int32_t c = 0; c < channels; ++c) {
                if (ended[c]) continue;
                SNDFILTER* head = MIX_voice(c)->chain;
                ended[c] = head->process(head, 512, work.data(), out.data(), 0) < 0;
            }
        for (int32_t c = 0; c < channels; ++c) MIX_stop(c);
        g_snd.voices[hw + 1].primary = primary;
        SNDSYS_leavecritical();
    } catch (const fuzz::SndStopped& stopped) {
        fuzz::Fail(stopped.text.c_str());
    }
    return 0;
}
