// The decal manager's least form and the back end's call log.
#include "pyra/xbox/decalmanager.h"

#include "pyra/xbox/backendlog.h"

void DecalManager::AddDecal(QvTexture* texture, const mat44flt* matrix, const void* impactInit, Entity* entity,
                            uint32_t value) {
    decals.push_back({texture, *matrix, impactInit, entity, value});
}

void DecalManager::Update(float) { Pyra::BackendLog("DecalManager::Update"); }

void DecalManager::AddToDisplayList() { Pyra::BackendLog("DecalManager::AddToDisplayList"); }

void DecalManager::RefreshTextures() { Pyra::BackendLog("DecalManager::RefreshTextures"); }

namespace {

bool g_recordBackendCalls = false;

}  // namespace

void Pyra::BackendLog(const char* call) {
    if (g_recordBackendCalls) GetBackendCalls().push_back(call);
}

void Pyra::RecordBackendCalls(bool on) { g_recordBackendCalls = on; }

std::vector<std::string>& Pyra::GetBackendCalls() {
    static std::vector<std::string> calls;
    return calls;
}
