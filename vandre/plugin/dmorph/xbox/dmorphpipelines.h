#pragma once

// The console pipelines of delta-morphed atomics, by delta-morph type. So far
// the least form: no pipeline is built, so attaching answers null and an
// atomic keeps its processor build; what a geometry's console data holds is
// released with the geometry.

#include <cstdint>

#include "vandre/plugin/dmorph/qpdmorph.h"
#include "vandre/src/pipe/p2/qxpipeline.h"

enum QpDMorphXboxPipeline : int32_t {
    qpNADMORPHXBOXPIPELINE = 0,
    qpDMORPHXBOXPIPELINEGENERIC = qpDMORPHTYPEGENERIC,
    qpDMORPHXBOXPIPELINEMAX = 2,
};

// At the module's first open and last close. TRUE.
bool _qpDMorphPipelinesCreate(int32_t type);
bool _qpDMorphPipelinesDestroy();
// QpAtomicSetPipeline with the type's pipeline; null while there is none.
QpAtomic* _qpDMorphPipelinesAttach(QpAtomic* atomic, int32_t type);
// The pipeline of a slot, or null.
QxPipeline* QpDMorphGetXboxPipeline(int32_t xboxPipeline);
// Releases the geometry's static vertex buffer, if any.
void _qpDMorphGeometryDtor(QpDMorphGeometryData* data);
