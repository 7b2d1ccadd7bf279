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

// The environment, black, dual and multitexture passes. So far their least
// form: each draws the mesh as the default pass does, and the multitexture
// state set-up and clean-up change nothing.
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
