// The material-effects plug-in: attachment, module life, the object
// extensions and the material API.
#include "vandre/plugin/matfx/qpmatfx.h"

#include <cstring>

#include "vandre/plugin/matfx/qpmatfxmodule.h"
#include "vandre/plugin/matfx/qpmultitex.h"
#include "vandre/plugin/matfx/xbox/effectPipesXbox.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvrenderstate.h"

// Gives materials a pooled record of effect settings, and atomics and world sectors a word that
// tells whether they draw with effects. QpMatFXMaterialSetEffects chooses the effect type and lays
// out the record's slots, after which the setters find their slot by type and fail if it is
// missing. The pool and the pipelines are shared through one global and live from the first engine
// open to the last close. Attachment must come first, as it supplies the offsets used to reach the
// extensions.
MatFXInfo matFXInfo;

namespace {

constexpr uint32_t matFXPoolHint = 0x40000 | qpMATFXPLUGINID;
constexpr uint32_t matFXAlignment = 16;
constexpr uint32_t blendSrcAlpha = 5;
constexpr uint32_t blendInvSrcAlpha = 6;

// The pool's header needs no allocation of its own.
QvFreeList matFXPoolHeader;

// Returns the stored pointer by reference, so callers can both read and replace it.
QpMatFXMaterialData*& MaterialSlot(void* material, int32_t offset) {
    return *reinterpret_cast<QpMatFXMaterialData**>(static_cast<uint8_t*>(material) + offset);
}

// Null for a material on which no effect was ever set, since records are created on demand.
QpMatFXMaterialData* MaterialRecord(const QpMaterial* material) {
    return MaterialSlot(const_cast<QpMaterial*>(material), matFXInfo.materialOffset);
}

uint32_t& EnabledWord(void* object, int32_t offset) {
    return *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(object) + offset);
}

// Nulls the caller's pointer as well, so a second release of the same field does nothing.
void ReleaseTexture(QvTexture*& texture) {
    if (texture != nullptr) QvTextureDestroy(texture);
    texture = nullptr;
}

// Releases the textures the slots own and blanks the record, which stays allocated. The slot type
// tells which part of its data is in use. Frames are merely forgotten, because the setters take no
// reference to them.
void MatFXMaterialDataClean(QpMatFXMaterialData* data) {
    for (QpMatFXEffectSlot& slot : data->effects) {
        switch (slot.type) {
        case qpMATFXSLOTBUMP:
            ReleaseTexture(slot.data.bumpMap.texture);
            ReleaseTexture(slot.data.bumpMap.bumpTexture);
            break;
        case qpMATFXSLOTENV: ReleaseTexture(slot.data.envMap.texture); break;
        case qpMATFXSLOTDUAL: ReleaseTexture(slot.data.dual.texture); break;
        case qpMATFXSLOTUVXFORM:  // the matrices are their animator's
        case qpMATFXSLOTNULL: break;
        default: QVMESSAGE("material effect slot of unknown type %u", slot.type); break;
        }
    }
    // Clears the slot types and the effect flags together, so the record is as
    // MatFXMaterialGetData first hands it out. Callers that go on using it must set both again.
    std::memset(static_cast<void*>(data), 0, sizeof(*data));
}

// The slot of the type, for setters; a material whose effect type lacks it
// has none.
QpMatFXEffectSlot* MatFXGetData(QpMaterial* material, uint32_t slotType) {
    // Accepts a null material or one without a record, and answers null for both, so the setters
    // and getters built on this need no test of their own.
    QpMatFXMaterialData* data = material != nullptr ? MaterialRecord(material) : nullptr;
    QVCHECK(data != nullptr, nullptr);
    QpMatFXEffectSlot* slot = nullptr;
    // The first slot of the type wins. Searching by type is needed because a type's position
    // varies: the environment map is in slot 0 on its own but in slot 1 beside a bump map.
    for (QpMatFXEffectSlot& candidate : data->effects)
        if (slot == nullptr && candidate.type == slotType) slot = &candidate;
    QVCHECK(slot != nullptr, nullptr);
    return slot;
}

