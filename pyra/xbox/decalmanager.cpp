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

void Pyra::BackendLog(const std::string& call) { GetBackendCalls().push_back(call); }

std::vector<std::string>& Pyra::GetBackendCalls() {
    static std::vector<std::string> calls;
    return calls;
}
