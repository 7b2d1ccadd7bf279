// Physics resources from outside: the first byte picks one of the six type
// names, the rest is the resource's data, loaded through the physics
// manager's handler, its objects cloned and released, and unloaded. Whatever
// the input, nothing may stay alive or in the world afterwards. Seeds:
// physgen's samples behind each type name of their format.
#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "physics/havokresource.h"
#include "physics/physicsmanager.h"
#include "platform/kernel/pages.h"
#include "platform/physics/kitworld.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/streammodules.h"
#include "vandre/src/qvstream.h"

namespace {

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

// One manager for the process, as for a level: an input may change only what
// it loads, and all of that must be gone again when it is unloaded, so the
// next input meets the world the first one did.
PhysicsManager* g_manager = nullptr;
PhysicsKit::WorldFilter* g_filter = nullptr;
size_t g_live = 0;

void ExpectStartState() {
    const PhysicsKit::World& world = *g_manager->GetWorld();
    if (PhysicsKit::ReferencedObject::LiveObjectCount() != g_live) fuzz::Fail("a physics resource left objects alive");
    if (!world.GetEntities().empty() || !world.GetPhantoms().empty() || !world.GetConstraints().empty())
        fuzz::Fail("a physics resource left objects in the world");
    if (world.GetCollisionFilter() != g_filter) fuzz::Fail("a physics resource changed the world's filter");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    if (!fuzz::OpenStreamModules()) return 0;
    g_manager = PhysicsManager::Create();
    if (g_manager == nullptr || g_manager->GetWorld() == nullptr) fuzz::Fail("the physics manager did not start");
    g_filter = g_manager->GetWorld()->GetCollisionFilter();
    std::atexit([] { PhysicsManager::Destroy(); });
    // The kit's objects live in the general allocator's pages, which the leak
    // checker does not scan: what the kept world points to would read as
    // leaked at a check between inputs.
    const void* kept[] = {g_manager->GetWorld(), g_filter};
    for (const void* object : kept) {
        platform::kernel::PageRegion region{};
        if (object != nullptr && platform::kernel::PagesQuery(object, &region))
            __lsan_register_root_region(region.base, region.size);
    }
    g_live = PhysicsKit::ReferencedObject::LiveObjectCount();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_manager == nullptr || size < 1 || size > 0xFFFFFFFFu) return 0;
    const char* type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    std::vector<uint8_t> bytes(data + 1, data + size);
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    if (stream == nullptr) return 0;
    uint32_t handlerData = 0;
    HavokResource* handler = g_manager->GetResourceHandler();
    auto* header = static_cast<HavokResourceHeader*>(
        handler->Load("fuzz", type, "fuzz", stream, static_cast<uint32_t>(bytes.size()), &handlerData));
    QvStreamClose(stream, nullptr);
    if (header != nullptr) {
        CloneAndRelease(*header);
        handler->Unload(type, header);
    }
    ExpectStartState();
    return 0;
}
