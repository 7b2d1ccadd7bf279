// Zone geometry: taking the atomics of a model resource, drawing them from
// the display list, LOD visibility, camera follow, fog switch and fading.
#include "modules/zone/zonemesh.h"

#include <cstring>
#include <new>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/core/graphics/geometryrenderdata.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/toolkits/world/level.h"
#include "modules/zone/zonemeshdata.h"
#include "modules/zone/zoneworld.h"
#include "platform/gfx/rasterstates.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpwrldobj.h"

const ClassID ZoneRender::s_classId = "ZoneRender";

namespace {

constexpr char kAtomicType[] = "qvID_ATOMIC";
constexpr char kClumpType[] = "qvID_CLUMP";
constexpr char kMeshType[] = "TOVU_MESH";

// The zone record of an atomic's geometry, checked with the caller's
// texts: null when it is missing; a record without an owner is reported.
ZoneMeshGeometryData* OwnedData(const QpAtomic* pAtomic, [[maybe_unused]] const char* pMissing,
                                [[maybe_unused]] const char* pBad) {
    // The record belongs to the geometry, not the atomic, so atomics that share a geometry also
    // share one owner, flag word and base position.
    ZoneMeshGeometryData* pData = QpGeometryGetZoneMeshData(QpAtomicGetGeometry(pAtomic));
    ZU_CHECK_MSG(pData != nullptr, nullptr, "%s", pMissing);
    // A missing owner only raises a warning and the record is still returned, so callers have to
    // test owner themselves before using it.
    ZU_WARNING(pData->owner != nullptr, "%s", pBad);
    return pData;
}

void* GlobalAlloc(uint32_t bytes) { return GetGlobalAllocator()->Alloc(bytes, nullptr); }
// The allocator wants the block's size back, so callers must pass the byte count they allocated
// with. Null is accepted, which lets an empty mesh free its array without a test.
void GlobalFree(void* pBlock, uint32_t bytes) {
    if (pBlock != nullptr) GetGlobalAllocator()->Free(pBlock, bytes);
}

// Gives the size of a pointer array: 3 atomics take 12 bytes where pointers are 4 bytes wide. The
// count must not be negative, since the cast would turn it into a huge size.
uint32_t ArrayBytes(int32_t count) { return static_cast<uint32_t>(sizeof(QpAtomic*)) * static_cast<uint32_t>(count); }

// Constant-alpha blending through the driver's state cache.
void SetFadeBlend(float alpha) {
    using namespace platform::gfx;
    // The constant factors blend the whole atomic by one value, source * a + target * (1 - a),
    // whatever alpha its texels carry.
    QvXboxSetCachedRenderState(D3DRS_SRCBLEND, D3DBLEND_CONSTANTALPHA);
    QvXboxSetCachedRenderState(D3DRS_DESTBLEND, D3DBLEND_INVCONSTANTALPHA);
    // The blend colour is packed ARGB, so alpha goes into the top byte. The fraction is dropped:
    // 127.9 becomes 127 and gives 0x7F000000. The value has to stay within 0 to 255 to fit that
    // byte.
    QvXboxSetCachedRenderState(D3DRS_BLENDCOLOR, static_cast<uint32_t>(alpha) << 24);
}

// Puts back the source-alpha blend that ZoneWorld::Render sets before the scene, so atomics drawn
// after a faded one don't inherit its constant alpha.
void RestoreBlend() {
    using namespace platform::gfx;
    QvXboxSetCachedRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    QvXboxSetCachedRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

// State handed through the void pointer of the clump walk, whose callback is a lambda without
// captures. next counts the slots filled so far and never passes capacity.
struct ClumpSetUp {
    ZoneMesh* pMesh;
    CEventHandler* pHandler;
    int32_t next;
    int32_t capacity;
    QpAtomic** atomics;
};

}  // namespace

ZoneMesh::ZoneMesh(const AttributePacket* pPacket) : Base(pPacket) {
    // The atomics are made even where the check is compiled out.
    const int32_t count = CreateAtomicsInWorldFromResources(pPacket, this);
    ZU_WARNING(count != 0, "ZoneMesh failed to find/create atomics.");
    // Registration comes after the atomics are set up, so the world lists the mesh with its array
    // already in place. A mesh that found no atomics is registered too.
    if (ZoneWorld* pWorld = ZoneWorld::GetSingletonPtr()) pWorld->AddZoneMesh(this);
}

ZoneMesh::~ZoneMesh() {
    if (ZoneWorld* pWorld = ZoneWorld::GetSingletonPtr()) {
        // The list reports an absent mesh on removal, so membership is tested first. Removal also
        // relinks the LODs while this object's members are still intact.
        if (pWorld->ContainsZoneMesh(this)) pWorld->RemoveZoneMesh(this);
    }
    for (int32_t i = 0; i < m_atomicCount; ++i) {
        QpAtomic* pAtomic = m_atomics[i];
        if (pAtomic == nullptr) continue;
        // Another mesh may have set up the same geometry later and become its owner. Only a record
        // that still names this mesh is cleared, so the other mesh keeps drawing.
        if (ZoneMeshGeometryData* pData = QpGeometryGetZoneMeshData(QpAtomicGetGeometry(pAtomic)))
            if (pData->owner == this) pData->owner = nullptr;
        // The atomic is taken out of the world it is actually in, which need not be the active
        // world by now.
        if (QpWorld* pAtomicWorld = QpAtomicGetWorld(pAtomic)) CLevel::WorldRemoveAtomic(pAtomicWorld, pAtomic);
    }
    GlobalFree(m_atomics, ArrayBytes(m_atomicCount));
    m_atomics = nullptr;
    m_atomicCount = 0;
}

// Prepares one atomic for zone drawing: event handler, display-list callbacks, a frame, the zone
// record, then the world. A failed frame creation returns false before the record and the world
// are touched.
bool ZoneMesh::SetUpAtomic(QpAtomic* pAtomic, CEventHandler* pEventHandler) {
    CEventHandler::SetAtomicEventHandler(pAtomic, pEventHandler);
    // These two callbacks are how the display list gets back to the zone code.
    // ZoneMeshAtomicExecute finds the owner through the geometry and calls its virtual
    // RenderAtomic.
    if (GeometryRenderData* pRender = GetAtomicRenderData(pAtomic)) {
        pRender->execute = ZoneMeshAtomicExecute;
        pRender->release = ZoneMeshAtomicRelease;
    }
    QvFrame* pFrame = QpAtomicGetFrame(pAtomic);
    if (pFrame == nullptr) {
        pFrame = QvFrameCreate();
        ZU_CHECK_MSG(pFrame != nullptr, false, "QvFrameCreate failed");
        // The new frame starts as identity, so an atomic that came without a frame gets the base
        // position 0, 0, 0.
        QvFrameSetIdentity(pFrame);
        QpAtomicSetFrame(pAtomic, pFrame);
    }
    if (ZoneMeshGeometryData* pData = QpGeometryGetZoneMeshData(QpAtomicGetGeometry(pAtomic))) {
        // The position is read from the frame's own matrix as the model was placed.
        // ZoneRender::UpdateVisibility later adds the camera offset to this stored value, so it
        // must be taken before any such move.
        const QvV3d& pos = QvFrameGetMatrix(pFrame)->pos;
        pData->basePosition[0] = pos.x;
        pData->basePosition[1] = pos.y;
        pData->basePosition[2] = pos.z;
        pData->owner = this;
    }
    // Without an active world the atomic stays out of any world, and the set-up still counts as
    // done.
    if (QpWorld* pWorld = CLevel::GetActiveWorld()) CLevel::WorldAddAtomic(pWorld, pAtomic);
    return true;
}

void ZoneMesh::SetUpClump(QpClump* pClump, CEventHandler* pEventHandler) {
    const int32_t count = QpClumpGetNumAtomics(pClump);
    if (count <= 0) return;
    auto* atomics = static_cast<QpAtomic**>(GlobalAlloc(ArrayBytes(count)));
    ZU_CHECK_MSG(atomics != nullptr, , "ZoneMesh: no memory for %d atomics", count);
    ClumpSetUp setUp{this, pEventHandler, 0, count, atomics};
    QpClumpForAllAtomics(
        pClump,
        [](QpAtomic* pAtomic, void* pData) -> QpAtomic* {
            auto* s = static_cast<ClumpSetUp*>(pData);
            // The array was sized from the count taken before the walk; this test keeps a walk
            // that yields more atomics from writing past its end.
            if (s->next >= s->capacity) return nullptr;
            s->pMesh->SetUpAtomic(pAtomic, s->pHandler);
            s->atomics[s->next++] = pAtomic;
            return pAtomic;
        },
        &setUp);
    m_atomics = atomics;
    m_atomicCount = setUp.next;
    // The array is freed by its full size whatever the walk filled.
    if (setUp.next != count) {
        GlobalFree(atomics, ArrayBytes(count));
        m_atomics = nullptr;
        m_atomicCount = 0;
    }
}

// Finds the resource the packet names and branches on its type string: a single atomic, a clump,
// or a mesh resource holding a clump. Any other type leaves the count at 0.
int32_t ZoneMesh::CreateAtomicsInWorldFromResources(const AttributePacket* pPacket, CEventHandler* pEventHandler) {
    // The members are cleared first so that each early return leaves an empty mesh that the
    // destructor and the update loops can handle. A second call would lose the earlier array, so
    // it belongs in construction.
    m_atomicCount = 0;
    m_atomics = nullptr;
    m_opMesh = nullptr;
    Guid id;
    ZU_CHECK_MSG(pPacket != nullptr && CSystemCommands::FindResourceId(pPacket, &id), 0,
                 "FindFirstResource failed - could not find resource");
    const char* pType = nullptr;
    void* pObject = CResourceManager::Find(&id, &pType, nullptr, nullptr);
    if (pObject == nullptr || pType == nullptr) {
        guidstr_t text;
        ZU_WARNING(false, "Resource::Find failed - could not find resource ident (%s)", id.ToString(text).c_str());
        return 0;
    }
    if (std::strcmp(pType, kAtomicType) == 0) {
        auto* pAtomic = static_cast<QpAtomic*>(pObject);
        // Even a single atomic gets a heap array, so the destructor and the loops treat it like a
        // clump of one.
        auto* atomics = static_cast<QpAtomic**>(GlobalAlloc(ArrayBytes(1)));
        ZU_CHECK_MSG(atomics != nullptr, 0, "ZoneMesh: no memory for an atomic");
        SetUpAtomic(pAtomic, pEventHandler);
        atomics[0] = pAtomic;
        m_atomics = atomics;
        m_atomicCount = 1;
    } else if (std::strcmp(pType, kClumpType) == 0) {
        SetUpClump(static_cast<QpClump*>(pObject), pEventHandler);
    } else if (std::strcmp(pType, kMeshType) == 0) {
        auto* pMesh = static_cast<TOVU::Mesh*>(pObject);
        if (pMesh->GetClump() != nullptr) {
            // The mesh is remembered only when it has a clump. Update uses this pointer to advance
            // the UV animation, and it stays null for plain atomics and clumps.
            m_opMesh = pMesh;
            SetUpClump(pMesh->GetClump(), pEventHandler);
        }
        // The atomics keep the render callback the mesh resource gave them.
        return m_atomicCount;
    }
    // From here on, rendering the world queues these atomics in the display list instead of
    // drawing them directly.
    for (int32_t i = 0; i < m_atomicCount; ++i) QpAtomicSetRenderCallBack(m_atomics[i], DisplayListAtomicRenderCallBack);
    return m_atomicCount;
}

void ZoneMesh::RenderAtomic(QpAtomic* pAtomic) {
    ZoneMeshGeometryData* pData =
        OwnedData(pAtomic, "ZoneMesh plugin data missing in atomic", "ZoneMesh plugin data is bad");
    if (pData == nullptr) return;
    // Geometry without an owner is drawn unconditionally, because there is no visible flag to
    // consult.
    if (pData->owner == nullptr || pData->owner->visible) AtomicDefaultRenderCallBack(pAtomic);
}

// Works from the current camera, so it is meant to run between the camera's begin and end of
// update, as ZoneWorld::Render arranges. On false, pOut is left unwritten and the callers keep
// their previous results.
bool ZoneMesh::CameraPosition(QvV3d* pOut) {
    QvCamera* pCamera = QvCameraGetCurrentCamera();
    ZU_CHECK_MSG(pCamera != nullptr && QvCameraGetFrame(pCamera) != nullptr, false, "spCamera");
    *pOut = QvFrameGetLTM(QvCameraGetFrame(pCamera))->pos;
    return true;
}

void ZoneMesh::UpdateVisibility() {
    QvV3d camera;
    if (!CameraPosition(&camera)) return;
    MeasureSphere(camera, QvV3d{0.0f, 0.0f, 0.0f});
}

void ZoneMesh::MeasureSphere(const QvV3d& camera, const QvV3d& offset) {
    const QvSphere bounds = {{sphere[0] + offset.x, sphere[1] + offset.y, sphere[2] + offset.z}, sphere[3]};
    // A radius of 0 means no bounds were given, so the frustum test is skipped and the mesh counts
    // as inside.
    inFrustum = bounds.radius > 0.0f
                    ? static_cast<uint32_t>(QvCameraFrustumTestSphere(QvCameraGetCurrentCamera(), &bounds))
                    : 1u;
    const QvV3d d = {bounds.center.x - camera.x, bounds.center.y - camera.y, bounds.center.z - camera.z};
    // Distance runs to the sphere's surface, not its centre: a centre 100 away with radius 30
    // gives 70. It goes negative while the camera is inside the sphere.
    cameraDistance = QvV3dLength(&d) - bounds.radius;
}

void ZoneMesh::Update(float deltaSeconds) {
    if (m_opMesh != nullptr) m_opMesh->UpdateUVAnimation(deltaSeconds);
}

ZoneRender::ZoneRender(const AttributePacket* pPacket) : ZoneMesh(pPacket) {}

ZoneRender::~ZoneRender() = default;

void ZoneRender::HandleAttributes(const AttributePacket* pPacket) {
    ZoneMesh::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_HighLodGuid:
                // Data too short for a Guid gives the all-zero one instead of reading past the
                // end.
                highLodGuid = it->GetDataSize() >= sizeof(Guid) ? it->GetAs_QVSGUID() : Guid(0, 0, 0, 0);
                // LOD links are built from guids, so a new one makes them stale. The request only
                // sets a flag, and several changes before the next render cost one relink.
                if (ZoneWorld* pWorld = ZoneWorld::GetSingletonPtr()) pWorld->RequestRelink();
                break;
            case CMD_CameraFollow: cameraFollow = it->GetAs_bool(); break;
            case CMD_Kept: kept = it->GetAs_QvInt32(); break;
            case CMD_FollowX: follow[0] = it->GetAs_QvFloat(); break;
            case CMD_FollowY: follow[1] = it->GetAs_QvFloat(); break;
            case CMD_FollowZ: follow[2] = it->GetAs_QvFloat(); break;
            case CMD_Fog: fog = it->GetAs_bool(); break;
            case CMD_Fade: fade = it->GetAs_bool(); break;
            case CMD_FadeAllGeometry: fadeAllGeometry = it->GetAs_bool(); break;
            case CMD_FadeRange: fadeRange = it->GetAs_QvFloat(); break;
            default: break;
        }
    }
}

