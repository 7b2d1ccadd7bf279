// The zone world: its engine world, the managed zone meshes and the scene
// render for a camera.
#include "modules/zone/zoneworld.h"

#include <cstring>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/graphics/displaylist.h"
#include "framework/core/graphics/shadowcaster.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gametime.h"
#include "framework/toolkits/world/level.h"
#include "modules/timeofday/timeofdaymanager.h"
#include "modules/zone/renderstatevalues.h"
#include "modules/zone/zonemesh.h"
#include "platform/gfx/rasterstates.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpwrldobj.h"

const ClassID ZoneWorld::s_classId = "ZoneWorld";

namespace {

constexpr char kCameraFormat[] = "QvCamera*";
constexpr char kCycleTargetName[] = "VisualizerCycleTarget";
constexpr char kCycleTargetFormat[] = "QvUInt32";
// Drawing order by layer: 0 to 3, then the shadow layer, then 5 to 13, and post effects last.
constexpr uint32_t kLastSceneLayer = 3;
constexpr uint32_t kFirstLateLayer = 5;
constexpr uint32_t kLastLateLayer = 13;

// Packs as ARGB: red 0x10, green 0x20, blue 0x30 and alpha 0xFF give 0xFF102030.
uint32_t PackedArgb(const QvRGBA& c) {
    return uint32_t{c.alpha} << 24 | uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | uint32_t{c.blue};
}

void* StateValue(uint32_t value) { return reinterpret_cast<void*>(uintptr_t{value}); }

// Draws nothing and returns 1, as the zone atomics' execute callback does.
int32_t EmptyExecute(void*) { return 1; }

QvRGBA ReadRgba(const AttributeCommand& command) {
    // Data shorter than four bytes leaves this opaque black in place.
    QvRGBA colour = {0, 0, 0, 255};
    if (command.GetDataSize() >= sizeof colour) std::memcpy(&colour, command.GetAs_void_ptr(), sizeof colour);
    return colour;
}

}  // namespace

ZoneWorld::ZoneWorld(const AttributePacket* pPacket) : Base(pPacket) {
    // The upper corner comes first, then the lower. The extent is so large that no placed object
    // falls outside the world.
    const QvBBox box = {{kWorldExtent, kWorldExtent, kWorldExtent}, {-kWorldExtent, -kWorldExtent, -kWorldExtent}};
    m_pWorld = QpWorldCreate(&box);
    ZU_WARNING(m_pWorld != nullptr, "ZoneWorld: the engine world could not be made");
    // Has to happen before zone meshes are built, because ZoneMesh::SetUpAtomic adds its atomics
    // to whatever world is active then.
    CLevel::SetActiveWorld(m_pWorld);
    LinkMsg(iMsgRunningTick, nullptr, EVENT_PRIORITY_DEFAULT);
    RegisterMsg(m_cycleTargetMsg, kCycleTargetName, kCycleTargetFormat);
    LinkMsg(m_cycleTargetMsg, kCycleTargetFormat, EVENT_PRIORITY_DEFAULT);
}

// Messages go first so that no tick or render reaches a half-dismantled world. The meshes follow
// while the engine world still exists, since their destructors take atomics out of it.
ZoneWorld::~ZoneWorld() {
    UnLinkMsg(m_cycleTargetMsg);
    UnRegisterMsg(m_cycleTargetMsg);
    if (m_renderMsg.IsRegistered()) {
        if (IsLinkedToMsg(m_renderMsg)) UnLinkMsg(m_renderMsg);
        UnRegisterMsg(m_renderMsg);
    }
    if (m_afterRenderMsg.IsRegistered()) UnRegisterMsg(m_afterRenderMsg);
    UnLinkMsg(iMsgRunningTick);
    // Each deletion takes its mesh out of the list.
    while (m_meshes.Count() > 0) {
        ZoneMesh* pMesh = GetZoneMesh(m_meshes.Count() - 1);
        delete pMesh;
        // Covers a mesh that is still listed after its deletion; without this the loop would pick
        // the same pointer again and delete it twice.
        if (m_meshes.Count() > 0 && GetZoneMesh(m_meshes.Count() - 1) == pMesh) m_meshes.Remove(pMesh);
    }
    if (m_pWorld != nullptr) {
        // Another world may have been made active since, and that one must stay.
        if (CLevel::GetActiveWorld() == m_pWorld) CLevel::SetActiveWorld(nullptr);
        QpWorldDestroy(m_pWorld);
        m_pWorld = nullptr;
    }
}

// Changes the message that triggers rendering. An existing link's priority is read before
// unlinking and used again, so a rename keeps the place in the order; the first call uses
// DEFAULT_RENDER_PRIORITY.
void ZoneWorld::SetRenderMessage(const char* pName) {
    uint32_t priority = DEFAULT_RENDER_PRIORITY;
    if (m_renderMsg.IsRegistered()) {
        if (IsLinkedToMsg(m_renderMsg)) {
            priority = GetLinkPriority(m_renderMsg);
            UnLinkMsg(m_renderMsg);
        }
        UnRegisterMsg(m_renderMsg);
    }
    RegisterMsg(m_renderMsg, pName, kCameraFormat);
    LinkMsg(m_renderMsg, kCameraFormat, static_cast<uint16_t>(priority));
}

