#pragma once

// Material effects: a material may carry up to two rendering effects at once
// (an embossed bump map, an environment map, a second texture blended over
// the first, texture-coordinate transforms), kept in a record of two slots
// whose types follow from the material's effect type. Atomics and world
// sectors opt in once, which gives them the plug-in's console pipeline.
//
// Every stored texture holds one reference (setters take the new one before
// releasing the old one); frames and UV matrices are not owned.
//
// Main thread only, and only while the plug-in is open. A material operation
// returns the material, or null on failure: a slot setter or getter on a
// material whose effect type lacks that slot reports and returns null (0 for
// values); an effect type from qpMATFXEFFECTMAX on is refused; an exhausted
// record pool leaves the material unchanged.

#include <cstdint>

#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvtexture.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworldsector.h"

constexpr uint32_t qpMATFXPLUGINID = 0x120;

enum QpMatFXMaterialFlags : uint32_t {
    qpMATFXEFFECTNULL = 0,
    qpMATFXEFFECTBUMP = 1,
    qpMATFXEFFECTENV = 2,
    qpMATFXEFFECTBUMPENV = 3,
    qpMATFXEFFECTDUALTEX = 4,
    qpMATFXEFFECTUVXFORM = 5,
    qpMATFXEFFECTDUALUVXFORM = 6,
    qpMATFXEFFECTMAX = 7,
};

// The type of one slot; a slot never has a combined type.
enum QpMatFXEffectSlotType : uint32_t {
    qpMATFXSLOTNULL = 0,
    qpMATFXSLOTBUMP = 1,
    qpMATFXSLOTENV = 2,
    qpMATFXSLOTDUAL = 4,
    qpMATFXSLOTUVXFORM = 5,
};

struct QpMatFXBumpMapData {
    QvFrame* frame;           // light direction; null: the camera at render time
    QvTexture* texture;       // the bumped texture: base colours, heights in alpha
    QvTexture* bumpTexture;   // the caller's height texture
    float coefficient;        // stored negated
    float invBumpWidth;       // 1 / the bumped raster's width; 0 until known
};

struct QpMatFXEnvMapData {
    QvFrame* frame;  // null: the environment follows the camera
    QvTexture* texture;
    float coefficient;
    uint32_t useFrameBufferAlpha;
};

struct QpMatFXDualData {
    QvTexture* texture;
    uint32_t srcBlendMode;  // engine blend functions
    uint32_t dstBlendMode;
};

struct QpMatFXUVAnimData {
    QvMatrix* baseTransform;  // owned by whoever animates them
    QvMatrix* dualTransform;
};

// An all-zero slot is an empty slot.
struct QpMatFXEffectSlot {
    union {
        QpMatFXBumpMapData bumpMap;
        QpMatFXEnvMapData envMap;
        QpMatFXDualData dual;
        QpMatFXUVAnimData uvAnim;
    } data;
    uint32_t type;  // a QpMatFXEffectSlotType
};

struct alignas(16) QpMatFXMaterialData {
    QpMatFXEffectSlot effects[2];
    uint32_t flags;  // the effect type
};

// Registers the plug-in with the engine and its extensions and streams on
// materials, atomics and world sectors, then the multitexture platforms.
// False as soon as one registration fails.
bool QpMatFXPluginAttach();
// The record pool's entries per block (128) and blocks reserved (1), for the
// next time the pool is created.
void QpMatFXSetDataPoolParams(int32_t entriesPerBlock, int32_t blocksToPreallocate);

QpAtomic* QpMatFXAtomicEnableEffects(QpAtomic* atomic);
bool QpMatFXAtomicQueryEffects(const QpAtomic* atomic);
QpWorldSector* QpMatFXWorldSectorEnableEffects(QpWorldSector* sector);
bool QpMatFXWorldSectorQueryEffects(const QpWorldSector* sector);

QpMaterial* QpMatFXMaterialSetEffects(QpMaterial* material, uint32_t flags);
// 0 for a material without a record; no record is made.
uint32_t QpMatFXMaterialGetEffects(const QpMaterial* material);

QpMaterial* QpMatFXMaterialSetupBumpMap(QpMaterial* material, QvTexture* bumpTexture,
                                        QvFrame* frame, float coefficient);
