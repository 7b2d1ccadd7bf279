#pragma once

// The atomic all-in-one node: one node that draws a whole atomic. It keeps
// the atomic's geometry instanced (one block per geometry, or per atomic when
// the geometry morphs), refreshes the block after locks and while morphing,
// lights the atomic with the device's fixed-function lights, loads its world
// transform and hands the block to the render callback. The four steps are
// callbacks in the node's private QxXboxAllInOneCallBacks record, which
// pipelines built from this node may replace; the defaults are public for
// the plug-ins that reuse them.
//
// Main thread, render pass. The node answers false only when instancing
// failed; the owner's entry field is then empty and the next execution
// tries again.

#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"

struct QpAtomic;
struct QpGeometry;
struct QpInterpolator;

QxNodeDefinition* QxNodeDefinitionGetXboxAtomicAllInOne();
bool XBAtomicAllInOneNode(QxPipelineNode* node, const QxNodeParams* params);
// Installs the atomic defaults in the node's callbacks record. True.
bool _qxXBAtomicAllInOnePipelineInit(QxPipelineNode* node);
// The start of an all-in-one atomic node: the atomic of `params` (checked,
// with its geometry) and the block it draws from: for a geometry that is not
// native, built through `instance` when missing and refreshed through
// `reinstance` when locked since or morphing; a native geometry's own. With
// no block the node answers `ok`: false when the parameters are bad or
// building failed, true when there is nothing to draw (an atomic rendered
// only to build its block included).
struct QxXBAtomicAllInOneStart {
    bool ok;
    QpAtomic* atomic;
    QvResEntry* entry;
};
QxXBAtomicAllInOneStart _qxXBAtomicAllInOneBegin(const QxNodeParams* params, QxXboxAllInOneInstanceCallBack instance,
                                                 QxXboxAllInOneReinstanceCallBack reinstance);

// object is the atomic. Fills the vertex buffer from morph target 0: every
// component, or when reinstancing those locked since the last instancing.
bool _qxXBAtomicDefaultInstanceCallback(void* object, QxXboxInstancedHeader* header,
                                        bool reinstance);
// Refreshes after locks (one morph target) or interpolates (several); false
// when a refill failed, the block then staying as it was.
bool _qxXBAtomicDefaultReinstanceCallback(void* object, QxXboxInstancedHeader* header);
// Writes the interpolated positions and normals, and the locked colours and
// texture coordinates, into the block's vertex buffer. A buffer the device
// may still read gets fresh memory and every component.
void _qvXBInstanceDataMorphUpdate(QpGeometry* geometry, QxXboxInstancedHeader* header,
                                  const QpInterpolator* interpolator);
// The world's global lights for atomics, and the local lights tied to the
// atomic's sectors whose range reaches its world bounding sphere, each once.
void _qvXbAtomicDefaultLightingCallback(void* object);
