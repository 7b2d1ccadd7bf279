#pragma once

// Attach functions of the framework's engine extensions: per-geometry,
// per-material and per-atomic data that the framework's renderer, levels,
// and system commands keep with the engine's objects. Each answers
// true when its extension is registered (the streamed ones with their
// stream callbacks) and false at the first registration that fails; called
// between the engine's init and its open.
//
// The framework material chunk (0xC413) is a 16-byte header (version 1,
// shader flags, alpha reference, cull mode, reserved word, render-object
// tag) followed by the render object's payload; a chunk of another version
// is skipped whole, an unknown tag or a payload that contradicts itself
// fails the material's read with a report. The geometry-flag chunk (0xC420)
// is never written; reading one sets the flag to 0. Main thread only.

#include <cstdint>

#include "framework/core/graphics/displaylist.h"
#include "framework/core/graphics/dynamiclighting.h"
#include "framework/core/graphics/geometryrenderdata.h"
#include "framework/core/graphics/ltmap2.h"
#include "framework/core/graphics/qpshader.h"
#include "framework/core/scenemanager/tovuatomic.h"

class MaterialRender;
struct QpGeometry;
struct QpWorldSector;

// The framework's extension of every material.
struct TOVUMaterialPluginData {
    enum : uint16_t {
        SHADER_CASTS_SHADOW = 0x0001,
        SHADER_ALPHA_TEST = 0x0004,
        SHADER_TWO_PASS_ALPHA = 0x0008,
    };
    enum : uint8_t { CULL_NONE = 0, CULL_CW = 1, CULL_CCW = 2 };
    uint16_t shaderFlags;
    uint8_t alphaRef;
    uint8_t cullMode;
    uint32_t reserved;             // carried with the material, not drawn
    MaterialRender* renderObject;  // one reference held, or null
};

enum : uint32_t {
    GEOMETRY_FLAG_PLUGIN_ID = 0xC420,
    TOVU_MATERIAL_PLUGIN_ID = 0xC413,
    TOVU_MATERIAL_CHUNK_HEADER = 16,
    TOVU_MATERIAL_CHUNK_VERSION = 1,
    SHADER_PLUGIN_ID = 0xC445,
    PYRA_PLUGIN_ID = 0xC480,
};

struct QpMaterial;

// The material's record; null for a null material or before the extension
// is registered.
TOVUMaterialPluginData* QpTOVUMaterialGetData(const QpMaterial* pMaterial);
// The same at the extension's offset (QpMaterialGetPluginOffset of
// TOVU_MATERIAL_PLUGIN_ID) looked up once by a caller that reads many
// materials; null for a null material or a negative offset.
TOVUMaterialPluginData* QpTOVUMaterialDataAt(const QpMaterial* pMaterial, int32_t offset);
// The shader flags of the material's record (bit 0: the material casts
// shadows); 0, and nothing written, while the extension is not attached.
uint16_t GetMaterialShadowFlags(const QpMaterial* pMaterial);
void SetMaterialShadowFlags(QpMaterial* pMaterial, uint16_t flags);
// Hands the render object (its reference) to the material, releasing the
// one it had; without the extension the object is released.
void QpTOVUMaterialSetRenderObject(QpMaterial* pMaterial, MaterialRender* renderObject);

// The geometry-flag word of a geometry or world sector: 1 when made, 0
// after a stream carried the chunk; 0 without the extension.
uint32_t QpGeometryFlagGet(const QpGeometry* geometry);
uint32_t QpWorldSectorFlagGet(const QpWorldSector* sector);

namespace TOVU {
bool QpGeometryFlagPluginAttach();
bool QpTOVUMaterialPluginAttach();
bool QpPyraPluginAttach();
// Every atomic's record: constructed empty with its frame synchronisation
// routed through the scene manager (the first atomic's own being saved as
// the default); a clone is linked into the source's nodes.
bool QpTOVUAtomicPluginAttach();
}  // namespace TOVU
