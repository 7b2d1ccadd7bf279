// The effect starter, the FX objects and their handles, and the stand-alone mesh.
#include "framework/modules/vfx/vfxbehaviours.h"

#include <cstring>

#include "common/assert.h"
#include "common/hash.h"
#include "common/report.h"
#include "framework/core/attributehandler/classfactory.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/animation/animated.h"
#include "framework/toolkits/world/level.h"
#include "pyra/src/pyranames.h"
#include "pyra/src/vfxbyname.h"
#include "pyra/src/vfxmanager.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qpclump.h"

namespace {

// Connects placed objects to the effect system and the scene. An ExecuteVFX resolves its effect
// from a packet and starts it either by itself or on its activation message, keeping the handle so
// that later packets can move the effect and the destructor can stop it. An FXObjectHandle enters
// itself under an effect name in VFXManager, where one handle holds a name at a time. A
// MeshBehavior puts a mesh resource into the level's world and passes its matrix on to the mesh's
// frame on the running tick.
const char* const kMeshType = "TOVU_MESH";
// The attach point's answer carries two flag bits below the index.
constexpr uint32_t kAttachIndexShift = 2;

}  // namespace

const ClassID ExecuteVFX::s_classId = "ExecuteVFX";
const ClassID FXObjectHandle::s_classId = "FXObjectHandle";
const ClassID MeshBehavior::s_classId = "MeshBehavior";

// ---- ExecuteVFX ----

ExecuteVFX::ExecuteVFX(const AttributePacket* pPacket) : Base(pPacket) {
    QvMatrixSetIdentity(&m_transform);
    m_effectId.Clear();
}

ExecuteVFX::~ExecuteVFX() {
    // The effect does not outlive the object that started it.
    m_handle.Stop();
    if (IsLinkedToMsg(iMsgPostSpawnInitialize)) UnLinkMsg(iMsgPostSpawnInitialize);
    ReleaseBasePtrActivation(*this, m_activation);
}

// The matrix is read before the object's own section, so an effect started at the end of this call
// already uses the new placement. If an effect is live the matrix is handed to it as well;
// otherwise it is only stored for the next Execute.
void ExecuteVFX::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    bool moved = false;
    for (AttributeCommandIterator it(pPacket, CSystemCommands::ClassName); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != CSystemCommands::CMD_LoadMatrix) continue;
        const bool loaded = it->GetAs_QvMatrix(&m_transform);
        ZU_ASSERT_MSG(loaded, "pMtx");
        if (loaded && !m_handle.IsNull()) {
            m_handle.SetTransform(&m_transform);
            moved = true;
        }
    }
    Guid assetId(0, 0, 0, 0);
    Guid fileId(0, 0, 0, 0);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case 0: RegisterBasePtrActivation(*this, m_activation, it->GetAs_QvChar_ptr()); break;
            case 1: assetId = it->GetAs_QVSGUID(); break;
            case 2: fileId = it->GetAs_QVSGUID(); break;
            case 3: m_flags = it->GetAs_QvUInt32(); break;
            case 4: m_guidTarget = it->GetAs_QVSGUID(); break;
            case 5:
                // Only the hash is kept, and 0 stands for no bone. A null text leaves the earlier
                // bone in place.
                if (const char* bone = it->GetAs_QvChar_ptr()) m_boneHash = CommonHash(bone);
                break;
            case 6: {
                const auto* words = static_cast<const uint8_t*>(it->GetAs_void_ptr());
                // A block too short for all the parameters is ignored as a whole, so the old
                // values are never partly overwritten.
                if (words == nullptr || it->GetDataSize() < 4 * NUM_PARAMS) break;
                // Read as little-endian words byte by byte, which needs no alignment of the packet
                // data.
                for (uint32_t i = 0; i < NUM_PARAMS; ++i) m_params[i] = LoadLE32(words + 4 * i);
                break;
            }
            default: break;
        }
    }
    // A packet that only moves the live effect starts nothing.
    if (moved) return;
    // The bad GUID that a short command gives counts as none.
    const auto given = [](const Guid& id) { return !id.IsNull() && id != BAD_GUID; };
    // The asset id wins over the file id when both are given. With neither, the effect from an
    // earlier packet stays.
    if (given(assetId))
        Pyra::GetNameFromGUID(&assetId, &m_effectId);
    else if (given(fileId))
        Pyra::GetNameFromGUID(&fileId, &m_effectId);
    // Without a target the effect can start at once. With one it waits until the level's objects
    // have been spawned, because the target may not exist yet while packets are being handled.
    if ((m_flags & FLAG_SELF_START) == 0) return;
    if (m_guidTarget.IsNull())
        Execute(nullptr);
    else if (!IsLinkedToMsg(iMsgPostSpawnInitialize))
        LinkMsg(iMsgPostSpawnInitialize, nullptr, EVENT_PRIORITY_DEFAULT);
}

