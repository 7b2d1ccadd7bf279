#pragma once

// The default render callback of the all-in-one nodes: draws an instanced
// block with the device's fixed-function pipeline. Lighting comes from the
// material's surface properties, the material colour through the device
// material or a texture-factor stage, one texture stage, and the material's
// pixel shader in place of the combiners when it has one. Shaders, stage
// states, the texture factor and the device material are written only when
// they change from one mesh to the next.
//
// The steps are separate for the plug-ins and shader pipelines that reuse
// them, called in the order object set-up, then per mesh: mesh set-up,
// combiner set-up, draw, combiner tear-down (the one-mesh draw does the last
// three). Their state is one static set, valid from an object's set-up to
// the end of its meshes. Main thread, render pass.

#include <cstdint>

#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"

// Render flags: the geometry's for an atomic, the world's for a sector.
enum QxXbRenderFlag : uint32_t {
    qxXBRENDERTEXTURED = 0x04,
    qxXBRENDERPRELIT = 0x08,
    qxXBRENDERLIGHT = 0x20,
    qxXBRENDERMODULATE = 0x40,
    qxXBRENDERTEXTURED2 = 0x80,
};

void _qxXbDefaultRenderCallback(QxXboxInstancedHeader* header, void* object, uint8_t objectType,
                                uint32_t flags);
void _qxXbDefaultRenderFFPObjectSetUp(QxXboxInstancedHeader* header, void* object,
                                      uint8_t objectType, uint32_t flags);
void _qxXbDefaultRenderFFPMeshSetUp(const QxXboxInstancedMesh* mesh);
void _qxXbDefaultRenderFFPMeshCombinerSetUp(const QxXboxInstancedMesh* mesh, uint32_t flags);
void _qxXbDefaultRenderFFPMeshCombinerTearDown();
void _qxXbDefaultRenderFFPMesh(QxXboxInstancedHeader* header, const QxXboxInstancedMesh* mesh,
                               uint32_t flags);
