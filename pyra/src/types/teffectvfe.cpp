// The child-effect spawner type, its instances and the shape user object.
#include "pyra/src/types/teffectvfe.h"

#include "common/assert.h"
#include "pyra/shapes/shapemanager.h"
#include "pyra/shapes/shapenodeset.h"
#include "pyra/src/pyradebug.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/types/vfxinitread.h"
#include "pyra/src/types/vfxinstancetype.h"
#include "pyra/src/vfxbyname.h"

namespace {

constexpr float kRadiansToDegrees = 57.29578f;
constexpr int32_t kShapeListCapacity = 1;

class VFEType : public VFXInstanceType<TEffectVFE> {
public:
    VFEType() : VFXInstanceType("VFE", VFXTypeId(".vfe"), kSFXTypeFlag_NoSubmit, 0) {}
    void BindInitParams(VFXInit* init, void* data) override {
        SFXHub_ResolveParams(init, data, TEffectVFE::kParamFieldsAt, 3);
    }
};

VFEType g_vfeType;

}  // namespace

// The reference is held for this object's whole life and given back in the destructor; a null
// shape is accepted by both.
VFXShapeUserObject::VFXShapeUserObject(ShapeNodeSet* shape) : m_shape(shape) {
    if (m_shape != nullptr) m_shape->AddRef();
}

VFXShapeUserObject::~VFXShapeUserObject() {
    if (m_shape != nullptr) m_shape->Release();
}

TEffectVFE::TEffectVFE(CreateParams* params, const void* data)
    : TEffect(params), pInit(static_cast<const uint8_t*>(data)), pChild(nullptr), lifeLeft(0.0f), bindings{} {
    pShapes = ShapeNodeSetList::Create(kShapeListCapacity);
    if (pShapes == nullptr) {
        params->discard = 1;
        return;
    }
    // The destructor unbinds all three entries whether or not this point was reached, so bindings
    // is zeroed in the initialiser list.
    for (int i = 0; i < 3; ++i) SFXHub_BindParam(&bindings[i], pInit + kParamFieldsAt[i]);

    const uint32_t flags = VFXInitRead<uint32_t>(pInit, 84);
    float offset[3], rotation[3];
    VFXInitReadFloats(pInit, 92, offset, 3);
    VFXInitReadFloats(pInit, 104, rotation, 3);
    // The local translation is saved before the matrix is rebuilt from the angles and written back
    // afterwards. With kFlag_AddOffset, 2 and an offset of 3 give 5; without it the result is 3.
    const float t[3] = {localMatrix.m[12], localMatrix.m[13], localMatrix.m[14]};
    mat44flt_FromEuler(rotation[0] * kRadiansToDegrees, rotation[1] * kRadiansToDegrees,
                       rotation[2] * kRadiansToDegrees, &localMatrix);
    for (int i = 0; i < 3; ++i) localMatrix.m[12 + i] = (flags & kFlag_AddOffset) ? t[i] + offset[i] : offset[i];
    localMatrix.m[15] = 1.0f;
    ComputeWorldMatrix();
    vec4flt p = {{worldMatrix.m[12], worldMatrix.m[13], worldMatrix.m[14]}, 1.0f};
    if (!(flags & (kFlag_AddOffset | kFlag_SetOffset))) {
        p.x += offset[0];
        p.y += offset[1];
        p.z += offset[2];
    }

    mat44flt placement = worldMatrix;
    const VFXGuid shapeName = VFXGuidFromBytes(pInit + 16);
    if (!shapeName.IsNull()) {
        ShapeManager* shapes = ShapeManager::GetInstance();
        const float radius = pSeq != nullptr && pSeq->pInit != nullptr ? pSeq->pInit->Size() : 0.0f;
        // Shape containers carry their effect's identifier made unique to
        // its sequence: the VFE binds the shapes of its own sequence.
        VFXGuid key;
        SFXHub_MakeTypedValue(&key, &shapeName, pSeq != nullptr ? pSeq->serial : 0);
        // The order matters: TakeFound runs after a search that found something and takes over its
        // result. A failure is just reported, and the child is spawned without a shape.
        if (shapes == nullptr || shapes->FindContainers(key, 0, &p, radius) == 0 || pShapes->TakeFound(shapes) == 0)
            Pyra::ReportWarning("VFX: Unable to find Shape", shapeName);
        // A sibling may publish a matrix under the shape's name (a shape
        // effect of that identifier does): the child is placed there.
        const uintptr_t published = pSeq != nullptr ? pSeq->OnChainedQuery(reinterpret_cast<uintptr_t>(pInit + 16)) : 0;
        // The matrix is copied, so the child's placement doesn't depend on the sibling living on.
        // The sibling has to exist by now, as this is asked once.
        if (published != 0) placement = *reinterpret_cast<const mat44flt*>(published);
    }

    VFXAttachKey key = {pSeq != nullptr ? pSeq->Owner() : nullptr, -1};
    vec4flt spawnOffset = {{0.0f, 0.0f, 0.0f}, 1.0f};
    const vec4flt* pOffset = nullptr;
    // Detached wins over the bone flag: the child then gets neither owner, bone nor offset.
    if (flags & kFlag_Detached) {
        key = {nullptr, -1};
    } else if (flags & kFlag_OnBone) {
        key.bone = pSeq != nullptr ? pSeq->attachBone : -1;
        spawnOffset = {{offset[0], offset[1], offset[2]}, 1.0f};
        pOffset = &spawnOffset;
    }
    const VFXGuid childName = VFXGuidFromBytes(pInit);
    TFXSequencer* child = SpawnByName(childName, &placement, 0, key, pOffset);
    if (child != nullptr) {
        child->CutHandle();
        ZU_ASSERT(!child->ppHandle);
        // From here on the child holds the address of pChild, so DropChild has to cut the handle
        // before this effect's memory goes.
        child->ppHandle = &pChild;
        pChild = child;
        // The shape set gets its value now, so the child doesn't start with a range left from
        // before the first update.
        HandValueToShape();
        // The user object takes its own reference on the set, apart from the one in this effect's
        // list.
        if (pShapes->count > 0) child->pcontext = new VFXShapeUserObject(pShapes->items[0]);
    } else {
        Pyra::ReportWarning("VFX: Unable to create", childName);
    }
    lifeLeft = VFXInitRead<float>(pInit, 88);
}

