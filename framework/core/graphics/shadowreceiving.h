#pragma once

// The shadow's receiving pass: a display element lists the atomics inside
// the shadow camera's volume (at most 100, each once), and rendering it
// draws each of them again through the receiving pipeline, which projects
// the shadow texture onto them from camera space and multiplies the frame
// by it. Elements come from a fixed pool of 4 made at engine open. Also the
// pieces the shadow's two pipelines share. Main thread only (render pass).

#include <cstdint>

struct QpAtomic;
struct QpClump;
struct QvCamera;
struct QvTexture;
struct QxPipeline;
struct QxXboxInstancedHeader;

enum : uint32_t {
    QPSHADERXBOXMAXSHADOWEDATOMICS = 100,
    SHADOW_RECEIVING_POOL_ENTRIES = 4,
};

struct ShadowReceivingDisplayElement {
    QpAtomic* m_shadowedAtomics[QPSHADERXBOXMAXSHADOWEDATOMICS];
    uint32_t m_numShadowedAtomics;
    QvCamera* m_shadowCamera;
    QpClump* m_clump;
    QvTexture* m_shadowTexture;
    QvCamera* m_receivingCamera;
    float m_intensity;
    float m_projectionDepth;  // 2R, R the caster's bounding sphere radius
};

// An element from the pool, or null (reported) when the pool is missing or
// every element is in use.
ShadowReceivingDisplayElement* ShadowReceivingElementAlloc();
void ShadowReceivingElementFree(ShadowReceivingDisplayElement* de);
// Lists the atomic unless it is listed already; false (reported) when the
// list is full, the atomic then left out.
bool ShadowReceivingAddAtomic(ShadowReceivingDisplayElement* de, QpAtomic* atomic);
// Draws every listed atomic with the shadow projected onto it, inside the
// receiving camera's update. Stage 0 is left without texture, transform or
// generated coordinates, and vertex alpha off.
void ShadowReceivingRender(ShadowReceivingDisplayElement* de);
QxPipeline* GetShadowReceivingPipeline();
uint32_t ShadowReceivingElementsInUse();

// Renders the atomic once through the pipeline, then gives it its own
// pipeline back. Answers the render's result.
QpAtomic* ShadowRenderAtomicThrough(QpAtomic* atomic, QxPipeline* pipeline);
// Each mesh of the block with its vertex shader (set only when it changes)
// and the indexed draw; the vertex shader before them is restored.
void ShadowDrawMeshes(QxXboxInstancedHeader* header);

namespace QpShaderShadowReceiving {
// The element pool and the receiving pipeline; null (reported) when either
// cannot be made, nothing kept.
void* EngineOpen(void* instance, int32_t offset, int32_t size);
void* EngineClose(void* instance, int32_t offset, int32_t size);
}  // namespace QpShaderShadowReceiving
