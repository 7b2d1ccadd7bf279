/*
 * Gives environment-mapped materials a frame, and optionally a texture grabbed from the screen,
 * and moves that frame when render messages arrive. A packet's resource ids lead to atomics,
 * clumps or worlds, which are walked down to their materials; each material takes the frame and
 * names the object as its one event object. EnvironmentMap owns the frame and fills it according
 * to its mode, ReflectEnvironment adds the grabbed raster and a preview, and EnvMapModel adds a
 * model to either. Materials can outlive these objects, so destruction hands them a shared default
 * frame and puts recorded textures back before the raster goes.
 */
#include "modules/fx/environmentmap/environmentmap.h"

#include <algorithm>
#include <cstring>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/world/clumphelper.h"
#include "framework/toolkits/world/factory.h"
#include "modules/fx/glow/glow.h"
#include "modules/fx/materialfx/materialwalk.h"
#include "modules/zone/renderstatevalues.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpworld.h"

const ClassID EnvironmentMap::s_classId = "EnvironmentMap";
const ClassID ReflectEnvironment::s_classId = "ReflectEnvironment";
const ClassID EnvMapEntity::s_classId = "EnvMapEntity";
const ClassID ReflectEnvMapEntity::s_classId = "ReflectEnvMapEntity";

namespace {

enum : uint32_t { EFFECT_ENV = 2, EFFECT_BUMP_ENV = 3 };

// Gates the frame and texture setters below: a material with any other effect is passed over
// without an assertion and is never listed.
bool IsEnvironmentMapped(const QpMaterial* material) {
    const uint32_t effects = QpMatFXMaterialGetEffects(material);
    return effects == EFFECT_ENV || effects == EFFECT_BUMP_ENV;
}

constexpr char kAtomicType[] = "qvID_ATOMIC";
constexpr char kClumpType[] = "qvID_CLUMP";
constexpr char kWorldType[] = "qvID_WORLD";

// Compares the text, not the pointer; a null type matches nothing.
bool IsType(const char* pType, const char* pName) { return pType != nullptr && std::strcmp(pType, pName) == 0; }

// The preview's corners, fractions of the camera raster.
constexpr float kPreviewLeft = 0.83f, kPreviewTop = 0.02f, kPreviewRight = 0.98f, kPreviewBottom = 0.17f;

// What a walk needs, passed through the walkers' single void pointer. It lives on the stack of the
// SetUp method that starts the walk, so nothing may keep its address afterwards.
struct MaterialVisit {
    BaseEnvironmentMap* owner;
    QvFrame* frame;
    void (*setUp)(BaseEnvironmentMap*, QpMaterial*, QvFrame*);
};

QpMaterial* VisitMaterial(QpMaterial* material, void* data) {
    const MaterialVisit& v = *static_cast<MaterialVisit*>(data);
    v.setUp(v.owner, material, v.frame);
    return material;
}

// An atomic without geometry has no materials and is passed over quietly. The atomic is returned
// even when its material walk failed and asserted.
QpAtomic* VisitAtomic(QpAtomic* atomic, void* data) {
    QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    if (geometry != nullptr) {
        const bool walked = QpGeometryForAllMaterials(geometry, VisitMaterial, data) != nullptr;
        ZU_ASSERT_MSG(walked, "QpGeometryForAllMaterials failed");
    }
    return atomic;
}

// Rotations about x, y and z by the angles, each after the matrix so far.
void Rotate(QvMatrix* matrix, const float (&angles)[3]) {
    static constexpr QvV3d kAxes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    // Rotations do not commute, so the order x, y, z is part of what the angles mean. Callers put
    // the scaling in the matrix first, so it acts before all three turns.
    for (int i = 0; i < 3; ++i) QvMatrixRotate(matrix, &kAxes[i], angles[i], qvCOMBINE_POST);
}

// The environment map's model: a clone of the packet's first resource,
// atomic or clump, added to the level with the entity as its handler.
void CreateModel(const AttributePacket* pPacket, CEventHandler* owner, CQvObjectPtr<QpAtomic>& atomic,
                 CQvObjectPtr<QpClump>& clump) {
    Guid id;
    // A packet without a resource, or with one the manager does not know, leaves both pointers
    // null with no assertion.
    if (!CSystemCommands::FindResourceId(pPacket, &id)) return;
    const char* pType = nullptr;
    // Find serves only to learn the type here; the factory gets the packet and not the object
    // found.
    if (CResourceManager::Find(&id, &pType, nullptr, nullptr) == nullptr) return;
    if (IsType(pType, kAtomicType)) {
        atomic.Set(Factory::InitAtomicFrame(pPacket, owner));
        ZU_ASSERT_MSG(!atomic.IsNull(), "Failed to create atomic.");
    } else if (IsType(pType, kClumpType)) {
        clump.Set(Factory::InitClumpFrame(pPacket, owner));
        ZU_ASSERT_MSG(!clump.IsNull(), "Failed to create clump.");
        if (!clump.IsNull()) QVS::ClumpHelper::SetEventHandler(clump.Get(), owner);
    } else {
        // Types with no model branch end here: a world can have its materials set up by
        // SetUpFromPacket, but it cannot be an entity's model.
        ZU_ASSERT_MSG(false, "Failed to create atomic or clump.");
    }
}

QvFrame* g_defaultEnvFrame = nullptr;

}  // namespace

