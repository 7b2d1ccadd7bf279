#pragma once

// The framework's lightmap extension (engine plug-in 0xC42D): one 16-bit
// flags word on every atomic, world sector and material, streamed as one
// nested chunk (type 0xC42D, data version 0, the flags) only when non-zero.
// Reading non-zero flags on an atomic or sector gives it the lightmap
// pipeline of its kind; the pipelines live from the engine's open to its
// close. A nested chunk of another data version is reported and its flags
// are applied; a short one is reported and leaves the flags 0.
//
// Main thread only.

#include <cstdint>

struct QpAtomic;
struct QpMaterial;
struct QpWorldSector;
struct QxPipeline;

extern const uint32_t g_QpLtMap2PluginID;
extern const uint16_t g_LtMap2PluginVersion;

// Flag bits as the renderers read them.
enum : uint16_t {
    LTMAP2_LIGHTMAPPED = 0x0001,        // material: the dual texture is the lightmap; atomic: lightmapped
    LTMAP2_MODULATE_VERTEX = 0x0002,    // material: lightmap times vertex colour, not plus
    LTMAP2_DOUBLE_VERTEX = 0x0008,      // atomic: vertex colour doubled by the generic pipeline
    LTMAP2_DOUBLE_BASE = 0x0010,        // material: base texture times lightmap doubled
};

enum : uint32_t { LTMAP2_CHUNK_SIZE = 16 };

namespace TOVU {
bool QpLtMap2PluginAttach();
// The lightmap pipelines for atomics and sectors; null while the engine is
// not open.
QxPipeline* QpShaderGetLightmapAtomicPipeline();
QxPipeline* QpShaderGetLightmapSectorPipeline();
}  // namespace TOVU

void* LtMap2_Open(void* instance, int32_t offset, int32_t size);
void* LtMap2_Close(void* instance, int32_t offset, int32_t size);

// The flags of each object; 0 (and nothing stored) without the extension.
uint16_t QpLtMap2AtomicGetFlags(const QpAtomic* atomic);
void QpLtMap2AtomicSetFlags(QpAtomic* atomic, uint16_t flags);
uint16_t QpLtMap2WorldSectorGetFlags(const QpWorldSector* sector);
void QpLtMap2WorldSectorSetFlags(QpWorldSector* sector, uint16_t flags);
uint16_t QpLtMap2MaterialGetFlags(const QpMaterial* material);
// The same at the extension's offset (QpMaterialGetPluginOffset of
// g_QpLtMap2PluginID) looked up once by a caller that reads many materials.
uint16_t QpLtMap2MaterialFlagsAt(const QpMaterial* material, int32_t offset);
void QpLtMap2MaterialSetFlags(QpMaterial* material, uint16_t flags);

// A lightmap pipeline (kind -1 world sector, 1 atomic); null, reported, for
// another kind or when it cannot be made.
QxPipeline* CreateLightmapPipeline(int32_t kind);
