// The material-effects payloads of materials, atomics and world sectors, and
// the texture record they share.
#include <cstdint>

#include "vandre/plugin/matfx/qpmatfxmodule.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexstream.h"

namespace {

// Reads, writes and sizes the effect data that materials, atomics and world sectors carry in a
// stream. A material's payload is its effect type followed by two slots, each opening with its own
// type word and then that type's fields; textures go through one shared record of a presence word
// and, when it is not 0, the texture. Write, size and read must agree word for word, so a field
// added to one must be added to the others. Atomics and sectors carry one word, their enabled
// flag, and reading it calls the enable function.
constexpr int32_t textureNotFoundCode = 22;  // a missing texture, whoever raised it

QvStream* WriteWord(QvStream* stream, uint32_t word) {
    const int32_t value = static_cast<int32_t>(word);
    return QvStreamWriteInt32(stream, &value, sizeof(value));
}

QvStream* ReadWord(QvStream* stream, uint32_t* word) {
    int32_t value = 0;
    if (QvStreamReadInt32(stream, &value, sizeof(value)) == nullptr) return nullptr;
    *word = static_cast<uint32_t>(value);
    return stream;
}

QvStream* WriteReal(QvStream* stream, float real) { return QvStreamWriteReal(stream, &real, sizeof(real)); }

QvStream* ReadReal(QvStream* stream, float* real) { return QvStreamReadReal(stream, real, sizeof(*real)); }

// Looks the pointer up without making a record, unlike MatFXMaterialGetData, so sizing or writing
// a material takes nothing from the pool and gets null when it has none. materialOffset must be
// set first; it starts at -1.
const QpMatFXMaterialData* RecordOf(const void* material) {
    return *reinterpret_cast<QpMatFXMaterialData* const*>(static_cast<const uint8_t*>(material) +
                                                          matFXInfo.materialOffset);
}

uint32_t EnabledOf(const void* object, int32_t offset) {
    return *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(object) + offset);
}

// Hands a texture read from the stream to a setter, which takes its own
// reference; the read one is let go.
void SetAndRelease(QpMaterial* (*set)(QpMaterial*, QvTexture*), QpMaterial* material, QvTexture* texture) {
    // An absent texture never reaches the setter, so whatever the slot holds stays.
    if (texture == nullptr) return;
    set(material, texture);
    QvTextureDestroy(texture);
}

// Reads the coefficient, the bumped texture and the bump texture, in the order WriteSlot writes
// them. Nothing in the slot changes until all three have been read and a bumped texture's width is
// known to be usable.
QvStream* ReadBumpSlot(QvStream* stream, QpMaterial* material) {
    float coefficient = 0.0f;
    QvTexture* bumped = nullptr;
    QvTexture* bump = nullptr;
    if (ReadReal(stream, &coefficient) == nullptr || _qpMatFXStreamReadTexture(stream, &bumped) == nullptr)
        return nullptr;
    if (_qpMatFXStreamReadTexture(stream, &bump) == nullptr) {
        if (bumped != nullptr) QvTextureDestroy(bumped);
        return nullptr;
    }
    QpMatFXBumpMapData& slot = MatFXMaterialGetData(material)->effects[0].data.bumpMap;
    if (bumped != nullptr) {
        // A bumped texture without a raster has no width to shift by.
        if (QvTextureGetRaster(bumped) == nullptr || QvRasterGetWidth(QvTextureGetRaster(bumped)) == 0) {
            QVMESSAGE("material effects: bumped texture '%s' has no raster", QvTextureGetName(bumped));
            QvTextureDestroy(bumped);
            if (bump != nullptr) QvTextureDestroy(bump);
            return nullptr;
        }
        // Both references move straight into the slot, so the old ones are released first and the
        // new ones are not. A missing bump texture clears the slot's earlier one.
        if (slot.texture != nullptr) QvTextureDestroy(slot.texture);
        if (slot.bumpTexture != nullptr) QvTextureDestroy(slot.bumpTexture);
        slot.texture = bumped;
        slot.bumpTexture = bump;
        // The width was checked above, so this never divides by 0; a raster 256 wide gives 1/256,
        // or 0.00390625.
        slot.invBumpWidth = 1.0f / static_cast<float>(QvRasterGetWidth(QvTextureGetRaster(bumped)));
    } else if (bump != nullptr) {
        QpMatFXMaterialSetBumpMapTexture(material, bump);
        QvTextureDestroy(bump);
    }
    QpMatFXMaterialSetBumpMapCoefficient(material, coefficient);
    return stream;
}

QvStream* ReadEnvSlot(QvStream* stream, QpMaterial* material) {
    float coefficient = 0.0f;
    uint32_t useFrameBufferAlpha = 0;
    QvTexture* texture = nullptr;
    // The texture comes last, and a failed texture read leaves the pointer null, so an early
    // return has no reference to drop. ReadDualSlot relies on the same order.
    if (ReadReal(stream, &coefficient) == nullptr || ReadWord(stream, &useFrameBufferAlpha) == nullptr ||
        _qpMatFXStreamReadTexture(stream, &texture) == nullptr)
        return nullptr;
    SetAndRelease(QpMatFXMaterialSetEnvMapTexture, material, texture);
    QpMatFXMaterialSetEnvMapCoefficient(material, coefficient);
    QpMatFXMaterialSetEnvMapFrameBufferAlpha(material, useFrameBufferAlpha != 0);
    return stream;
}

