// The normal-map plug-in: attachment, module life, the material and world
// extensions with their streams, stream rights and initialisation.
#include "vandre/plugin/normmap/qpnormmap.h"

#include "vandre/plugin/normmap/qpnormmapmodule.h"
#include "vandre/plugin/normmap/xbox/normmapxbox.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvtexstream.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmtplugin.h"
#include "vandre/world/qpgeometry.h"

// State shared by the whole plug-in. Attachment fills in the material and world offsets, and every
// access to the extension data depends on them; open and close keep the instance count that
// decides when pipelines and shaders are made and destroyed.
NormMapGlobals _qpNormMapGlobals;

namespace {

// Bytes of the chunk header in front of a texture's data. It is added both when a size is computed
// and when a read counts what it consumed, so the two stay comparable.
constexpr uint32_t textureChunkHeader = 12;
constexpr uint32_t FALSE = 0;

// The offset is in bytes from the start of the material, hence the cast to a byte pointer before
// adding.
QpNormMapMaterialData* MaterialData(void* material, int32_t offset) {
    return reinterpret_cast<QpNormMapMaterialData*>(static_cast<uint8_t*>(material) + offset);
}

// Uses the offset stored at attachment instead of a callback's own. The const is cast away so that
// the same helper serves reading and writing.
QpNormMapWorldData* WorldData(const QpWorld* world) {
    return reinterpret_cast<QpNormMapWorldData*>(reinterpret_cast<uint8_t*>(const_cast<QpWorld*>(world)) +
                                                 _qpNormMapGlobals.worldOffset);
}

// Takes the slot itself, not a copy of the pointer, so that it is null afterwards and a second
// release does nothing.
void Release(QvTexture*& texture) {
    if (texture != nullptr) QvTextureDestroy(texture);
    texture = nullptr;
}

// Takes the new reference before letting the old one go; the same texture
// changes nothing.
void Replace(QvTexture*& slot, QvTexture* texture) {
    if (slot == texture) return;
    if (texture != nullptr) QvTextureAddRef(texture);
    Release(slot);
    slot = texture;
}

// Both maps must start as null, because Replace releases whatever a slot holds. The environment
// coefficient starts at 1.
void* NormalMapConstruct(void* material, int32_t offset, int32_t) {
    *MaterialData(material, offset) = {nullptr, nullptr, 1.0f, nullptr, 0};
    return material;
}

// The two textures are counted references and are released; the frame is a bare pointer, so it is
// only forgotten.
void* NormalMapDestruct(void* material, int32_t offset, int32_t) {
    QpNormMapMaterialData* data = MaterialData(material, offset);
    Release(data->normalMap);
    Release(data->envMap);
    data->envMapFrame = nullptr;
    data->envMapModulated = 0;
    return material;
}

// Copies onto a material that is already constructed: Replace lets go of the textures it had and
// takes a reference of its own on the source's. The frame pointer is shared as it is.
void* NormalMapCopy(void* dst, const void* src, int32_t offset, int32_t) {
    QpNormMapMaterialData* to = MaterialData(dst, offset);
    const QpNormMapMaterialData* from = MaterialData(const_cast<void*>(src), offset);
    Replace(to->normalMap, from->normalMap);
    Replace(to->envMap, from->envMap);
    to->envMapCoefficient = from->envMapCoefficient;
    to->envMapFrame = from->envMapFrame;
    to->envMapModulated = from->envMapModulated;
    return dst;
}

// Flags word for the stream, for a material that has a normal map. The modulate flag is written
// only along with an environment map, so a material set to modulate without one yields
// NORMALMAP_ENABLED alone.
uint32_t MaterialFlags(const QpNormMapMaterialData* data) {
    uint32_t flags = NORMALMAP_ENABLED;
    if (data->envMap != nullptr) {
        flags |= NORMALMAP_ENVMAP;
        if (data->envMapModulated != 0) flags |= NORMALMAP_MODULATEENVMAP;
    }
    return flags;
}

int32_t NormalMapStreamSizeTexture(const QvTexture* texture) {
    return static_cast<int32_t>(textureChunkHeader + QvTextureStreamGetSize(texture));
}

QvStream* NormalMapStreamWriteTexture(QvStream* stream, const QvTexture* texture) {
    return QvTextureStreamWrite(texture, stream) != nullptr ? stream : nullptr;
}

// The next texture chunk's texture. One that cannot be found (no error, or
// the missing-texture error) is left out and the read goes on; any other
// failure is the read's.
QvStream* NormalMapStreamReadTexture(QvStream* stream, QvTexture** texture, uint32_t* chunkBytes) {
    *texture = nullptr;
    uint32_t length = 0;
    // Not finding a texture chunk at all is a failed read, unlike a chunk whose texture cannot be
    // found.
    if (!QvStreamFindChunk(stream, qvID_TEXTURE, &length, nullptr)) return nullptr;
    *chunkBytes += textureChunkHeader + length;
    // Takes out any error left from earlier, so that the one looked at after the read belongs to
    // this texture.
    QvError error;
    QvErrorGet(&error);
    *texture = QvTextureStreamRead(stream);
    if (*texture != nullptr) return stream;
    QvErrorGet(&error);
    if (error.errorCode == E_QV_NOERROR || error.errorCode == E_QV_READTEXMASK) return stream;
    // The error was taken out to examine it, so it is put back for the caller to see.
    QvErrorSet(&error);
    return nullptr;
}

// The caller's word is written only after a successful read and otherwise keeps its value.
QvStream* ReadWord(QvStream* stream, uint32_t* word) {
    int32_t value = 0;
    if (QvStreamReadInt32(stream, &value, sizeof value) == nullptr) return nullptr;
    *word = static_cast<uint32_t>(value);
    return stream;
}

QvStream* WriteWord(QvStream* stream, uint32_t word) {
    const int32_t value = static_cast<int32_t>(word);
    return QvStreamWriteInt32(stream, &value, sizeof value);
}

// Goes through the setters so that the references are released. The coefficient and the frame are
// left alone.
void ClearMaps(QpMaterial* material) {
    QpNormMapMaterialSetNormMapTexture(material, nullptr);
    QpNormMapMaterialSetEnvMapTexture(material, nullptr);
    QpNormMapMaterialModulateEnvMap(material, false);
}

// Hands a read texture to the material, which takes its own reference.
void TakeTexture(QpMaterial* (*set)(QpMaterial*, QvTexture*), QpMaterial* material, QvTexture* texture) {
    set(material, texture);
    // Drops the reader's own reference. It must come after the setter has added the material's, or
    // the texture could be destroyed before the material holds it.
    QvTextureDestroy(texture);
}

// What a read that ends early left of the sub-chunk is stepped over, so
// that the next plug-in's data is read in step.
QvStream* SkipRest(QvStream* stream, int32_t length, uint32_t consumed) {
    // The comparison also keeps the unsigned subtraction below from wrapping round. With a length
    // of 200 and 4 bytes consumed, 196 are skipped; with 200 consumed, nothing is.
    if (length <= 0 || static_cast<uint32_t>(length) <= consumed) return stream;
    return QvStreamSkip(stream, static_cast<uint32_t>(length) - consumed);
}

// Reads in the writer's order: flags, normal map, and then, if flagged, the coefficient and the
// environment map. Null means the stream itself failed; a material without usable maps is still a
// successful read.
QvStream* NormalMapMaterialStreamRead(QvStream* stream, int32_t length, void* object, int32_t, int32_t) {
    QVASSERT(length > 0);
    auto* material = static_cast<QpMaterial*>(object);
    uint32_t flags = 0;
    if (ReadWord(stream, &flags) == nullptr) return nullptr;
    // The flags word counts for 4 bytes, and each texture read adds its header and length. A
    // normal map chunk of length 100 brings the count to 4 + 12 + 100 = 116.
    uint32_t consumed = 4;
    if ((flags & NORMALMAP_ENABLED) == 0) {
        QVASSERT(flags & NORMALMAP_ENABLED);
        ClearMaps(material);
        return SkipRest(stream, length, consumed);
    }
    QvTexture* normalMap = nullptr;
    if (NormalMapStreamReadTexture(stream, &normalMap, &consumed) == nullptr) return nullptr;
    // Without its normal map the material gets no environment map either, so that part of the data
    // is stepped over unread.
    if (normalMap == nullptr) {
        ClearMaps(material);
        return SkipRest(stream, length, consumed);
    }
    TakeTexture(QpNormMapMaterialSetNormMapTexture, material, normalMap);
    // The writer stops after the normal map in this case, so nothing is left to skip. Clearing the
    // environment map and the modulate setting removes what the material may have had before.
    if ((flags & NORMALMAP_ENVMAP) == 0) {
        QpNormMapMaterialSetEnvMapTexture(material, nullptr);
        QpNormMapMaterialModulateEnvMap(material, false);
        return stream;
    }
    float coefficient = 0.0f;
    if (QvStreamReadReal(stream, &coefficient, sizeof coefficient) == nullptr) return nullptr;
    QvTexture* envMap = nullptr;
    if (NormalMapStreamReadTexture(stream, &envMap, &consumed) == nullptr) return nullptr;
    // An environment map that could not be found does not fail the read; the coefficient and the
    // modulate setting are still stored.
    if (envMap != nullptr) TakeTexture(QpNormMapMaterialSetEnvMapTexture, material, envMap);
    QpNormMapMaterialSetEnvMapCoefficient(material, coefficient);
    QpNormMapMaterialModulateEnvMap(material, (flags & NORMALMAP_MODULATEENVMAP) != 0);
    return stream;
}

QvStream* NormalMapMaterialStreamWrite(QvStream* stream, int32_t, const void* object, int32_t offset, int32_t) {
    const QpNormMapMaterialData* data = MaterialData(const_cast<void*>(object), offset);
    // A material without a normal map has nothing to write, and NormalMapMaterialStreamGetSize
    // gives 0 for it.
    QVCHECK(data->normalMap != nullptr, nullptr);
    // The flags go first, because the reader decides from them what follows.
    if (WriteWord(stream, MaterialFlags(data)) == nullptr ||
        NormalMapStreamWriteTexture(stream, data->normalMap) == nullptr)
        return nullptr;
    // This test has to agree with the one in MaterialFlags: the reader expects a coefficient and a
    // second texture exactly when NORMALMAP_ENVMAP is set.
    if (data->envMap == nullptr) return stream;
    const float coefficient = data->envMapCoefficient;
    if (QvStreamWriteReal(stream, &coefficient, sizeof coefficient) == nullptr) return nullptr;
    return NormalMapStreamWriteTexture(stream, data->envMap);
}

// Must add up to what the writer puts out. A normal map of 100 bytes gives 4 + 112 = 116, and an
// environment map of 50 adds 4 + 62 for a total of 182. The frame is not streamed, so it takes no
// space.
int32_t NormalMapMaterialStreamGetSize(const void* object, int32_t offset, int32_t) {
    const QpNormMapMaterialData* data = MaterialData(const_cast<void*>(object), offset);
    if (data->normalMap == nullptr) return 0;
    int32_t size = 4 + NormalMapStreamSizeTexture(data->normalMap);
    if (data->envMap != nullptr) size += 4 + NormalMapStreamSizeTexture(data->envMap);
    return size;
}

// Also registered as the destructor, since the world data is one word and owns nothing.
void* NormalMapWorldConstructor(void* world, int32_t offset, int32_t) {
    reinterpret_cast<QpNormMapWorldData*>(static_cast<uint8_t*>(world) + offset)->enabled = 0;
    return world;
}

// Copying can only switch normal mapping on: a destination already enabled stays so when the
// source is not. It calls QpNormMapWorldEnable instead of copying the word, because the
// destination's vertex format has to change too.
void* NormalMapWorldCopy(void* dst, const void* src, int32_t, int32_t) {
    if (QpNormMapWorldIsEnabled(static_cast<const QpWorld*>(src)) &&
        !QpNormMapWorldIsEnabled(static_cast<const QpWorld*>(dst)))
        QpNormMapWorldEnable(static_cast<QpWorld*>(dst));
    return dst;
}

QvStream* NormalMapWorldStreamRead(QvStream* stream, int32_t, void* object, int32_t, int32_t) {
    uint32_t enabled = 0;
    if (ReadWord(stream, &enabled) == nullptr) return nullptr;
    // Enabling reads the world's flags and coordinate set count, so these must be in place before
    // this extension is read. A zero word leaves the world as it is.
    if (enabled != 0) QpNormMapWorldEnable(static_cast<QpWorld*>(object));
    return stream;
}

QvStream* NormalMapWorldStreamWrite(QvStream* stream, int32_t, const void* object, int32_t, int32_t) {
    return WriteWord(stream, WorldData(static_cast<const QpWorld*>(object))->enabled);
}

// A world that is not enabled reports no data; an enabled one reports the single word the writer
// puts out.
int32_t NormalMapWorldStreamGetSize(const void* object, int32_t, int32_t) {
    return WorldData(static_cast<const QpWorld*>(object))->enabled != 0 ? 4 : 0;
}

// The extra data of the rights is the pipeline number, which QpNormMapAtomicInitialize checks.
bool NormalMapAtomicRights(void* atomic, int32_t, int32_t, uint32_t extraData) {
    QpNormMapAtomicInitialize(static_cast<QpAtomic*>(atomic), extraData);
    return true;
}

// Sets the pipeline directly, without the check of the world's enabled state that
// QpNormMapWorldSectorInitialize makes.
bool NormalMapWorldSectorRights(void* sector, int32_t, int32_t, uint32_t extraData) {
    QVASSERT(0 == extraData);
    QpWorldSectorSetPipeline(static_cast<QpWorldSector*>(sector), _qpNormMapGlobals.sectorPipeline);
    return true;
}

// The last coordinate set carries the binormal and tangent pair.
void EnableBinormalTangent(QpXboxVtxFmtDesc* format, uint32_t flags, int32_t numTexCoordSets) {
    // A zero format has not been set up yet and is first derived from the geometry flags; one
    // already set up keeps its other settings.
    if (*format == 0) QpXboxVtxFmtInit(format, flags, numTexCoordSets);
    // The set index counts from zero, so with three coordinate sets the pair goes into set 2.
    QpXboxVtxFmtSetBinormalTangent(format, true, numTexCoordSets - 1);
}

}  // namespace

