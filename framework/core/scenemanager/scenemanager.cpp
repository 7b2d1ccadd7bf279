// The scene manager: construction, zone load and unload, and the filing of
// atomics into zones, limbo and back.
#include "framework/core/scenemanager/scenemanager.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/core/scenemanager/tovuatomic.h"
#include "vandre/world/qpclump.h"

namespace {

QvObjectHasFrameSyncFunction g_defaultAtomicSync = nullptr;
SceneManager::MeshClumpCallback g_meshClump = nullptr;

const char* const kType = "BSP";
const char* const kMeshType = "TOVU_MESH";
constexpr float kRefileThreshold = 0.001f;

QpAtomic* CollectAtomic(QpAtomic* atomic, void* data) {
    static_cast<std::vector<QpAtomic*>*>(data)->push_back(atomic);
    return atomic;
}

// The clump's atomics in the order they were added (its list runs newest first).
std::vector<QpAtomic*> AtomicsInAddOrder(QpClump* clump) {
    std::vector<QpAtomic*> atomics;
    QpClumpForAllAtomics(clump, CollectAtomic, &atomics);
    return std::vector<QpAtomic*>(atomics.rbegin(), atomics.rend());
}

// Binds the zone's world-atomic records to its mesh's atomics. A missing
// mesh, or a resource of another type, leaves every record without one.
void BindWorldAtomics(ImportBSPData& zone) {
    guidstr_t text;
    const char* type = nullptr;
    void* resource = CResourceManager::Find(&zone.GetGuid(), &type, nullptr, nullptr);
    if (resource == nullptr) {
        ReportError("ERROR [BSP Import]: Unable to fetch world atomics for fixup, Resource GUID( %s )\n",
                    zone.GetGuid().ToString(text).c_str());
        return;
    }
    if (type == nullptr || std::strcmp(type, kMeshType) != 0) {
        ReportError("ERROR [BSP Import]: World atomic resource type is %s instead of TOVU_MESH.\n",
                    type != nullptr ? type : "(none)");
        return;
    }
    QpClump* clump = g_meshClump != nullptr ? g_meshClump(resource) : nullptr;
    if (clump == nullptr) return;
    const std::vector<QpAtomic*> atomics = AtomicsInAddOrder(clump);
    const uint32_t expected = zone.GetNumWorldAtomics();
    for (uint32_t i = 0; i < atomics.size() && i < expected; ++i) zone.GetRecords()[i].atomic = atomics[i];
    if (atomics.size() != expected)
        ReportError("ERROR [BSP Import]: Num of world atomics retrieved( %d ) does not match expected amount( %d ).  "
                    "Resource GUID( %s )\n",
                    int(atomics.size()), int(expected), zone.GetGuid().ToString(text).c_str());
}

}  // namespace

SceneManager::SceneManager()
    : m_pYggdrasil(std::make_unique<Yggdrasil>()),
      m_pLimbo(std::make_unique<BSPNode>()),
      m_pSceneManagerDebugObj(std::make_unique<SceneManagerDebugObj>()),
      m_pCullOccluders(std::make_unique<CullOccluders>()) {
    QvMatrixSetIdentity(&m_cullCameraMatrix);
    std::memset(m_cullCameraPlanes, 0, sizeof m_cullCameraPlanes);
    Register(kType);
}

SceneManager::~SceneManager() {
    Unregister(kType);
    m_pLimbo->ClearObjects();
    m_pLimbo.reset();
    m_pYggdrasil.reset();
    m_pSceneManagerDebugObj.reset();
}

void* SceneManager::Load(const char* pName, const char* /*pTypeName*/, const char* /*pResourcePath*/,
                         QvStream* pStream, uint32_t size, uint32_t* pHandlerData) {
    ZU_CHECK_MSG(pStream != nullptr && size > 0, nullptr, "(pStream) && (uiStreamSize > 0)");
    const char* name = pName != nullptr ? pName : "<unnamed>";
    if (size > _qvStreamBytesLeft(pStream)) {
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "BSP", name, "the resource is larger than its stream.");
        return nullptr;
    }
    IAllocator* allocator = GetGlobalAllocator();
    LoadInfo loadInfo(pStream, size, allocator, AllocParam());
    const uint32_t result = GetDataFromStream(loadInfo);
    ZU_ASSERT_MSG(result == RET_SUCCESS, "GetDataFromStream( bspLoadInfo ) == RET_SUCCESS");
    void* image = loadInfo.m_pData;
    loadInfo.m_pData = nullptr;
    std::unique_ptr<ImportBSPData> zone;
    if (result == RET_SUCCESS) zone = ImportBSPData::Decode(name, static_cast<const uint8_t*>(image), size);
    // A refused image is freed at once: nothing refers to it.
    if (zone == nullptr || !(BindWorldAtomics(*zone), m_pYggdrasil->AddZone(zone.get()))) {
        if (image != nullptr) FreeStreamData(image, allocator);
        return nullptr;
    }
    zone->m_pImage = image;
    zone->m_imageSize = size;
    ReinsertLimbo();
    if (pHandlerData != nullptr) *pHandlerData = size;
    return zone.release();
}

bool SceneManager::Unload(const char* /*pTypeName*/, void* pResource) {
    ZU_CHECK_MSG(pResource != nullptr, true, "pResource");
    auto* zone = static_cast<ImportBSPData*>(pResource);
    m_pYggdrasil->RemoveZone(zone);
    ReinsertLimbo();
    if (zone->m_pImage != nullptr) FreeStreamData(zone->m_pImage, GetGlobalAllocator());
    delete zone;
    return true;
}

