#pragma once

// Which pipeline renders a world object: a material's or an atomic's own
// pipeline, null meaning the default pipeline of its kind; and the check that
// a geometry keeps each material to its own vertex range, which the
// pipelines' instanced data relies on.

#include "vandre/src/pipe/p2/qxpipeline.h"

struct QpMaterial;
struct QpAtomic;
struct QpGeometry;

QpMaterial* QpMaterialSetPipeline(QpMaterial* material, QxPipeline* pipeline);
// Stores the material's own field (possibly null); never resolves the default.
QpMaterial* QpMaterialGetPipeline(QpMaterial* material, QxPipeline** pipeline);

// Null restores the default atomic pipeline.
QpAtomic* QpAtomicSetPipeline(QpAtomic* atomic, QxPipeline* pipeline);
// The atomic's own field (possibly null).
QpAtomic* QpAtomicGetPipeline(QpAtomic* atomic, QxPipeline** pipeline);
// The engine's current default atomic pipeline; null while none is installed.
QxPipeline* QpAtomicGetDefaultPipeline();

// sorted receives true when no two materials' vertex ranges overlap (native
// geometries always pass). Null when scratch memory ran out.
const QpGeometry* QpGeometryIsCorrectlySorted(const QpGeometry* geometry, bool* sorted);
