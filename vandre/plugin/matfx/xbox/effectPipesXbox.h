#pragma once

// The material-effects console side: one-node atomic and world-sector
// pipelines built on the driver's all-in-one node, whose render callback
// picks a pass per mesh from its material (a console multitexture, black
// mode for lit meshes without lights, the effect type, a UV transform), and
// the texture hooks the material API calls.
//
// Rendering thread (the main thread) only, while the plug-in is open.

#include <cstdint>

#include "platform/gfx/shaderdefs.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/plugin/matfx/qpmultitex.h"
#include "vandre/plugin/matfx/xbox/effectShadersXbox.h"
#include "vandre/plugin/matfx/xbox/multitexxbox.h"
#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmt.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"

enum QpMatFXXboxPipeline : int32_t {
    qpNAMATFXXBOXPIPELINE = 0,
    qpMATFXXBOXATOMICPIPE = 1,
    qpMATFXXBOXSECTORPIPE = 2,
    qpMATFXXBOXPIPELINEMAX = 3,
};

// At the module's first open and last close. TRUE; false when a pipeline
// cannot be built (nothing is then left behind).
bool _qpMatFXPipelinesCreate();
bool _qpMatFXPipelinesDestroy();
QxPipeline* qpAtomicMatFxPipelineCreate();
QxPipeline* qpWorldSectorMatFxPipelineCreate();
// The object with the material-effects pipeline.
QpAtomic* _qpMatFXPipelineAtomicSetup(QpAtomic* atomic);
QpWorldSector* _qpMatFXPipelineWorldSectorSetup(QpWorldSector* sector);
QxPipeline* QpMatFXGetXboxPipeline(int32_t id);
QxPipeline* _qpMatFXXboxAtomicPipeGet();
QxXboxAllInOneInstanceCallBack _qpMatFXXboxAtomicPipeGetInstanceCallBack();

// The render callback of both nodes: objectType 1 an atomic, else a sector.
void qxXbAtomicMatFXRenderCallback(QxXboxInstancedHeader* header, void* object, uint8_t objectType,
                                   uint32_t flags);
// The bump pass: the texture coordinates shifted on the processor by each
// normal against the light's axes (the material's bump frame, else the
// camera's), both stages sampling the bumped texture. Geometry without
// normals or coordinates is drawn plainly; a mesh whose dynamic buffer
// cannot be had is skipped. The bump-plus-environment pass adds the
// environment on stage 2, and is the bump pass without an environment
// texture. objectMatrix turns the normals (identity for sectors).
void qxXbAtomicMatFXBumpMapRender(QpXboxVtxFmtDesc format, QxXboxInstancedHeader* header,
                                  const QxXboxInstancedMesh* mesh, const QpMatFXMaterialData* record, uint32_t flags,
                                  const QvMatrix* objectMatrix);
void qxXbAtomicMatFXBumpEnvMapRender(QpXboxVtxFmtDesc format, QxXboxInstancedHeader* header,
                                     const QxXboxInstancedMesh* mesh, const QpMatFXMaterialData* record,
                                     uint32_t flags, const QvMatrix* objectMatrix);
// The bump program for the geometry flags (modulated: pre-lit and modulating
// by the material colour), with the environment term when there is an
// environment texture, scaled by the bump's alpha with useFrameBufferAlpha.
const platform::gfx::D3DPixelShader* _qpXboxMatFXGetBumpMapPixelShader(uint32_t flags, const QvTexture* envTexture,
                                                                      bool useFrameBufferAlpha);
// The bump pass's declaration-only vertex shader for the vertex format: the
// object's stream 0 and the shifted coordinates on stream 1. Eight live at
// once, the oldest replaced first.
uint32_t BumpMapGetVertexShader(QpXboxVtxFmtDesc format);
// Binds the environment texture to the stage and sets its coordinate
// generation and texture transform: camera-space normals through the base
// map (turned by the frame's orientation relative to the camera when there
// is a frame), or reflection vectors for a cube map. TRUE.
bool ApplyEnvMapTextureMatrix(QvTexture* texture, uint32_t stage, QvFrame* frame);
// Texture transform of a stage from a 2D affine UV matrix; nothing for null
// or an identity-flagged matrix.
void ApplyAnimTextureMatrix(uint32_t stage, const QvMatrix* matrix);

