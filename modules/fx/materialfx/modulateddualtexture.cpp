/*
 * Cross-fades the two textures of dual-texture materials by drawing each hooked atomic twice, the
 * first texture opaque and the second over it at the material's alpha. The entity moves that alpha
 * back and forth on each render message through SetBlend; the render callback reads it back from
 * the materials. Since the passes rewrite shared materials, the callback saves them to one static
 * buffer, restores them between the passes and again at the end. Buffer and default callback are
 * shared by all entities here, so one atomic must be finished before the next begins.
 */
#include "modules/fx/materialfx/modulateddualtexture.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/world/clumphelper.h"
#include "framework/toolkits/world/factory.h"
#include "modules/fx/materialfx/materialwalk.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/src/qvtexture.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

const ClassID ModulatedDualTexture::s_classId = "ModulatedDualTexture";

namespace {

enum : uint32_t { EFFECT_NONE = 0, EFFECT_DUAL_BIT = 4, EFFECT_UV_TRANSFORM = 5, EFFECT_DUAL_UV_TRANSFORM = 6 };
constexpr float kStartBlend = 0.1f;

// The callback the atomics had before they were hooked, taken from the first one seen. Both passes
// draw through it; while it is null, Draw does nothing.
QpAtomicCallBackRender g_DefaultAtomicRenderCallback = nullptr;
// Reused for every atomic drawn and never shrunk, so it settles at the size the largest geometry
// needs.
MatFXStaticBuffer g_staticBuffer;

bool IsDual(uint32_t effects) { return (effects & EFFECT_DUAL_BIT) != 0; }
bool HasUVTransform(uint32_t effects) {
    return effects == EFFECT_UV_TRANSFORM || effects == EFFECT_DUAL_UV_TRANSFORM;
}

void SetAlpha(QpMaterial* material, uint8_t alpha) {
    QvRGBA colour = *QpMaterialGetColor(material);
    colour.alpha = alpha;
    QpMaterialSetColor(material, &colour);
}

// Nulling the pointer makes a second release of the same record a no-op.
void Release(QvTexture*& texture) {
    if (texture != nullptr) QvTextureDestroy(texture);
    texture = nullptr;
}

// Saves every material of the geometry, records i for material i; false
// (nothing held) when the buffer cannot grow.
bool SaveMaterials(const QpGeometry* geometry, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        // Fetched anew for each material, because growing moves the array and leaves pointers from
        // earlier calls dangling.
        MatFXStaticBuffer::Record* record = g_staticBuffer.At(i);
        if (record == nullptr) {
            // Gives back the references taken for materials 0 to i - 1. This relies on At keeping
            // the old array when it cannot grow.
            for (int32_t j = 0; j < i; ++j) {
                Release(g_staticBuffer.At(j)->texture);
                Release(g_staticBuffer.At(j)->dualTexture);
            }
            return false;
        }
        // Clearing the record keeps values of a previously drawn geometry out of the fields that
        // the conditions below may skip.
        const QpMaterial* material = QpGeometryGetMaterial(geometry, i);
        *record = {};
        record->texture = QpMaterialGetTexture(material);
        // Holds the texture while the second pass has another one in its place on the material.
        // The restore with `release` set gives the reference up.
        if (record->texture != nullptr) QvTextureAddRef(record->texture);
        std::memcpy(record->colour, QpMaterialGetColor(material), sizeof record->colour);
        record->effects = QpMatFXMaterialGetEffects(material);
        if (IsDual(record->effects)) {
            record->dualTexture = QpMatFXMaterialGetDualTexture(material);
            if (record->dualTexture != nullptr) QvTextureAddRef(record->dualTexture);
            QpMatFXMaterialGetDualBlendModes(material, &record->srcBlend, &record->destBlend);
        }
        if (HasUVTransform(record->effects))
            QpMatFXMaterialGetUVTransformMatrices(material, &record->baseTransform, &record->dualTransform);
    }
    return true;
}

