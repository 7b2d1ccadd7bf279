/*
 * Adds, subtracts and scales float colours and converts them to and from 8-bit ones, one channel
 * at a time, with alpha treated like the rest. The functions share no data but a count of module
 * instances, which the open hook raises, the close hook lowers and each arithmetic or conversion
 * function asserts to be non-zero. A null pointer is asserted on, then makes the call return with
 * the result untouched.
 */
#include "vandre/src/qvcolor.h"

#include <xmmintrin.h>

#include "vandre/src/plcore/qvdebug.h"

namespace {

struct ColorModule {
    int32_t numInstances;
};

ColorModule colorModule = {0};

// The processor's truncating conversion: a value beyond the 32-bit range or
// not a number gives 0x80000000, whose low 8 bits are 0, instead of an
// undefined conversion.
uint8_t LowByteOfRounded(float channel) {
    const float rounded = channel * 255.0f + 0.5f;
    // The mask wraps instead of clamping: 1.0 gives 255.5 and so 255, while 2.0 gives 510.5,
    // truncated to 510, whose low byte is 254.
    return static_cast<uint8_t>(_mm_cvtt_ss2si(_mm_set_ss(rounded)) & 0xFF);
}

}  // namespace

// The result may be one of the sources, because each channel is computed from the same channel
// alone.
void QvRGBARealAdd(QvRGBAReal* result, const QvRGBAReal* source1, const QvRGBAReal* source2) {
    QVASSERT(colorModule.numInstances);
    QVASSERT(result);
    QVASSERT(source1);
    QVASSERT(source2);
    if (result == nullptr || source1 == nullptr || source2 == nullptr) return;
    result->red = source1->red + source2->red;
    result->green = source1->green + source2->green;
    result->blue = source1->blue + source2->blue;
    result->alpha = source1->alpha + source2->alpha;
}

void QvRGBARealSub(QvRGBAReal* result, const QvRGBAReal* source1, const QvRGBAReal* source2) {
    QVASSERT(colorModule.numInstances);
    QVASSERT(result);
    QVASSERT(source1);
    QVASSERT(source2);
    if (result == nullptr || source1 == nullptr || source2 == nullptr) return;
    result->red = source1->red - source2->red;
    result->green = source1->green - source2->green;
    result->blue = source1->blue - source2->blue;
    result->alpha = source1->alpha - source2->alpha;
}

void QvRGBARealScale(QvRGBAReal* result, const QvRGBAReal* source, float scalar) {
    QVASSERT(colorModule.numInstances);
    QVASSERT(result);
    QVASSERT(source);
    if (result == nullptr || source == nullptr) return;
    result->red = source->red * scalar;
    result->green = source->green * scalar;
    result->blue = source->blue * scalar;
    result->alpha = source->alpha * scalar;
}

void QvRGBAFromQvRGBAReal(QvRGBA* result, const QvRGBAReal* source) {
    QVASSERT(colorModule.numInstances);
    QVASSERT(result);
    QVASSERT(source);
    if (result == nullptr || source == nullptr) return;
    result->red = LowByteOfRounded(source->red);
    result->green = LowByteOfRounded(source->green);
    result->blue = LowByteOfRounded(source->blue);
    result->alpha = LowByteOfRounded(source->alpha);
}

void QvRGBARealFromQvRGBA(QvRGBAReal* result, const QvRGBA* source) {
    QVASSERT(colorModule.numInstances);
    QVASSERT(result);
    QVASSERT(source);
    if (result == nullptr || source == nullptr) return;
    // Converting back restores the byte: 128 becomes about 0.502, which times 255 plus 0.5 is
    // about 128.5 and truncates to 128.
    constexpr float oneOver255 = 0.003921569f;
    result->red = source->red * oneOver255;
    result->green = source->green * oneOver255;
    result->blue = source->blue * oneOver255;
    result->alpha = source->alpha * oneOver255;
}

void* _qvColorOpen(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    ++colorModule.numInstances;
    return instance;
}

void* _qvColorClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    // Stopping at zero matters to the asserts, which would accept a negative count as open.
    if (colorModule.numInstances > 0) --colorModule.numInstances;
    return instance;
}
