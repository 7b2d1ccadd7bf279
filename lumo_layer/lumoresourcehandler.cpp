/*
 * Reads a resource's bytes into one block and passes the block on by type: an entity table goes to
 * the custom handler, anything else to the animation loader. Load owns the block until that
 * hand-over succeeds, so the failure paths after the read leave through Refuse. Unload takes back
 * the pointer Load returned, which is the block itself for a table and the entry for a movie.
 * Module, handler and animation manager are looked up on each call, since they may not exist yet.
 */
#include "lumo_layer/lumoresourcehandler.h"

#include <cstring>

#include "common/assert.h"
#include "lumo_layer/animationinfo.h"
#include "lumo_layer/animationmanager.h"
#include "lumo_layer/lumoauxcallbacks.h"
#include "lumo_layer/lumomanager.h"
#include "lumo_layer/uixloader.h"

namespace {

constexpr const char* kContainerType = "UIX";
constexpr const char* kEntityType = "UIE";
constexpr const char* kTestPrefix = "geometry_all";

bool IsEntityTable(const char* pTypeName) { return pTypeName != nullptr && std::strcmp(pTypeName, kEntityType) == 0; }

// Null both without a module and with an empty custom slot, so callers need a single check.
LumoCustomInterface* CustomHandler() {
    LumoModule* module = LumoModule::GetSingletonPtr();
    return module != nullptr ? module->GetCustomHandler() : nullptr;
}

// A failed load keeps none of the bytes it read.
void* Refuse(void* block, IAllocator* allocator) {
    if (block != nullptr) FreeStreamData(block, allocator);
    return nullptr;
}

}  // namespace

LumoResourceHandler::LumoResourceHandler() {
    Register(kContainerType);
    Register(kEntityType);
}

LumoResourceHandler::~LumoResourceHandler() {
    Unregister(kContainerType);
    Unregister(kEntityType);
}

void* LumoResourceHandler::Load(const char* pName, const char* pTypeName, const char*, QvStream* pStream, uint32_t size,
                                uint32_t* pHandlerData) {
    const char* name = pName != nullptr ? pName : "(unnamed)";
    ZU_CHECK(pStream, nullptr);
    IAllocator* allocator = LumoAuxMemory::CurrentAllocator();
    void* block = nullptr;
    // An empty resource skips the read and goes on with a null block and size 0.
    if (size != 0) {
        Zu::Allocator::AllocParam params(Zu::Allocator::ALLOC_PARAM_NONE, 0);
        LoadInfo loadInfo(pStream, size, allocator, params);
        const uint32_t result = GetDataFromStream(loadInfo);
        // Taken before the result is checked, so that Refuse can free a block left by a failed
        // read.
        block = loadInfo.m_pData;
        ZU_CHECK_MSG(result == RET_SUCCESS, Refuse(block, allocator),
                     "GetDataFromStream(loadInfo) == RET_SUCCESS: %s %s could not read its %u bytes", pTypeName, name,
                     size);
    }
    if (pHandlerData != nullptr) *pHandlerData = size;

    if (IsEntityTable(pTypeName)) {
        LumoCustomInterface* pHandler = CustomHandler();
        ZU_CHECK_MSG(pHandler, Refuse(block, allocator),
                     "pHandler: no custom handler takes the UIE table %s", name);
        pHandler->SetEntityTable(block, size);
        return block;
    }

    Lumo::AnimationManager* animations = Lumo::AnimationManager::GetSingletonPtr();
    Lumo::AnimationInfo* entry = animations != nullptr ? animations->ReserveEntry() : nullptr;
    ZU_CHECK_MSG(entry, Refuse(block, allocator),
                 "Lumo::UixLoader couldn't find an place to store the loaded Lumo animation (vector movie) (%s)", name);
    Lumo::UixLoader loader(block, static_cast<int32_t>(size), name);
    if (!loader.Load(entry)) {
        ZU_ASSERT_MSG(false, "Lumo::UixLoader unable to load an animation. (%s: %s)", name, loader.GetError().c_str());
        // Gives the reserved entry back, or it would stay taken with no movie in it.
        entry->SetState(Lumo::AnimationInfo::FREE);
        return Refuse(block, allocator);
    }
    // Recorded only after a successful load: on the path above Refuse frees the block, so the
    // entry must not hold it too.
    entry->m_pContainerData = block;
    // Only the start of the name counts: "geometry_all_2" matches, "my_geometry_all" does not.
    if (std::strncmp(name, kTestPrefix, std::strlen(kTestPrefix)) == 0) {
        if (LumoModule* module = LumoModule::GetSingletonPtr()) module->Activate(true);
    }
    return entry;
}

bool LumoResourceHandler::Unload(const char* pTypeName, void* pObject) {
    if (IsEntityTable(pTypeName)) {
        LumoCustomInterface* pHandler = CustomHandler();
        ZU_ASSERT(pHandler);
        if (pHandler != nullptr) pHandler->ClearEntityTable();
        // Comes after the table is dropped, because the handler reads the block in place.
        FreeStreamData(pObject, LumoAuxMemory::CurrentAllocator());
        return true;
    }
    Lumo::AnimationManager* animations = Lumo::AnimationManager::GetSingletonPtr();
    if (animations != nullptr && pObject != nullptr) animations->UnloadEntry(static_cast<Lumo::AnimationInfo*>(pObject));
    return true;
}
