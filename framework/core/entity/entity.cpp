// Entity: placement, facing, binding, frame queries and messages.
#include "framework/core/entity/entity.h"

#include <cmath>
#include <cstring>

#include "audio/game/sys/audiosys.h"
#include "common/assert.h"
#include "common/guid.h"
#include "common/hash.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/core/entity/entitycomponents.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "platform/debugmon/debugmon.h"
#include "vandre/plugin/userdata/qpuserdata.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrixinv.h"
#include "vandre/world/qpclump.h"

// Gives an entity a clump and frame at construction, replaces them with a metamodel instance when
// a packet names a loaded model, and moves whichever frame is current. GetFrame makes that choice,
// and the placement, facing, binding and frame-query methods go through it. SetMatrix records the
// axis lengths in m_scale; the other whole-matrix setters pass rotations without scale to
// ReplaceScaled, which multiplies m_scale back in. The running tick drives binding and then a
// periodic renormalisation, while the render message feeds the camera distance to the model.
const ClassID Entity::s_classId = "Entity";

namespace {

// The matrix and frame rotation calls take degrees, while this class's methods take radians.
constexpr float kRadiansToDegrees = 57.295776f;
constexpr float kAlignEpsilon = 1.1920929e-07f;
// About 0.81 degrees: TurnTowards treats a direction closer than that as already faced, which
// stops it from jittering around its goal.
constexpr float kFacingCosine = 0.9999f;
constexpr uint32_t kRenormalisePeriodMask = 127;
// The model resource: "Entity" command 0.
constexpr uint32_t kModelCommand = 0;
// BindModel compares these two names as text; Create switches on hashes of the type name instead.
// A new model type therefore has to be added in both places.
constexpr const char* kMeshType = "TOVU_MESH";
constexpr const char* kMetaModelType = "MetaModel";
// Asset type hashes of metamodel parts: meshes and physics resources.
constexpr uint32_t kMeshTypeHash = CommonHashConst("TOVU_MESH");
constexpr uint32_t kPhysicsTypeHash = CommonHashConst("HKO");
// "Sim", INFO.
constexpr uint32_t kSimReportInfo = 1;
const QvV3d kWorldUp = {0.0f, 1.0f, 0.0f};

// Borrowed, not copied, so the table must stay alive while entities exist. The table and its two
// hooks used here may be null, and both uses test for that.
const Entity::PhysicsHooks* g_pPhysicsHooks = nullptr;

// v flattened onto the plane normal to up.
QvV3d Flatten(const QvV3d& v, const QvV3d& up) { return QvV3dDifference(v, QvV3dScaled(up, QvV3dDot(up, v))); }

QvMatrix Identity() {
    QvMatrix m;
    QvMatrixSetIdentity(&m);
    return m;
}

// Depth-first, parents before children, from top (index 0); stops at the
// first frame for which visit answers true and returns it. A loop, since the
// depth comes from data.
template <typename Visit>
QvFrame* WalkFrames(QvFrame* top, Visit visit) {
    // For a top A with children B and C, and D under B, the numbering is A 0, B 1, D 2, C 3. Frame
    // queries store these numbers, so a change of visiting order would make stored queries point
    // at other frames.
    uint32_t index = 0;
    QvFrame* frame = top;
    while (frame != nullptr) {
        if (visit(frame, index++)) return frame;
        if (frame->child != nullptr) {
            frame = frame->child;
            continue;
        }
        while (frame != top && frame->next == nullptr) frame = QvFrameGetParent(frame);
        // The climb stops at top before top's own next is looked at, so siblings of top, which
        // belong to some other object, are not visited.
        frame = frame == top ? nullptr : frame->next;
    }
    return nullptr;
}

// A frame is named by a user-data array of exactly one string.
bool FrameIsNamed(const QvFrame* frame, const char* name) {
    const int32_t count = QvFrameGetUserDataArrayCount(frame);
    for (int32_t i = 0; i < count; ++i) {
        const QpUserDataArray* array = QvFrameGetUserDataArray(frame, i);
        if (array == nullptr || array->data == nullptr) continue;
        // The array's own name is not consulted: with several single-string arrays on a frame, a
        // match in any of them names it.
        if (QpUserDataArrayGetFormat(array) != qpSTRINGUSERDATA || QpUserDataArrayGetNumElements(array) != 1)
            continue;
        const char* text = QpUserDataArrayGetString(array, 0);
        if (text != nullptr && std::strcmp(text, name) == 0) return true;
    }
    return false;
}

// The world matrix of `frame` taken relative to its hierarchy's root.
QvMatrix RelativeToRoot(QvFrame* frame) {
    QvMatrix inverseRoot;
    QvMatrixInvert(&inverseRoot, QvFrameGetLTM(QvFrameGetRoot(frame)));
    QvMatrix out;
    // Multiplying by the inverse on the right takes the root's placement out again: with an
    // unrotated root at x = 10 and the frame at x = 13, the result lies at x = 3.
    QvMatrixMultiply(&out, QvFrameGetLTM(frame), &inverseRoot);
    return out;
}

}  // namespace

