#pragma once

// Which pipeline renders a world object. So far only a material's own
// pipeline: null means the default pipeline of materials.

#include "vandre/src/pipe/p2/qxpipeline.h"

struct QpMaterial;

QpMaterial* QpMaterialSetPipeline(QpMaterial* material, QxPipeline* pipeline);
// Stores the material's own field (possibly null); never resolves the default.
QpMaterial* QpMaterialGetPipeline(QpMaterial* material, QxPipeline** pipeline);