void ExecuteVFX::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgPostSpawnInitialize)) {
        ZU_ASSERT_MSG(!m_guidTarget.IsNull(), "!m_guidTarget.IsZero()");
        Execute(nullptr);
        // The start after spawning happens once; later starts come from the activation message.
        if (IsLinkedToMsg(iMsgPostSpawnInitialize)) UnLinkMsg(iMsgPostSpawnInitialize);
        return;
    }
    if (!m_activation.IsRegistered() || msg.Id != GetMsgId(m_activation)) return;
    const BasePtrMsgData* pMsgData = BasePtrMsgData::FromMsg(msg);
    ZU_ASSERT(pMsgData);
    Base* pSender = pMsgData != nullptr ? pMsgData->m_pBase.Get() : nullptr;
    // A sender that is missing or is no Entity is passed on as null, and Execute then falls back
    // on the object's own transform.
    Execute(pSender != nullptr ? Base::QueryInterface<Entity>(pSender, Entity::s_classId) : nullptr);
}

// The sender flag takes precedence over the target id. The two fail differently: without a sender
// the effect still plays at the object's own matrix, while a target id that cannot be found starts
// nothing.
void ExecuteVFX::Execute(Entity* pEntity) {
    if (m_effectId.IsNull()) return;
    Entity* pTarget = nullptr;
    if ((m_flags & FLAG_TARGET_SENDER) != 0) {
        pTarget = pEntity;
    } else if (!m_guidTarget.IsNull()) {
        SimManager* sim = SimManager::GetSingletonPtr();
        CAttributeHandler* pFound = sim != nullptr ? sim->FindEntity(m_guidTarget, nullptr) : nullptr;
        if (pFound == nullptr) {
            guidstr_t text;
            ReportPrintf(SIM_REPORT_WARNING, "ExecuteVFX: Cannot find target entity %s\n",
                         m_guidTarget.ToString(text).c_str());
            return;
        }
        void* pAnswer = nullptr;
        if (!Base::SafeQueryInterface(pFound, Entity::s_classId, &pAnswer) || pAnswer == nullptr) return;
        pTarget = static_cast<Entity*>(pAnswer);
    }
    // The object's own matrix is the default and gives way to the target's if the target has one.
    QvMatrix matrix = m_transform;
    int32_t bone = -1;
    if (pTarget != nullptr) {
        if (const QvMatrix* pMatrix = pTarget->GetMatrix()) matrix = *pMatrix;
        if (m_boneHash != 0) {
            if (auto* pAnimated = Base::QueryInterface<Animated>(pTarget, Animated::s_classId)) {
                FrameQuery query = 0;
                pAnimated->ResolveAttachPoint(query, m_boneHash);
                // The shift drops the flag bits: an answer of 22 is binary 10110 and gives index
                // 5. The index stays -1 when no bone is named or the target is not Animated.
                bone = static_cast<int32_t>(query >> kAttachIndexShift);
            }
        }
    }
    // Without the attach flag the target only supplies the starting matrix and no owner is passed.
    Entity* pOwner = (m_flags & FLAG_ATTACH) != 0 ? pTarget : nullptr;
    Create_ByName(&m_handle, m_effectId, &matrix, 0, pOwner, bone);
}

// ---- FXObject ----

FXObject::FXObject(const AttributePacket* pPacket) : Entity(pPacket) {}

FXObject::~FXObject() = default;

// ---- FXObjectHandle ----

FXObjectHandle::FXObjectHandle(const AttributePacket* pPacket) : Base(pPacket) { m_effectName.Clear(); }

FXObjectHandle::~FXObjectHandle() {
    // A non-null name means that this handle holds the entry, as HandleAttributes clears the name
    // otherwise. So this cannot remove an entry that belongs to another handle.
    if (!m_effectName.IsNull()) VFXManager::RemoveFXObject(m_effectName);
}

