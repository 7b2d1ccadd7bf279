#pragma once

// The ten shapes built in code: a square outline, a cross, a circle, a sine
// wave, a whole-body skeleton and its five limbs. Create builds and
// registers them once the effects run; Release removes and frees every
// block it made. Main thread only.

#include <cstdint>

void CreateBuiltinShapes();
void ReleaseBuiltinShapes();
// The blocks made so far, in the order they were built (for inspection).
int32_t NumBuiltinShapes();
const uint8_t* BuiltinShapeBlock(int32_t index);
