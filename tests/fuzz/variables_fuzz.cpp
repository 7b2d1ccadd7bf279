// Variable data from outside: the input is loaded as a variable dictionary
// and then restored as the persistent variable block, into a manager of the
// program's capacity that is reset after each input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/core/persistence/persistableregistry.h"
#include "framework/modules/visuallogic/variablemanager.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/streammodules.h"

namespace {

VariableManager* Setup() {
    if (!fuzz::OpenStreamModules()) return nullptr;
    static Zu::Allocator::DefaultIAllocator allocator;
    static PersistableRegistry* registry = new PersistableRegistry(&allocator);
    (void)registry;
    return new VariableManager(&allocator, 128, 640);
}

}  // namespace

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static VariableManager* variables = Setup();
    if (variables == nullptr || size > 0xFFFFFFFFu) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    if (QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block)) {
        uint32_t handlerData = 0;
        variables->Load("fuzz", "VariableDictionary", "", stream, static_cast<uint32_t>(size), &handlerData);
        QvStreamClose(stream, nullptr);
    }
    variables->PersistableRestore(VariableManager::PERSISTENT_STORAGE_KEY, bytes.data(),
                                  static_cast<uint32_t>(size), 0);
    std::vector<uint8_t> saved(variables->PersistableGetSize(VariableManager::PERSISTENT_STORAGE_KEY));
    variables->PersistableSave(VariableManager::PERSISTENT_STORAGE_KEY, saved.data(),
                               static_cast<uint32_t>(saved.size()));
    variables->Reset();
    return 0;
}
