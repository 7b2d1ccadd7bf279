#pragma once

// The engine's two colour records and the arithmetic on them. Nothing here
// clamps: sums and scaled values may leave 0.0-1.0, and the conversion to 8
// bits keeps only the low 8 bits of the rounded value, so callers keep
// floating-point colours in range before converting.

#include <cstdint>

// Pixels, vertex colours and clear colours.
struct QvRGBA {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t alpha;
};

static_assert(sizeof(QvRGBA) == 4);

// Lighting and material arithmetic; 0.0 to 1.0 is the displayable range.
struct QvRGBAReal {
    float red;
    float green;
    float blue;
    float alpha;
};

// Each channel, alpha included.
void QvRGBARealAdd(QvRGBAReal* result, const QvRGBAReal* source1, const QvRGBAReal* source2);
void QvRGBARealSub(QvRGBAReal* result, const QvRGBAReal* source1, const QvRGBAReal* source2);
void QvRGBARealScale(QvRGBAReal* result, const QvRGBAReal* source, float scalar);

// Each channel: the integer part of source * 255 + 0.5, low 8 bits kept.
void QvRGBAFromQvRGBAReal(QvRGBA* result, const QvRGBAReal* source);
// Each channel: source * (1/255).
void QvRGBARealFromQvRGBA(QvRGBAReal* result, const QvRGBA* source);

// The module as an engine plug-in (no slice of its own).
void* _qvColorOpen(void* instance, int32_t offset, int32_t size);
void* _qvColorClose(void* instance, int32_t offset, int32_t size);