// This message is only sent, never listened to here, so there is no link or priority to carry
// over.
void ZoneWorld::SetAfterRenderMessage(const char* pName) {
    if (m_afterRenderMsg.IsRegistered())
        ReRegisterMsg(m_afterRenderMsg, pName, kCameraFormat);
    else
        RegisterMsg(m_afterRenderMsg, pName, kCameraFormat);
}

void ZoneWorld::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_RenderMessage:
                // A null name keeps the message already set.
                if (const char* pName = it->GetAs_QvChar_ptr()) SetRenderMessage(pName);
                break;
            case CMD_AfterRenderMessage:
                if (const char* pName = it->GetAs_QvChar_ptr()) SetAfterRenderMessage(pName);
                break;
            case CMD_MaxZoneMeshes: m_meshes.SetCapacity(it->GetAs_QvInt32()); break;
            case CMD_ClearColour: clearColour = ReadRgba(*it); break;
            case CMD_FarClip: farClip = it->GetAs_QvFloat(); break;
            case CMD_FogType: {
                const int32_t type = it->GetAs_QvInt32();
                // The value later goes straight to the engine as its fog type, so anything outside
                // 0 to 3 is ignored and the earlier type stays.
                if (type >= FOG_NONE && type <= FOG_EXPONENTIAL2) fogType = type;
                break;
            }
            case CMD_FogColour: fogColour = ReadRgba(*it); break;
            case CMD_FogDistance: fogDistance = it->GetAs_QvFloat(); break;
            case CMD_FogEnd: fogEnd = it->GetAs_QvFloat(); break;
            default: break;
        }
    }
}

void ZoneWorld::HandleEvents(const CMsg& msg) {
    // The render message has no id until an attribute names it, so registration is tested before
    // the ids are compared.
    if (m_renderMsg.IsRegistered() && msg.Id == GetMsgId(m_renderMsg)) {
        auto* pCamera = reinterpret_cast<QvCamera*>(msg.Data);
        Render(pCamera);
        // Sent once Render has returned, also when Render gave up early for lack of a camera or
        // world.
        if (m_afterRenderMsg.IsRegistered()) SendMsgIfLinked(CMsg(m_afterRenderMsg, pCamera));
    } else if (msg.Id == GetMsgId(iMsgRunningTick)) {
        const float dt = GetGameDeltaSeconds();
        for (int32_t i = 0; i < m_meshes.Count(); ++i) GetZoneMesh(i)->Update(dt);
    } else if (msg.Id == GetMsgId(m_cycleTargetMsg)) {
        // The sender reads its own message's data word back.
        const_cast<CMsg&>(msg).Data = reinterpret_cast<uintptr_t>(m_pWorld);
    }
}

// The list stores ZoneLodNode pointers. The downcast holds because AddZoneMesh, the one way in,
// takes nothing but ZoneMesh. The index must be below the count.
ZoneMesh* ZoneWorld::GetZoneMesh(int32_t i) const { return static_cast<ZoneMesh*>(m_meshes.Nodes()[i]); }

int32_t ZoneWorld::AddZoneMesh(ZoneMesh* pMesh) { return m_meshes.Add(pMesh); }

int32_t ZoneWorld::RemoveZoneMesh(ZoneMesh* pMesh) {
    const int32_t count = m_meshes.Remove(pMesh);
    // Links of the remaining meshes could still lead to the removed one, so they are rebuilt at
    // once and not left to the next render.
    LinkLods();
    return count;
}

bool ZoneWorld::ContainsZoneMesh(const ZoneMesh* pMesh) const { return m_meshes.Contains(pMesh); }

ZoneMesh* ZoneWorld::FindZoneMeshByGuid(const Guid& guid) const {
    for (int32_t i = 0; i < m_meshes.Count(); ++i)
        if (GetZoneMesh(i)->GetInstanceGuid() == guid) return GetZoneMesh(i);
    return nullptr;
}

void ZoneWorld::LinkLods() {
    // The list knows only LOD nodes, which have no guid of their own, so it is given a function
    // that reads it from the mesh.
    m_meshes.LinkLods([](const ZoneLodNode* pNode) { return static_cast<const ZoneMesh*>(pNode)->GetInstanceGuid(); });
}

void ZoneWorld::SelectVisibleLods() {
    // Each mesh is measured before any is chosen, so the selection compares distances from the
    // same camera position.
    for (int32_t i = 0; i < m_meshes.Count(); ++i) GetZoneMesh(i)->UpdateVisibility();
    ZoneSelectVisibleLods(m_meshes.Nodes(), m_meshes.Count());
}