bool SceneManager::AddAtomic(QpAtomic* pAtomic, uint8_t insertFlags) {
    ZU_CHECK_MSG(pAtomic != nullptr, false, "pAtomic");
    if (insertFlags != 0) return true;
    if (m_pYggdrasil->InsertAtomic(pAtomic, 0)) return true;
    return m_pLimbo->AddAtomic(pAtomic, 0);
}

void SceneManager::RemoveAtomic(QpAtomic* pAtomic) {
    ZU_CHECK_MSG(pAtomic != nullptr, , "pAtomic");
    TOVUAtomicPluginData* data = QpTOVUAtomicGetData(pAtomic);
    ZU_CHECK_MSG(data != nullptr, , "pTOVUAtomicPluginData");
    for (KdNodeLink* link = data->links; link != nullptr;) {
        KdNodeLink* next = link->next;
        link->node->RemoveAtomic(pAtomic);
        link = next;
    }
    data->links = nullptr;
    data->inScene = 0;
}

namespace {
template <typename Fn>
void ForAllAtomics(QpClump* clump, Fn fn) {
    QpClumpForAllAtomics(
        clump,
        [](QpAtomic* atomic, void* data) {
            (*static_cast<Fn*>(data))(atomic);
            return atomic;
        },
        &fn);
}
}  // namespace

void SceneManager::AddClump(QpClump* pClump) {
    ZU_CHECK_MSG(pClump != nullptr, , "pClump");
    ForAllAtomics(pClump, [this](QpAtomic* atomic) { AddAtomic(atomic, 0); });
}

void SceneManager::RemoveClump(QpClump* pClump) {
    ZU_CHECK_MSG(pClump != nullptr, , "pClump");
    ForAllAtomics(pClump, [this](QpAtomic* atomic) { RemoveAtomic(atomic); });
}

void SceneManager::UpdateClump(QpClump* pClump) {
    ZU_CHECK_MSG(pClump != nullptr, , "pClump");
    ForAllAtomics(pClump, [this](QpAtomic* atomic) { MarkAtomicMoved(atomic); });
}

void SceneManager::MarkAtomicMoved(QpAtomic* pAtomic) {
    ZU_CHECK_MSG(pAtomic != nullptr, , "pAtomic");
    TOVUAtomicPluginData* data = QpTOVUAtomicGetData(pAtomic);
    ZU_CHECK_MSG(data != nullptr, , "pTOVUAtomicPluginData");
    data->moved = 1;
}

bool SceneManager::AddAtomicToLimbo(QpAtomic* pAtomic, uint8_t insertFlags) {
    ZU_CHECK_MSG(m_pLimbo != nullptr, false, "m_pLimbo");
    return m_pLimbo->AddAtomic(pAtomic, insertFlags);
}

void SceneManager::ReinsertLimbo() {
    for (KdObjNode** at = &m_pLimbo->m_pObjects; *at != nullptr;) {
        KdObjNode* obj = *at;
        if (!m_pYggdrasil->InsertAtomic(obj->atomic, 0)) {
            at = &obj->next;
            continue;
        }
        m_pLimbo->UnlinkFromAtomic(obj->atomic);
        *at = obj->next;
        --m_pLimbo->m_numObjects;
        FreeKdObjNode(obj);
    }
}

void SceneManager::SetZoneActive(const Guid& zoneGuid, bool active) { m_pYggdrasil->SetZoneActive(zoneGuid, active); }

QvObjectHasFrame* SceneManager::AtomicSyncCallback(QvObjectHasFrame* object) {
    if (g_defaultAtomicSync != nullptr && g_defaultAtomicSync(object) == nullptr) return nullptr;
    auto* atomic = reinterpret_cast<QpAtomic*>(object);
    TOVUAtomicPluginData* data = QpTOVUAtomicGetData(atomic);
    ZU_CHECK_MSG(data != nullptr, object, "pTOVUAtomicPluginData");
    SceneManager* scene = SceneManager::GetSingletonPtr();
    if (data->inScene != 0 && data->moved != 0 && scene != nullptr) {
        const QvSphere* sphere = QpAtomicGetWorldBoundingSphere(atomic);
        ZU_CHECK_MSG(sphere != nullptr, object, "atomicBoundingSphere");
        const float now[4] = {sphere->center.x, sphere->center.y, sphere->center.z, sphere->radius};
        bool changed = false;
        for (int i = 0; i < 4; ++i) changed = changed || std::fabs(now[i] - data->lastWorldSphere[i]) > kRefileThreshold;
        if (changed) {
            scene->RemoveAtomic(atomic);
            scene->AddAtomic(atomic, data->insertFlags);
            std::memcpy(data->lastWorldSphere, now, sizeof now);
        }
        data->moved = 0;
    }
    return object;
}

void SceneManager::SetDefaultAtomicSyncCallback(QvObjectHasFrameSyncFunction callback) { g_defaultAtomicSync = callback; }

QvObjectHasFrameSyncFunction SceneManager::GetDefaultAtomicSyncCallback() { return g_defaultAtomicSync; }

void SceneManager::SetMeshClumpCallback(MeshClumpCallback callback) { g_meshClump = callback; }

SceneManager::MeshClumpCallback SceneManager::GetMeshClumpCallback() { return g_meshClump; }
