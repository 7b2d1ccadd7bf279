#pragma once

// Shared inside the raster module (qvxbraster*.cpp); not for other callers.

#include <cstdint>

struct QvRaster;

// The device's block-compressed formats.
bool _qvXbIsCompressedFormat(uint32_t format);
// The raster context: forgotten when its raster goes, and at module close.
void _qvXbRasterContextPurge(const QvRaster* raster);
void _qvXbRasterForgetContext();