void Entity::SetPhysicsHooks(const PhysicsHooks* pHooks) { g_pPhysicsHooks = pHooks; }

Entity::Entity(const AttributePacket* pPacket) : Base(pPacket) {
    SimManager* sim = SimManager::GetSingletonPtr();
    ZU_ASSERT(sim);
    if (sim != nullptr) m_uid = sim->GetEntityUID(this);
    ZU_ASSERT(m_uid != static_cast<TEntityID>(-1));

    m_pClumpDefault = QpClumpCreate();
    ZU_ASSERT(m_pClumpDefault);
    // A clump that already comes with a frame keeps it; creating another would replace that one.
    if (m_pClumpDefault != nullptr && QpClumpGetFrame(m_pClumpDefault) == nullptr) {
        QvFrame* created = QvFrameCreate();
        if (created != nullptr) {
            QpClump* pClump = QpClumpSetFrame(m_pClumpDefault, created);
            ZU_ASSERT(pClump == m_pClumpDefault);
            (void)pClump;
        }
    }
    QvFrame* pFrame = m_pClumpDefault != nullptr ? QpClumpGetFrame(m_pClumpDefault) : nullptr;
    ZU_ASSERT(pFrame);
    if (pFrame != nullptr) QvFrameSetIdentity(pFrame);

    // m_pClump only borrows: it points at the default clump or at one inside the metamodel
    // instance. m_pClumpDefault is the owning pointer and the one the destructor destroys.
    m_pClump = m_pClumpDefault;
    m_groupMask = 0;
    GroupManager* groups = GroupManager::GetSingletonPtr();
    ZU_ASSERT(groups);
    if (groups != nullptr) groups->AddToGroup(this, GROUP_ENTITY);
}

Entity::~Entity() {
    // Goes first because it also points m_pClump back at the default clump, so nothing refers to
    // the instance's clump while the rest is taken down.
    DropMetaModelInstance();
    GroupManager* groups = GroupManager::GetSingletonPtr();
    ZU_ASSERT(groups);
    if (groups != nullptr) groups->RemoveFromAllGroups(this);
    if (IsLinkedToMsg(iMsgDoRender)) UnLinkMsg(iMsgDoRender);
    if (m_pClumpDefault != nullptr) QpClumpDestroy(m_pClumpDefault);
    m_pClumpDefault = nullptr;
    m_pClump = nullptr;
    // By now the instance and both clump pointers are gone and GetFrame answers null, so the hook
    // can use the entity as an identity but can't read a placement from its frame.
    if (g_pPhysicsHooks != nullptr && g_pPhysicsHooks->onDestroy != nullptr) g_pPhysicsHooks->onDestroy(this);
    m_pBindParent = nullptr;
}

bool Entity::QueryInterface(ClassID classId, void** ppInterface) {
    // The pointer is stored as an Entity*, so the caller must cast the void* back to exactly that
    // type. With several base classes, a cast straight to one of them could give a wrong address.
    if (classId == s_classId) {
        *ppInterface = this;
        return true;
    }
    return Base::QueryInterface(classId, ppInterface);
}

void Entity::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgRunningTick)) {
        // Binding runs before the renormalisation, so the latter works on the pose of this tick
        // and not on one about to be replaced.
        if (HasBindParent()) UpdateBinding();
        // Spreads the work over ticks: with m_uid 130 the low seven bits are 2, so data words 2,
        // 130 and 258 match. Entities whose low bits differ take different ticks.
        if ((static_cast<uint32_t>(msg.Data) & kRenormalisePeriodMask) == (m_uid & kRenormalisePeriodMask))
            Renormalise();
    } else if (msg.Id == GetMsgId(iMsgDoRender)) {
        // Needed although the message is linked on demand: the fallback binding links it without
        // asking for the variable, and the link outlives a model that is dropped later.
        if (m_pMetaModelInstance == nullptr || !m_pMetaModelInstance->HasVariable(MetaModelInstance::DISTANCE_HASH))
            return;
        ZU_ASSERT(GetFrame());
        const QvCamera* camera = reinterpret_cast<const QvCamera*>(msg.Data);
        QvFrame* cameraFrame = camera != nullptr ? QvCameraGetFrame(camera) : nullptr;
        if (GetFrame() == nullptr || cameraFrame == nullptr) return;
        m_pMetaModelInstance->SetFloat(MetaModelInstance::DISTANCE_HASH,
                                       GetDistanceToPoint(QvFrameGetLTM(cameraFrame)->pos));
    }
}