void ZoneRender::RenderAtomic(QpAtomic* pAtomic) {
    ZoneMeshGeometryData* pData =
        OwnedData(pAtomic, "ZoneRender plugin data missing in atomic", "ZoneRender plugin data is bad");
    if (pData == nullptr) return;
    if (pData->owner == nullptr) {
        AtomicDefaultRenderCallBack(pAtomic);
        return;
    }
    if (!pData->owner->visible) return;
    // The fade switch is the master. With it on, either the whole mesh fades or just the geometry
    // whose streamed flags carry FLAG_FADES.
    const bool fades = fade && (fadeAllGeometry || (pData->flags & ZoneMeshGeometryData::FLAG_FADES) != 0);
    if (fades) {
        float alpha = 255.0f;
        if (ZoneFadeAlpha(cameraDistance, switchDistance, fadeRange, &alpha)) {
            // A fully faded atomic is dropped here, before any render state has changed, so
            // nothing needs restoring on this path.
            if (alpha <= 0.0f) return;
            SetFadeBlend(alpha);
        }
    }
    uint32_t fogOn = 0;
    QvRenderStateGet(qvRENDERSTATEFOGENABLE, &fogOn);
    // Fog is switched only when it was on and this mesh doesn't want it. That makes the
    // unconditional 1 afterwards a true restore, and a scene without fog stays without.
    const bool switchFog = fogOn != 0 && !fog;
    if (switchFog) QvRenderStateSet(qvRENDERSTATEFOGENABLE, reinterpret_cast<void*>(uintptr_t{0}));
    AtomicDefaultRenderCallBack(pAtomic);
    if (switchFog) QvRenderStateSet(qvRENDERSTATEFOGENABLE, reinterpret_cast<void*>(uintptr_t{1}));
    if (fades) RestoreBlend();
}

