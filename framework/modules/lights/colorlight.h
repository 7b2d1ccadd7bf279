#pragma once

// The coloured light entity, one of the light entities of baselight.h.

#include "framework/modules/lights/baselight.h"