void Entity::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    if (pPacket == nullptr) return;
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != kModelCommand) {
            // An id the entity does not know is the data's fault: said, and
            // the packet's other commands read.
            guidstr_t entity;
            ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Entity", InqInstanceId()->ToString(entity).c_str(),
                               "Unhandled attribute. (command %u)", static_cast<unsigned>(it->GetCommandId()));
            continue;
        }
        const Guid id = it->GetAs_QVSGUID();
        const char* pType = nullptr;
        // A model that is not loaded leaves the entity as it is, silently.
        if (void* pObject = CResourceManager::Find(&id, &pType, nullptr, nullptr)) BindModel(id, pObject, pType, false);
    }
    Guid id;
    // The fallback counts only when no instance exists, whether from the commands above or from an
    // earlier packet. The lookup is repeated with each packet, so a model loaded later still gets
    // bound; only the report is limited to one, and it shares its flag with RefuseModel.
    if (m_pMetaModelInstance == nullptr && CSystemCommands::FindResourceId(pPacket, &id)) {
        const char* pType = nullptr;
        if (void* pObject = CResourceManager::Find(&id, &pType, nullptr, nullptr)) {
            BindModel(id, pObject, pType, true);
        } else if (!m_modelReported) {
            m_modelReported = true;
            guidstr_t text;
            ReportPrintf(kSimReportInfo, "Entity missing model resource %s type %s\n", id.ToString(text).c_str(),
                         "null");
        }
    }
    ZU_ASSERT_MSG(m_pClump != nullptr, "m_pClump");
    // Must follow the model binding: the matrix has to land on the new instance's frame, and
    // hiding has to reach its components. Applied earlier, both would act on what the binding
    // replaces.
    for (AttributeCommandIterator it(pPacket, CSystemCommands::ClassName); !it.IsFinished(); ++it) {
        if (it->GetCommandId() == CSystemCommands::CMD_LoadMatrix) {
            QvMatrix m;
            // The qualified name keeps the call on this class's version even if a derived class
            // overrides it. A matrix that can't be read leaves the placement unchanged.
            if (it->GetAs_QvMatrix(&m) && GetFrame() != nullptr) Entity::SetMatrix(m);
        } else if (it->GetCommandId() == CSystemCommands::CMD_Hidden && it->GetDataSize() >= 4) {
            // Zero means visible, anything else hidden. The size test before it makes sure that
            // four bytes are there to read. An entity without an instance ignores both.
            if (it->GetAs_QvUInt32() == 0)
                EnableComponents();
            else
                DisableComponents();
        }
    }
}

void Entity::DropMetaModelInstance() {
    if (m_pMetaModelInstance == nullptr) return;
    MetaModelInstance::Destroy(m_pMetaModelInstance);
    m_pMetaModelInstance = nullptr;
    // m_pClump may have pointed into the instance just destroyed. From here GetFrame answers the
    // default clump's frame, with whatever placement that frame last had.
    m_pClump = m_pClumpDefault;
}

void Entity::RefuseModel(const Guid& id, const char* what, const char* pType) {
    // One refusal per entity is enough, since update packets repeat the model and would otherwise
    // flood the log.
    if (m_modelReported) return;
    m_modelReported = true;
    constexpr size_t kShownType = 40;
    guidstr_t entity, model;
    ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Entity", InqInstanceId()->ToString(entity).c_str(),
                       "model resource %s, a \"%s\", %s; it keeps its own clump", id.ToString(model).c_str(),
                       platform::debugmon::PrintableBytes(pType, kShownType).c_str(), what);
}

void Entity::BindModel(const Guid& id, void* pObject, const char* pType, bool fallback) {
    if (pType != nullptr && std::strcmp(pType, kMeshType) == 0) {
        QpClump* pClump = static_cast<TOVU::Mesh*>(pObject)->GetClump();
        if (pClump == nullptr) {
            RefuseModel(id, "has no clump", pType);
            return;
        }
        // Built and checked before the old instance is dropped, so a mesh that fails here leaves
        // the present model in place.
        auto* cc = new ClumpComponent(pClump, nullptr);
        ZU_CHECK_MSG(cc != nullptr, , "cc");
        ZU_ASSERT_MSG(cc->GetClump() != nullptr && cc->GetFrame() != nullptr, "cc->GetFrame()");
        if (cc->GetClump() == nullptr) {
            delete cc;
            return;
        }
        // Rebinding (an update packet repeats the creation's model) must not
        // leak the instance it replaces.
        DropMetaModelInstance();
        // On success the instance holds the component. On failure it is still ours to delete, and
        // the entity is left on its default clump, because the old instance is already gone.
        m_pMetaModelInstance = MetaModelInstance::Create(this, cc, cc->GetFrame());
        if (m_pMetaModelInstance == nullptr) {
            delete cc;
            return;
        }
        SetClump(cc->GetClump());
    } else if (pType != nullptr && std::strcmp(pType, kMetaModelType) == 0) {
        // Unlike the mesh branch, this does not call SetClump: m_pClump stays at the default
        // clump, and GetFrame finds the instance's frame by itself.
        DropMetaModelInstance();
        m_pMetaModelInstance = MetaModelInstance::Create(this, static_cast<const MetaModel*>(pObject));
        if (fallback) ZU_ASSERT_MSG(m_pMetaModelInstance != nullptr, "m_pMetaModelInstance");
        const bool wantsDistance =
            fallback || (m_pMetaModelInstance != nullptr &&
                         m_pMetaModelInstance->HasVariable(MetaModelInstance::DISTANCE_HASH));
        // The link test matters on rebinding, when an earlier model may already have linked the
        // message. The destructor undoes the link.
        if (wantsDistance && !IsLinkedToMsg(iMsgDoRender)) LinkMsg(iMsgDoRender, "QvCamera*", EVENT_PRIORITY_DEFAULT);
    } else {
        RefuseModel(id, "is of no type an entity binds", pType);
    }
}

