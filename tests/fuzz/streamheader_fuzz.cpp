// Stream header chunks as a stream channel meets them: converted from
// exactly the input's bytes inside the started library, and the header's
// time-stretch copies freed. The conversion refuses every fault of the
// bytes, so any stop of the library's fatal routine is a fault. Seeds: patch and GSTR headers from
// the stream header writer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/cmn/sndstrmhdr.h"
#include "audio/snd/xbox/sndplat.h"
#include "tests/fuzz/sndfuzz.h"

HALDEN_FUZZ_SND_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> chunk(data, data + size);
    SNDSTRMFORMAT format;
    SNDSTRMHEADER header;
    SNDSTRMOFFSETS offsets;
    int32_t bigendian = 0;
    SNDSYS_entercritical();
    try {
        if (SNDI_patchtohdr(nullptr, chunk.data(), static_cast<uint32_t>(chunk.size()), &format, &header, &offsets,
                            &bigendian) == 0) {
            if (format.channels < 1 || format.channels > 6 || format.rate == 0) fuzz::Fail("an unplayable format was kept");
            SNDI_freestrmheader(&header);
        }
        SNDSYS_leavecritical();
    } catch (const fuzz::SndStopped& stopped) {
        fuzz::Fail(stopped.text.c_str());
    }
    return 0;
}
