// Big-file archive headers: the whole-header check and every directory walk,
// over exactly the bytes given.
#include <algorithm>
#include <string>

#include "basaltcore/file/bigfile.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

// Entries looked at per input; each walk starts at the directory's head.
constexpr uint32_t kMaxEntries = 64;

}  // namespace

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A null header is a caller's misuse, not an input.
    static const uint8_t kEmpty = 0;
    const void* header = size != 0 ? static_cast<const void*>(data) : &kEmpty;

    BigFileValidate(header, size, size, "fuzz.big");
    BigFileType(header, size);
    BigFileHeaderSize(header, size);
    int32_t version = 0;
    uint32_t stamp = 0;
    BigFileVersion(header, size);
    BigFileStamp(header, size, &version, &stamp);

    std::string names;
    const uint32_t count = std::min(BigFileCount(header, size), kMaxEntries);
    for (uint32_t i = 0; i < count; ++i) {
        char name[256];
        uint32_t offset = 0;
        uint32_t length = 0;
        BIG_locateentryquiet(header, size, nullptr, static_cast<int32_t>(i), &offset, &length);
        BIG_pointer(header, size, static_cast<int32_t>(i));
        if (BigFileEntryNameQuiet(header, size, static_cast<int32_t>(i), name, sizeof name) == nullptr)
            continue;
        BigFileFindQuiet(header, size, name);
        BigFileOffsetQuiet(header, size, name);
        if (!names.empty()) names += ',';
        names += name;
    }
    names += ",missing";
    const void* pointers[kMaxEntries + 1];
    BIG_locatemany(header, size, names.c_str(), pointers, kMaxEntries + 1);
    return 0;
}
