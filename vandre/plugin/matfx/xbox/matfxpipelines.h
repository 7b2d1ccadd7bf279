#pragma once

// The material-effects console side: the atomic and world-sector pipelines
// and the texture hooks the material API calls. So far the least form: no
// pipeline of its own is built, so an object given effects keeps drawing
// through the pipeline it has; the bump texture hook is complete.

#include <cstdint>

#include "vandre/plugin/matfx/qpmatfx.h"

// At the module's first open and last close. TRUE.
bool _qpMatFXPipelinesCreate();
bool _qpMatFXPipelinesDestroy();
// The object, given the material-effects pipeline where one exists.
QpAtomic* _qpMatFXPipelineAtomicSetup(QpAtomic* atomic);
QpWorldSector* _qpMatFXPipelineWorldSectorSetup(QpWorldSector* sector);

// Refuses compressed textures with a report titled "MatFX plugin (BumpMap)";
// otherwise the bumped texture of the two.
QvTexture* _qpMatFXSetupBumpMapTexture(QvTexture* baseTexture, QvTexture* bumpTexture);
// The console keeps no render state for a dual texture. TRUE.
bool _qpMatFXSetupDualRenderState(QpMatFXDualData* dualData, int32_t state);
