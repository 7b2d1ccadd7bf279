// Program-database files for the call-stack names, written to a temporary
// D: drive beside the program's path and scanned as the assert dialog does.
// Every round must make progress: a scan that never ends is a hang.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/kernel/file.h"
#include "rt_cct/symbollookup.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

std::filesystem::path driveRoot;
// Never destroyed: the lookup's state, emptied at exit, still names it then.
DefaultIAllocator* allocator = new DefaultIAllocator;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    std::random_device random;
    driveRoot = std::filesystem::temp_directory_path() /
                ("halden-pdb-fuzz-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(driveRoot);
    platform::kernel::SetDriveRoot('D', driveRoot.c_str());
    SymbolLookupInit("d:\\halden.xbe", allocator);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream file(driveRoot / "halden.pdb", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    uintptr_t addresses[SYMBOL_LOOKUP_MAX_ADDRESSES];
    const char* names[SYMBOL_LOOKUP_MAX_ADDRESSES] = {};
    for (uint32_t i = 0; i < SYMBOL_LOOKUP_MAX_ADDRESSES; ++i) addresses[i] = 0x11000 + i * 0x400;
    char text[2048];
    char* cursor = text;
    uint32_t remaining = sizeof text;
    const int file = SymbolLookupOpen();
    // Each round scans at least one record or ends the scan, so rounds are
    // bounded by the bytes of the file.
    for (size_t round = 0;; ++round) {
        if (round > size + 2) fuzz::Fail("the symbol scan did not end");
        SymbolLookupReadNext(file);
        if (SymbolLookupResolve(addresses, names, SYMBOL_LOOKUP_MAX_ADDRESSES, &cursor, &remaining) == 1) break;
    }
    SymbolLookupClose(file);
    if (cursor > text + sizeof text) fuzz::Fail("names were written past the text buffer");
    return 0;
}
