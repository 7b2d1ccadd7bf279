#pragma once

// The console side of normal maps: two pipelines of the driver's
// all-in-one nodes whose lighting callback picks one light and an ambient
// colour per object, and whose render callback draws every mesh with
// per-pixel lighting from its tangent-space normal map (and an environment
// map the normal map perturbs) through the plug-in's 48 vertex programs and
// 10 combiner programs; meshes without a light get the ambient colour alone.
//
// Rendering thread (the main thread) only. The shaders and pipelines exist
// from the plug-in's first open to its last close.

#include <cstdint>

#include "platform/gfx/shaderdefs.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"

struct QxPipeline;

// Light kinds, environment and pre-lighting choose a set of four programs,
// the geometry's coordinate-set count (1 to 4) its member.
enum NormMapLightKind : uint32_t { NORMMAPDIRECTIONAL = 0, NORMMAPPOINT = 1, NORMMAPSPOT = 2 };
constexpr uint32_t NORMMAPVERTEXSHADERS = 48;
constexpr uint32_t NORMMAPPIXELSHADERS = 10;
constexpr uint32_t NORMMAPMAXTEXCOORDSETS = 4;

bool NormalMapCreatePipelines();
void NormalMapDestroyPipelines();
QxPipeline* NormalMapCreateAtomicPipeline();
QxPipeline* NormalMapCreateWorldSectorPipeline();
// The shaders, at the plug-in's first open and last close; FALSE (nothing
// left) when one cannot be made.
bool _qpNormMapShadersCreate();
void _qpNormMapShadersDestroy();

void NormalMapAtomicLightingCallBack(void* atomic);
void NormalMapWorldSectorLightingCallBack(void* sector);
void NormalMapRenderCallBack(QxXboxInstancedHeader* header, void* object, uint8_t type, uint32_t flags);

// 4 x 4 row-major matrices: (a b)^T, the transposed view-projection (V' P)^T
// of the current camera, and the transposed world-view-projection.
void NormalMapMatrixMultiplyTranspose(float dst[4][4], const float a[4][4], const float b[4][4]);
void NormalMapComputeProjViewWorld(float dst[4][4]);
void NormalMapWorldMatrixMultiply(float dst[4][4], const QvMatrix* frameMatrix, const float viewProjT[4][4]);
void NormalMapSetVertexShaderConstant(uint32_t first, const float* data, uint32_t count);

// The programs' text and the combiner definitions, for the shaders and
// their tests. The set index is the coordinate-set count - 1.
const char* _qpNormMapVertexProgramText(NormMapLightKind kind, bool envMap, bool preLit, uint32_t setIndex);
const platform::gfx::D3DPIXELSHADERDEF& _qpNormMapPixelShaderDefinition(uint32_t which);
// The vertex-input declaration for the set count and pre-lighting.
uint32_t _qpNormMapVertexDeclaration(uint32_t* tokens, uint32_t setCount, bool preLit);
// Which pixel shader a mesh takes.
uint32_t _qpNormMapPixelShaderIndex(bool envMap, bool textured, bool modulated, bool preLit);
// The live shaders (0 or null outside the plug-in's open).
uint32_t _qpNormMapVertexShader(NormMapLightKind kind, bool envMap, bool preLit, uint32_t setIndex);
struct QpXboxPixelShader* _qpNormMapPixelShader(uint32_t which);