// Made on first use and shared by all the materials whose environment map has gone. If creation
// fails the answer is null, and the next call tries again.
QvFrame* GetDefaultEnvFrame() {
    if (g_defaultEnvFrame == nullptr) {
        g_defaultEnvFrame = QvFrameCreate();
        if (g_defaultEnvFrame != nullptr) QvFrameSetIdentity(g_defaultEnvFrame);
    }
    return g_defaultEnvFrame;
}

void ReleaseDefaultEnvFrame() {
    if (g_defaultEnvFrame != nullptr) QvFrameDestroy(g_defaultEnvFrame);
    // Forgetting the pointer lets a later GetDefaultEnvFrame make a new frame instead of handing
    // out the destroyed one.
    g_defaultEnvFrame = nullptr;
}

// ---- BaseEnvironmentMap

BaseEnvironmentMap::~BaseEnvironmentMap() {
    // The materials outlive this object while their models stay loaded.
    ForAllMaterials([](QpMaterial* material, CMaterialEvent* self) {
        // The effect is tested again because it may have changed since the material was listed.
        if (IsEnvironmentMapped(material)) QpMatFXMaterialSetEnvMapFrame(material, GetDefaultEnvFrame());
        // Only a link to this object is cleared; if the material names another event object by
        // now, that one must go on hearing of its end.
        if (GetMaterialEvent(material) == self) SetMaterialEvent(material, nullptr);
    });
    ClearMaterials();
}

// Reached when a material dies and also when another object takes it over in SetUpMaterial. It
// works on the list alone, which suits both cases.
void BaseEnvironmentMap::OnDestroy(QpMaterial* pMaterial) {
    // The count is how often a packet named the material; the material is
    // gone however often that was, and must not be touched again.
    while (GetMaterialCount(pMaterial) > 0) RemoveMaterial(pMaterial);
}

void BaseEnvironmentMap::SetUpMaterial(QpMaterial* material, QvFrame* frame) {
    if (!IsEnvironmentMapped(material)) return;
    const bool set = QpMatFXMaterialSetEnvMapFrame(material, frame) != nullptr;
    ZU_ASSERT_MSG(set, "QpMatFXMaterialSetEnvMapFrame failed");
    // A material names one event object, the only one to hear of its end:
    // an earlier owner must forget it now rather than keep it listed.
    CMaterialEvent* earlier = GetMaterialEvent(material);
    // The test against this protects the count of a material met twice by the same object: calling
    // our own OnDestroy would take it from 1 to 0, and AddMaterial would bring it back to 1
    // instead of 2.
    if (earlier != nullptr && earlier != this) earlier->OnDestroy(material);
    SetMaterialEvent(material, this);
    AddMaterial(material);
}

