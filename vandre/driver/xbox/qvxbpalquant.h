#pragma once

// The palette quantiser: reduces the colours of images to a palette. Not
// built yet: it answers as if no colour could be resolved.

#include <cstdint>

struct QvImage;
struct QvRGBA;

// The quantiser's state, kept by the caller.
struct QvPalQuant {
    uint8_t state[16392];
};

bool QvPalQuantInit(QvPalQuant* palQuant);
void QvPalQuantAddImage(QvPalQuant* palQuant, QvImage* image, float weight);
int32_t QvPalQuantResolvePalette(QvRGBA* palette, int32_t maxcols, QvPalQuant* palQuant);
void QvPalQuantMatchImage(uint8_t* dstpixels, int32_t dstStride, int32_t dstDepth,
                          int32_t dstPacking, QvPalQuant* palQuant, QvImage* img);
void QvPalQuantTerm(QvPalQuant* palQuant);