// Casting away const is harmless because the search writes nothing and the result is const again.
const QpMatFXEffectSlot* MatFXGetConstData(const QpMaterial* material, uint32_t slotType) {
    return MatFXGetData(const_cast<QpMaterial*>(material), slotType);
}

// The first instance builds the pool and the pipelines, and later ones are just counted. A failure
// leaves the count at zero with nothing allocated, so another open can start afresh.
void* MatFXOpen(void* instance, int32_t, int32_t) {
    if (matFXInfo.Module.numInstances == 0) {
        matFXInfo.materialData = QvFreeListCreateAndPreallocateSpace(
            sizeof(QpMatFXMaterialData), static_cast<uint32_t>(matFXInfo.entriesPerBlock), matFXAlignment,
            static_cast<uint32_t>(matFXInfo.blocksToPreallocate), &matFXPoolHeader, matFXPoolHint);
        if (matFXInfo.materialData == nullptr) return nullptr;
        // The pool already exists at this point and must be taken down again if the pipelines
        // fail.
        if (!_qpMatFXPipelinesCreate()) {
            QvFreeListDestroy(matFXInfo.materialData);
            matFXInfo.materialData = nullptr;
            return nullptr;
        }
    }
    ++matFXInfo.Module.numInstances;
    return instance;
}

void* MatFXClose(void* instance, int32_t, int32_t) {
    // The test for a positive count keeps an unmatched close from taking it below zero. The last
    // close undoes the open in reverse order.
    if (matFXInfo.Module.numInstances > 0 && --matFXInfo.Module.numInstances == 0) {
        _qpMatFXPipelinesDestroy();
        QvFreeListDestroy(matFXInfo.materialData);
        matFXInfo.materialData = nullptr;
    }
    return instance;
}

// Costs a material one null pointer. The record itself comes from the pool when an effect type is
// first set.
void* MatFXMaterialConstructor(void* material, int32_t offset, int32_t) {
    MaterialSlot(material, offset) = nullptr;
    return material;
}

// Textures are released before the entry returns to the pool. Materials with effects must
// therefore be destroyed before the last close, which takes the pool away.
void* MatFXMaterialDestructor(void* material, int32_t offset, int32_t) {
    QpMatFXMaterialData*& data = MaterialSlot(material, offset);
    if (data != nullptr) {
        MatFXMaterialDataClean(data);
        QVSRCGLOBAL(objectFree)(matFXInfo.materialData, data);
        data = nullptr;
    }
    return material;
}

