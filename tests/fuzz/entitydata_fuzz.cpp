// Saved entity data from outside: the input is restored as the persistent
// packet into a manager that is emptied after each input, and what was
// restored is saved again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/allocator.h"
#include "framework/core/persistence/entitydatamanager.h"
#include "tests/fuzz/fuzzsupport.h"

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Zu::Allocator::DefaultIAllocator allocator;
    if (size > 0xFFFFFFFFu) return 0;
    auto manager = std::make_unique<EntityDataManager>(16, &allocator);
    const std::vector<uint8_t> bytes(data, data + size);
    manager->PersistableRestore(EntityDataManager::kStorageKey, bytes.data(), static_cast<uint32_t>(size), 0);
    std::vector<uint8_t> saved(manager->PersistableGetSize(EntityDataManager::kStorageKey));
    manager->PersistableSave(EntityDataManager::kStorageKey, saved.data(), static_cast<uint32_t>(saved.size()));
    return 0;
}