// Puts every material back from the buffer; `release` lets go of the saved
// textures after the last restore.
void RestoreMaterials(const QpGeometry* geometry, int32_t count, bool release) {
    for (int32_t i = 0; i < count; ++i) {
        MatFXStaticBuffer::Record& record = *g_staticBuffer.At(i);
        QpMaterial* material = QpGeometryGetMaterial(geometry, i);
        QpMaterialSetTexture(material, record.texture);
        QvRGBA colour;
        std::memcpy(&colour, record.colour, sizeof colour);
        QpMaterialSetColor(material, &colour);
        // The effect type goes back before the dual texture and transforms that belong to it.
        QpMatFXMaterialSetEffects(material, record.effects);
        if (IsDual(record.effects) && record.dualTexture != nullptr)
            QpMatFXMaterialSetupDualTexture(material, record.dualTexture, record.srcBlend, record.destBlend);
        if (HasUVTransform(record.effects))
            QpMatFXMaterialSetUVTransformMatrices(material, record.baseTransform, record.dualTransform);
        // The restore between the passes must not release, since the second pass still draws with
        // the saved dual textures and the final restore needs both.
        if (release) {
            Release(record.texture);
            Release(record.dualTexture);
        }
    }
}

void Draw(QpAtomic* atomic) {
    if (g_DefaultAtomicRenderCallback != nullptr) g_DefaultAtomicRenderCallback(atomic);
}

}  // namespace

MatFXStaticBuffer::~MatFXStaticBuffer() { delete[] m_records; }

// Answers record i, growing the array when needed, or null for a negative index or a failed
// growth. With a capacity of 16, asking for record 40 tries 32 and then settles on 64.
MatFXStaticBuffer::Record* MatFXStaticBuffer::At(int32_t i) {
    if (i < 0) return nullptr;
    if (m_records != nullptr && i < m_capacity) return &m_records[i];
    // Doubled until record i fits, so a geometry with more materials than
    // twice the old capacity never writes past the array.
    int64_t capacity = int64_t{m_capacity} * 2;
    while (i >= capacity) capacity *= 2;
    // The doubling is done in 64 bits so that it cannot overflow before this check.
    if (capacity > INT32_MAX) return nullptr;
    Record* grown = new (std::nothrow) Record[static_cast<size_t>(capacity)];
    if (grown == nullptr) return nullptr;
    // The old array is deleted only after the copy, and a failed allocation returns before
    // touching it, so records already saved survive both cases.
    if (m_records != nullptr) std::memcpy(grown, m_records, sizeof(Record) * static_cast<size_t>(m_capacity));
    delete[] m_records;
    m_records = grown;
    m_capacity = static_cast<int32_t>(capacity);
    return &m_records[i];
}

QpAtomic* ModulatedDualTextureRenderCallBack(QpAtomic* atomic) {
    QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    const int32_t count = geometry != nullptr ? QpGeometryGetNumMaterials(geometry) : 0;
    // With nothing saved the materials could not be put back, so they are left untouched and both
    // passes draw them as they are.
    if (geometry == nullptr || !SaveMaterials(geometry, count)) {
        Draw(atomic);
        Draw(atomic);
        return atomic;
    }
    // First pass: the first textures, opaque.
    QpGeometrySetFlags(geometry, QpGeometryGetFlags(geometry) | qpGEOMETRYMATERIALCOLOR);
    for (int32_t i = 0; i < count; ++i) {
        QpMaterial* material = QpGeometryGetMaterial(geometry, i);
        // Materials without a second texture draw in their normal state here, and this is the only
        // pass that shows them.
        if (!IsDual(g_staticBuffer.At(i)->effects)) continue;
        // The material's own alpha holds the blend value, which would make the base layer
        // translucent.
        SetAlpha(material, 255);
        QpMatFXMaterialSetEffects(material, EFFECT_NONE);
    }
    Draw(atomic);
    // Besides the effects, this brings back the blend alpha that the first pass overwrote with
    // 255; the second pass depends on it. The texture references stay held.
    RestoreMaterials(geometry, count, false);

    // Second pass: the second textures at the blend's alpha over the first.
    QpGeometrySetFlags(geometry, QpGeometryGetFlags(geometry) | qpGEOMETRYMATERIALCOLOR);
    for (int32_t i = 0; i < count; ++i) {
        QpMaterial* material = QpGeometryGetMaterial(geometry, i);
        const MatFXStaticBuffer::Record& record = *g_staticBuffer.At(i);
        if (!IsDual(record.effects)) {
            // Already drawn in the first pass; zero alpha keeps it from being blended over itself.
            SetAlpha(material, 0);
            continue;
        }
        // The second texture becomes the base; with the effect off the
        // first one is not drawn in this pass.
        QpMaterialSetTexture(material, record.dualTexture);
        QpMatFXMaterialSetEffects(material, EFFECT_NONE);
    }
    Draw(atomic);
    RestoreMaterials(geometry, count, true);
    return atomic;
}

