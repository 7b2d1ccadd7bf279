// Physics resources from outside: the first byte picks one of the six type
// names, the rest is the resource's data, loaded through the physics
// manager's handler, its objects cloned and released, and unloaded. Whatever
// the input, nothing may stay alive or in the world afterwards. Seeds:
// physgen's samples behind each type name of their format.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "physics/havokresource.h"
#include "physics/physicsmanager.h"
#include "platform/physics/kitworld.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/streammodules.h"
#include "vandre/src/qvstream.h"

namespace {

bool g_streams = false;
constexpr const char* kTypes[] = {"HKO", "HKT", "HKR", "qvID_HAVOK_XML_DATA", "qvID_HAVOK_XML_TERRAIN_DATA",
                                  "qvID_HAVOK_XML_RAGDOLL_DATA"};

// Clones every object the way ragdolls do and lets the clones go.
void CloneAndRelease(const HavokResourceHeader& header) {
    HavokObjectList objects, clones;
    header.GetObjects(objects);
    header.CloneObjects(objects, clones);
    for (size_t i = 0; i < clones.size(); ++i) {
        if (clones[i] != nullptr && clones[i] != objects[i]) clones[i]->RemoveReference();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    g_streams = fuzz::OpenStreamModules();
    return 0;
}

// A manager per input, as per level: the kit's pooled memory is not scanned
// for pointers, so what it holds across inputs would read as leaks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_streams || size < 1 || size > 0xFFFFFFFFu) return 0;
    PhysicsManager* manager = PhysicsManager::Create();
    if (manager == nullptr) return 0;
    const char* type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    std::vector<uint8_t> bytes(data + 1, data + size);
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    if (stream == nullptr) {
        PhysicsManager::Destroy();
        return 0;
    }
    const size_t live = PhysicsKit::ReferencedObject::LiveObjectCount();
    uint32_t handlerData = 0;
    HavokResource* handler = manager->GetResourceHandler();
    auto* header = static_cast<HavokResourceHeader*>(
        handler->Load("fuzz", type, "fuzz", stream, static_cast<uint32_t>(bytes.size()), &handlerData));
    QvStreamClose(stream, nullptr);
    if (header != nullptr) {
        CloneAndRelease(*header);
        handler->Unload(type, header);
    }
    if (PhysicsKit::ReferencedObject::LiveObjectCount() != live) fuzz::Fail("a physics resource left objects alive");
    if (!manager->GetWorld()->GetEntities().empty()) fuzz::Fail("a physics resource left bodies in the world");
    PhysicsManager::Destroy();
    return 0;
}
