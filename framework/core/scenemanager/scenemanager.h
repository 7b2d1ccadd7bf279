#pragma once

// The scene manager: the resource handler of zones ("BSP"), the zone tree
// and the limbo node for atomics that fit no zone, the filing of atomics into
// zone leaves (and re-filing when they move), and the per-camera visibility
// pass, which draws every visible atomic with QpAtomicRender. One instance
// per level run, built and destroyed by the level services.
//
// Zone load refuses a malformed image with a report naming the resource and
// frees it; a zone whose mesh is missing or not a mesh loads without
// atomics. Filing uses two fixed pools; when they run dry an atomic is not
// filed (AddAtomic answers false). Main thread only.

#include <cstdint>
#include <memory>

#include "common/singleton.h"
#include "framework/core/resourcemanager/resourcehandler.h"
#include "framework/core/scenemanager/yggdrasil.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"

struct QpAtomic;
struct QpClump;
struct QvCamera;

class VirtualDestructorBase {
public:
    virtual ~VirtualDestructorBase() = default;
};

// The scene manager's development object; it does nothing yet.
class SceneManagerDebugObj : public Singleton<SceneManagerDebugObj>, public VirtualDestructorBase {
public:
    uint32_t m_enabled = 1;
};

class SceneManager : public Singleton<SceneManager>, public CResourceHandler {
public:
    SceneManager();
    ~SceneManager() override;

    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream,
               uint32_t size, uint32_t* pHandlerData) override;
    bool Unload(const char* pTypeName, void* pResource) override;

    // A non-zero flag answers true and links nothing; otherwise the atomic is
    // filed into the zones its sphere reaches, or into limbo.
    bool AddAtomic(QpAtomic* pAtomic, uint8_t insertFlags);
    void RemoveAtomic(QpAtomic* pAtomic);
    void AddClump(QpClump* pClump);
    void RemoveClump(QpClump* pClump);
    // Marks every atomic of the clump moved; the next frame sync re-files it.
    void UpdateClump(QpClump* pClump);
    void MarkAtomicMoved(QpAtomic* pAtomic);
    bool AddAtomicToLimbo(QpAtomic* pAtomic, uint8_t insertFlags);
    // Files every limbo atomic that now reaches a zone.
    void ReinsertLimbo();
    void SetZoneActive(const Guid& zoneGuid, bool active);

    // The visibility pass for one camera (defined with the render library).
    void Render(QvCamera* pCamera);

    // Every framework atomic's frame synchronisation: the engine's, then the
    // re-filing of a moved atomic whose sphere changed by more than 0.001.
    static QvObjectHasFrame* AtomicSyncCallback(QvObjectHasFrame* object);
    // The engine's synchronisation, saved by the framework atomic extension.
    static void SetDefaultAtomicSyncCallback(QvObjectHasFrameSyncFunction callback);
    static QvObjectHasFrameSyncFunction GetDefaultAtomicSyncCallback();
    // The clump of a "TOVU_MESH" resource (TOVU::Mesh::GetClump), where a
    // zone finds its world atomics. The meshes sit above this library, so
    // the handler of their resources installs it while it lives (null
    // removes it); without it a zone's records get no atomics.
    using MeshClumpCallback = QpClump* (*)(void* pMesh);
    static void SetMeshClumpCallback(MeshClumpCallback callback);
    static MeshClumpCallback GetMeshClumpCallback();

    Yggdrasil* GetYggdrasil() const { return m_pYggdrasil.get(); }
    BSPNode* GetLimbo() const { return m_pLimbo.get(); }

private:
    std::unique_ptr<Yggdrasil> m_pYggdrasil;
    std::unique_ptr<BSPNode> m_pLimbo;
    std::unique_ptr<SceneManagerDebugObj> m_pSceneManagerDebugObj;
    uint32_t m_numViewOccluders = 0;
    const OccluderFrustum* m_pViewOccluders = nullptr;
    QvMatrix m_cullCameraMatrix;
    QvFrustumPlane m_cullCameraPlanes[6];
    // The pass's view occluders; kept here so the pass allocates nothing.
    std::unique_ptr<CullOccluders> m_pCullOccluders;
};
