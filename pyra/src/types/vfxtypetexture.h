#pragma once

// The texture an effect init names by its leading packed name. An all-zero
// name is no texture; a name that is not loaded is reported as
// "<owner>: cannot find texture <name>" and discards the new instance.

#include "pyra/src/teffect.h"

struct QvTexture;

QvTexture* VFXFindInitTexture(const void* packedName, const char* owner, TEffect::CreateParams* params);