// Refuses compressed textures with a report titled "MatFX plugin (BumpMap)";
// otherwise the bumped texture of the two.
QvTexture* _qpMatFXSetupBumpMapTexture(QvTexture* baseTexture, QvTexture* bumpTexture);
// The console keeps no render state for a dual texture. TRUE.
bool _qpMatFXSetupDualRenderState(QpMatFXDualData* dualData, int32_t state);

// Helpers the passes share. Vertex alpha of a mesh: the header's flag, or a
// material colour that is not opaque. A pixel-shader constant goes to every
// combiner stage (the programs feed constant 0 to C0 and 1 to C1
// throughout), after the shader is made current. The material colour as an
// A R G B word; a coefficient (clamped to 0..1) as a level in all four bytes.
bool VertexAlpha(const QxXboxInstancedHeader* header, const QxXboxInstancedMesh* mesh);
void SetPixelShaderConstant(uint32_t index, uint32_t argb);
uint32_t MaterialColourConstant(const QpMaterial* material);
uint32_t CoefficientConstant(float coefficient);
// The plug-in's combiner programs (effectShadersXbox.h), made at open.
const platform::gfx::D3DPixelShader* _qpXboxMatFXGetPixelShader(QpMatFXXboxPixelShader which);

// The environment pass (one draw, or a second additive one when the base
// has alpha the frame buffer must keep), the black pass of lit meshes drawn
// without lights, the dual-texture pass (one draw where the combiners can
// blend the two textures, else a second blended draw) and the multitexture
// pass with its state set-up and clean-up. The skin renderer calls the
// set-up and clean-up itself with skipVertexStates set: its own vertex
// shader does the vertex work. Each leaves stages 1 to 3 disabled and the
// blend and fog states as it found them.
void qxXbAtomicMatFXEnvRender(QxXboxInstancedHeader* header, const QxXboxInstancedMesh* mesh,
                              const QpMatFXMaterialData* record, uint32_t flags);
void qxXBAtomicMatFXEnvBlackRender(QxXboxInstancedHeader* header, const QxXboxInstancedMesh* mesh,
                                   const QpMatFXEnvMapData* env, uint32_t flags);
void qxXbAtomicMatFXDualPassRender(QxXboxInstancedHeader* header, const QxXboxInstancedMesh* mesh,
                                   const QpMatFXMaterialData* record, uint32_t flags);
void qxXbAtomicMatFXMTRender(void* object, QxXboxInstancedHeader* header, const QxXboxInstancedMesh* mesh,
                             uint32_t flags, QpMultiTexture* multiTexture);
void _qpMatFXMTRenderStateSetUp(bool skipVertexStates, QpMultiTexture* multiTexture, void* object,
                                const QxXboxInstancedMesh* mesh);
void _qpMatFXMTRenderStateCleanUp(bool skipVertexStates, QpMultiTexture* multiTexture);

// The multitexture state functions, each setting its states of one stage
// from a stage record through the state cache: the texture states, the
// combiner states (alpha first), and the vertex states, whose coordinate
// index equal to the stage takes the material's own coordinate set. Then
// the texture factor and the final blend, and the resets of stages 0 to 3.
void _qxXbSetCachedTextureStates(const QpXboxMTStage* stage, uint32_t index);
void _qxXbSetCachedFixedCombinerStates(const QpXboxMTStage* stage, uint32_t index);
void _qxXbSetCachedFixedVertexStates(const QpXboxMTStage* stage, uint32_t index, uint32_t texCoordSet);
void _qxXbSetCachedMiscStates(const uint32_t* textureFactor);
void _qxXbSetCachedFinalBlend(const QpXboxMTFinalBlend* finalBlend);
void _qxXbResetCachedFixedCombinerStates();
void _qxXbResetCachedFixedVertexStates();
