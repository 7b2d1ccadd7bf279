#pragma once

// The child-effect spawner: starts another effect by name as a child
// sequencer placed at the spawner's position and rotation, attached to the
// parent's owner or bone or to nothing, and optionally bound to a placed
// shape of the level, which it hands to the child through a shape user
// object with a value and mode refreshed every update. The child stops,
// restarts and goes with the spawner. Never submitted. Its 120-byte init is
// read field by field. Main thread only.

#include "pyra/src/sfxhub.h"
#include "pyra/src/teffect.h"
#include "pyra/src/vfxrcbase.h"

class ShapeNodeSet;
struct ShapeNodeSetList;

// The user object a spawner gives its child: one shape, referenced while
// the object lives.
class VFXShapeUserObject : public VFXRCBase {
public:
    explicit VFXShapeUserObject(ShapeNodeSet* shape);
    ~VFXShapeUserObject() override;
    ShapeNodeSet* GetShape() const { return m_shape; }

private:
    ShapeNodeSet* m_shape;
};

class TEffectVFE : public TEffect {
public:
    static constexpr uint32_t kInitSize = 120;
    static constexpr uint32_t kParamFieldsAt[3] = {32, 48, 64};
    enum : uint32_t {
        kFlag_AddOffset = 1u << 1,
        kFlag_SetOffset = 1u << 2,
        kFlag_Detached = 1u << 3,
        kFlag_OnBone = 1u << 4,
    };

    // Discarded only when there is no memory for the shape list; a missing
    // shape or child is a warning and the spawner runs on without it.
    TEffectVFE(CreateParams* params, const void* data);
    ~TEffectVFE() override;
    TType* GetType() override;
    void Update(float dt) override;
    void Stop() override;
    void Restart() override;
    void OnInitReloaded(VFXEvent* event, VFXInit* oldInit, VFXInit* newInit) override;

    const uint8_t* pInit;
    TFXSequencer* pChild;  // the child's handle: the library nulls it when the child goes
    float lifeLeft;
    ShapeNodeSetList* pShapes;
    SFXHubBinding bindings[3];

private:
    void HandValueToShape();
    void DropChild();
};

// The type record ("VFE", ".vfe", not submitted).
TEffect::TType* VFXVFEType();
