// Vertex-format descriptors, component encodings, writers and readers.
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmt.h"

#include <cmath>

#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvvector.h"
#include "vandre/world/qpgeometry.h"

QpVtxFmtModule _QpVtxFmtModule = {};

namespace {

constexpr float byteScale = 255.0f;
constexpr float normShortScale = 32767.0f;
constexpr float packedXYScale = 1023.0f;
constexpr float packedZScale = 511.0f;
constexpr uint32_t packedXYBits = 11;
constexpr uint32_t packedZBits = 10;
constexpr uint32_t packedXYMask = (1u << packedXYBits) - 1;
constexpr uint32_t packedZMask = (1u << packedZBits) - 1;
constexpr uint32_t packedYShift = packedXYBits;
constexpr uint32_t packedZShift = 2 * packedXYBits;
constexpr uint32_t deviceColourAlphaShift = 24;
constexpr uint32_t deviceColourRedShift = 16;
constexpr uint32_t deviceColourGreenShift = 8;

constexpr uint32_t bytesPerComponent[qpCOMPTYPEMAX] = {0, 1, 2, 2, 4, 4};

// Converts towards zero after clamping into [low, high]; NaN becomes low, so
// no conversion is ever out of range. Plain comparisons: the library's fmin
// and fmax are calls, and this runs for every component of every vertex.
int32_t Trunc(float value, float low, float high) {
    const float clamped = value > low ? (value < high ? value : high) : low;
    return static_cast<int32_t>(clamped);
}

// The scaled encodings of one float, clamped to what the type holds.
int32_t ByteOf(float x) { return Trunc(x * byteScale, 0.0f, byteScale); }
int32_t ShortOf(float x) { return Trunc(x, -32768.0f, 32767.0f); }
int32_t NormShortOf(float x) { return Trunc(x * normShortScale, -normShortScale, normShortScale); }

uint32_t PackScaled(int32_t x, int32_t y, int32_t z) {
    return (static_cast<uint32_t>(x) & packedXYMask) |
           ((static_cast<uint32_t>(y) & packedXYMask) << packedYShift) |
           ((static_cast<uint32_t>(z) & packedZMask) << packedZShift);
}

int32_t SignExtend(uint32_t field, uint32_t bits) {
    const uint32_t sign = 1u << (bits - 1);
    return static_cast<int32_t>((field ^ sign)) - static_cast<int32_t>(sign);
}

bool TypeInRange(int32_t type) {
    QVASSERT(type < qpCOMPTYPEMAX);
    QVASSERT(type >= 0);
    return type >= 0 && type < qpCOMPTYPEMAX;
}

void SetField(QpXboxVtxFmtDesc* desc, uint32_t shift, uint32_t mask, uint32_t value) {
    *desc = (*desc & ~(mask << shift)) | ((value & mask) << shift);
}

// Writes the scaled integers of one vector (already clamped) in the type.
void StoreScaled(int32_t type, uint8_t* out, const int32_t* values, int32_t elements) {
    for (int32_t i = 0; i < elements; ++i) {
        if (type == qpCOMPTYPEBYTE)
            out[i] = static_cast<uint8_t>(values[i]);
        else
            StoreLE16(out + 2 * i, static_cast<uint16_t>(values[i]));
    }
}

// One vector of 2 or 3 floats in any type.
void StoreVector(int32_t type, uint8_t* out, const float* v, int32_t elements) {
    int32_t scaled[3] = {};
    switch (type) {
        case qpCOMPTYPEBYTE:
            for (int32_t i = 0; i < elements; ++i) scaled[i] = ByteOf(v[i]);
            StoreScaled(type, out, scaled, elements);
            break;
        case qpCOMPTYPESHORT:
            for (int32_t i = 0; i < elements; ++i) scaled[i] = ShortOf(v[i]);
            StoreScaled(type, out, scaled, elements);
            break;
        case qpCOMPTYPENORMSHORT:
            for (int32_t i = 0; i < elements; ++i) scaled[i] = NormShortOf(v[i]);
            StoreScaled(type, out, scaled, elements);
            break;
        case qpCOMPTYPEPACKED:
            StoreLE32(out, _qpXboxVtxFmtPack(v[0], v[1], elements == 3 ? v[2] : 0.0f));
            break;
        case qpCOMPTYPEFLOAT:
            for (int32_t i = 0; i < elements; ++i) StoreReal(out + 4 * i, v[i]);
            break;
        default:
            break;
    }
}

void LoadVector(int32_t type, float* v, const uint8_t* in, int32_t elements) {
    for (int32_t i = 0; i < elements; ++i) v[i] = 0.0f;
    switch (type) {
        case qpCOMPTYPEBYTE:
            for (int32_t i = 0; i < elements; ++i) v[i] = in[i] / byteScale;
            break;
        case qpCOMPTYPESHORT:
            for (int32_t i = 0; i < elements; ++i) v[i] = static_cast<int16_t>(LoadLE16(in + 2 * i));
            break;
        case qpCOMPTYPENORMSHORT:
            for (int32_t i = 0; i < elements; ++i)
                v[i] = static_cast<int16_t>(LoadLE16(in + 2 * i)) / normShortScale;
            break;
        case qpCOMPTYPEPACKED: {
            const uint32_t word = LoadLE32(in);
            v[0] = SignExtend(word & packedXYMask, packedXYBits) / packedXYScale;
            v[1] = SignExtend((word >> packedYShift) & packedXYMask, packedXYBits) / packedXYScale;
            if (elements == 3)
                v[2] = SignExtend((word >> packedZShift) & packedZMask, packedZBits) / packedZScale;
            break;
        }
        case qpCOMPTYPEFLOAT:
            for (int32_t i = 0; i < elements; ++i) v[i] = LoadReal(in + 4 * i);
            break;
        default:
            break;
    }
}

}  // namespace

