// Interface definition files as the registry meets them: subscribed from a
// 4-byte aligned copy of exactly the input's bytes, every entry read back,
// then unsubscribed. Reports are expected; any crash or overread is a fault.
// Seeds: KoriDefWriter files with functions, classes and globals.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kori/korisystem.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {
void Quiet(const char*) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    Kori::System::SetAbortHandler(Quiet);
    Kori::System::SetAllocator(Zu::Allocator::GetDefaultAllocator());
    Kori::System::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint32_t> words(size / 4 + 1);
    std::memcpy(words.data(), data, size);
    if (Kori::System::Subscribe(words.data(), size) != 0) return 0;
    const Kori::DefinitionRecord* record = Kori::System::FirstDefinition();
    if (record == nullptr || record->file != reinterpret_cast<const uint8_t*>(words.data()))
        fuzz::Fail("a subscribed file is not first in the list");
    size_t names = 0;
    for (size_t i = 0; i < record->EntryCount(); ++i) names += record->entries[i].name.size();
    if (names > record->size * record->EntryCount()) fuzz::Fail("names longer than the file");
    Kori::System::Unsubscribe(words.data());
    // Unsubscribed files' records stay until shutdown: start afresh now and then.
    static int runs = 0;
    if (++runs % 256 == 0) {
        Kori::System::Shutdown();
        Kori::System::Init();
    }
    return 0;
}