QvStream* ReadDualSlot(QvStream* stream, QpMaterial* material) {
    uint32_t srcBlendMode = 0;
    uint32_t dstBlendMode = 0;
    QvTexture* texture = nullptr;
    if (ReadWord(stream, &srcBlendMode) == nullptr || ReadWord(stream, &dstBlendMode) == nullptr ||
        _qpMatFXStreamReadTexture(stream, &texture) == nullptr)
        return nullptr;
    SetAndRelease(QpMatFXMaterialSetDualTexture, material, texture);
    QpMatFXMaterialSetDualBlendModes(material, srcBlendMode, dstBlendMode);
    return stream;
}

QvStream* WriteSlot(QvStream* stream, const QpMatFXEffectSlot& slot) {
    if (WriteWord(stream, slot.type) == nullptr) return nullptr;
    switch (slot.type) {
    case qpMATFXSLOTBUMP:
        // The coefficient is written with its sign turned, so a stored -0.5 leaves as 0.5;
        // ReadBumpSlot hands the stream's value to the coefficient setter instead of writing the
        // field.
        if (WriteReal(stream, -slot.data.bumpMap.coefficient) == nullptr ||
            _qpMatFXStreamWriteTexture(stream, slot.data.bumpMap.texture) == nullptr)
            return nullptr;
        return _qpMatFXStreamWriteTexture(stream, slot.data.bumpMap.bumpTexture);
    case qpMATFXSLOTENV:
        if (WriteReal(stream, slot.data.envMap.coefficient) == nullptr ||
            WriteWord(stream, slot.data.envMap.useFrameBufferAlpha) == nullptr)
            return nullptr;
        return _qpMatFXStreamWriteTexture(stream, slot.data.envMap.texture);
    case qpMATFXSLOTDUAL:
        if (WriteWord(stream, slot.data.dual.srcBlendMode) == nullptr ||
            WriteWord(stream, slot.data.dual.dstBlendMode) == nullptr)
            return nullptr;
        return _qpMatFXStreamWriteTexture(stream, slot.data.dual.texture);
    // A null or UV transform slot is its type word alone: the transforms are not stored.
    case qpMATFXSLOTNULL:
    case qpMATFXSLOTUVXFORM: return stream;
    default: QVMESSAGE("material effect slot of unknown type %u", slot.type); return stream;
    }
}

// Counts what WriteSlot writes: the type word, then 4 bytes for a bump slot's real or 8 for the
// two values of an environment or dual slot, then the textures. Other slots are the type word.
uint32_t SlotSize(const QpMatFXEffectSlot& slot) {
    switch (slot.type) {
    case qpMATFXSLOTBUMP:
        return 4 + 4 + _qpMatFXStreamSizeTexture(slot.data.bumpMap.texture) +
               _qpMatFXStreamSizeTexture(slot.data.bumpMap.bumpTexture);
    case qpMATFXSLOTENV: return 4 + 8 + _qpMatFXStreamSizeTexture(slot.data.envMap.texture);
    case qpMATFXSLOTDUAL: return 4 + 8 + _qpMatFXStreamSizeTexture(slot.data.dual.texture);
    default: return 4;
    }
}

QvStream* ReadEnabled(QvStream* stream, void* object, void* (*enable)(void*)) {
    uint32_t enabled = 0;
    if (ReadWord(stream, &enabled) == nullptr) return nullptr;
    // A 0 leaves the object as it is; there is no call to turn effects off.
    if (enabled != 0) enable(object);
    return stream;
}

}  // namespace

QvStream* _qpMatFXStreamWriteTexture(QvStream* stream, const QvTexture* texture) {
    if (WriteWord(stream, texture != nullptr ? 1 : 0) == nullptr) return nullptr;
    if (texture != nullptr && QvTextureStreamWrite(texture, stream) == nullptr) return nullptr;
    return stream;
}

// Both results include the 4-byte presence word: no texture counts 4, and one whose
// QvTextureStreamGetSize is 100 counts 116.
uint32_t _qpMatFXStreamSizeTexture(const QvTexture* texture) {
    return texture != nullptr ? QvTextureStreamGetSize(texture) + 16 : 4;
}

// Null from the function means that reading failed, while success with *texture null means that no
// texture was stored or it could not be found. Callers must test both.
QvStream* _qpMatFXStreamReadTexture(QvStream* stream, QvTexture** texture) {
    QVCHECK(texture != nullptr, nullptr);
    *texture = nullptr;
    uint32_t present = 0;
    if (ReadWord(stream, &present) == nullptr) return nullptr;
    if (present == 0) return stream;
    if (!QvStreamFindChunk(stream, qvID_TEXTURE, nullptr, nullptr)) return nullptr;
    QvError error;
    // Taken before the read, so that an error left by earlier work is not mistaken for this one's.
    QvErrorGet(&error);
    *texture = QvTextureStreamRead(stream);
    if (*texture != nullptr) return stream;
    QvErrorGet(&error);
    // A texture that is simply not there leaves a hole, not a failed file.
    if (error.errorCode == E_QV_NOERROR || error.errorCode == textureNotFoundCode) return stream;
    QvErrorSet(&error);
    return nullptr;
}