uint32_t _qpXboxVtxFmtPack(float x, float y, float z) {
    return PackScaled(Trunc(x * packedXYScale, -packedXYScale, packedXYScale),
                      Trunc(y * packedXYScale, -packedXYScale, packedXYScale),
                      Trunc(z * packedZScale, -packedZScale, packedZScale));
}

void QpXboxVtxFmtInit(QpXboxVtxFmtDesc* desc, uint32_t flags, int32_t numTexCoordSets) {
    QVCHECK(desc != NULL);
    QpXboxVtxFmtDesc d = static_cast<uint32_t>(qpCOMPTYPEFLOAT) << qpXBVTXFMTPOSSHIFT;
    if (flags & qpGEOMETRYNORMALS) d |= static_cast<uint32_t>(qpCOMPTYPEPACKED) << qpXBVTXFMTNORMSHIFT;
    if (flags & (qpGEOMETRYTEXTURED | qpWORLDTEXTURED2)) {
        const int32_t sets = numTexCoordSets < 0 ? 0 : numTexCoordSets > qpXBMAXTEXCOORDSETS ? qpXBMAXTEXCOORDSETS : numTexCoordSets;
        for (int32_t set = 0; set < sets; ++set)
            d |= static_cast<uint32_t>(qpCOMPTYPEFLOAT) << (qpXBVTXFMTTEXCOORDSHIFT + 4 * set);
    }
    if (flags & qpGEOMETRYPRELIT) d |= 1u << qpXBVTXFMTPRELITSHIFT;
    *desc = d;
}

void QpXboxVtxFmtSetPosition(QpXboxVtxFmtDesc* desc, int32_t type) {
    QVASSERT(_QpVtxFmtModule.numInstances > 0);
    QVCHECK(desc != NULL);
    if (!TypeInRange(type)) return;
    SetField(desc, qpXBVTXFMTPOSSHIFT, qpXBVTXFMTTYPEMASK, static_cast<uint32_t>(type));
}

void QpXboxVtxFmtSetNormal(QpXboxVtxFmtDesc* desc, int32_t type) {
    QVASSERT(_QpVtxFmtModule.numInstances > 0);
    QVCHECK(desc != NULL);
    if (!TypeInRange(type)) return;
    SetField(desc, qpXBVTXFMTNORMSHIFT, qpXBVTXFMTTYPEMASK, static_cast<uint32_t>(type));
}

void QpXboxVtxFmtSetTexCoord(QpXboxVtxFmtDesc* desc, int32_t index, int32_t type) {
    QVASSERT(_QpVtxFmtModule.numInstances > 0);
    QVCHECK(desc != NULL);
    QVASSERT(index >= 1);
    QVASSERT(index <= qpXBMAXTEXCOORDSETS);
    if (index < 1 || index > qpXBMAXTEXCOORDSETS || !TypeInRange(type)) return;
    SetField(desc, qpXBVTXFMTTEXCOORDSHIFT + 4 * static_cast<uint32_t>(index - 1), qpXBVTXFMTTYPEMASK,
             static_cast<uint32_t>(type));
}

