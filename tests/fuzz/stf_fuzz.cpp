// An STF subtitle file through the parser, then lookups of the schedule.
// The parser takes the input as it lies, read-only.
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/vidra/alignedheap.h"
#include "vidra/source/av/cmn/avsubtitle.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    vidratest::InstallAlignedHeap();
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