void ZoneWorld::SetUpFog(QvCamera* pCamera) {
    if (fogType == FOG_NONE) {
        // With fog off here, ZoneRender::RenderAtomic reads 0 and leaves the fog state alone for
        // the whole frame.
        QvRenderStateSet(qvRENDERSTATEFOGENABLE, StateValue(0));
        return;
    }
    QvRenderStateSet(qvRENDERSTATEFOGENABLE, StateValue(1));
    QvRenderStateSet(qvRENDERSTATEFOGTYPE, StateValue(static_cast<uint32_t>(fogType)));
    QvRGBA colour = fogColour;
    // Without a clock the configured colour is used as it is.
    if (const TimeOfDayManager* pClock = TimeOfDayManager::GetInstance())
        colour = ZoneTimeOfDayFogColour(fogColour, pClock->GetSecondsOfDay());
    QvRenderStateSet(qvRENDERSTATEFOGCOLOUR, StateValue(PackedArgb(colour)));
    QvCameraSetFogDistance(pCamera, fogDistance);
    uint32_t endBits;
    // The render state takes a 32-bit word holding the float's bit pattern, not a converted
    // integer: 512.0f is passed as 0x44000000.
    std::memcpy(&endBits, &fogEnd, sizeof endBits);
    QvXboxSetCachedRenderState(platform::gfx::D3DRS_FOGEND, endBits);
}

void ZoneWorld::ExecuteDisplayList(QvCamera* pCamera) {
    TOVU::QpDisplayList* pList = QpDisplayListFromCamera(pCamera);
    if (pList == nullptr) return;
    // The calls stay outside the warnings, which builds without reports
    // compile out.
    for (uint32_t layer = 0; layer <= kLastSceneLayer; ++layer) {
        // A failed layer is reported and the remaining layers still run.
        const bool executed = TOVU::QpDisplayListExecute(pList, layer) != 0;
        ZU_WARNING(executed, "QpDisplayListExecute failed");
    }
    // Layer 14 always runs, even when nothing else posts an effect.
    TOVU::QpDisplayListAddElement(pList, nullptr, EmptyExecute, nullptr, TOVU::QpShaderLayer_PostEffects, 0);
    // Casters are gathered and the view camera is set before the shadow layer runs, as that layer
    // draws from them.
    CollectShadowCasters(m_pWorld, pCamera);
    ShadowCasting::SetViewCamera(pCamera);
    TOVU::QpDisplayListExecute(pList, TOVU::QpShaderLayer_Shadow);
    const bool executedLate = TOVU::QpDisplayListExecuteRange(pList, kFirstLateLayer, kLastLateLayer) != 0;
    ZU_WARNING(executedLate, "QpDisplayListExecute failed");
    TOVU::QpDisplayListExecute(pList, TOVU::QpShaderLayer_PostEffects);
    // Empties the list so that this frame's elements are not executed again in the next one.
    TOVU::QpDisplayListReset(pList);
}

// Draws one frame for the camera. The camera belongs to the world only for the length of this
// call, and it is removed again even when the update can't begin.
void ZoneWorld::Render(QvCamera* pCamera) {
    if (pCamera == nullptr || m_pWorld == nullptr) return;
    if (m_relinkRequested) {
        LinkLods();
        m_relinkRequested = false;
    }
    CLevel::WorldAddCamera(m_pWorld, pCamera);
    QvCameraClear(pCamera, &clearColour, CLEAR_ALL);
    QvCameraSetNearClipPlane(pCamera, kNearClip);
    QvCameraSetFarClipPlane(pCamera, farClip);
    QpWorldSetRenderOrder(m_pWorld, RENDER_ORDER);
    // Marks the camera's world matrix as orthonormal, replacing its other flags. This holds only
    // while the camera's frame carries no scale.
    if (QvFrame* pFrame = QvCameraGetFrame(pCamera)) QvFrameGetLTM(pFrame)->flags = qvMATRIXTYPEORTHONORMAL;
    if (QvCameraBeginUpdate(pCamera) != nullptr) {
        // Has to run inside the camera update, because the measuring reads the current camera, and
        // before the world render, because drawing depends on the visible flags it sets.
        SelectVisibleLods();
        // Sets a known starting state for the scene, whatever was drawn before. The blend pair is
        // also the one a faded atomic returns to.
        QvRenderStateSet(qvRENDERSTATESRCBLEND, StateValue(ENGINE_BLEND_SRCALPHA));
        QvRenderStateSet(qvRENDERSTATEDESTBLEND, StateValue(ENGINE_BLEND_INVSRCALPHA));
        QvRenderStateSet(qvRENDERSTATEVERTEXALPHAENABLE, StateValue(0));
        QvRenderStateSet(qvRENDERSTATEZWRITEENABLE, StateValue(1));
        QvRenderStateSet(qvRENDERSTATEZTESTENABLE, StateValue(1));
        QvRenderStateSet(qvRENDERSTATECULLMODE, StateValue(ENGINE_CULL_NONE));
        SetUpFog(pCamera);
        // The world render queues the zone atomics in the camera's display list; they reach the
        // screen when the list is executed next.
        CLevel::WorldRender(m_pWorld);
        ExecuteDisplayList(pCamera);
        QvCameraEndUpdate(pCamera);
    }
    CLevel::WorldRemoveCamera(m_pWorld, pCamera);
}
