// A ".nam" name text of exactly the input's size (no terminator) through the
// music stream record's event map: claim, look up what it may hold, release.
#include <cstring>
#include <memory>

#include "audio/game/sys/amusicstream.h"
#include "tests/fuzz/fuzzsupport.h"

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy (never null, even when empty), so a read past the
    // given size is caught.
    const std::unique_ptr<char[]> text(new char[size]);
    if (size != 0) std::memcpy(text.get(), data, size);
    static const uint8_t map[4] = {};
    const uint32_t mix = 1;
    AMusicStream stream;
    if (!stream.Claim(GetDefaultAllocator(), map, text.get(), static_cast<uint32_t>(size), &mix))
        fuzz::Fail("a claim over a readable text was refused");
    if (stream.EventCount() > size) fuzz::Fail("more events than bytes");
    stream.EventLookup("");
    stream.EventLookup("Intro");
    stream.Release();
    return 0;
}