IEntityCallback* Entity::Create(const MM_Part& part, QvFrame* pParentFrame) {
    const MM_Asset asset = part.GetAsset();
    void* pObject = asset.GetResource();
    if (pObject == nullptr) {
        guidstr_t text;
        ReportError("Error: in Entity::Create, could not bind asset %s (%s) : %s : %s\n", asset.GetName(),
                    asset.GetPath(), asset.GetTypeName(), asset.GetResourceId()->ToString(text).c_str());
        return nullptr;
    }
    switch (asset.GetTypeHash()) {
        case kMeshTypeHash: {
            QpClump* pClump = static_cast<TOVU::Mesh*>(pObject)->GetClump();
            ZU_ASSERT_MSG(pClump != 0, "TOVU_MESH must contain a clump.");  // the condition is the report's text
            return pClump != nullptr ? new ClumpComponent(pClump, pParentFrame) : nullptr;
        }
        // Without a hook this ends like an unknown type, with the assertion below and a null
        // answer.
        case kPhysicsTypeHash:
            if (g_pPhysicsHooks != nullptr && g_pPhysicsHooks->makeRigidBody != nullptr)
                return g_pPhysicsHooks->makeRigidBody(pObject, pParentFrame, this);
            break;
        default:
            break;
    }
    ZU_ASSERT_MSG(0, "Unsupported model resource type!");
    return nullptr;
}

bool Entity::CopyMetaModelInstance(Entity& destination) {
    // The destination loses its model even when this entity has none to copy, and then shows its
    // default clump. The two entities must differ, or this line would destroy the source. The
    // answer is true on failure too, so a caller has to look at the destination itself.
    destination.DropMetaModelInstance();
    ZU_CHECK_MSG(m_pMetaModelInstance != nullptr, true, "m_pMetaModelInstance");
    destination.m_pMetaModelInstance = m_pMetaModelInstance->Clone(&destination);
    ZU_CHECK_MSG(destination.m_pMetaModelInstance != nullptr, true, "destination.m_pMetaModelInstance");
    // The first clump component found becomes the destination's clump; nodes without a component
    // or of another type are passed over.
    for (const MetaModelInstance::ComponentNode* node = destination.m_pMetaModelInstance->GetComponents();
         node != nullptr; node = node->next) {
        if (node->component == nullptr || node->component->GetTypeId() != ClumpComponent::TYPE_ID) continue;
        QpClump* pClump = static_cast<ClumpComponent*>(node->component)->GetClump();
        ZU_ASSERT_MSG(pClump != nullptr, "pClump");
        if (pClump != nullptr) destination.SetClump(pClump);
        break;
    }
    return true;
}

QvFrame* Entity::GetFrame() const {
    // The instance outranks the clump, even while m_pClump still points at the default one. A null
    // answer means there is nothing to place, and the setters then return or fall back to
    // m_pOwnMatrix.
    if (m_pMetaModelInstance != nullptr) return m_pMetaModelInstance->GetFrame();
    return m_pClump != nullptr ? QpClumpGetFrame(m_pClump) : nullptr;
}

const QvMatrix& Entity::WorldMatrix() {
    static const QvMatrix kIdentity = Identity();
    const QvMatrix* pMat = GetMatrix();
    ZU_ASSERT(pMat);
    // The reference is to the live matrix of the frame, so it changes when the entity moves; copy
    // it to compare before and after. The identity stands in when there is neither a frame nor an
    // own matrix.
    return pMat != nullptr ? *pMat : kIdentity;
}

const QvMatrix* Entity::GetMatrix() {
    QvFrame* frame = GetFrame();
    return frame != nullptr ? QvFrameGetLTM(frame) : m_pOwnMatrix;
}

void Entity::UpdateInScene() {
    // An instance may hold several components, so it refreshes them itself; a bare clump is
    // reported to the scene manager directly.
    if (m_pMetaModelInstance != nullptr) {
        m_pMetaModelInstance->UpdateComponents();
        return;
    }
    if (m_pClump == nullptr) return;
    SceneManager* scene = SceneManager::GetSingletonPtr();
    ZU_ASSERT(scene);
    if (scene != nullptr) scene->UpdateClump(m_pClump);
}

