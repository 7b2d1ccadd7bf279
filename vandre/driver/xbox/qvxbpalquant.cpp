#include "vandre/driver/xbox/qvxbpalquant.h"

bool QvPalQuantInit(QvPalQuant* /*palQuant*/) { return false; }

void QvPalQuantAddImage(QvPalQuant* /*palQuant*/, QvImage* /*image*/, float /*weight*/) {}

int32_t QvPalQuantResolvePalette(QvRGBA* /*palette*/, int32_t /*maxcols*/,
                                 QvPalQuant* /*palQuant*/) {
    return 0;
}

void QvPalQuantMatchImage(uint8_t* /*dstpixels*/, int32_t /*dstStride*/, int32_t /*dstDepth*/,
                          int32_t /*dstPacking*/, QvPalQuant* /*palQuant*/, QvImage* /*img*/) {}

void QvPalQuantTerm(QvPalQuant* /*palQuant*/) {}
