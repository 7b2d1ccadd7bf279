// The environment, black, dual and multitexture passes of the material-
// effects pipelines (least form: the default draw).
#include "vandre/plugin/matfx/xbox/effectPipesXbox.h"
#include "vandre/world/pipe/p2/xbox/qxxbrender.h"

void qxXbAtomicMatFXEnvRender(QxXboxInstancedHeader* header, const QxXboxInstancedMesh* mesh,
                              const QpMatFXMaterialData*, uint32_t flags) {
    _qxXbDefaultRenderFFPMesh(header, mesh, flags);
}

void qxXBAtomicMatFXEnvBlackRender(QxXboxInstancedHeader* header, const QxXboxInstancedMesh* mesh,
                                   const QpMatFXEnvMapData*, uint32_t flags) {
    _qxXbDefaultRenderFFPMesh(header, mesh, flags);
}

void qxXbAtomicMatFXDualPassRender(QxXboxInstancedHeader* header, const QxXboxInstancedMesh* mesh,
                                   const QpMatFXMaterialData*, uint32_t flags) {
    _qxXbDefaultRenderFFPMesh(header, mesh, flags);
}

void qxXbAtomicMatFXMTRender(void* object, QxXboxInstancedHeader* header, const QxXboxInstancedMesh* mesh,
                             uint32_t flags, QpMultiTexture* multiTexture) {
    _qpMatFXMTRenderStateSetUp(false, multiTexture, object, mesh);
    _qxXbDefaultRenderFFPMesh(header, mesh, flags);
    _qpMatFXMTRenderStateCleanUp(false, multiTexture);
}

void _qpMatFXMTRenderStateSetUp(bool, QpMultiTexture*, void*, const QxXboxInstancedMesh*) {}

void _qpMatFXMTRenderStateCleanUp(bool, QpMultiTexture*) {}