bool Entity::HasActiveComponent() const {
    // With no instance this is false, whereas AreComponentsEnabled answers true; choose by what an
    // entity without a model should count as.
    return m_pMetaModelInstance != nullptr && m_pMetaModelInstance->IsAnyComponentEnabled();
}

// Placement.

void Entity::SetPosition(const QvV3d& position) {
    QvFrame* frame = GetFrame();
    if (frame == nullptr) return;
    // Writing into the matrix bypasses the frame calls, so the matrix and then the frame must be
    // told of the change before the scene is updated. This is the frame's own matrix, while
    // GetPosition reads the world one; they agree for a frame without a parent.
    QvFrameGetMatrix(frame)->pos = position;
    QvMatrixUpdate(QvFrameGetMatrix(frame));
    QvFrameUpdateObjects(frame);
    UpdateInScene();
}

QvV3d Entity::GetPosition() { return WorldMatrix().pos; }

void Entity::ComputeScale(const QvMatrix& matrix) {
    // Lengths carry no sign, so a mirrored axis is recorded as a positive scale.
    m_scale = {QvV3dLengthOf(matrix.right), QvV3dLengthOf(matrix.up), QvV3dLengthOf(matrix.at)};
}

void Entity::SetMatrix(const QvMatrix& matrix) {
    QvFrame* frame = GetFrame();
    if (frame == nullptr) {
        if (m_pOwnMatrix != nullptr) QvMatrixCopy(m_pOwnMatrix, &matrix);
        return;
    }
    // The only place in this file that sets m_scale. The scale taken here is what later rotations
    // and renormalisations restore, so a change of size has to come through SetMatrix.
    ComputeScale(matrix);
    QvFrameTransform(frame, &matrix, qvCOMBINE_REPLACE);
    QvFrameUpdateObjects(frame);
    UpdateInScene();
}

bool Entity::ReplaceScaled(const QvMatrix& m) {
    QvFrame* frame = GetFrame();
    if (frame == nullptr) return false;
    // Expects unit axes: length 1 with m_scale.x 2 gives 2, but an axis already 2 long would come
    // out as 4. The position is not scaled. The scene update is left to the caller.
    QvMatrix scaled = m;
    scaled.right = QvV3dScaled(m.right, m_scale.x);
    scaled.up = QvV3dScaled(m.up, m_scale.y);
    scaled.at = QvV3dScaled(m.at, m_scale.z);
    QvMatrixUpdate(&scaled);
    QvFrameTransform(frame, &scaled, qvCOMBINE_REPLACE);
    QvFrameUpdateObjects(frame);
    return true;
}

void Entity::SetMatrixScaled(const QvMatrix& matrix) {
    if (ReplaceScaled(matrix)) {
        UpdateInScene();
    } else if (m_pOwnMatrix != nullptr) {
        QvMatrixCopy(m_pOwnMatrix, &matrix);
    }
}

void Entity::SetOrientation(const QvMatrix& matrix) {
    if (GetFrame() == nullptr) return;
    QvMatrix m = matrix;
    // Only the axes of the given matrix count; its position is overwritten with the present one.
    m.pos = GetPosition();
    ReplaceScaled(m);
}

void Entity::RotateAboutAxis(const QvV3d& axis, float radians) {
    if (GetFrame() == nullptr) return;
    QvMatrix m = Identity();
    // Replaces the orientation instead of adding to it: two calls with 90 degrees about one axis
    // leave the entity at 90, not 180. Rotate is the one that accumulates.
    QvMatrixRotate(&m, &axis, radians * kRadiansToDegrees, qvCOMBINE_REPLACE);
    m.pos = GetPosition();
    ReplaceScaled(m);
}

void Entity::Rotate(const QvV3d& axis, float radians) {
    QvFrame* frame = GetFrame();
    if (frame == nullptr) return;
    // Combined before the present matrix, so the axis is read in the entity's own space and the
    // position stays put.
    QvFrameRotate(frame, &axis, radians * kRadiansToDegrees, qvCOMBINE_PRE);
    QvFrameUpdateObjects(frame);
}

void Entity::Translate(const QvV3d& offset) {
    QvFrame* frame = GetFrame();
    if (frame == nullptr) return;
    // Combined after the present matrix, so the offset is not turned by the entity's facing.
    QvFrameTranslate(frame, &offset, qvCOMBINE_POST);
    QvFrameUpdateObjects(frame);
    UpdateInScene();
}

bool Entity::SetClump(QpClump* pClump) {
    m_pClump = pClump;
    // With an instance bound, the matrix comes from the instance's frame, not from pClump's, since
    // GetFrame prefers the instance.
    const QvMatrix copy = WorldMatrix();
    SetMatrixScaled(copy);
    return true;
}