void QpXboxVtxFmtSetPreLight(QpXboxVtxFmtDesc* desc, bool prelit) {
    QVASSERT(_QpVtxFmtModule.numInstances > 0);
    QVCHECK(desc != NULL);
    SetField(desc, qpXBVTXFMTPRELITSHIFT, 1, prelit ? 1 : 0);
}

void QpXboxVtxFmtSetBinormalTangent(QpXboxVtxFmtDesc* desc, bool enable, int32_t texCoordSet) {
    QVASSERT(_QpVtxFmtModule.numInstances > 0);
    QVCHECK(desc != NULL);
    QVASSERT(texCoordSet >= 0);
    QVASSERT(texCoordSet < qpXBMAXTEXCOORDSETS);
    if (texCoordSet < 0 || texCoordSet >= qpXBMAXTEXCOORDSETS) return;
    SetField(desc, qpXBVTXFMTBNTSHIFT, qpXBVTXFMTBNTMASK,
             enable ? static_cast<uint32_t>(texCoordSet + 1) : 0);
}

uint32_t _qpXboxVtxFmtGetSize(int32_t type, uint32_t numElements) {
    if (!TypeInRange(type)) return 0;
    if (type == qpCOMPTYPEPACKED) return bytesPerComponent[type];
    return numElements * bytesPerComponent[type];
}

uint32_t _qpXboxVtxFmtGetStride(QpXboxVtxFmtDesc desc) {
    QVASSERT(_QpVtxFmtModule.numInstances > 0);
    // A stored descriptor may carry any nibble: an unknown type counts as none.
    uint32_t stride = _qpXboxVtxFmtGetSize(QpXboxVtxFmtGetPosition(desc), 3);
    stride += _qpXboxVtxFmtGetSize(QpXboxVtxFmtGetNormal(desc), 3);
    if (QpXboxVtxFmtGetPreLight(desc)) stride += 4;
    for (int32_t set = 0; set < qpXBMAXTEXCOORDSETS; ++set) {
        const int32_t type = QpXboxVtxFmtGetTexCoord(desc, set);
        if (type == qpCOMPTYPENONE) break;
        stride += _qpXboxVtxFmtGetSize(type, 2);
    }
    if (QpXboxVtxFmtGetBinormalTangent(desc) != 0) stride += qpXBBNTSIZE;
    return stride;
}

uint32_t _qpXboxVtxFmtInstV3d(int32_t type, uint8_t* dest, const QvV3d* src, uint32_t count,
                              uint32_t stride) {
    QVASSERT(_QpVtxFmtModule.numInstances > 0);
    if (!TypeInRange(type) || type == qpCOMPTYPENONE) return 0;
    QVCHECK(dest != NULL && src != NULL, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const float v[3] = {src[i].x, src[i].y, src[i].z};
        StoreVector(type, dest + static_cast<uint64_t>(i) * stride, v, 3);
    }
    return _qpXboxVtxFmtGetSize(type, 3);
}

uint32_t _qpXboxVtxFmtInstV3dComp(int32_t type, uint8_t* dest, const uint8_t* src, uint32_t count,
                                  uint32_t stride) {
    QVASSERT(_QpVtxFmtModule.numInstances > 0);
    if (!TypeInRange(type) || type == qpCOMPTYPENONE) return 0;
    QVCHECK(dest != NULL && src != NULL, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* normal = src + 4 * static_cast<uint64_t>(i);
        const float v[3] = {static_cast<int8_t>(normal[0]) / 128.0f,
                            static_cast<int8_t>(normal[1]) / 128.0f,
                            static_cast<int8_t>(normal[2]) / 128.0f};
        StoreVector(type, dest + static_cast<uint64_t>(i) * stride, v, 3);
    }
    return _qpXboxVtxFmtGetSize(type, 3);
}