ModulatedDualTexture::ModulatedDualTexture(const AttributePacket* pPacket) : Base(pPacket) {
    materialfx::ReplaceRenderMessage(*this, m_renderMsg, iMsgDoRender.GetName());
    m_clump.Set(Factory::InitClumpFrame(pPacket));
    ZU_ASSERT_MSG(!m_clump.IsNull(), "Failed to create clump");
    materialfx::ForEachAtomic(
        m_clump.Get(),
        [](QpAtomic* atomic, void*) {
            QpMatFXAtomicEnableEffects(atomic);
            const QpAtomicCallBackRender callback = QpAtomicGetRenderCallBack(atomic);
            // An atomic that is already hooked is skipped. Recording this function as the default
            // would make Draw call it again without end.
            if (callback == ModulatedDualTextureRenderCallBack) return;
            if (g_DefaultAtomicRenderCallback == nullptr) g_DefaultAtomicRenderCallback = callback;
            ZU_ASSERT_MSG(callback == g_DefaultAtomicRenderCallback, "Callback mismatch");
            QpAtomicSetRenderCallBack(atomic, ModulatedDualTextureRenderCallBack);
        },
        nullptr);
    materialfx::BindHierarchy(m_clump.Get());
    // Needs the clump in place, and gives the materials their starting alpha before the first
    // render message.
    SetBlend(kStartBlend);
}

ModulatedDualTexture::~ModulatedDualTexture() {
    materialfx::ReleaseRenderMessage(*this, m_renderMsg);
    if (!m_clump.IsNull()) QVS::ClumpHelper::DestroyClump(m_clump.Get());
}

void ModulatedDualTexture::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    if (!m_clump.IsNull()) QVS::ClumpHelper::HandleSystemCommands(m_clump.Get(), pPacket);
}

void ModulatedDualTexture::HandleEvents(const CMsg& msg) {
    if (msg.Id != GetMsgId(m_renderMsg)) return;
    float blend = m_blend + m_step;
    if (blend >= 1.0f) {
        blend = 1.0f;
        m_step = -m_step;
    } else if (blend <= 0.0f) {
        blend = 0.0f;
        m_step = -m_step;
    }
    SetBlend(blend);
}

// Expects 0 to 1. The alpha is truncated, so 0.1 gives 25.5 and is stored as 25, while 1.0 gives
// 255; a blend of 1.1 would reach 280 and wrap to 24. With a null clump only the value is kept.
void ModulatedDualTexture::SetBlend(float blend) {
    m_blend = blend;
    const uint8_t alpha = static_cast<uint8_t>(static_cast<int32_t>(blend * 255.0f));
    materialfx::ForEachMaterial(m_clump.Get(), [alpha](QpMaterial* material) {
        if (IsDual(QpMatFXMaterialGetEffects(material))) SetAlpha(material, alpha);
    });
}

QpAtomicCallBackRender ModulatedDualTexture::GetDefaultRenderCallBack() { return g_DefaultAtomicRenderCallback; }
MatFXStaticBuffer& ModulatedDualTexture::GetStaticBuffer() { return g_staticBuffer; }