// Only the first open builds anything. If the shaders fail, the pipelines just made are destroyed
// again and the count stays at zero, so a later open starts afresh.
void* _qpNormMapOpen(void* instance, int32_t, int32_t) {
    if (_qpNormMapGlobals.numInstances == 0) {
        if (!NormalMapCreatePipelines()) return nullptr;
        if (!_qpNormMapShadersCreate()) {
            NormalMapDestroyPipelines();
            return nullptr;
        }
    }
    ++_qpNormMapGlobals.numInstances;
    return instance;
}

// The last close tears down in the reverse order of the open, shaders before pipelines.
void* _qpNormMapClose(void* instance, int32_t, int32_t) {
    if (--_qpNormMapGlobals.numInstances < 1) {
        // Brings a count that fell below zero back to zero, so that the next open builds
        // everything again.
        _qpNormMapGlobals.numInstances = 0;
        _qpNormMapShadersDestroy();
        NormalMapDestroyPipelines();
    }
    return instance;
}

// Registers step by step and stops at the first failure, with a negative result meaning failure
// for most calls. Steps already done are not undone.
bool QpNormMapPluginAttach() {
    NormMapGlobals& g = _qpNormMapGlobals;
    if (QvEngineRegisterPlugin(0, qpNORMMAPPLUGINID, _qpNormMapOpen, _qpNormMapClose) < 0) return false;
    // The returned offset is where each material's data lies; _qpNormMapMaterialGetData is of no
    // use before this is stored.
    g.materialOffset = QpMaterialRegisterPlugin(sizeof(QpNormMapMaterialData), qpNORMMAPPLUGINID, NormalMapConstruct,
                                                NormalMapDestruct, NormalMapCopy);
    if (g.materialOffset < 0) return false;
    if (QpMaterialRegisterPluginStream(qpNORMMAPPLUGINID, NormalMapMaterialStreamRead, NormalMapMaterialStreamWrite,
                                       NormalMapMaterialStreamGetSize) < 0)
        return false;
    // Atomics get no data of their own. The registration of size 0 is there so that the rights
    // callback can be set for this plug-in's identifier; world sectors are treated the same way
    // below.
    if (QpAtomicRegisterPlugin(0, qpNORMMAPPLUGINID, nullptr, nullptr, nullptr) < 0) return false;
    const int32_t rights = QpAtomicSetStreamRightsCallBack(qpNORMMAPPLUGINID, NormalMapAtomicRights);
    QVASSERT(0 < rights);
    if (rights <= 0) return false;
    g.worldOffset = QpWorldRegisterPlugin(sizeof(QpNormMapWorldData), qpNORMMAPPLUGINID, NormalMapWorldConstructor,
                                          NormalMapWorldConstructor, NormalMapWorldCopy);
    if (g.worldOffset < 0) return false;
    if (QpWorldRegisterPluginStream(qpNORMMAPPLUGINID, NormalMapWorldStreamRead, NormalMapWorldStreamWrite,
                                    NormalMapWorldStreamGetSize) < 0)
        return false;
    if (QpWorldSectorRegisterPlugin(0, qpNORMMAPPLUGINID, nullptr, nullptr, nullptr) < 0) return false;
    if (QpWorldSectorSetStreamRightsCallBack(qpNORMMAPPLUGINID, NormalMapWorldSectorRights) < 0) return false;
    return true;
}