void BaseEnvironmentMap::SetUpAtomic(QpAtomic* atomic, QvFrame* frame) {
    ZU_CHECK_MSG(atomic, , "NULL atomic ptr");
    // The frame is null when the constructor could not create it; the materials are then left
    // untouched.
    ZU_CHECK_MSG(frame, , "environment map frame has not been setup");
    MaterialVisit visit = {this, frame, [](BaseEnvironmentMap* o, QpMaterial* m, QvFrame* f) { o->SetUpMaterial(m, f); }};
    // Calls the clump walk's visitor directly, so a single atomic and one inside a clump are
    // handled alike.
    VisitAtomic(atomic, &visit);
}

void BaseEnvironmentMap::SetUpClump(QpClump* clump, QvFrame* frame) {
    ZU_CHECK_MSG(clump, , "NULL clump ptr");
    ZU_CHECK_MSG(frame, , "environment map frame has not been setup");
    MaterialVisit visit = {this, frame, [](BaseEnvironmentMap* o, QpMaterial* m, QvFrame* f) { o->SetUpMaterial(m, f); }};
    const bool walked = QpClumpForAllAtomics(clump, VisitAtomic, &visit) != nullptr;
    ZU_ASSERT_MSG(walked, "QpClumpForAllAtomics failed");
}

void BaseEnvironmentMap::SetUpWorld(QpWorld* world, QvFrame* frame) {
    ZU_CHECK_MSG(world, , "NULL world ptr");
    ZU_CHECK_MSG(frame, , "environment map frame has not been setup");
    MaterialVisit visit = {this, frame, [](BaseEnvironmentMap* o, QpMaterial* m, QvFrame* f) { o->SetUpMaterial(m, f); }};
    // A world hands out its materials itself, so this walk skips the atomic step.
    const bool walked = QpWorldForAllMaterials(world, VisitMaterial, &visit) != nullptr;
    ZU_ASSERT_MSG(walked, "QpWorldForAllMaterials failed");
}

void BaseEnvironmentMap::SetUpFromPacket(const AttributePacket* pPacket, QvFrame* frame) {
    CSystemCommands::ForEachResourceId(pPacket, [&](const Guid& id) {
        const char* pType = nullptr;
        void* pObject = CResourceManager::Find(&id, &pType, nullptr, nullptr);
        if (pObject == nullptr) {
            guidstr_t text;
            ZU_ASSERT_MSG(false, "Resource::Find failed for id = %s", id.ToString(text).c_str());
            // The answer is the same as for a resource that was found, so one unknown id does not
            // change how the walk treats the ids after it.
            return false;
        }
        // Resources of other types are ignored without an assertion, since a packet may name
        // things that have no materials.
        if (IsType(pType, kAtomicType)) SetUpAtomic(static_cast<QpAtomic*>(pObject), frame);
        else if (IsType(pType, kClumpType)) SetUpClump(static_cast<QpClump*>(pObject), frame);
        else if (IsType(pType, kWorldType)) SetUpWorld(static_cast<QpWorld*>(pObject), frame);
        return false;
    });
}

// ---- EnvironmentMap

EnvironmentMap::EnvironmentMap(const AttributePacket* pPacket) : Base(pPacket) {
    m_pEnvFrame = QvFrameCreate();
    ZU_ASSERT_MSG(m_pEnvFrame != nullptr, "Unable to create frame for environment maps");
    // If either creation failed the object lives on with a null pointer: ApplyMode does nothing,
    // HandleEvents skips the work that needs it, and the SetUp methods assert on a null frame.
    if (m_pEnvFrame != nullptr) QvFrameSetIdentity(m_pEnvFrame);
    m_pRotationMatrix = QvMatrixCreate();
    ZU_ASSERT_MSG(m_pRotationMatrix != nullptr, "Unable to create matrix for environment maps");
    if (m_pRotationMatrix != nullptr) QvMatrixSetIdentity(m_pRotationMatrix);
    // Listens to the general render message until a packet names another one with
    // CMD_RenderMessage.
    materialfx::ReplaceRenderMessage(*this, m_renderMsg, iMsgDoRender.GetName());
}

