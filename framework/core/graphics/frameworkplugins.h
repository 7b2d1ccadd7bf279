#pragma once

// Attach functions of the framework's engine extensions: per-geometry,
// per-material and per-atomic data that the framework's renderer, levels,
// system commands and zones keep with the engine's objects. Each answers
// true when its extension is registered (the streamed ones with callbacks
// that read and write their bytes); called between the engine's init and
// its open. Where the owner is not built yet, its extension is registered
// with the id and size it will have, zero-filled; attaches that register
// nothing yet answer true.

#include <cstdint>

#include "framework/core/graphics/displaylist.h"
#include "framework/core/graphics/geometryrenderdata.h"

enum : uint32_t {
    GEOMETRY_FLAG_PLUGIN_ID = 0xC420,
    GEOMETRY_FLAG_SIZE = 4,
    TOVU_MATERIAL_PLUGIN_ID = 0xC413,
    TOVU_MATERIAL_SIZE = 12,
    SHADER_PLUGIN_ID = 0xC445,
    PYRA_PLUGIN_ID = 0xC480,
    ZONE_MESH_PLUGIN_ID = 0xC428,
    ZONE_MESH_SIZE = 20,
};

bool ZoneMeshPluginAttach();

struct QpMaterial;

// The flags word at the start of a material's framework extension (bit 0:
// the material casts shadows); 0, and nothing written, while the extension
// is not attached.
uint16_t GetMaterialShadowFlags(const QpMaterial* pMaterial);
void SetMaterialShadowFlags(QpMaterial* pMaterial, uint16_t flags);

namespace TOVU {
bool QpGeometryFlagPluginAttach();
bool QpTOVUMaterialPluginAttach();
bool QpDynamicLightingPluginAttach();
bool QpShaderPluginAttach();
void* QpShaderEngineOpen(void* pInstance, int32_t offset, int32_t size);
void* QpShaderEngineClose(void* pInstance, int32_t offset, int32_t size);
bool QpPyraPluginAttach();
bool QpTOVUAtomicPluginAttach();
bool QpLtMap2PluginAttach();
}  // namespace TOVU