QpNormMapMaterialData* _qpNormMapMaterialGetData(const QpMaterial* material) {
    return MaterialData(const_cast<QpMaterial*>(material), _qpNormMapGlobals.materialOffset);
}

// The material takes its own reference and releases the texture it had; null removes the map. The
// environment map setter works alike.
QpMaterial* QpNormMapMaterialSetNormMapTexture(QpMaterial* material, QvTexture* texture) {
    QVCHECK(material != NULL, nullptr);
    Replace(_qpNormMapMaterialGetData(material)->normalMap, texture);
    return material;
}

// The pointer is returned without a new reference, so a caller that wants to keep the texture
// beyond the material's hold must add one.
QvTexture* QpNormMapMaterialGetNormMapTexture(const QpMaterial* material) {
    QVCHECK(material != NULL, nullptr);
    return _qpNormMapMaterialGetData(material)->normalMap;
}

QpMaterial* QpNormMapMaterialSetEnvMapTexture(QpMaterial* material, QvTexture* texture) {
    QVCHECK(material != NULL, nullptr);
    Replace(_qpNormMapMaterialGetData(material)->envMap, texture);
    return material;
}

QvTexture* QpNormMapMaterialGetEnvMapTexture(const QpMaterial* material) {
    QVCHECK(material != NULL, nullptr);
    return _qpNormMapMaterialGetData(material)->envMap;
}

