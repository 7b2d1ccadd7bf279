// Locale file images through the framework's reader: the whole-image check,
// and lookups, which must stay inside any image, checked or not.
#include <algorithm>
#include <cstring>

#include "locale/locale.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

constexpr int32_t kMaxStrings = 256;
constexpr int32_t kMaxLanguages = 8;

}  // namespace

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    const uint32_t n = static_cast<uint32_t>(size);
    Locale::Validate(data, n, "fuzz.loc");

    Locale locale(data, n);
    locale.GetInfo(Locale::INFO_INDEXED);
    const int32_t languages = std::min(locale.GetInfo(Locale::INFO_LANGUAGE_COUNT), kMaxLanguages);
    for (int32_t language = 0; language <= languages; ++language) {
        locale.SetLanguage(language);
        const int32_t strings = std::min(locale.GetInfo(Locale::INFO_STRING_COUNT), kMaxStrings);
        for (int32_t id = -1; id <= strings; ++id) {
            const char* text = locale.GetString(id);
            if (text != nullptr) (void)std::strlen(text);
        }
    }
    return 0;
}
