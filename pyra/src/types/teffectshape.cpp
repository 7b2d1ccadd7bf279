// The shape effect type and its instances.
#include "pyra/src/types/teffectshape.h"

#include <cmath>
#include <cstring>

#include "pyra/shapes/shapemanager.h"
#include "pyra/src/pyradebug.h"
#include "pyra/src/sfxhub.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/types/vfxinitread.h"
#include "pyra/src/types/vfxinstancetype.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
// A first row this long counts as unscaled and takes the rigid inverse.
constexpr float kUnitLow = 0.99f;
constexpr float kUnitHigh = 1.001f;

VFXInstanceType<TEffectShape> g_shapeType("Shape", VFXTypeId(".shp"), 0, 0);

void SetRotation(const float degrees[3], mat44flt* out) {
    mat44flt_FromEuler(degrees[0] * kDegreesToRadians, degrees[1] * kDegreesToRadians,
                       degrees[2] * kDegreesToRadians, out);
}

}  // namespace

// Each field is copied out at its byte offset, the last one, spin, filling bytes 68 to 79. Render
// reads the flags at 32 and Restart the life at 36 directly, so a change of layout has to reach
// those reads too.
TEffectShape::Init TEffectShape::ReadInit(const void* data) {
    const auto* b = static_cast<const uint8_t*>(data);
    Init init;
    init.id = VFXGuidFromBytes(b);
    init.shape = VFXGuidFromBytes(b + 16);
    init.flags = VFXInitRead<uint32_t>(b, 32);
    init.life = VFXInitRead<float>(b, 36);
    init.param = VFXInitRead<float>(b, 40);
    VFXInitReadFloats(b, 44, init.offset, 3);
    VFXInitReadFloats(b, 56, init.rotation, 3);
    VFXInitReadFloats(b, 68, init.spin, 3);
    return init;
}

TEffectShape::TEffectShape(CreateParams* params, const void* data)
    : TEffect(params),
      pInit(static_cast<const uint8_t*>(data)),
      pShapeInstance(nullptr),
      lifeLeft(0.0f),
      spinTime(0.0f) {
    const Init init = ReadInit(pInit);
    float* t = &localMatrix.m[12];
    for (int i = 0; i < 3; ++i) t[i] = (init.flags & kFlag_AddOffset) ? t[i] + init.offset[i] : init.offset[i];
    t[3] = 1.0f;
    SetRotation(init.rotation, &localMatrix);
    // The container is created from worldMatrix, so the matrix has to be current before
    // CreateContainer runs.
    ComputeWorldMatrix();

    ShapeManager* shapes = ShapeManager::GetInstance();
    ShapeResource* shape = shapes != nullptr ? shapes->FindResource(init.shape) : nullptr;
    if (shape == nullptr) {
        Pyra::ReportWarning("Shape: Unable to find shape", init.shape);
        effectFlags |= kSFXEffectFlag_Finished;
        return;
    }
    // The container's key is this effect's identifier made unique to its
    // sequence, so that searches find the containers of one sequence.
    VFXGuid key;
    SFXHub_MakeTypedValue(&key, &init.id, pSeq->serial);
    const float radius = pSeq->pInit != nullptr ? pSeq->pInit->Size() : 0.0f;
    pShapeInstance = shapes->CreateContainer(shape, key, init.param, &worldMatrix, radius, pSeq->Owner());
    if (pShapeInstance == nullptr) {
        effectFlags |= kSFXEffectFlag_Finished;
        return;
    }
    // The life is set once a container exists; on the failure paths lifeLeft stays 0 and the
    // finished flag alone ends the effect.
    lifeLeft = init.life;
    spinTime = 0.0f;
}

TEffectShape::~TEffectShape() {
    if (pShapeInstance != nullptr) pShapeInstance->flags |= ShapeContainer::kFlag_Dead;
    pShapeInstance = nullptr;
}

TEffect::TType* TEffectShape::GetType() { return &g_shapeType; }

void TEffectShape::Render() {
    if (pShapeInstance == nullptr || pShapeInstance->resource == nullptr) return;
    if (VFXInitRead<uint32_t>(pInit, 32) & kFlag_DebugDraw)
        pShapeInstance->resource->DebugDraw(&worldMatrix, pShapeInstance->scale);
}

// The finished flag is tested on entry, so the update that ends the life still refreshes the
// container. worldMatrix isn't recomputed here: a new spin angle reaches the container after the
// next recomputation.
void TEffectShape::Update(float dt) {
    if (effectFlags & kSFXEffectFlag_Finished) return;
    const Init init = ReadInit(pInit);
    // A life of 0.5 with steps of 0.2 goes to 0.3, 0.1, then below zero and finishes; a life of 0
    // skips the countdown.
    if (lifeLeft > 0.0f) {
        lifeLeft -= dt;
        if (lifeLeft <= 0.0f) {
            lifeLeft = 0.0f;
            effectFlags |= kSFXEffectFlag_Finished;
        }
    }
    if (init.spin[0] != 0.0f || init.spin[1] != 0.0f || init.spin[2] != 0.0f) {
        float degrees[3];
        // The angle is worked out from the total spin time, not added to the last angle: spin 90,
        // rotation 10 and 0.5 seconds give 55 degrees. spinTime advances afterwards, so the first
        // update shows the initial rotation.
        for (int i = 0; i < 3; ++i) degrees[i] = init.spin[i] * spinTime + init.rotation[i];
        SetRotation(degrees, &localMatrix);
        spinTime += dt;
    }
    if (pShapeInstance == nullptr) return;
    pShapeInstance->matrix = worldMatrix;
    const float* row = worldMatrix.m;
    // The first row stands for all three axes, which assumes a uniform scale: a length of 2 gives
    // a factor of 0.5 on every axis.
    const float length = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
    if (length >= kUnitLow && length <= kUnitHigh) {
        mat44flt_OrthoInverse(&worldMatrix, &pShapeInstance->inverseMatrix);
    } else {
        const float k = 1.0f / length;
        const vec3flt scale = {k, k, k};
        mat44flt_ScaledInverse(&worldMatrix, &pShapeInstance->inverseMatrix, &scale);
    }
}

void TEffectShape::Stop() {
    lifeLeft = 0.0f;
    effectFlags |= kSFXEffectFlag_Finished;
}

// The container and effectFlags are left alone. With spinTime at 0, a spinning shape returns to
// its initial rotation at the next update.
void TEffectShape::Restart() {
    lifeLeft = VFXInitRead<float>(pInit, 36);
    spinTime = 0.0f;
}

// The id carries a pointer, and the 16 bytes behind it are compared, so a copy of the identifier
// matches too. The answer points into this effect and is valid as long as the effect is;
// TEffectVFE copies the matrix at once.
uintptr_t TEffectShape::OnChainedQuery(uintptr_t id) {
    if (id == 0) return 0;
    if (std::memcmp(reinterpret_cast<const void*>(id), pInit, sizeof(VFXGuid)) != 0) return 0;
    return reinterpret_cast<uintptr_t>(&worldMatrix);
}

TEffect::TType* VFXShapeType() { return &g_shapeType; }
