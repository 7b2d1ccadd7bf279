#pragma once

// "ModulatedDualTexture": a placed model whose dual-texture materials (effect
// types 4, 5 and 6) cross-fade between their two textures. The blend runs
// from 0.1 up to 1, down to 0 and up again, 0.01 a render message, and goes
// into the alpha of those materials' colours. Each atomic is drawn twice by
// the engine's atomic render callback: once with its first textures opaque,
// once with the second textures over them at the blend's alpha (materials
// without the effect draw with alpha 0 in that pass).
//
// Between and after the passes every material is put back as it was: base
// texture, colour, effect type, the dual texture with its blend modes and
// the UV transform matrices. The saved textures are held by reference while
// a pass has them swapped, so no texture is freed under a material. Main
// thread only.

#include <cstdint>

#include "framework/core/entity/base.h"
#include "framework/core/graphics/qvobjectptr.h"
#include "vandre/world/qpclump.h"

struct QpMaterial;
struct QvMatrix;
struct QvTexture;

// The saved states of one geometry's materials, program-wide and grown by
// doubling (capacity 1 at start, records made on first use, freed at exit).
class MatFXStaticBuffer {
public:
    struct Record {
        QvTexture* texture;  // referenced while saved
        uint8_t colour[4];   // red, green, blue, alpha
        uint32_t effects;
        QvTexture* dualTexture;  // referenced while saved; null without the dual effect
        uint32_t srcBlend, destBlend;
        QvMatrix* baseTransform;
        QvMatrix* dualTransform;
    };
    ~MatFXStaticBuffer();
    // Record i, the array grown by doubling when i lies beyond it; null when
    // it cannot grow.
    Record* At(int32_t i);
    int32_t GetCapacity() const { return m_capacity; }

private:
    int32_t m_capacity = 1;
    Record* m_records = nullptr;
};

// The render callback every atomic of a ModulatedDualTexture draws with.
QpAtomic* ModulatedDualTextureRenderCallBack(QpAtomic* atomic);

class ModulatedDualTexture : public Base {
public:
    static const ClassID s_classId;  // "ModulatedDualTexture"

    explicit ModulatedDualTexture(const AttributePacket* pPacket);
    ~ModulatedDualTexture() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;

    // Stores the blend (0..1) and writes blend x 255 as the alpha of every
    // dual-texture material's colour.
    void SetBlend(float blend);
    float GetBlend() const { return m_blend; }
    float GetStep() const { return m_step; }
    QpClump* GetClump() const { return m_clump.Get(); }

    // The engine callback both passes draw with: the first one an atomic was
    // set up with (null before any).
    static QpAtomicCallBackRender GetDefaultRenderCallBack();
    static MatFXStaticBuffer& GetStaticBuffer();

private:
    CQvObjectPtr<QpClump> m_clump;
    CEventId m_renderMsg;
    float m_blend = 0.1f;
    float m_step = 0.01f;
};