EnvironmentMap::~EnvironmentMap() {
    materialfx::ReleaseRenderMessage(*this, m_renderMsg);
    // The base hands the materials the default frame before anything can
    // draw them with this one.
    if (m_pEnvFrame != nullptr) QvFrameDestroy(m_pEnvFrame);
    if (m_pRotationMatrix != nullptr) QvMatrixDestroy(m_pRotationMatrix);
}

void EnvironmentMap::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    ApplyEnvironmentCommands(pPacket);
}

// The class id here is EnvironmentMap's own, even when the object is a ReflectEnvironment, so one
// packet can carry commands for both classes and each loop picks out its own.
void EnvironmentMap::ApplyEnvironmentCommands(const AttributePacket* pPacket) {
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t command = it->GetCommandId();
        switch (command) {
            case CMD_RenderMessage:
                if (const char* pName = it->GetAs_QvChar_ptr()) materialfx::ReplaceRenderMessage(*this, m_renderMsg, pName);
                break;
            case CMD_Mode: mode = it->GetAs_QvInt32(); break;
            case CMD_OrientationX:
            case CMD_OrientationX + 1:
            // The three axis commands have consecutive ids, so the difference is the array index:
            // CMD_OrientationX + 2 sets orientation[2], the turn about z. The spin commands work
            // the same way.
            case CMD_OrientationX + 2: orientation[command - CMD_OrientationX] = it->GetAs_QvFloat(); break;
            case CMD_SpinX:
            case CMD_SpinX + 1:
            case CMD_SpinX + 2: spin[command - CMD_SpinX] = it->GetAs_QvFloat(); break;
            case CMD_Scale: scale = it->GetAs_QvFloat(); break;
            default: break;
        }
    }
    // Applied once after the loop, so the order of mode, scale and angles within a packet does not
    // matter. It runs for every packet, even one without such commands, and in spin mode that puts
    // the frame back to identity and starts the turn again.
    ApplyMode();
    SetUpFromPacket(pPacket, m_pEnvFrame);
}

// Prepares what can be settled before rendering. MODE_FOLLOW_CAMERA has no branch because
// HandleEvents rebuilds its frame from the camera at each render message.
void EnvironmentMap::ApplyMode() {
    if (m_pEnvFrame == nullptr || m_pRotationMatrix == nullptr) return;
    const QvV3d scaling = {scale, scale, 1.0f};
    if (mode == MODE_FIXED) {
        QvFrameSetIdentity(m_pEnvFrame);
    } else if (mode == MODE_SPIN) {
        // This matrix is one step of the spin, multiplied into the frame at each render message.
        // The spin angles are therefore per message and not per second: an angle of 2 adds up to
        // 120 after 60 messages.
        QvMatrixScale(m_pRotationMatrix, &scaling, qvCOMBINE_REPLACE);
        Rotate(m_pRotationMatrix, spin);
        QvFrameSetIdentity(m_pEnvFrame);
    } else if (mode == MODE_ORIENTED) {
        QvMatrix* matrix = QvFrameGetMatrix(m_pEnvFrame);
        QvMatrixScale(matrix, &scaling, qvCOMBINE_REPLACE);
        Rotate(matrix, orientation);
        // The matrix was written in place through its pointer, which the frame cannot notice, so
        // it has to be told of the change.
        QvFrameUpdateObjects(m_pEnvFrame);
    }
}

void EnvironmentMap::HandleEvents(const CMsg& msg) {
    if (msg.Id != GetMsgId(m_renderMsg) || m_pEnvFrame == nullptr) return;
    // For this message Data carries the camera; zero means there is none to follow, and the frame
    // keeps its last state.
    if (mode == MODE_FOLLOW_CAMERA && msg.Data != 0) {
        QvFrame* cameraFrame = QvCameraGetFrame(reinterpret_cast<QvCamera*>(msg.Data));
        if (cameraFrame == nullptr) return;
        const QvV3d scaling = {scale, scale, 1.0f};
        // Replacing the old contents first makes each render start afresh, so nothing builds up
        // from one camera position to the next; the camera's matrix then goes on after the
        // scaling.
        QvFrameScale(m_pEnvFrame, &scaling, qvCOMBINE_REPLACE);
        QvFrameTransform(m_pEnvFrame, QvFrameGetMatrix(cameraFrame), qvCOMBINE_POST);
    } else if (mode == MODE_SPIN && m_pRotationMatrix != nullptr) {
        QvMatrixOptimize(m_pRotationMatrix, nullptr);
        QvFrameTransform(m_pEnvFrame, m_pRotationMatrix, qvCOMBINE_POST);
        // Repeated multiplication gathers rounding errors that skew the axes, so they are squared
        // up now and then. The increment comes before the comparison: a limit of 3 would act on
        // the 4th spin, then on every 4th after it.
        if (++m_renderCounter > SPINS_BEFORE_ORTHONORMALISE) {
            QvFrameOrthoNormalize(m_pEnvFrame);
            m_renderCounter = 0;
        }
    }
}