// The value is stored as given, without clamping.
QpMaterial* QpNormMapMaterialSetEnvMapCoefficient(QpMaterial* material, float coefficient) {
    QVCHECK(material != NULL, nullptr);
    _qpNormMapMaterialGetData(material)->envMapCoefficient = coefficient;
    return material;
}

float QpNormMapMaterialGetEnvMapCoefficient(const QpMaterial* material) {
    QVCHECK(material != NULL, 0.0f);
    return _qpNormMapMaterialGetData(material)->envMapCoefficient;
}

// Unlike the textures, the frame is not reference-counted here; the material just remembers the
// pointer.
QpMaterial* QpNormMapMaterialSetEnvMapFrame(QpMaterial* material, QvFrame* frame) {
    QVCHECK(material != NULL, nullptr);
    _qpNormMapMaterialGetData(material)->envMapFrame = frame;
    return material;
}

QvFrame* QpNormMapMaterialGetEnvMapFrame(const QpMaterial* material) {
    QVCHECK(material != NULL, nullptr);
    return _qpNormMapMaterialGetData(material)->envMapFrame;
}

// The setting is independent of the environment map and may be made before there is one, but it
// reaches the stream only together with a map.
QpMaterial* QpNormMapMaterialModulateEnvMap(QpMaterial* material, bool modulate) {
    QVCHECK(material != NULL, nullptr);
    _qpNormMapMaterialGetData(material)->envMapModulated = modulate ? 1 : 0;
    return material;
}

