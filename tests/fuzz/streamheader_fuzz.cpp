// Stream header chunks as a stream channel meets them: converted from
// exactly the input's bytes inside the started library, and the header's
// time-stretch copies freed. Only the format stops the header format names
// may end in the library's fatal routine. Seeds: patch and GSTR headers from
// the stream header writer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/cmn/sndstrmhdr.h"
#include "audio/snd/xbox/sndplat.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

struct Stopped {
    std::string text;
};

void Throw(const char* text) { throw Stopped{text}; }

constexpr const char* kFormatStops[] = {
    "SNDSTRM_queue... - PATCH ID INCORRECT",
    "SNDSTRM_queue... - STREAM DATA NOT MEANT FOR THIS PLATFORM.",
    "SNDI_patchtohdr - OBSOLETE STREAM",
    "SNDI_patchtohdr - TOO MANY USER CHUNKS.",
    "SNDSTRM_queue - PATCH PLATFORM VERSION OF",
};

std::vector<uint8_t> g_heap(1 << 20);

void Start() {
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
    } catch (const Stopped& stopped) {
        bool known = false;
        for (const char* stop : kFormatStops) known = known || stopped.text.rfind(stop, 0) == 0;
        if (!known) fuzz::Fail(stopped.text.c_str());
        Start();  // a fatal stop ends the library's run
    }
    return 0;
}