void Entity::Renormalise() {
    if (GetFrame() == nullptr) return;
    QvMatrix m;
    // Removes the rounding drift that repeated rotations leave, and the scale with it;
    // ReplaceScaled restores the latter. An axis drifted to 2.001 with scale 2 becomes 1 and then
    // 2 again.
    QvMatrixOrthoNormalize(&m, &WorldMatrix());
    if (ReplaceScaled(m)) UpdateInScene();
}

// Axes and simple answers.

void Entity::GetOrthoNormalMatrix(QvMatrix& out) { QvMatrixOrthoNormalize(&out, &WorldMatrix()); }
// These axes carry the scale, so they are not unit vectors on a scaled entity; TurnTowards divides
// by the lengths for that reason.
QvV3d Entity::GetUp() { return WorldMatrix().up; }
QvV3d Entity::GetRight() { return WorldMatrix().right; }
QvV3d Entity::GetAt() { return WorldMatrix().at; }
void Entity::CopyPosition(QvV3d& out1, QvV3d& out2) { out1 = out2 = GetPosition(); }
void Entity::GetVectorPair(QvV3d& out1, QvV3d& out2) { out1 = out2 = QvV3d{0.0f, 0.0f, 0.0f}; }
bool Entity::IsPhysical() { return false; }
void Entity::GetCentre(QvV3d& out) { out = GetPosition(); }
QvV3d Entity::GetScale() { return m_scale; }
void Entity::GetVelocity(QvV3d& out) { out = {0.0f, 0.0f, 0.0f}; }
float Entity::GetHostility(Entity* /*pOther*/) { return 0.0f; }
// One of one reads as full health and keeps a ratio of the two defined.
float Entity::GetHealth() { return 1.0f; }
float Entity::GetMaxHealth() { return 1.0f; }
bool Entity::OnContact(Entity* /*pOther*/, uint32_t /*word1*/, uintptr_t /*word2*/) { return false; }

void Entity::GetMatrixCopy(QvMatrix& out) {
    QvMatrix m = WorldMatrix();
    // Despite the name, the result is a pure rotation: the position is cleared here and the scale
    // is lost in the next step.
    m.pos = {0.0f, 0.0f, 0.0f};
    QvMatrixOrthoNormalize(&out, &m);
}

float Entity::GetDistanceToPoint(const QvV3d& point) { return QvV3dLengthOf(QvV3dDifference(GetPosition(), point)); }
float Entity::GetDistanceToEntity(Entity* pOther) {
    ZU_ASSERT(pOther);
    // A null entity gives 0, the same as one at this very spot, so test for null first when that
    // matters.
    return pOther != nullptr ? GetDistanceToPoint(pOther->GetPosition()) : 0.0f;
}

// Components.

void Entity::DisableComponents() {
    if (m_pMetaModelInstance != nullptr) m_pMetaModelInstance->DisableComponents();
}
void Entity::EnableComponents() {
    if (m_pMetaModelInstance != nullptr) m_pMetaModelInstance->EnableComponents();
}
bool Entity::AreComponentsEnabled() const {
    return m_pMetaModelInstance == nullptr || m_pMetaModelInstance->IsAnyComponentEnabled();
}
void Entity::Enable() {
    // Goes further than the Hidden command, which switches only the components and leaves this
    // flag alone.
    m_flags |= EVENTHANDLER_FLAG_RECEIVES;
    EnableComponents();
}
void Entity::Disable() {
    m_flags &= ~static_cast<uint32_t>(EVENTHANDLER_FLAG_RECEIVES);
    DisableComponents();
}

uint32_t Entity::PlaySound(const char* name) {
    if (name == nullptr) return 0;
    const uint32_t handle = Audio_PlaySound(name, ASoundPlayParams{});
    // A handle of 0 means there is no sound to place. The position is given once and the handle is
    // not kept, so a caller who wants the sound to follow the entity must move it.
    if (handle != 0) {
        const QvV3d at = GetPosition();
        const float position[3] = {at.x, at.y, at.z};
        Audio_SetSoundPosition(handle, position);
    }
    return handle;
}

// Facing.

void Entity::AlignToVector(const QvV3d& direction, const QvV3d* pUp) {
    const QvV3d& up = pUp != nullptr ? *pUp : kWorldUp;
    // up must have unit length, or the flattening removes the wrong amount. With the world up,
    // direction (3, 5, 4) becomes (3, 0, 4).
    const QvV3d at = Flatten(direction, up);
    // A direction along up leaves nothing to face, and normalising it would be meaningless; the
    // entity keeps its orientation. This also covers facing a point at its own position.
    if (std::fabs(at.x) <= kAlignEpsilon && std::fabs(at.y) <= kAlignEpsilon && std::fabs(at.z) <= kAlignEpsilon)
        return;
    QvMatrix axes = Identity();
    axes.at = at;
    // For at (3, 0, 4) and the world up this gives right (4, 0, -3), then up (0, 25, 0). The order
    // of the factors sets the handedness; normalising then yields at (0.6, 0, 0.8).
    axes.right = QvV3dCross(up, at);
    axes.up = QvV3dCross(at, axes.right);
    QvMatrix m;
    QvMatrixOrthoNormalize(&m, &axes);
    SetOrientation(m);
}

