#pragma once

// The console pipeline of delta-morphed atomics: one all-in-one node whose
// instance callback splits a geometry's vertices over two streams. Stream 0
// holds the components some target changes and is rewritten, run by run,
// when weights change; stream 1, a static vertex buffer kept with the
// geometry's delta-morph data, holds the components no target touches and is
// written only when the geometry is instanced afresh or locked. Drawing is
// the console's fixed-function path.
//
// Main thread, render pass. A vertex shader or buffer that cannot be made
// fails the instancing (the atomic is not drawn and is instanced afresh at
// its next render); a block list that cannot be had rewrites the changed
// components whole.
//
// Blocks of one vertex declaration share one vertex shader, made at the first
// instancing that needs it and deleted at the module's last close.

#include <cstdint>

#include "vandre/plugin/dmorph/qpdmorph.h"
#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"

enum QpDMorphXboxPipeline : int32_t {
    qpNADMORPHXBOXPIPELINE = 0,
    qpDMORPHXBOXPIPELINEGENERIC = qpDMORPHTYPEGENERIC,
    qpDMORPHXBOXPIPELINEMAX = 2,
};

// At the module's first open (the type must be generic) and last close.
// Create answers false when the pipeline cannot be built.
bool _qpDMorphPipelinesCreate(int32_t type);
bool _qpDMorphPipelinesDestroy();
// The pipeline: plug-in 0x122 with the type as its data, one node.
QxPipeline* qpDMorphPipelineCreate();
QxNodeDefinition* _qxNodeDefinitionGetXboxDmorphAtomicAllInOne();
// Fills the node's four callbacks: the atomic instance callback, none, the
// atomic lighting and the default render. True.
bool _qxXBDmorphAtomicAllInOnePipelineInit(QxPipelineNode* node);
// QpAtomicSetPipeline with the type's pipeline; null while there is none.
QpAtomic* _qpDMorphPipelinesAttach(QpAtomic* atomic, int32_t type);
// The pipeline of a slot, or null.
QxPipeline* QpDMorphGetXboxPipeline(int32_t xboxPipeline);
// Releases the geometry's static vertex buffer, if any.
void _qpDMorphGeometryDtor(QpDMorphGeometryData* data);

bool XBoxDmorphAtomicAllInOneNode(QxPipelineNode* node, const QxNodeParams* params);
// Instances (reinstance false) or brings up to date the atomic's block: the
// weights that changed since the last call are folded into the geometry and
// only the runs they cover are written again. False when instancing failed.
bool XboxDmorphAtomicInstanceCallback(void* object, QxXboxInstancedHeader* header, bool reinstance);

// One range of vertices to write again.
struct QpDMorphXboxBlock {
    uint32_t first;
    uint32_t count;
};
// Adds [first, first + count) to the list of numBlocks, merging it into the
// first block it starts inside, right after, or ends right at; answers the
// new count (at most capacity: a range that would go past is asserted and
// dropped).
uint32_t XboxDMorphAddBlock(uint32_t numBlocks, QpDMorphXboxBlock* blocks, uint32_t capacity, uint32_t first,
                            uint32_t count);
