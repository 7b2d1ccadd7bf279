// The generic entity's three forms and its create function.
#include "framework/modules/generic/centity/centity.h"

#include <algorithm>
#include <cstring>

#include "common/assert.h"
#include "framework/core/attributehandler/classfactory.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/core/graphics/displaylist.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/animation/skinpose.h"
#include "framework/toolkits/world/clumphelper.h"
#include "framework/toolkits/world/factory.h"
#include "framework/toolkits/world/level.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvvector.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpworld.h"

namespace {

// Turns one class name into three kinds of engine object. Create looks up the packet's resource,
// compares its type name with the strings here and constructs the entity for an atomic, a clump or
// a world. The atomic and clump entities destroy their object with themselves and pass packets on
// to it; the world entity does not destroy its world, but makes it the active one and draws it on
// each render message that carries a camera.
const char kAtomicType[] = "qvID_ATOMIC";
const char kClumpType[] = "qvID_CLUMP";
const char kWorldType[] = "qvID_WORLD";
constexpr float kFarClipScale = 1.5f;
constexpr int32_t kClearImageAndDepth = 3;

}  // namespace

const char* const CEntity::ClassName = "CEntity";

CAtomicEntity::CAtomicEntity(const AttributePacket* pPacket) {
    m_pAtomic = Factory::InitAtomicFrame(pPacket);
    ZU_ASSERT_MSG(m_pAtomic != nullptr, "Failed to create atomic");
}

CAtomicEntity::~CAtomicEntity() {
    if (m_pAtomic != nullptr) QVS::AtomicHelper::DestroyAtomic(m_pAtomic);
    m_pAtomic = nullptr;
}

void CAtomicEntity::HandleAttributes(const AttributePacket* pPacket) {
    CAttributeHandler::HandleAttributes(pPacket);
    if (m_pAtomic != nullptr) QVS::AtomicHelper::HandleSystemCommands(m_pAtomic, pPacket);
}

CClumpEntity::CClumpEntity(const AttributePacket* pPacket) {
    m_pClump = Factory::InitClumpFrame(pPacket);
    ZU_CHECK_MSG(m_pClump != nullptr, , "Failed to create clump");
    // The hierarchy is bound even when no skin is found; the default pose needs both and is set
    // first.
    if (QpHAnimHierarchy* hierarchy = GetClumpHAnimHierarchy(m_pClump)) {
        if (QpSkin* skin = QVS::SkinHelper::GetClumpSkin(m_pClump)) SkinSafeSetDefaultPose(hierarchy, skin);
        SetClumpSkinHierarchy(m_pClump, hierarchy);
    }
}

CClumpEntity::~CClumpEntity() {
    if (m_pClump != nullptr) QVS::ClumpHelper::DestroyClump(m_pClump);
    m_pClump = nullptr;
}

void CClumpEntity::HandleAttributes(const AttributePacket* pPacket) {
    CAttributeHandler::HandleAttributes(pPacket);
    if (m_pClump != nullptr) QVS::ClumpHelper::HandleSystemCommands(m_pClump, pPacket);
}

CWorldEntity::CWorldEntity(const AttributePacket* pPacket) {
    m_pWorld = static_cast<QpWorld*>(CSystemCommands::FindResourceObject(pPacket, kWorldType));
    if (m_pWorld == nullptr) {
        Delete();
        return;
    }
    CLevel::SetActiveWorld(m_pWorld);
    LinkMsg(iMsgDoRender, "QvCamera*", RENDER_PRIORITY);
}

CWorldEntity::~CWorldEntity() {
    // Another world may have become active since, and that one must stay.
    if (m_pWorld != nullptr && CLevel::GetLevelWorld() == m_pWorld) CLevel::SetActiveWorld(nullptr);
    // A constructor that found no world returned before linking.
    if (IsLinkedToMsg(iMsgDoRender)) UnLinkMsg(iMsgDoRender);
}

void CWorldEntity::HandleEvents(const CMsg& msg) {
    // The message data is the camera's address; zero means there is none to draw with.
    if (msg.Id != GetMsgId(iMsgDoRender) || msg.Data == 0 || m_pWorld == nullptr) return;
    QvCamera* camera = reinterpret_cast<QvCamera*>(msg.Data);
    const QvBBox* box = QpWorldGetBBox(m_pWorld);
    QvV3d diagonal;
    QvV3dSub(&diagonal, &box->sup, &box->inf);
    // For a box of 300 by 400 by 0 the diagonal is 500 and the far plane lies at 750, so from a
    // camera inside the box no point of it is beyond the plane.
    QvCameraSetFarClipPlane(camera, kFarClipScale * QvV3dLength(&diagonal));
    CLevel::WorldAddCamera(m_pWorld, camera);
    QvRGBA clear = {0, 0, 128, 255};
    QvCameraClear(camera, &clear, kClearImageAndDepth);
    if (QvCameraBeginUpdate(camera) != nullptr) {
        CLevel::WorldRender(m_pWorld);
        // The world's atomics queued themselves on the camera's list: draw
        // them now and empty it for the next frame.
        if (TOVU::QpDisplayList* list = QpDisplayListFromCamera(camera)) {
            TOVU::QpDisplayListExecuteRange(list, 0, TOVU::QpDisplayListExecuteAllLayers - 1);
            TOVU::QpDisplayListReset(list);
        }
        QvCameraEndUpdate(camera);
    }
    // Stands outside the test above, so the camera leaves the world even when its update could not
    // begin.
    CLevel::WorldRemoveCamera(m_pWorld, camera);
}

CAttributeHandler* CEntity::Create(const AttributePacket* pPacket) {
    Guid id;
    if (!CSystemCommands::FindResourceId(pPacket, &id)) return nullptr;
    const char* pType = nullptr;
    // Both results are needed: the resource must exist, and its type name picks the class.
    if (CResourceManager::Find(&id, &pType, nullptr, nullptr) == nullptr || pType == nullptr) return nullptr;
    if (std::strcmp(pType, kAtomicType) == 0) return new CAtomicEntity(pPacket);
    if (std::strcmp(pType, kClumpType) == 0) return new CClumpEntity(pPacket);
    // The world entity's attribute part lies behind its event-handler part.
    if (std::strcmp(pType, kWorldType) == 0) return new CWorldEntity(pPacket);
    return nullptr;
}

uint32_t CEntity::GetMaxSize() {
    // The factory gets one size for the name while Create may return any of the three, so the
    // largest counts; a further form has to join this list.
    return static_cast<uint32_t>(std::max({sizeof(CAtomicEntity), sizeof(CClumpEntity), sizeof(CWorldEntity)}));
}

void CEntity::Register() { CClassFactory::Register(ClassName, Create, GetMaxSize()); }
