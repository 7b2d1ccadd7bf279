#pragma once

// The shape effect: places a container of a shape library resource at the
// effect's position for the effect's life, optionally offset, rotated and
// spinning, and keeps the container's matrix and inverse in step with the
// effect's world matrix every update. It draws only the shape's debug view.
// Its 80-byte init is read field by field. Main thread only.

#include "pyra/shared/vfxguid.h"
#include "pyra/src/teffect.h"

class ShapeContainer;

class TEffectShape : public TEffect {
public:
    static constexpr uint32_t kInitSize = 80;
    enum : uint32_t {
        kFlag_AddOffset = 1u << 0,  // the offset adds to the local translation
        kFlag_DebugDraw = 1u << 31,
    };
    // The init fields, as stored.
    struct Init {
        VFXGuid id;     // this effect's identifier; word 3 must be 0
        VFXGuid shape;  // the resource in the shape library
        uint32_t flags;
        float life;   // seconds; 0 or less: endless
        float param;  // handed to the container as its figure's scale
        float offset[3];
        float rotation[3];  // degrees
        float spin[3];      // degrees per second
    };
    static Init ReadInit(const void* data);

    // Finishes at once when the shape is not in the library (with a warning)
    // or declines to place a container.
    TEffectShape(CreateParams* params, const void* data);
    // Marks the container dead; the library destroys it at its next update.
    ~TEffectShape() override;
    TType* GetType() override;
    void Render() override;
    void Update(float dt) override;
    void Stop() override;
    void Restart() override;
    // The address of the world matrix when `id` points at this effect's
    // 16-byte identifier; 0 otherwise.
    uintptr_t OnChainedQuery(uintptr_t id) override;

    const uint8_t* pInit;
    ShapeContainer* pShapeInstance;
    float lifeLeft;
    float spinTime;
};

// The type record ("Shape", ".shp").
TEffect::TType* VFXShapeType();