// ---- ReflectEnvironment

ReflectEnvironment::ReflectEnvironment(const AttributePacket* pPacket) : EnvironmentMap(pPacket) {
    materialfx::ReplaceRenderMessage(*this, m_grabMsg, iMsgDoRender.GetName());
    materialfx::ReplaceRenderMessage(*this, m_previewMsg, iMsgDoRender.GetName());
    // Fills the material list that ForAllMaterials walks below. The reflection texture is handed
    // out only in this constructor, so this has to come first.
    SetUpFromPacket(pPacket, GetEnvFrame());
    const bool made = m_reflection.Create(RASTER_SIDE);
    ZU_WARNING(made, "ReflectEnvironment: its reflection raster could not be made");
    // Without a raster the materials keep their own textures and still follow the frame; the grab
    // and the preview test for the null raster.
    if (!made) return;
    // A static function of a local struct can be passed as a plain function pointer and still
    // reach the private members this constructor can reach.
    struct Give {
        static void Texture(QpMaterial* material, CMaterialEvent* event) {
            auto* self = static_cast<ReflectEnvironment*>(event);
            if (!IsEnvironmentMapped(material)) return;
            // Held so that it can be given back: the material lets go of it.
            QvTexture* previous = QpMatFXMaterialGetEnvMapTexture(material);
            if (previous != nullptr) QvTextureAddRef(previous);
            self->m_previous.push_back({material, previous});
            QpMatFXMaterialSetEnvMapTexture(material, self->m_reflection.texture);
        }
    };
    ForAllMaterials(Give::Texture);
}

ReflectEnvironment::~ReflectEnvironment() {
    materialfx::ReleaseRenderMessage(*this, m_grabMsg);
    materialfx::ReleaseRenderMessage(*this, m_previewMsg);
    // Each material gets back the texture it had, unless something else
    // replaced the reflection since; the materials keep no texture of ours.
    for (const Previous& p : m_previous) {
        // The comparison needs the reflection's texture pointer, so m_reflection may be destroyed
        // only after this loop.
        if (QpMatFXMaterialGetEnvMapTexture(p.material) == m_reflection.texture && p.texture != nullptr)
            QpMatFXMaterialSetEnvMapTexture(p.material, p.texture);
        // Drops the reference taken in the constructor. A texture held once by its material went
        // to 2 with our reference, to 1 when the material switched to the reflection, to 2 when
        // given back, and ends at 1 again.
        if (p.texture != nullptr) QvTextureDestroy(p.texture);
    }
    m_previous.clear();
    m_reflection.Destroy();
}

// The record must go along with the material, or the destructor would later read and write a
// material that no longer exists. The texture reference held in the record is released here, since
// the destructor will not see it any more.
void ReflectEnvironment::OnDestroy(QpMaterial* pMaterial) {
    const auto gone = std::find_if(m_previous.begin(), m_previous.end(),
                                   [pMaterial](const Previous& p) { return p.material == pMaterial; });
    if (gone != m_previous.end()) {
        if (gone->texture != nullptr) QvTextureDestroy(gone->texture);
        m_previous.erase(gone);
    }
    EnvironmentMap::OnDestroy(pMaterial);
}