// Rebuilds the source's settings on the destination, mostly through the public setters so that
// references and render states are handled there. A source without a record leaves the destination
// without one.
void* MatFXMaterialCopy(void* dstObject, const void* srcObject, int32_t, int32_t) {
    auto* dst = static_cast<QpMaterial*>(dstObject);
    const QpMatFXMaterialData* src = MaterialRecord(static_cast<const QpMaterial*>(srcObject));
    if (src == nullptr) return dstObject;
    // Choosing the same effect type first gives the destination matching slots, without which the
    // setters below would find nowhere to write.
    if (MatFXMaterialGetData(dst) == nullptr || QpMatFXMaterialSetEffects(dst, src->flags) == nullptr)
        return nullptr;
    for (const QpMatFXEffectSlot& slot : src->effects) {
        switch (slot.type) {
        case qpMATFXSLOTBUMP: {
            const QpMatFXBumpMapData& from = slot.data.bumpMap;
            QpMatFXMaterialSetBumpMapFrame(dst, from.frame);
            // The stored value is already negated and the setter negates again. A stored -0.5 is
            // passed as 0.5 and ends up as -0.5.
            QpMatFXMaterialSetBumpMapCoefficient(dst, -from.coefficient);
            // The finished textures are shared directly. QpMatFXMaterialSetBumpMapTexture would
            // look up or build the bumped texture again and would depend on the destination's base
            // texture. The destination's texture fields are overwritten, so they have to be empty.
            QpMatFXBumpMapData& to = MatFXGetData(dst, qpMATFXSLOTBUMP)->data.bumpMap;
            to.texture = from.texture != nullptr ? QvTextureAddRef(from.texture) : nullptr;
            to.bumpTexture = from.bumpTexture != nullptr ? QvTextureAddRef(from.bumpTexture) : nullptr;
            to.invBumpWidth = from.invBumpWidth;
            break;
        }
        case qpMATFXSLOTENV: {
            const QpMatFXEnvMapData& from = slot.data.envMap;
            // The setter refuses null, so a source with no texture yet is skipped and the
            // destination's stays null.
            if (from.texture != nullptr) QpMatFXMaterialSetEnvMapTexture(dst, from.texture);
            QpMatFXMaterialSetEnvMapFrame(dst, from.frame);
            QpMatFXMaterialSetEnvMapFrameBufferAlpha(dst, from.useFrameBufferAlpha != 0);
            QpMatFXMaterialSetEnvMapCoefficient(dst, from.coefficient);
            break;
        }
        case qpMATFXSLOTDUAL: {
            const QpMatFXDualData& from = slot.data.dual;
            if (from.texture != nullptr) QpMatFXMaterialSetDualTexture(dst, from.texture);
            // Replaces the default blend modes that QpMatFXMaterialSetEffects put in.
            QpMatFXMaterialSetDualBlendModes(dst, from.srcBlendMode, from.dstBlendMode);
            break;
        }
        case qpMATFXSLOTUVXFORM:
            // Both materials then point at the same matrices, so animating them moves both.
            QpMatFXMaterialSetUVTransformMatrices(dst, slot.data.uvAnim.baseTransform,
                                                  slot.data.uvAnim.dualTransform);
            break;
        default: break;
        }
    }
    return dstObject;
}

// Also registered as the destructor for atomics and world sectors: the word owns nothing, so
// clearing it serves for both.
void* MatFXEnabledConstructor(void* object, int32_t offset, int32_t) {
    EnabledWord(object, offset) = 0;
    return object;
}

// Can switch the word on but not off. A source without effects leaves the destination as it was.
void* MatFXEnabledCopy(void* dst, const void* src, int32_t offset, int32_t) {
    if (EnabledWord(const_cast<void*>(src), offset) != 0) EnabledWord(dst, offset) = 1;
    return dst;
}

}  // namespace

// Fetches the record and creates it on first use. Null means that the pool is not open or has run
// out of memory.
QpMatFXMaterialData* MatFXMaterialGetData(QpMaterial* material) {
    QpMatFXMaterialData*& data = MaterialSlot(material, matFXInfo.materialOffset);
    if (data != nullptr) return data;
    if (matFXInfo.materialData == nullptr) return nullptr;
    void* entry = QVSRCGLOBAL(objectAlloc)(matFXInfo.materialData, matFXPoolHint);
    if (entry == nullptr) return nullptr;
    QVASSERT(QVFREELISTALIGNED(entry, matFXInfo.materialData));
    data = static_cast<QpMatFXMaterialData*>(entry);
    // A zeroed record has no textures to release and no effect type, which MatFXMaterialDataClean
    // and QpMatFXMaterialSetEffects rely on.
    std::memset(entry, 0, sizeof(QpMatFXMaterialData));
    return data;
}

// Unlike MatFXMaterialGetData this never creates a record, so asking about a plain material leaves
// it plain.
const QpMatFXMaterialData* _qpMatFXMaterialGetConstData(const QpMaterial* material) {
    QVCHECK(material != nullptr, nullptr);
    return MaterialRecord(material);
}