void ZoneRender::UpdateVisibility() {
    QvV3d camera;
    if (!CameraPosition(&camera)) return;
    const QvV3d offset = cameraFollow ? QvV3d{follow[0] * camera.x, follow[1] * camera.y, follow[2] * camera.z}
                                      : QvV3d{0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < m_atomicCount; ++i) {
        QpAtomic* pAtomic = m_atomics[i];
        QvFrame* pFrame = QpAtomicGetFrame(pAtomic);
        const ZoneMeshGeometryData* pData = QpGeometryGetZoneMeshData(QpAtomicGetGeometry(pAtomic));
        if (pFrame == nullptr || pData == nullptr) continue;
        QvV3d& pos = QvFrameGetMatrix(pFrame)->pos;
        // The position is rebuilt from the base each time, so offsets don't add up. With base x 10
        // and follow x 0.5, a camera at x 100 gives 60, and at x 120 gives 70.
        pos = {pData->basePosition[0] + offset.x, pData->basePosition[1] + offset.y, pData->basePosition[2] + offset.z};
        // The matrix was written directly, so the engine has to be told that what hangs on this
        // frame has moved.
        QvFrameUpdateObjects(pFrame);
    }
    // The sphere moves by the same offset as the atomics, so culling, LOD choice and fading match
    // where the mesh is drawn.
    MeasureSphere(camera, offset);
}

int32_t ZoneMeshAtomicExecute(void* pUserData) {
    ZU_CHECK_MSG(pUserData != nullptr, 1, "Bad user data");
    auto* pAtomic = static_cast<QpAtomic*>(pUserData);
    ZoneMeshGeometryData* pData =
        OwnedData(pAtomic, "ZoneMesh plugin data missing in atomic", "ZoneMesh plugin data is bad");
    // The virtual call picks plain or fading drawing by the owner's class. An atomic whose owner
    // has gone is skipped, and the callback still returns 1.
    if (pData != nullptr && pData->owner != nullptr) pData->owner->RenderAtomic(pAtomic);
    return 1;
}

// Only checks the atomic's record and reports a bad one; it frees nothing, since the mesh's
// destructor takes the atomics down.
void ZoneMeshAtomicRelease(void* pUserData) {
    ZU_CHECK_MSG(pUserData != nullptr, , "Bad user data");
    OwnedData(static_cast<QpAtomic*>(pUserData), "ZoneMesh plugin data missing in atomic",
              "ZoneMesh plugin data is bad");
}
