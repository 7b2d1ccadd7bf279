// Map lists ("map.txt") through the parser: every map it hands on has a
// name, and the walk ends.
#include <string>

#include "system/maplist.h"
#include "tests/fuzz/fuzzsupport.h"

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = fuzz::AsText(data, size);
    size_t maps = 0;
    ParseMapList(text.data(), [&](const MapListEntry& entry) {
        if (entry.name.empty()) fuzz::Fail("a map without a name");
        ++maps;
    });
    if (maps > size) fuzz::Fail("more maps than bytes");
    return 0;
}