// Must be called before the engine opens. It registers the engine, material, atomic and
// world-sector extensions in turn, then the multitexture ones, and stops at the first failure.
bool QpMatFXPluginAttach() {
    QVASSERT(matFXInfo.Module.numInstances == 0);
    // Repeats the assertion as a real test, for builds in which assertions are compiled out.
    if (matFXInfo.Module.numInstances != 0) return false;
    if (QvEngineRegisterPlugin(0, qpMATFXPLUGINID, MatFXOpen, MatFXClose) < 0) return false;
    matFXInfo.materialOffset =
        QpMaterialRegisterPlugin(sizeof(QpMatFXMaterialData*), qpMATFXPLUGINID, MatFXMaterialConstructor,
                                 MatFXMaterialDestructor, MatFXMaterialCopy);
    if (matFXInfo.materialOffset < 0 ||
        QpMaterialRegisterPluginStream(qpMATFXPLUGINID, MatFXMaterialStreamRead, MatFXMaterialStreamWrite,
                                       MatFXMaterialStreamGetSize) < 0)
        return false;
    matFXInfo.atomicOffset = QpAtomicRegisterPlugin(sizeof(uint32_t), qpMATFXPLUGINID, MatFXEnabledConstructor,
                                                    MatFXEnabledConstructor, MatFXEnabledCopy);
    if (matFXInfo.atomicOffset < 0 ||
        QpAtomicRegisterPluginStream(qpMATFXPLUGINID, MatFXAtomicStreamRead, MatFXAtomicStreamWrite,
                                     MatFXAtomicStreamGetSize) < 0)
        return false;
    matFXInfo.worldSectorOffset = QpWorldSectorRegisterPlugin(
        sizeof(uint32_t), qpMATFXPLUGINID, MatFXEnabledConstructor, MatFXEnabledConstructor, MatFXEnabledCopy);
    if (matFXInfo.worldSectorOffset < 0 ||
        QpWorldSectorRegisterPluginStream(qpMATFXPLUGINID, MatFXWorldSectorStreamRead,
                                          MatFXWorldSectorStreamWrite, MatFXWorldSectorStreamGetSize) < 0)
        return false;
    return _qpMultiTexturePlatformPluginsAttach();
}

// MatFXOpen reads these values when the first instance opens, so a later call has no effect until
// the module has closed and opened again.
void QpMatFXSetDataPoolParams(int32_t entriesPerBlock, int32_t blocksToPreallocate) {
    matFXInfo.entriesPerBlock = entriesPerBlock;
    matFXInfo.blocksToPreallocate = blocksToPreallocate;
}

QpAtomic* QpMatFXAtomicEnableEffects(QpAtomic* atomic) {
    QVCHECK(atomic != nullptr, nullptr);
    uint32_t& enabled = EnabledWord(atomic, matFXInfo.atomicOffset);
    if (enabled == 0) {
        // The pipeline is set up once, on the change from off to on. The word is raised only after
        // success, so a failed call can be repeated.
        if (_qpMatFXPipelineAtomicSetup(atomic) == nullptr) return nullptr;
        enabled = 1;
    }
    return atomic;
}

bool QpMatFXAtomicQueryEffects(const QpAtomic* atomic) {
    QVCHECK(atomic != nullptr, false);
    return EnabledWord(const_cast<QpAtomic*>(atomic), matFXInfo.atomicOffset) != 0;
}

// Works as for atomics, but through the world sector's own offset, since each object type has its
// extension in a different place.
QpWorldSector* QpMatFXWorldSectorEnableEffects(QpWorldSector* sector) {
    QVCHECK(sector != nullptr, nullptr);
    uint32_t& enabled = EnabledWord(sector, matFXInfo.worldSectorOffset);
    if (enabled == 0) {
        if (_qpMatFXPipelineWorldSectorSetup(sector) == nullptr) return nullptr;
        enabled = 1;
    }
    return sector;
}

bool QpMatFXWorldSectorQueryEffects(const QpWorldSector* sector) {
    QVCHECK(sector != nullptr, false);
    return EnabledWord(const_cast<QpWorldSector*>(sector), matFXInfo.worldSectorOffset) != 0;
}

