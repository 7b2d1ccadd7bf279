// Stream-set tables of contents from outside: a table that opens has every
// entry's GUID and name read through its view, and every name looked up.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "modules/streaming/streamsettoc.h"
#include "tests/fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    // A copy of exactly the input, so a read past it is caught.
    std::vector<uint8_t> bytes(data, data + size);
    StreamSetTocView view;
    std::string error;
    if (!view.Open(bytes.data(), static_cast<uint32_t>(bytes.size()), &error)) return 0;
    size_t sum = 0;
    // Lookups are linear: keep the walk over a bounded prefix.
    const uint32_t count = view.GetNumStreams() < 64 ? view.GetNumStreams() : 64;
    for (uint32_t i = 0; i < count; ++i) {
        sum += std::strlen(view.GetName(i));
        if (const char* name = view.FindName(view.GetGuid(i))) sum += name[0];
    }
    volatile size_t sink = sum;
    (void)sink;
    return 0;
}