bool QpNormMapMaterialIsEnvMapModulated(const QpMaterial* material) {
    QVCHECK(material != NULL, false);
    return _qpNormMapMaterialGetData(material)->envMapModulated != 0;
}

void QpNormMapWorldEnable(QpWorld* world) {
    QVCHECK(world != NULL, );
    QpNormMapWorldData* data = WorldData(world);
    // A second call returns here, so the vertex format is changed only once.
    if (data->enabled != 0) return;
    // A world with no vertex format to change is still marked as enabled.
    if (QpXboxVtxFmtDesc* format = QpXboxWorldGetVtxFmt(world))
        EnableBinormalTangent(format, world->flags, world->numTexCoordSets);
    data->enabled = 1;
}

bool QpNormMapWorldIsEnabled(const QpWorld* world) {
    QVCHECK(world != NULL, false);
    return WorldData(world)->enabled != 0;
}

void QpNormMapAtomicInitialize(QpAtomic* atomic, uint32_t pipeline) {
    QVCHECK(atomic != NULL, );
    // Only the static atomic pipeline number is accepted; with another the atomic keeps the
    // pipeline it has.
    QVCHECK(pipeline == qpNORMMAPATOMICSTATICPIPELINE, );
    QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    // The format belongs to the geometry, so the change reaches every atomic that shares it. An
    // atomic without geometry still gets the pipeline, but no format is prepared, so the geometry
    // should be set first.
    if (geometry != nullptr)
        if (QpXboxVtxFmtDesc* format = QpXboxGeometryGetVtxFmt(geometry))
            EnableBinormalTangent(format, geometry->flags, geometry->numTexCoordSets);
    QpAtomicSetPipeline(atomic, _qpNormMapGlobals.atomicPipeline);
}