void Entity::FaceTowardsPoint(const QvV3d& point, const QvV3d* pUp) {
    AlignToVector(QvV3dDifference(point, GetPosition()), pUp);
}

void Entity::FaceTowardsEntity(Entity* pOther, const QvV3d* pUp) {
    ZU_ASSERT(pOther);
    if (pOther != nullptr) FaceTowardsPoint(pOther->GetPosition(), pUp);
}

void Entity::FaceAwayFromEntity(Entity* pOther, const QvV3d* pUp) {
    ZU_CHECK(pOther, );
    // Faces the mirror image of the other entity: from x = 5 with the other at x = 3, the point is
    // x = 7, straight away from it.
    FaceTowardsPoint(QvV3dDifference(QvV3dScaled(GetPosition(), 2.0f), pOther->GetPosition()), pUp);
}

void Entity::TurnTowards(const QvV3d& direction, float maxAngle, const QvV3d* pUp) {
    const QvV3d& up = pUp != nullptr ? *pUp : kWorldUp;
    const QvV3d dflat = Flatten(direction, up);
    const QvV3d fflat = Flatten(GetAt(), up);
    const float c = QvV3dDot(fflat, dflat) / (QvV3dLengthOf(dflat) * QvV3dLengthOf(fflat));
    // Written so that a NaN cosine (no horizontal offset) also turns nothing.
    if (!(c < kFacingCosine)) return;
    // Turns by the smaller of the limit and the remaining angle: with a limit of 0.1, a target 90
    // degrees off gives 0.1 and one 0.05 off gives 0.05. The limit should lie between 0 and pi. A
    // cosine rounded below -1 takes the limit, so acos stays within its domain.
    float angle = c <= std::cos(maxAngle) ? maxAngle : std::acos(c);
    // A positive angle turns towards the entity's right, so a target on the left needs the
    // opposite sign. One exactly behind gives 0 here and is turned to by the right.
    if (QvV3dDot(Flatten(GetRight(), up), dflat) < 0.0f) angle = -angle;
    Rotate(up, angle);
}

void Entity::TurnTowardsPoint(const QvV3d& point, float maxAngle, const QvV3d* pUp) {
    TurnTowards(QvV3dDifference(point, GetPosition()), maxAngle, pUp);
}

void Entity::TurnTowardsEntity(Entity* pOther, float maxAngle, const QvV3d* pUp) {
    ZU_ASSERT(pOther);
    if (pOther != nullptr) TurnTowardsPoint(pOther->GetPosition(), maxAngle, pUp);
}

// Binding.

bool Entity::HasBindParent() { return m_pBindParent.Get() != nullptr; }

void Entity::Unbind() {
    // The entity stays where the last tick put it; only the following ends.
    m_pBindParent = nullptr;
    m_parentFrameQuery = 0;
    m_ownFrameQuery = 0;
}

void Entity::SetBindParent(Entity* pParent, FrameQuery parentQuery, FrameQuery ownQuery) {
    // Each query counts frames in its own entity: parentQuery in the parent's hierarchy, ownQuery
    // in this one's. Swapping them would pick unrelated frames.
    m_pBindParent = pParent;
    m_parentFrameQuery = parentQuery;
    m_ownFrameQuery = ownQuery;
}

void Entity::BindTo(Entity* pParent, const char* parentFrameName, const char* ownFrameName) {
    m_pBindParent = pParent;
    // A name that isn't found yields the parent's own matrix, so the binding still works, to the
    // parent as a whole. Nothing moves yet; the next running tick places the entity.
    if (pParent != nullptr) pParent->QueryFrame(m_parentFrameQuery, parentFrameName);
    QueryFrame(m_ownFrameQuery, ownFrameName);
}

void Entity::UpdateBinding() {
    ZU_ASSERT(m_pBindParent);
    Entity* parent = m_pBindParent.Get();
    if (parent == nullptr) return;
    QvMatrix own;
    GetFrameMatrix(own, m_ownFrameQuery);
    QvMatrix target;
    parent->GetFrameMatrixOrthoNormal(target, m_parentFrameQuery);
    QvMatrix inverseOwn;
    QvMatrixInvert(&inverseOwn, &own);
    QvMatrix world;
    // Places the entity so that its own frame meets the parent's. Unrotated, with the own frame 1
    // along z and the target at x = 10, the entity goes to (10, 0, -1). Both inputs are
    // orthonormal, so the parent's scale is not inherited.
    QvMatrixMultiply(&world, &inverseOwn, &target);
    SetMatrixScaled(world);
}