uint32_t _qpXboxVtxFmtInstV3dMorph(int32_t type, uint8_t* dest, const QvV3d* srcA,
                                   const QvV3d* srcB, float t, uint32_t count, uint32_t stride) {
    QVASSERT(_QpVtxFmtModule.numInstances > 0);
    if (!TypeInRange(type) || type == qpCOMPTYPENONE) return 0;
    QVCHECK(dest != NULL && srcA != NULL && srcB != NULL, 0);
    const float u = 1.0f - t;
    // The type is chosen once, not per vertex: morphing atomics run this on
    // every vertex of every frame.
    auto each = [&](auto store) {
        for (uint32_t i = 0; i < count; ++i) {
            const float a[3] = {srcA[i].x, srcA[i].y, srcA[i].z};
            const float b[3] = {srcB[i].x, srcB[i].y, srcB[i].z};
            store(dest + static_cast<uint64_t>(i) * stride, a, b);
        }
    };
    switch (type) {
        case qpCOMPTYPEBYTE:
            each([&](uint8_t* out, const float* a, const float* b) {
                int32_t scaled[3];
                for (int32_t c = 0; c < 3; ++c) scaled[c] = Trunc(a[c] * u * byteScale + b[c] * t * byteScale, 0.0f, byteScale);
                StoreScaled(type, out, scaled, 3);
            });
            break;
        case qpCOMPTYPENORMSHORT:
            each([&](uint8_t* out, const float* a, const float* b) {
                int32_t scaled[3];
                for (int32_t c = 0; c < 3; ++c)
                    scaled[c] = Trunc(a[c] * u * normShortScale + b[c] * t * normShortScale,
                                      -normShortScale, normShortScale);
                StoreScaled(type, out, scaled, 3);
            });
            break;
        case qpCOMPTYPEPACKED:
            each([&](uint8_t* out, const float* a, const float* b) {
                const float scale[3] = {packedXYScale, packedXYScale, packedZScale};
                int32_t scaled[3];
                for (int32_t c = 0; c < 3; ++c)
                    scaled[c] = Trunc(a[c] * u * scale[c] + b[c] * t * scale[c], -scale[c], scale[c]);
                StoreLE32(out, PackScaled(scaled[0], scaled[1], scaled[2]));
            });
            break;
        case qpCOMPTYPEFLOAT:
            each([&](uint8_t* out, const float* a, const float* b) {
                for (int32_t c = 0; c < 3; ++c) StoreReal(out + 4 * c, a[c] + (b[c] - a[c]) * t);
            });
            break;
        default:  // short interpolates unscaled
            each([&](uint8_t* out, const float* a, const float* b) {
                float v[3];
                for (int32_t c = 0; c < 3; ++c) v[c] = a[c] + (b[c] - a[c]) * t;
                StoreVector(type, out, v, 3);
            });
            break;
    }
    return _qpXboxVtxFmtGetSize(type, 3);
}

uint32_t _qpXboxVtxFmtInstV2d(int32_t type, uint8_t* dest, const QvTexCoords* src,
                              uint32_t count, uint32_t stride) {
    QVASSERT(_QpVtxFmtModule.numInstances > 0);
    if (!TypeInRange(type) || type == qpCOMPTYPENONE) return 0;
    QVCHECK(dest != NULL && src != NULL, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const float v[2] = {src[i].u, src[i].v};
        StoreVector(type, dest + static_cast<uint64_t>(i) * stride, v, 2);
    }
    return _qpXboxVtxFmtGetSize(type, 2);
}

bool _qpXboxVtxFmtInstColor(uint8_t* dest, const QvRGBA* src, uint32_t count, uint32_t stride) {
    QVASSERT(_QpVtxFmtModule.numInstances > 0);
    QVCHECK(dest != NULL && src != NULL, false);
    uint8_t alphas = 0xFF;
    for (uint32_t i = 0; i < count; ++i) {
        const QvRGBA& c = src[i];
        StoreLE32(dest + static_cast<uint64_t>(i) * stride,
                  (uint32_t{c.alpha} << deviceColourAlphaShift) | (uint32_t{c.red} << deviceColourRedShift) |
                      (uint32_t{c.green} << deviceColourGreenShift) | c.blue);
        alphas &= c.alpha;
    }
    return alphas != 0xFF;
}

void _qpXboxVtxFmtUnInstV3d(int32_t type, QvV3d* dest, const uint8_t* src) {
    QVCHECK(dest != NULL);
    float v[3] = {};
    if (src != nullptr) LoadVector(type, v, src, 3);
    *dest = {v[0], v[1], v[2]};
}

void _qpXboxVtxFmtUnInstV2d(int32_t type, QvTexCoords* dest, const uint8_t* src) {
    QVCHECK(dest != NULL);
    float v[2] = {};
    if (src != nullptr) LoadVector(type, v, src, 2);
    *dest = {v[0], v[1]};
}