bool QpNormMapAtomicIsInitialized(QpAtomic* atomic) {
    QVCHECK(atomic != NULL, false);
    QxPipeline* pipeline = nullptr;
    QpAtomicGetPipeline(atomic, &pipeline);
    // Goes by the pipeline's plug-in identifier, so any pipeline carrying it counts, whereas the
    // sector test below wants the very pipeline held in the globals.
    return pipeline != nullptr && pipeline->pluginId == qpNORMMAPPLUGINID;
}

// The sector must already belong to a world, and QpNormMapWorldEnable must have been called on
// that world; otherwise the sector keeps its pipeline.
void QpNormMapWorldSectorInitialize(QpWorldSector* worldsector) {
    QVCHECK(worldsector != NULL, );
    QpWorld* world = QpWorldSectorGetWorld(worldsector);
    QVCHECK(world != NULL, );
    const QpNormMapWorldData* worldData = WorldData(world);
    QVASSERT(worldData->enabled != FALSE);
    if (worldData->enabled == FALSE) return;
    QpWorldSectorSetPipeline(worldsector, _qpNormMapGlobals.sectorPipeline);
}

bool QpNormMapWorldSectorIsInitialized(QpWorldSector* worldsector) {
    QVCHECK(worldsector != NULL, false);
    QpWorld* world = QpWorldSectorGetWorld(worldsector);
    if (world == nullptr || WorldData(world)->enabled == 0) return false;
    QxPipeline* pipeline = nullptr;
    QpWorldSectorGetPipeline(worldsector, &pipeline);
    // The null test matters when no sector pipeline has been built: two null pointers would
    // otherwise compare equal and report the sector as initialised.
    return pipeline != nullptr && pipeline == _qpNormMapGlobals.sectorPipeline;
}

QxPipeline* QpNormMapGetAtomicPipeline() { return _qpNormMapGlobals.atomicPipeline; }

QxPipeline* QpNormMapGetWorldSectorPipeline() { return _qpNormMapGlobals.sectorPipeline; }

// Stores both pointers for the whole plug-in without taking references. Each call replaces both
// lights, so one that should stay must be passed again.
void QpNormMapSetActiveLights(QpLight* mainLight, QpLight* ambientLight) {
    _qpNormMapGlobals.mainLight = mainLight;
    _qpNormMapGlobals.ambientLight = ambientLight;
}