void ReflectEnvironment::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_GrabMessage:
                if (const char* pName = it->GetAs_QvChar_ptr()) materialfx::ReplaceRenderMessage(*this, m_grabMsg, pName);
                break;
            case CMD_PreviewMessage:
                if (const char* pName = it->GetAs_QvChar_ptr())
                    materialfx::ReplaceRenderMessage(*this, m_previewMsg, pName);
                break;
            // Each edge is set on its own, so a packet naming just the left edge keeps the other
            // three as they were.
            case CMD_GrabLeft: topLeft.x = it->GetAs_QvFloat(); break;
            case CMD_GrabTop: topLeft.y = it->GetAs_QvFloat(); break;
            case CMD_GrabRight: bottomRight.x = it->GetAs_QvFloat(); break;
            case CMD_GrabBottom: bottomRight.y = it->GetAs_QvFloat(); break;
            default: break;
        }
    }
    ApplyEnvironmentCommands(pPacket);
}

void ReflectEnvironment::HandleEvents(const CMsg& msg) {
    auto* pCamera = reinterpret_cast<QvCamera*>(msg.Data);
    // The three ids are tested independently, because by default all of them are the same message
    // and one arrival must do all the work. The preview is drawn before the grab, so it then shows
    // the picture grabbed at the previous message.
    if (msg.Id == GetMsgId(m_previewMsg)) DrawPreview(pCamera);
    if (msg.Id == GetMsgId(m_grabMsg) && m_reflection.raster != nullptr)
        GrabScreenRect(m_device, topLeft, bottomRight, m_reflection.raster);
    EnvironmentMap::HandleEvents(msg);
}

void ReflectEnvironment::DrawPreview(QvCamera* pCamera) {
    if (pCamera == nullptr || m_reflection.raster == nullptr || QvCameraGetRaster(pCamera) == nullptr) return;
    // A failed begin returns before the matching end, which keeps the two calls paired.
    if (QvCameraBeginUpdate(pCamera) == nullptr) return;
    const QvRaster* pTarget = QvCameraGetRaster(pCamera);
    // The panel scales with the camera raster: at 640 by 480 it runs from (531.2, 9.6) to (627.2,
    // 81.6), which is 96 by 72.
    const float W = static_cast<float>(QvRasterGetWidth(pTarget)), H = static_cast<float>(QvRasterGetHeight(pTarget));
    // Blending with one and zero overwrites what is behind the panel, so the raster is shown as it
    // is.
    DrawRasterPanel(pCamera, m_reflection.raster, kPreviewLeft * W, kPreviewTop * H, kPreviewRight * W,
                    kPreviewBottom * H, ENGINE_BLEND_ONE, ENGINE_BLEND_ZERO, false);
    QvCameraEndUpdate(pCamera);
}

// ---- The placed entities

template <class Behaviour>
EnvMapModel<Behaviour>::EnvMapModel(const AttributePacket* pPacket) : Behaviour(pPacket) {
    // The behaviour is fully built by now, so the entity can be given to the model as its handler.
    // At most one of the two pointers gets set, and both stay null for a packet without a usable
    // resource.
    CreateModel(pPacket, this, m_atomic, m_clump);
}

template <class Behaviour>
EnvMapModel<Behaviour>::~EnvMapModel() {
    // Runs ahead of the behaviour's destructor, so the model is gone before the frame it was drawn
    // with is destroyed.
    if (!m_clump.IsNull()) QVS::ClumpHelper::DestroyClump(m_clump.Get());
    if (!m_atomic.IsNull()) QVS::AtomicHelper::DestroyAtomic(m_atomic.Get());
}

template <class Behaviour>
void EnvMapModel<Behaviour>::HandleAttributes(const AttributePacket* pPacket) {
    // The behaviour reads its commands first; the same packet then goes to whichever model exists
    // for the system commands.
    Behaviour::HandleAttributes(pPacket);
    if (!m_atomic.IsNull()) QVS::AtomicHelper::HandleSystemCommands(m_atomic.Get(), pPacket);
    if (!m_clump.IsNull()) QVS::ClumpHelper::HandleSystemCommands(m_clump.Get(), pPacket);
}

// The template's members are defined in this source file, so other files can link only against the
// instances made here; a further behaviour needs a line of its own.
template class EnvMapModel<EnvironmentMap>;
template class EnvMapModel<ReflectEnvironment>;