// Creates the material's record if needed and must come before the setters of that effect.
// Changing the type discards the old settings completely: going from bump to bump with environment
// also drops the bump map, which then has to be set again.
QpMaterial* QpMatFXMaterialSetEffects(QpMaterial* material, uint32_t flags) {
    QVCHECK(material != nullptr, nullptr);
    // Tested before the record is created, so a bad type does not leave an empty record on the
    // material.
    QVCHECK(flags < qpMATFXEFFECTMAX, nullptr);
    QpMatFXMaterialData* data = MatFXMaterialGetData(material);
    if (data == nullptr) return nullptr;
    // Setting the type it has keeps every setting.
    if (flags == qpMATFXEFFECTNULL || (data->flags != 0 && data->flags != flags)) MatFXMaterialDataClean(data);
    // Stored after the cleaning, which zeroes the field.
    data->flags = flags;
    switch (flags) {
    case qpMATFXEFFECTBUMP: data->effects[0].type = qpMATFXSLOTBUMP; break;
    case qpMATFXEFFECTENV: data->effects[0].type = qpMATFXSLOTENV; break;
    case qpMATFXEFFECTBUMPENV:
        data->effects[0].type = qpMATFXSLOTBUMP;
        data->effects[1].type = qpMATFXSLOTENV;
        break;
    case qpMATFXEFFECTDUALTEX:
        data->effects[0].type = qpMATFXSLOTDUAL;
        // Runs on every call with this type, even an unchanged one, so other blend modes must be
        // set after QpMatFXMaterialSetEffects.
        QpMatFXMaterialSetDualBlendModes(material, blendSrcAlpha, blendInvSrcAlpha);
        break;
    case qpMATFXEFFECTUVXFORM: data->effects[0].type = qpMATFXSLOTUVXFORM; break;
    case qpMATFXEFFECTDUALUVXFORM:
        data->effects[0].type = qpMATFXSLOTUVXFORM;
        // The slot must have its type before the next call, because
        // QpMatFXMaterialSetDualBlendModes searches for it by that type.
        data->effects[1].type = qpMATFXSLOTDUAL;
        QpMatFXMaterialSetDualBlendModes(material, blendSrcAlpha, blendInvSrcAlpha);
        break;
    default: break;
    }
    return material;
}

// A material without a record answers 0, the same as one whose effects were turned off.
uint32_t QpMatFXMaterialGetEffects(const QpMaterial* material) {
    QVCHECK(material != nullptr, 0u);
    const QpMatFXMaterialData* data = MaterialRecord(material);
    return data != nullptr ? data->flags : 0;
}

// Needs a material whose effect type has a bump slot. It stops at the first setter that fails, and
// what the earlier ones stored remains.
QpMaterial* QpMatFXMaterialSetupBumpMap(QpMaterial* material, QvTexture* bumpTexture, QvFrame* frame,
                                        float coefficient) {
    if (QpMatFXMaterialSetBumpMapTexture(material, bumpTexture) == nullptr ||
        QpMatFXMaterialSetBumpMapFrame(material, frame) == nullptr)
        return nullptr;
    return QpMatFXMaterialSetBumpMapCoefficient(material, coefficient);
}

// The texture goes first because it is the one argument that can be refused once the slot exists.
// A null texture therefore changes nothing.
QpMaterial* QpMatFXMaterialSetupEnvMap(QpMaterial* material, QvTexture* texture, QvFrame* frame,
                                       bool useFrameBufferAlpha, float coefficient) {
    if (QpMatFXMaterialSetEnvMapTexture(material, texture) == nullptr ||
        QpMatFXMaterialSetEnvMapFrame(material, frame) == nullptr ||
        QpMatFXMaterialSetEnvMapFrameBufferAlpha(material, useFrameBufferAlpha) == nullptr)
        return nullptr;
    return QpMatFXMaterialSetEnvMapCoefficient(material, coefficient);
}

// A null texture fails before the blend modes are touched.
QpMaterial* QpMatFXMaterialSetupDualTexture(QpMaterial* material, QvTexture* texture,
                                            uint32_t srcBlendMode, uint32_t dstBlendMode) {
    if (QpMatFXMaterialSetDualTexture(material, texture) == nullptr) return nullptr;
    return QpMatFXMaterialSetDualBlendModes(material, srcBlendMode, dstBlendMode);
}