QpMaterial* QpMatFXMaterialSetupEnvMap(QpMaterial* material, QvTexture* texture, QvFrame* frame,
                                       bool useFrameBufferAlpha, float coefficient);
QpMaterial* QpMatFXMaterialSetupDualTexture(QpMaterial* material, QvTexture* texture,
                                            uint32_t srcBlendMode, uint32_t dstBlendMode);

// Builds the bumped texture from the base and bump textures, or finds it by
// its name in the current texture dictionary. Null when it cannot be made;
// the bump texture then stays stored.
QpMaterial* QpMatFXMaterialSetBumpMapTexture(QpMaterial* material, QvTexture* bumpTexture);
QpMaterial* QpMatFXMaterialSetBumpMapFrame(QpMaterial* material, QvFrame* frame);
QpMaterial* QpMatFXMaterialSetBumpMapCoefficient(QpMaterial* material, float coefficient);
QvTexture* QpMatFXMaterialGetBumpMapBumpedTexture(const QpMaterial* material);
QvTexture* QpMatFXMaterialGetBumpMapTexture(const QpMaterial* material);
QvFrame* QpMatFXMaterialGetBumpMapFrame(const QpMaterial* material);
float QpMatFXMaterialGetBumpMapCoefficient(const QpMaterial* material);

QpMaterial* QpMatFXMaterialSetEnvMapTexture(QpMaterial* material, QvTexture* texture);
QpMaterial* QpMatFXMaterialSetEnvMapFrame(QpMaterial* material, QvFrame* frame);
QpMaterial* QpMatFXMaterialSetEnvMapFrameBufferAlpha(QpMaterial* material, bool useFrameBufferAlpha);
QpMaterial* QpMatFXMaterialSetEnvMapCoefficient(QpMaterial* material, float coefficient);
QvTexture* QpMatFXMaterialGetEnvMapTexture(const QpMaterial* material);
QvFrame* QpMatFXMaterialGetEnvMapFrame(const QpMaterial* material);
bool QpMatFXMaterialGetEnvMapFrameBufferAlpha(const QpMaterial* material);
float QpMatFXMaterialGetEnvMapCoefficient(const QpMaterial* material);

QpMaterial* QpMatFXMaterialSetDualTexture(QpMaterial* material, QvTexture* texture);
QpMaterial* QpMatFXMaterialSetDualBlendModes(QpMaterial* material, uint32_t srcBlendMode,
                                             uint32_t dstBlendMode);
QvTexture* QpMatFXMaterialGetDualTexture(const QpMaterial* material);
const QpMaterial* QpMatFXMaterialGetDualBlendModes(const QpMaterial* material, uint32_t* srcBlendMode,
                                                   uint32_t* dstBlendMode);

QpMaterial* QpMatFXMaterialSetUVTransformMatrices(QpMaterial* material, QvMatrix* baseTransform,
                                                  QvMatrix* dualTransform);
// Out arguments may be null.
const QpMaterial* QpMatFXMaterialGetUVTransformMatrices(const QpMaterial* material,
                                                        QvMatrix** baseTransform,
                                                        QvMatrix** dualTransform);

// The material's record, or null when it has none (nothing is made).
const QpMatFXMaterialData* _qpMatFXMaterialGetConstData(const QpMaterial* material);
// The bumped texture: the base colours (opaque white without a base) with
// the bump image's mask as alpha, resampled to the base's size. The caller
// holds the one reference; null on failure.
QvTexture* _qpMatFXTextureMaskCreate(QvTexture* baseTexture, QvTexture* bumpTexture);
// The bumped texture's name: the two names interleaved character by
// character (the bump name twice without a base), at most 31 characters.
void _qpMatFXGenBumpedTextureName(char name[32], const QvTexture* baseTexture,
                                  const QvTexture* bumpTexture);

// The texture record shared by the plug-in's streams: a present word, then
// the texture chunk. Reading tolerates a missing texture (no error pending,
// or code 22): the texture is then null and the read goes on.
QvStream* _qpMatFXStreamWriteTexture(QvStream* stream, const QvTexture* texture);
QvStream* _qpMatFXStreamReadTexture(QvStream* stream, QvTexture** texture);
uint32_t _qpMatFXStreamSizeTexture(const QvTexture* texture);
