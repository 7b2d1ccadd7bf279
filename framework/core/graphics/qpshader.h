#pragma once

// The shader plug-in (engine plug-in 0xC445): at engine open it adapts the
// material-effects atomic pipeline and the skin pipelines to the framework's
// lighting and builds the framework's generic pipeline, drawn by the
// material render dispatch; it chooses each framework atomic's pipeline and
// makes the standard per-camera display list. Each part's open and close is
// checked and reported; the open goes on with the next part after a
// failure and answers the instance. Main thread only.

#include <cstdint>

struct QpAtomic;
struct QxPipeline;

namespace TOVU {

struct QpDisplayList;

bool QpShaderPluginAttach();
void* QpShaderEngineOpen(void* pInstance, int32_t offset, int32_t size);
void* QpShaderEngineClose(void* pInstance, int32_t offset, int32_t size);

// Routes the atomic's rendering through the camera's display list and gives
// it its pipeline: a skinned atomic the skin pipeline (with or without
// material effects; with wrinkle maps, the multipass slot), an unskinned one the material-effects pipeline when it
// has material effects, is not lightmapped and no material carries a render
// object, else the generic pipeline. Answers the pipeline setter's answer
// (null for a null atomic).
QpAtomic* QpShaderAtomicSetPipeline(QpAtomic* atomic);
// True when a texture of a console multitexture of the atomic's materials
// has a material user-data array of its name (a wrinkle-map record): the
// skinned atomic then draws through the wrinkle-map multipass.
bool QpShaderAtomicHasWrinkleMap(const QpAtomic* atomic);
// 15 layers with their sort orders; null when any step fails.
QpDisplayList* QpShaderCreateDisplayList();

// The framework's generic pipeline; null while the engine is not open.
QxPipeline* QpShaderGetGenericPipeline();

}  // namespace TOVU

void* QpShaderXboxGenericEngineOpen(void* instance, int32_t offset, int32_t size);
void* QpShaderXboxGenericEngineClose(void* instance, int32_t offset, int32_t size);
void* QpShaderXboxSkinGenericEngineOpen(void* instance, int32_t offset, int32_t size);
void* QpShaderXboxSkinGenericEngineClose(void* instance, int32_t offset, int32_t size);
