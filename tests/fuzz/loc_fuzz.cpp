// Locale file images through the core runtime's reader: the whole-image
// check, then every query on an image it took.
#include <algorithm>
#include <cstring>
#include <vector>

#include "basaltcore/std/loc.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

constexpr uint32_t kMaxStrings = 256;
constexpr uint32_t kMaxLanguages = 8;

}  // namespace

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader writes the chosen language into the image: give it a copy of
    // exactly the input's size, so a read past the end is still caught.
    std::vector<uint8_t> image(data, data + size);
    void* bytes = image.empty() ? nullptr : image.data();
    if (LOC_prepare(bytes, size, 0) == nullptr) return 0;

    const uint32_t languages = std::min(LOC_getinfo(bytes, size, LOC_INFO_LANGUAGECOUNT), kMaxLanguages);
    LOC_getinfo(bytes, size, LOC_INFO_INDEXED);
    for (uint32_t language = 0; language <= languages; ++language) {
        LOC_setinfo(bytes, size, LOC_INFO_LANGUAGE, static_cast<int32_t>(language));
        const uint32_t strings = std::min(LOC_getinfo(bytes, size, LOC_INFO_STRINGCOUNT), kMaxStrings);
        for (uint32_t id = 0; id <= strings; ++id) {
            const char* text = LOC_getstring(bytes, size, static_cast<int32_t>(id));
            if (text != nullptr) (void)std::strlen(text);
        }
    }
    return 0;
}