// Keeps the height texture and also obtains the bumped texture, made from the base and height
// textures, which is what the width below refers to. The base is read now, so the material needs
// its base texture before this call.
QpMaterial* QpMatFXMaterialSetBumpMapTexture(QpMaterial* material, QvTexture* bumpTexture) {
    QpMatFXEffectSlot* slot = MatFXGetData(material, qpMATFXSLOTBUMP);
    if (slot == nullptr) return nullptr;
    QpMatFXBumpMapData& bump = slot->data.bumpMap;
    ReleaseTexture(bump.bumpTexture);
    ReleaseTexture(bump.texture);
    // Zero means no bumped texture is ready. The early returns below leave it that way.
    bump.invBumpWidth = 0.0f;

    QvTexture* base = QpMaterialGetTexture(material);
    QvRaster* baseRaster = base != nullptr ? QvTextureGetRaster(base) : nullptr;
    if (bumpTexture == nullptr) {
        // Without a height texture the base texture's own alpha is the height.
        QVCHECK(baseRaster != nullptr, nullptr);
        // The width of one texel in texture coordinates: a raster 128 wide gives 0.0078125.
        bump.invBumpWidth = 1.0f / static_cast<float>(QvRasterGetWidth(baseRaster));
        return material;
    }
    bump.bumpTexture = QvTextureAddRef(bumpTexture);
    QvRaster* bumpRaster = QvTextureGetRaster(bumpTexture);
    QVCHECK(bumpRaster != nullptr, nullptr);
    // An empty raster has no pixels to work from and would later mean a division by zero. The
    // height texture stays recorded and the call still succeeds, with no bumped texture made. The
    // next line does the same for a base texture that has no pixels.
    if (QvRasterGetWidth(bumpRaster) == 0) return material;
    if (base != nullptr && (baseRaster == nullptr || QvRasterGetWidth(baseRaster) == 0)) return material;

    char name[32];
    // The name is derived from both textures, so materials with the same pair arrive at the same
    // name and can share one bumped texture through the dictionary.
    _qpMatFXGenBumpedTextureName(name, base, bumpTexture);
    QvTexDictionary* dictionary = QvTexDictionaryGetCurrent();
    QvTexture* found = dictionary != nullptr ? QvTexDictionaryFindNamedTexture(dictionary, name) : nullptr;
    if (found != nullptr) {
        // The slot needs its own reference because MatFXMaterialDataClean will release one.
        bump.texture = QvTextureAddRef(found);
    } else {
        bump.texture = _qpMatFXSetupBumpMapTexture(base, bumpTexture);
        if (bump.texture == nullptr) return nullptr;
        // Entered in the dictionary so that the next material with this pair finds it instead of
        // building it again. Without a current dictionary the texture serves this material alone.
        if (dictionary != nullptr) QvTexDictionaryAddTexture(dictionary, bump.texture);
    }
    bump.invBumpWidth = 1.0f / static_cast<float>(QvRasterGetWidth(QvTextureGetRaster(bump.texture)));
    return material;
}

// The frame is borrowed and no reference is taken. It must stay alive as long as the material
// points at it.
QpMaterial* QpMatFXMaterialSetBumpMapFrame(QpMaterial* material, QvFrame* frame) {
    QpMatFXEffectSlot* slot = MatFXGetData(material, qpMATFXSLOTBUMP);
    if (slot == nullptr) return nullptr;
    slot->data.bumpMap.frame = frame;
    return material;
}

QpMaterial* QpMatFXMaterialSetBumpMapCoefficient(QpMaterial* material, float coefficient) {
    QpMatFXEffectSlot* slot = MatFXGetData(material, qpMATFXSLOTBUMP);
    if (slot == nullptr) return nullptr;
    // Stored negated: the renderer shifts against the light.
    slot->data.bumpMap.coefficient = -coefficient;
    return material;
}

// The generated texture, as opposed to the height texture it was made from. Null when the base
// texture's own alpha serves as the height.
QvTexture* QpMatFXMaterialGetBumpMapBumpedTexture(const QpMaterial* material) {
    const QpMatFXEffectSlot* slot = MatFXGetConstData(material, qpMATFXSLOTBUMP);
    return slot != nullptr ? slot->data.bumpMap.texture : nullptr;
}

