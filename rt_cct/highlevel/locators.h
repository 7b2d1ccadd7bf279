#pragma once

// Locators: named points fixed to bones of a model. Lookups are linear and
// the first match wins; positions and matrices come from the view's current
// bone matrices. A view without locators, model or bone matrices asserts and
// answers -1 or false. Main thread only.

#include <cstdint>

#include "rt_math/umatflt.h"

struct AnimViewInfo;

int32_t ChrCntl_GetLocatorIndexByHash(const AnimViewInfo* pAnimViewInfo, uint32_t hash);
int32_t ChrCntl_GetLocatorIndex(const AnimViewInfo* pAnimViewInfo, const char* name);
// The bone's position plus the locator's offset, unrotated.
bool ChrCntl_GetLocatorPosition(const AnimViewInfo* pAnimViewInfo, int32_t index, vec3flt* out);
// The locator's own matrix (its rotation, its offset as position) times the bone's.
bool ChrCntl_GetLocatorMatrix(const AnimViewInfo* pAnimViewInfo, int32_t index, mat44flt* out);