// Frame queries.

Entity::ResolvedQuery Entity::Resolve(FrameQuery word) const {
    QvFrame* top = GetFrame();
    const uint32_t index = word >> FRAMEQUERY_INDEX_SHIFT;
    if (top == nullptr) return {nullptr};
    // The frame is found afresh by its number, so no frame pointer is kept that could outlive a
    // model. After a change of model the same number may mean another frame, so query again by
    // name. A number past the last frame gives null.
    return {WalkFrames(top, [index](QvFrame*, uint32_t i) { return i == index; })};
}

void Entity::QueryFrame(FrameQuery& out, const char* name) {
    // Set first, so that a missing frame, a null name or no match means the entity itself.
    out = FRAMEQUERY_OWN;
    QvFrame* top = GetFrame();
    if (top == nullptr || name == nullptr) return;
    uint32_t found = 0;
    QvFrame* match = WalkFrames(top, [&](QvFrame* frame, uint32_t i) {
        found = i;
        return FrameIsNamed(frame, name);
    });
    if (match == nullptr) return;
    out = found << FRAMEQUERY_INDEX_SHIFT;
    // The root's matrix relative to itself is the identity, so the flag lets the readers below
    // skip the walk.
    if (match == QvFrameGetRoot(match)) out |= FRAMEQUERY_OWN;
}

bool Entity::HasFrame(const char* name) {
    QvFrame* top = GetFrame();
    if (top == nullptr || name == nullptr) return false;
    return WalkFrames(top, [name](QvFrame* frame, uint32_t) { return FrameIsNamed(frame, name); }) != nullptr;
}

void Entity::GetFrameMatrix(QvMatrix& out, FrameQuery word) {
    // Written before the checks, so the caller has a usable matrix even when the frame can't be
    // found.
    QvMatrixSetIdentity(&out);
    if ((word & FRAMEQUERY_OWN) != 0) return;
    const ResolvedQuery query = Resolve(word);
    ZU_CHECK(query.m_pFrame, );
    const QvMatrix relative = RelativeToRoot(query.m_pFrame);
    QvMatrixOrthoNormalize(&out, &relative);
}

void Entity::GetFrameMatrixOrthoNormal(QvMatrix& out, FrameQuery word) {
    // The world-space counterpart of GetFrameMatrix; an unresolved frame falls back to the
    // entity's own matrix.
    const QvMatrix* pMat = &WorldMatrix();
    if ((word & FRAMEQUERY_OWN) == 0) {
        const ResolvedQuery query = Resolve(word);
        ZU_ASSERT(query.m_pFrame);
        if (query.m_pFrame != nullptr) pMat = QvFrameGetLTM(query.m_pFrame);
    }
    QvMatrixOrthoNormalize(&out, pMat);
}

void Entity::GetFrameLocalPosition(QvV3d& out, FrameQuery word) {
    out = {0.0f, 0.0f, 0.0f};
    if ((word & FRAMEQUERY_OWN) != 0) return;
    const ResolvedQuery query = Resolve(word);
    ZU_CHECK(query.m_pFrame, );
    const QvMatrix* pMat = QvFrameGetLTM(query.m_pFrame);
    ZU_ASSERT(pMat);
    QvMatrix inverseRoot;
    QvMatrixInvert(&inverseRoot, QvFrameGetLTM(QvFrameGetRoot(query.m_pFrame)));
    // Takes the world position back into the root's space, so the answer does not change as the
    // entity moves or turns.
    QvV3dTransformPoint(&out, &pMat->pos, &inverseRoot);
}

void Entity::GetFramePosition(QvV3d& out, FrameQuery word) {
    out = GetPosition();
    if ((word & FRAMEQUERY_OWN) != 0) return;
    const ResolvedQuery query = Resolve(word);
    ZU_ASSERT(query.m_pFrame);
    if (query.m_pFrame != nullptr) out = QvFrameGetLTM(query.m_pFrame)->pos;
}

bool Entity::LookupFrameName(uint32_t& out, FrameQuery& /*query*/) {
    ZU_ASSERT(0);
    out = 0;
    return false;
}

bool Entity::LookupNextFrameName(uint32_t& out, FrameQuery& /*query*/) {
    ZU_ASSERT(0);
    out = 0;
    return false;
}

void Entity::GetDefaultFrameQuery(FrameQuery& out, FrameQuery /*query*/) {
    ZU_ASSERT(0);
    out = FRAMEQUERY_OWN;
}

void Entity::GetLocatorName(char* nameOut, FrameQuery /*query*/) {
    ZU_ASSERT(0);
    ZU_ASSERT(nameOut);
    // Writes two bytes, the mark and its terminator, so the buffer must hold at least that.
    if (nameOut != nullptr) std::strcpy(nameOut, "?");
}
