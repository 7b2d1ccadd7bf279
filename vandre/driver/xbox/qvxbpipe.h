#pragma once

// The driver's immediate-mode 3D module: an engine plug-in with a slice of
// the globals, which opens and closes with nothing to set up yet.

#include <cstdint>

// Its slice of the engine globals.
constexpr int32_t qvIM3DGLOBALSSIZE = 116;

// Engine plug-in constructor and destructor: the globals, or null to fail the start.
void* _qvIm3DOpen(void* instance, int32_t offset, int32_t size);
void* _qvIm3DClose(void* instance, int32_t offset, int32_t size);
