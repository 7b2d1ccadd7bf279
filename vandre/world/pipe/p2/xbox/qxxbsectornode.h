#pragma once

// The world-sector all-in-one node: the atomic node's twin for static
// scenery. It instances a sector's meshes once (again only after its meshes
// are rebuilt), lights it with every light tied to it, loads an identity
// world transform (sector vertices are in world space) and hands the block
// to the render callback. Flags, vertex format and texture sets come from
// the world being rendered.
//
// Main thread, render pass. The node answers false only when instancing
// failed; the sector then stays without a block until the next attempt.

#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"

QxNodeDefinition* QxNodeDefinitionGetXboxWorldSectorAllInOne();
bool XBWorldSectorAllInOneNode(QxPipelineNode* node, const QxNodeParams* params);
// Installs the sector defaults (no reinstance callback). True.
bool _qxXBWorldSectorAllInOnePipelineInit(QxPipelineNode* node);
// object is the sector; every component is written whatever reinstance says.
bool _qxXBWorldSectorDefaultInstanceCallback(void* object, QxXboxInstancedHeader* header,
                                             bool reinstance);
// The world's global lights for sectors and every local light tied to the
// sector, without a range test.
void _qvXbWorldSectorDefaultLightingCallback(void* object);