QvTexture* QpMatFXMaterialGetBumpMapTexture(const QpMaterial* material) {
    const QpMatFXEffectSlot* slot = MatFXGetConstData(material, qpMATFXSLOTBUMP);
    return slot != nullptr ? slot->data.bumpMap.bumpTexture : nullptr;
}

QvFrame* QpMatFXMaterialGetBumpMapFrame(const QpMaterial* material) {
    const QpMatFXEffectSlot* slot = MatFXGetConstData(material, qpMATFXSLOTBUMP);
    return slot != nullptr ? slot->data.bumpMap.frame : nullptr;
}

// Undoes the setter's negation, so 0.5 is stored as -0.5 and comes back as 0.5. A material without
// a bump slot gives 0.
float QpMatFXMaterialGetBumpMapCoefficient(const QpMaterial* material) {
    const QpMatFXEffectSlot* slot = MatFXGetConstData(material, qpMATFXSLOTBUMP);
    return slot != nullptr ? -slot->data.bumpMap.coefficient : 0.0f;
}

QpMaterial* QpMatFXMaterialSetEnvMapTexture(QpMaterial* material, QvTexture* texture) {
    // A texture can be exchanged but not removed through here. Changing the material's effect type
    // is what releases it.
    QVCHECK(texture != nullptr, nullptr);
    QpMatFXEffectSlot* slot = MatFXGetData(material, qpMATFXSLOTENV);
    if (slot == nullptr) return nullptr;
    // Referenced before the old one is released, so setting the texture it already has cannot free
    // it.
    QvTextureAddRef(texture);
    ReleaseTexture(slot->data.envMap.texture);
    slot->data.envMap.texture = texture;
    return material;
}

// Borrowed like the bump map's frame, and null is accepted.
QpMaterial* QpMatFXMaterialSetEnvMapFrame(QpMaterial* material, QvFrame* frame) {
    QpMatFXEffectSlot* slot = MatFXGetData(material, qpMATFXSLOTENV);
    if (slot == nullptr) return nullptr;
    slot->data.envMap.frame = frame;
    return material;
}

QpMaterial* QpMatFXMaterialSetEnvMapFrameBufferAlpha(QpMaterial* material, bool useFrameBufferAlpha) {
    QpMatFXEffectSlot* slot = MatFXGetData(material, qpMATFXSLOTENV);
    if (slot == nullptr) return nullptr;
    slot->data.envMap.useFrameBufferAlpha = useFrameBufferAlpha ? 1 : 0;
    return material;
}

QpMaterial* QpMatFXMaterialSetEnvMapCoefficient(QpMaterial* material, float coefficient) {
    QpMatFXEffectSlot* slot = MatFXGetData(material, qpMATFXSLOTENV);
    if (slot == nullptr) return nullptr;
    slot->data.envMap.coefficient = coefficient;
    return material;
}

QvTexture* QpMatFXMaterialGetEnvMapTexture(const QpMaterial* material) {
    const QpMatFXEffectSlot* slot = MatFXGetConstData(material, qpMATFXSLOTENV);
    return slot != nullptr ? slot->data.envMap.texture : nullptr;
}

QvFrame* QpMatFXMaterialGetEnvMapFrame(const QpMaterial* material) {
    const QpMatFXEffectSlot* slot = MatFXGetConstData(material, qpMATFXSLOTENV);
    return slot != nullptr ? slot->data.envMap.frame : nullptr;
}

// False covers both a material that has the option off and one without an environment slot.
bool QpMatFXMaterialGetEnvMapFrameBufferAlpha(const QpMaterial* material) {
    const QpMatFXEffectSlot* slot = MatFXGetConstData(material, qpMATFXSLOTENV);
    return slot != nullptr && slot->data.envMap.useFrameBufferAlpha != 0;
}

// Stored and returned with its sign unchanged, unlike the bump map coefficient.
float QpMatFXMaterialGetEnvMapCoefficient(const QpMaterial* material) {
    const QpMatFXEffectSlot* slot = MatFXGetConstData(material, qpMATFXSLOTENV);
    return slot != nullptr ? slot->data.envMap.coefficient : 0.0f;
}