void FXObjectHandle::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    // The name held before the packet is kept, since the loop may overwrite m_effectName and the
    // old entry could then no longer be found.
    const VFXGuid registered = m_effectName;
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case 0: m_effectName = VFXName::FromText(it->GetAs_QvChar_ptr()); break;
            case 1: {
                const Guid id = it->GetAs_QVSGUID();
                ZU_ASSERT_MSG(id != BAD_GUID, "pGuid");
                if (id != BAD_GUID) m_objectId = id;
                break;
            }
            default: break;
        }
    }
    // A later packet may rename the handle: its old entry goes first.
    if (!registered.IsNull() && registered != m_effectName) VFXManager::RemoveFXObject(registered);
    if (!m_effectName.IsNull() && !m_objectId.IsNull()) {
        // The first handle to take a name keeps it. A second handle with the same name falls
        // through to the Clear() below, as does one that lacks a name or an object id. Finding
        // itself means that the packet changed nothing about the entry.
        FXObjectHandle* pHolder = VFXManager::FindFXObject(m_effectName);
        if (pHolder == nullptr) {
            VFXManager::AddFXObject(m_effectName, this);
            return;
        }
        if (pHolder == this) return;
    }
    m_effectName.Clear();
}

// ---- MeshBehavior ----

MeshBehavior::MeshBehavior(const AttributePacket* pPacket) : Base(pPacket) {
    QvMatrixSetIdentity(&m_transform);
    LinkMsg(iMsgRunningTick, nullptr, EVENT_PRIORITY_DEFAULT);
}

MeshBehavior::~MeshBehavior() {
    // The mesh is taken out of the world but not deleted, as it came from the resource manager.
    if (m_pMesh != nullptr) m_pMesh->RemoveFromWorld();
    if (IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
}

void MeshBehavior::HandleAttributes(const AttributePacket* pPacket) {
    CAttributeHandler::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, CSystemCommands::ClassName); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CSystemCommands::CMD_ResourceId: {
                const Guid id = it->GetAs_QVSGUID();
                const char* resourceType = nullptr;
                void* pResource = CResourceManager::Find(&id, &resourceType, nullptr, nullptr);
                ZU_ASSERT(resourceType);
                // The manager returns an untyped pointer, so the type name has to match before the
                // cast below. The null tests come first because strcmp needs a valid string.
                if (pResource == nullptr || resourceType == nullptr || std::strcmp(resourceType, kMeshType) != 0)
                    break;
                // The condition is the report's text.
                ZU_ASSERT_MSG(m_pMesh == 0, "More than one mesh attached to MeshBehavior");
                // The first mesh stays; a second one is not added to the world.
                if (m_pMesh != nullptr) break;
                m_pMesh = static_cast<TOVU::Mesh*>(pResource);
                m_pMesh->AddToWorld(CLevel::GetLevelWorld());
                break;
            }
            // Only stored here; the mesh takes on the new matrix at its next running tick.
            case CSystemCommands::CMD_LoadMatrix: it->GetAs_QvMatrix(&m_transform); break;
            default: break;
        }
    }
}

void MeshBehavior::HandleEvents(const CMsg& msg) {
    if (msg.Id != GetMsgId(iMsgRunningTick) || m_pMesh == nullptr) return;
    // The texture animation advances by a fixed step per tick, whatever time has passed, and does
    // so even when the mesh has no clump.
    m_pMesh->UpdateUVAnimation(kUVStep);
    QpClump* pClump = m_pMesh->GetClump();
    if (pClump == nullptr) return;
    if (QvFrame* pFrame = QpClumpGetFrame(pClump)) {
        *QvFrameGetMatrix(pFrame) = m_transform;
        QvFrameUpdateObjects(pFrame);
    }
    // This comes after the frame has taken the new matrix, so that the scene manager works with
    // the clump's current position.
    if (SceneManager* scene = SceneManager::GetSingletonPtr()) scene->UpdateClump(pClump);
}

// The names are those that level data uses to ask for an object, so they must stay in step with
// the class ids above.
void RegisterVFXBehaviourClasses() {
    CClassFactory::Register("ExecuteVFX", CreateFromPacket<ExecuteVFX>, sizeof(ExecuteVFX));
    CClassFactory::Register("FXObject", CreateFromPacket<FXObject>, sizeof(FXObject));
    CClassFactory::Register("FXObjectHandle", CreateFromPacket<FXObjectHandle>, sizeof(FXObjectHandle));
    CClassFactory::Register("MeshBehavior", CreateFromPacket<MeshBehavior>, sizeof(MeshBehavior));
}
