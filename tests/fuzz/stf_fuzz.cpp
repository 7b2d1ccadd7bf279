// An STF subtitle file through the parser, then lookups of the schedule.
// The parser takes the input as it lies, read-only.
#include <cstdlib>

#include "tests/fuzz/fuzzsupport.h"
#include "vidra/source/av/cmn/avsubtitle.h"
#include "vidra/source/decoder/cmn/vidrasys.h"

namespace {

void* HeapAlloc(const char*, uint32_t size, uint32_t, uint32_t, uint32_t) { return std::malloc(size); }
void HeapFree(void* block) { std::free(block); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    Vidra::vidra_sys.m_AllocHook = &HeapAlloc;
    Vidra::vidra_sys.m_FreeHook = &HeapFree;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 20) return 0;
    Vidra::AV_SUBTITLE_ARRAY schedule;
    schedule.Parse(data, size);
    const uint32_t count = schedule.GetCount();
    if (count != 0 && schedule.GetSubtitle(count - 1) == nullptr) fuzz::Fail("an entry below the count is missing");
    for (uint32_t frame : {0u, 1u, 100u, 0x7FFFFFFFu, 0xFFFFFFFFu})
        if ((schedule.FindByFrame(frame) == nullptr) != (count == 0)) fuzz::Fail("lookup disagrees with the count");
    schedule.Release();
    return 0;
}