QvStream* MatFXMaterialStreamWrite(QvStream* stream, int32_t length, const void* object, int32_t, int32_t) {
    QVASSERT(length > 0);
    const QpMatFXMaterialData* data = RecordOf(object);
    // The same test makes MatFXMaterialStreamGetSize return 0, so a material that reports a size
    // can be written.
    QVCHECK(data != nullptr && data->flags != 0, nullptr);
    if (WriteWord(stream, data->flags) == nullptr) return nullptr;
    for (const QpMatFXEffectSlot& slot : data->effects)
        if (WriteSlot(stream, slot) == nullptr) return nullptr;
    return stream;
}

int32_t MatFXMaterialStreamGetSize(const void* object, int32_t, int32_t) {
    const QpMatFXMaterialData* data = RecordOf(object);
    if (data == nullptr || data->flags == 0) return 0;
    // The first 4 is the effect type. An environment map without a texture and an empty second
    // slot come to 4 + 16 + 4 = 24.
    return static_cast<int32_t>(4 + SlotSize(data->effects[0]) + SlotSize(data->effects[1]));
}

QvStream* MatFXMaterialStreamRead(QvStream* stream, int32_t length, void* object, int32_t, int32_t) {
    QVASSERT(length > 0);
    auto* material = static_cast<QpMaterial*>(object);
    if (MatFXMaterialGetData(material) == nullptr) return nullptr;
    uint32_t flags = 0;
    if (ReadWord(stream, &flags) == nullptr) return nullptr;
    if (flags == qpMATFXEFFECTNULL || flags >= qpMATFXEFFECTMAX) {
        QVMESSAGE("material effects: effect type %u in a stream", flags);
        return nullptr;
    }
    // Setting the effect type first gives the slots their types, which the loop compares with the
    // stream and the slot readers then fill.
    if (QpMatFXMaterialSetEffects(material, flags) == nullptr) return nullptr;
    for (int32_t index = 0; index < 2; ++index) {
        uint32_t slotType = 0;
        if (ReadWord(stream, &slotType) == nullptr) return nullptr;
        // The slot must be the one the effect type gave: anything else would
        // read the rest of the payload as the wrong fields.
        if (slotType != MatFXMaterialGetData(material)->effects[index].type) {
            QVMESSAGE("material effects: slot %d has type %u, not the effect type's %u", index, slotType,
                      MatFXMaterialGetData(material)->effects[index].type);
            return nullptr;
        }
        QvStream* read = stream;
        switch (slotType) {
        case qpMATFXSLOTBUMP: read = ReadBumpSlot(stream, material); break;
        case qpMATFXSLOTENV: read = ReadEnvSlot(stream, material); break;
        case qpMATFXSLOTDUAL: read = ReadDualSlot(stream, material); break;
        default: break;
        }
        if (read == nullptr) return nullptr;
    }
    return stream;
}

QvStream* MatFXAtomicStreamWrite(QvStream* stream, int32_t length, const void* object, int32_t offset, int32_t) {
    QVASSERT(length > 0);
    const uint32_t enabled = EnabledOf(object, offset);
    // The size callback gives 0 for a disabled atomic, so a write is expected only for an enabled
    // one.
    QVASSERT(enabled != 0);
    return WriteWord(stream, enabled);
}

int32_t MatFXAtomicStreamGetSize(const void* object, int32_t offset, int32_t) {
    return EnabledOf(object, offset) != 0 ? 4 : 0;
}

QvStream* MatFXAtomicStreamRead(QvStream* stream, int32_t length, void* object, int32_t, int32_t) {
    QVASSERT(length > 0);
    return ReadEnabled(stream, object, [](void* atomic) -> void* {
        return QpMatFXAtomicEnableEffects(static_cast<QpAtomic*>(atomic));
    });
}

QvStream* MatFXWorldSectorStreamWrite(QvStream* stream, int32_t length, const void* object, int32_t offset,
                                      int32_t) {
    QVASSERT(length > 0);
    // Unlike the atomic's write, this accepts a flag of 0, which ReadEnabled takes as nothing to
    // do.
    return WriteWord(stream, EnabledOf(object, offset));
}

int32_t MatFXWorldSectorStreamGetSize(const void* object, int32_t offset, int32_t) {
    return EnabledOf(object, offset) != 0 ? 4 : 0;
}

QvStream* MatFXWorldSectorStreamRead(QvStream* stream, int32_t length, void* object, int32_t, int32_t) {
    QVASSERT(length > 0);
    return ReadEnabled(stream, object, [](void* sector) -> void* {
        return QpMatFXWorldSectorEnableEffects(static_cast<QpWorldSector*>(sector));
    });
}