// The child gives up its user object in DropChild before the shape list is destroyed.
TEffectVFE::~TEffectVFE() {
    for (SFXHubBinding& b : bindings) SFXHub_UnbindParam(&b);
    DropChild();
    ShapeNodeSetList::Destroy(pShapes);
    pShapes = nullptr;
}

void TEffectVFE::DropChild() {
    if (pChild == nullptr) return;
    // CutHandle acts on the link to pChild, so the calls go through a local copy of the pointer.
    TFXSequencer* child = pChild;
    child->pcontext = nullptr;
    child->Release();
    child->CutHandle();
    pChild = nullptr;
}

TEffect::TType* TEffectVFE::GetType() { return &g_vfeType; }

void TEffectVFE::HandValueToShape() {
    const float value = SFXHub_GetParam(pSeq, 0, &bindings[0]);
    // The list is null after OnInitReloaded and empty when no shape was found; both leave nothing
    // to write to.
    if (pShapes == nullptr || pShapes->count == 0) return;
    // The set's parameter range carries the value and the mode word.
    ShapeNodeSet* set = pShapes->items[0];
    set->range[0] = value;
    set->range[1] = static_cast<float>(VFXInitRead<uint32_t>(pInit, 80));
}

// The value is handed over on every update, also for an endless effect. A life of 1 with steps of
// 0.4 goes to 0.6, 0.2, then below zero; the child is stopped once, since lifeLeft of 0 returns
// early from then on.
void TEffectVFE::Update(float dt) {
    HandValueToShape();
    if (lifeLeft <= 0.0f) return;
    lifeLeft -= dt;
    if (lifeLeft > 0.0f) return;
    lifeLeft = 0.0f;
    effectFlags |= kSFXEffectFlag_Finished;
    if (pChild != nullptr) pChild->Stop();
}

// Clearing lifeLeft keeps Update from stopping the child a second time. The child is stopped but
// not released; that is left to the destructor.
void TEffectVFE::Stop() {
    lifeLeft = 0.0f;
    effectFlags |= kSFXEffectFlag_Finished;
    if (pChild != nullptr) pChild->Stop();
}

// The life is refilled and the child restarted if there is one; effectFlags isn't changed here.
void TEffectVFE::Restart() {
    lifeLeft = VFXInitRead<float>(pInit, 88);
    if (pChild != nullptr) pChild->Restart();
}

// Acts when the child was built from the init being replaced. The effect ends and lets go of its
// shapes, but pChild stays set for the destructor to release. Setting pShapes to null matters, as
// HandValueToShape tests it and the destructor would otherwise destroy the list twice.
void TEffectVFE::OnInitReloaded(VFXEvent* event, VFXInit* oldInit, VFXInit*) {
    if (pChild == nullptr || pChild->pInit != oldInit) return;
    event->flags |= kVFXEventFlag_DetailDropped;
    effectFlags |= kSFXEffectFlag_Finished;
    pChild->pcontext = nullptr;
    ShapeNodeSetList::Destroy(pShapes);
    pShapes = nullptr;
}

TEffect::TType* VFXVFEType() { return &g_vfeType; }