QpMaterial* QpMatFXMaterialSetDualTexture(QpMaterial* material, QvTexture* texture) {
    QVCHECK(texture != nullptr, nullptr);
    QpMatFXEffectSlot* slot = MatFXGetData(material, qpMATFXSLOTDUAL);
    if (slot == nullptr) return nullptr;
    QvTextureAddRef(texture);
    ReleaseTexture(slot->data.dual.texture);
    slot->data.dual.texture = texture;
    // The dual data keeps render state prepared from its texture, so the addressing and raster
    // parts are refreshed here. The new texture has to be stored first, as the helper is given
    // just the slot's data.
    _qpMatFXSetupDualRenderState(&slot->data.dual, qvRENDERSTATETEXTUREADDRESS);
    _qpMatFXSetupDualRenderState(&slot->data.dual, qvRENDERSTATETEXTURERASTER);
    return material;
}

// Also called by QpMatFXMaterialSetEffects to put the defaults in place, before any texture is
// set.
QpMaterial* QpMatFXMaterialSetDualBlendModes(QpMaterial* material, uint32_t srcBlendMode,
                                             uint32_t dstBlendMode) {
    QpMatFXEffectSlot* slot = MatFXGetData(material, qpMATFXSLOTDUAL);
    if (slot == nullptr) return nullptr;
    slot->data.dual.srcBlendMode = srcBlendMode;
    slot->data.dual.dstBlendMode = dstBlendMode;
    // Each call refreshes one part of the prepared state, so both are needed when the two modes
    // change.
    _qpMatFXSetupDualRenderState(&slot->data.dual, qvRENDERSTATESRCBLEND);
    _qpMatFXSetupDualRenderState(&slot->data.dual, qvRENDERSTATEDESTBLEND);
    return material;
}

QvTexture* QpMatFXMaterialGetDualTexture(const QpMaterial* material) {
    const QpMatFXEffectSlot* slot = MatFXGetConstData(material, qpMATFXSLOTDUAL);
    return slot != nullptr ? slot->data.dual.texture : nullptr;
}

// Both outputs are required, and they are left untouched when the material has no dual slot.
const QpMaterial* QpMatFXMaterialGetDualBlendModes(const QpMaterial* material, uint32_t* srcBlendMode,
                                                   uint32_t* dstBlendMode) {
    QVCHECK(srcBlendMode != nullptr && dstBlendMode != nullptr, nullptr);
    const QpMatFXEffectSlot* slot = MatFXGetConstData(material, qpMATFXSLOTDUAL);
    if (slot == nullptr) return nullptr;
    *srcBlendMode = slot->data.dual.srcBlendMode;
    *dstBlendMode = slot->data.dual.dstBlendMode;
    return material;
}

// Stores the pointers and not the values, so later changes to the matrices take effect without
// another call. They must outlive their use here, and either may be null.
QpMaterial* QpMatFXMaterialSetUVTransformMatrices(QpMaterial* material, QvMatrix* baseTransform,
                                                  QvMatrix* dualTransform) {
    QpMatFXEffectSlot* slot = MatFXGetData(material, qpMATFXSLOTUVXFORM);
    if (slot == nullptr) return nullptr;
    slot->data.uvAnim.baseTransform = baseTransform;
    slot->data.uvAnim.dualTransform = dualTransform;
    return material;
}

// Either output may be null if the caller wants just one matrix. The results are the pointers that
// were set, not copies.
const QpMaterial* QpMatFXMaterialGetUVTransformMatrices(const QpMaterial* material,
                                                        QvMatrix** baseTransform,
                                                        QvMatrix** dualTransform) {
    const QpMatFXEffectSlot* slot = MatFXGetConstData(material, qpMATFXSLOTUVXFORM);
    if (slot == nullptr) return nullptr;
    if (baseTransform != nullptr) *baseTransform = slot->data.uvAnim.baseTransform;
    if (dualTransform != nullptr) *dualTransform = slot->data.uvAnim.dualTransform;
    return material;
}
