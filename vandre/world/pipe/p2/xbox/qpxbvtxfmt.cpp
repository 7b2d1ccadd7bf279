// Vertex-format descriptors, component encodings, writers and readers.
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmt.h"

#include <emmintrin.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvvector.h"
#include "vandre/world/qpgeometry.h"

// Converts vertex components between the engine's floats and the encodings that a packed
// descriptor names, and edits and measures such descriptors. Each descriptor holds small type
// fields for position, normal and texture coordinates, a prelit bit and a binormal-tangent field;
// the stride is computed from them. Writers place one component of many vertices at a caller-given
// stride and return the size of one element, except the colour writer, which reports whether alpha
// is needed. Morphing has a four-vertex path that must agree bit for bit with its one-vertex path.
// The setters, the writers and the stride computation assert that this module has instances.
QpVtxFmtModule _QpVtxFmtModule = {};

namespace {

constexpr float byteScale = 255.0f;
constexpr float normShortScale = 32767.0f;
// 1023 and 511 are the largest values of signed 11-bit and 10-bit fields. Scaling by them makes
// the range symmetric, so 1 and -1 encode with equal magnitude.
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

// Indexed by component type. The packed entry is the size of a whole vector, while the others are
// per component.
constexpr uint32_t bytesPerComponent[qpCOMPTYPEMAX] = {0, 1, 2, 2, 4, 4};

// Converts towards zero after clamping into [low, high]; NaN becomes low, so
// no conversion is ever out of range. Plain comparisons: the library's fmin
// and fmax are calls, and this runs for every component of every vertex.
int32_t Trunc(float value, float low, float high) {
    // The order of the comparisons matters: NaN fails value > low and takes low. With limits 0 and
    // 255, 300 gives 255, -2 gives 0 and 127.5 gives 127.
    const float clamped = value > low ? (value < high ? value : high) : low;
    return static_cast<int32_t>(clamped);
}

// The scaled encodings of one float, clamped to what the type holds.
int32_t ByteOf(float x) { return Trunc(x * byteScale, 0.0f, byteScale); }
// Shorts are not scaled: 1.5 is stored as 1, and fractions are lost.
int32_t ShortOf(float x) { return Trunc(x, -32768.0f, 32767.0f); }
// The limit is -32767, so -1 and 1 are mirror images and -32768 is never produced.
int32_t NormShortOf(float x) { return Trunc(x * normShortScale, -normShortScale, normShortScale); }

// Each field is masked before it is shifted, since the sign bits of a negative value would
// otherwise spill into its neighbours.
uint32_t PackScaled(int32_t x, int32_t y, int32_t z) {
    return (static_cast<uint32_t>(x) & packedXYMask) |
           ((static_cast<uint32_t>(y) & packedXYMask) << packedYShift) |
           ((static_cast<uint32_t>(z) & packedZMask) << packedZShift);
}

// Flipping the sign bit and subtracting it extends the sign: the 11-bit field 0x401 becomes 1, and
// 1 - 1024 = -1023.
int32_t SignExtend(uint32_t field, uint32_t bits) {
    const uint32_t sign = 1u << (bits - 1);
    return static_cast<int32_t>((field ^ sign)) - static_cast<int32_t>(sign);
}

// The range is tested again after the assertions, because callers rely on the answer to refuse a
// type before it indexes the size table.
bool TypeInRange(int32_t type) {
    QVASSERT(type < qpCOMPTYPEMAX);
    QVASSERT(type >= 0);
    return type >= 0 && type < qpCOMPTYPEMAX;
}

// The value is masked as well as the old field cleared, so an oversized value cannot reach
// neighbouring fields.
void SetField(QpXboxVtxFmtDesc* desc, uint32_t shift, uint32_t mask, uint32_t value) {
    *desc = (*desc & ~(mask << shift)) | ((value & mask) << shift);
}

// Writes the scaled integers of one vector (already clamped) in the type.
void StoreScaled(int32_t type, uint8_t* out, const int32_t* values, int32_t elements) {
    for (int32_t i = 0; i < elements; ++i) {
        // Anything but byte is written as 16 bits; the cast keeps the two's complement pattern, so
        // -1 goes out as 0xFFFF.
        if (type == qpCOMPTYPEBYTE)
            out[i] = static_cast<uint8_t>(values[i]);
        else
            StoreLE16(out + 2 * i, static_cast<uint16_t>(values[i]));
    }
}

// One vector of 2 or 3 floats in any type.
void StoreVector(int32_t type, uint8_t* out, const float* v, int32_t elements) {
    // Room for three components, so elements must not exceed 3.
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
            // A pair has no third component to read, so z is packed as 0 and the word still takes
            // 4 bytes.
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
    // Zeroing first gives a defined result for the none type and for unknown types, which read
    // nothing from the source.
    for (int32_t i = 0; i < elements; ++i) v[i] = 0.0f;
    switch (type) {
        case qpCOMPTYPEBYTE:
            for (int32_t i = 0; i < elements; ++i) v[i] = in[i] / byteScale;
            break;
        case qpCOMPTYPESHORT:
            // Going through int16_t restores the sign: 0xFFFF reads back as -1, not 65535.
            for (int32_t i = 0; i < elements; ++i) v[i] = static_cast<int16_t>(LoadLE16(in + 2 * i));
            break;
        case qpCOMPTYPENORMSHORT:
            for (int32_t i = 0; i < elements; ++i)
                v[i] = static_cast<int16_t>(LoadLE16(in + 2 * i)) / normShortScale;
            break;
        case qpCOMPTYPEPACKED: {
            // Reading undoes the scale but not the truncation: 0.5 is packed as 511 (511.5 cut)
            // and comes back as 511 / 1023, a little under 0.5.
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

// Morphing atomics interpolate every vertex of every frame, so four vertices
// (twelve floats, three registers) go at once. Interpolation is per
// component, so the registers need no reordering; each lane does the same
// operations in the same order as the one-vertex code, so results are the
// same to the bit. A 12-float block pattern: lane k of register r is
// component (4r + k) % 3.
constexpr uint32_t kBlockVertices = 4;
constexpr int32_t kBlockFloats = 3 * kBlockVertices;
// The block code loads four floats at a time straight across vertex boundaries, so any padding in
// QvV3d would shift every component after the first vertex.
static_assert(sizeof(QvV3d) == 3 * sizeof(float), "vertex arrays are read as plain floats");

// Register 1 picks components 1, 2, 0, 1, that is y z x y, which matches its contents y1 z1 x2 y2.
// Three registers complete the pattern.
__m128 BlockPattern(const float (&perComponent)[3], int32_t reg) {
    return _mm_setr_ps(perComponent[(4 * reg) % 3], perComponent[(4 * reg + 1) % 3],
                       perComponent[(4 * reg + 2) % 3], perComponent[(4 * reg + 3) % 3]);
}

// A scaled type's factors and limits laid out as the block's registers.
struct ScaledLanes {
    // Built once per call and then reused for all blocks, so the patterns cost nothing per vertex.
    ScaledLanes(const float (&scales)[3], const float (&lows)[3], const float (&highs)[3]) {
        for (int32_t r = 0; r < 3; ++r) {
            scale[r] = BlockPattern(scales, r);
            low[r] = BlockPattern(lows, r);
            high[r] = BlockPattern(highs, r);
        }
    }
    __m128 scale[3], low[3], high[3];
};

// Trunc over four lanes: a NaN lane fails the comparison and becomes low,
// and min keeps high when its first operand is NaN, as the plain form does.
inline __m128i TruncLanes(__m128 value, __m128 low, __m128 high) {
    const __m128 above = _mm_cmpgt_ps(value, low);
    // The mask is all ones or all zeros per lane, so this is a choice without a branch. With
    // limits 0 and 255, a lane of 300 takes min = 255 and a lane of -2 takes low = 0.
    const __m128 clamped = _mm_or_ps(_mm_and_ps(above, _mm_min_ps(value, high)), _mm_andnot_ps(above, low));
    return _mm_cvttps_epi32(clamped);
}

// The scaled, clamped integers of four interpolated vertices:
// a * u * scale + b * t * scale, per component.
inline void ScaledMorphBlock(const QvV3d* a, const QvV3d* b, __m128 u, __m128 t, const ScaledLanes& lanes,
                             int32_t (&out)[kBlockFloats]) {
    const float* fa = reinterpret_cast<const float*>(a);
    const float* fb = reinterpret_cast<const float*>(b);
    for (int32_t r = 0; r < 3; ++r) {
        // The weight is multiplied in first and the scale second, as in the one-vertex code.
        // Combining the two factors beforehand could round differently and make a vertex's result
        // depend on its place in the array.
        const __m128 va = _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(fa + 4 * r), u), lanes.scale[r]);
        const __m128 vb = _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(fb + 4 * r), t), lanes.scale[r]);
        const __m128i scaled = TruncLanes(_mm_add_ps(va, vb), lanes.low[r], lanes.high[r]);
        // The unaligned store is needed because the destination is a plain integer array with no
        // promise of 16-byte alignment.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * r), scaled);
    }
}

// Vertex blocks are in this machine's order, little-endian, so a register's
// floats go out as they are, at any alignment.
static_assert(std::endian::native == std::endian::little, "vertex blocks are little-endian");

// Writes 8 bytes, lanes 0 and 1 or lanes 2 and 3, and needs no alignment of the destination.
inline void StorePair(uint8_t* out, __m128 v, bool high) {
    if (high)
        _mm_storeh_pi(reinterpret_cast<__m64*>(out), v);
    else
        _mm_storel_pi(reinterpret_cast<__m64*>(out), v);
}

inline void StoreFloatLE(uint8_t* out, float value) { std::memcpy(out, &value, sizeof value); }

// The lane is a template argument because the shuffle needs a compile-time constant. The lane is
// moved to the bottom and copied out as raw bits, so the float is not converted.
template <int kLane>
inline void StoreLane(uint8_t* out, __m128 v) {
    const int32_t bits = _mm_cvtsi128_si32(_mm_castps_si128(_mm_shuffle_ps(v, v, _MM_SHUFFLE(kLane, kLane, kLane, kLane))));
    std::memcpy(out, &bits, sizeof bits);
}

// a + (b - a) * t over four vertices, each written as three floats.
inline void FloatMorphBlock(const QvV3d* a, const QvV3d* b, __m128 t, uint8_t* out, uint64_t stride) {
    const float* fa = reinterpret_cast<const float*>(a);
    const float* fb = reinterpret_cast<const float*>(b);
    __m128 r[3];
    for (int32_t k = 0; k < 3; ++k) {
        const __m128 va = _mm_loadu_ps(fa + 4 * k);
        // Same form and order as the one-vertex float case, a + (b - a) * t, to keep the results
        // identical.
        r[k] = _mm_add_ps(va, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(fb + 4 * k), va), t));
    }
    // Registers hold x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3.
    StorePair(out, r[0], false), StoreLane<2>(out + 8, r[0]);
    // Each vertex gets exactly 12 bytes, as a pair plus a single lane. A full 16-byte store would
    // overwrite the next 4 bytes of the vertex, where another component may already be.
    out += stride;
    // Vertex 1 straddles two registers: x1 is the last lane of the first, y1 and z1 the low pair
    // of the second.
    StoreLane<3>(out, r[0]), StorePair(out + 4, r[1], false);
    out += stride;
    // Vertex 2 takes x2 y2 from the high pair of the second register and z2 from the first lane of
    // the third.
    StorePair(out, r[1], true), StoreLane<0>(out + 8, r[2]);
    out += stride;
    StoreLane<1>(out, r[2]), StorePair(out + 4, r[2], true);
}

}  // namespace

// Packs a vector into 11, 11 and 10 bits, each component clamped to [-1, 1]. (1, -1, 1) scales to
// 1023, -1023 and 511, the fields become 0x3FF, 0x401 and 0x1FF, and the word is 0x7FE00BFF.
uint32_t _qpXboxVtxFmtPack(float x, float y, float z) {
    return PackScaled(Trunc(x * packedXYScale, -packedXYScale, packedXYScale),
                      Trunc(y * packedXYScale, -packedXYScale, packedXYScale),
                      Trunc(z * packedZScale, -packedZScale, packedZScale));
}

// Replaces the whole descriptor with the defaults for a geometry's flags: float positions and
// texture coordinates, packed normals. The binormal-tangent field starts at 0, which means off.
void QpXboxVtxFmtInit(QpXboxVtxFmtDesc* desc, uint32_t flags, int32_t numTexCoordSets) {
    QVCHECK(desc != NULL);
    QpXboxVtxFmtDesc d = static_cast<uint32_t>(qpCOMPTYPEFLOAT) << qpXBVTXFMTPOSSHIFT;
    if (flags & qpGEOMETRYNORMALS) d |= static_cast<uint32_t>(qpCOMPTYPEPACKED) << qpXBVTXFMTNORMSHIFT;
    if (flags & (qpGEOMETRYTEXTURED | qpWORLDTEXTURED2)) {
        // The set count is ignored without a texture flag and is otherwise clamped, so the shift
        // below stays within the texture-coordinate nibbles.
        const int32_t sets = numTexCoordSets < 0 ? 0 : numTexCoordSets > qpXBMAXTEXCOORDSETS ? qpXBMAXTEXCOORDSETS : numTexCoordSets;
        for (int32_t set = 0; set < sets; ++set)
            d |= static_cast<uint32_t>(qpCOMPTYPEFLOAT) << (qpXBVTXFMTTEXCOORDSHIFT + 4 * set);
    }
    if (flags & qpGEOMETRYPRELIT) d |= 1u << qpXBVTXFMTPRELITSHIFT;
    *desc = d;
}

// An out-of-range type leaves the descriptor as it was; the other type setters follow the same
// rule.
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

// The index counts from 1, unlike the reader used for the stride: index 1 addresses the first
// nibble and index 3 the one 8 bits higher.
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

// Here the set counts from 0 and is stored plus one, because 0 in the field means no binormal and
// tangent: set 2 is stored as 3. The set must be in range even when disabling.
void QpXboxVtxFmtSetBinormalTangent(QpXboxVtxFmtDesc* desc, bool enable, int32_t texCoordSet) {
    QVASSERT(_QpVtxFmtModule.numInstances > 0);
    QVCHECK(desc != NULL);
    QVASSERT(texCoordSet >= 0);
    QVASSERT(texCoordSet < qpXBMAXTEXCOORDSETS);
    if (texCoordSet < 0 || texCoordSet >= qpXBMAXTEXCOORDSETS) return;
    SetField(desc, qpXBVTXFMTBNTSHIFT, qpXBVTXFMTBNTMASK,
             enable ? static_cast<uint32_t>(texCoordSet + 1) : 0);
}

// No padding is added: three bytes take 3, three shorts 6 and three floats 12. A packed vector
// takes 4 whatever numElements says, and an unknown type takes 0.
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
        // The first set without a type ends the list, so a set after a gap adds nothing to the
        // stride.
        if (type == qpCOMPTYPENONE) break;
        stride += _qpXboxVtxFmtGetSize(type, 2);
    }
    if (QpXboxVtxFmtGetBinormalTangent(desc) != 0) stride += qpXBBNTSIZE;
    return stride;
}

// Writes one component of count vertices, stride bytes apart, and returns the size of a single
// element, so the caller can move on to the next component. 0 means that nothing was written.
uint32_t _qpXboxVtxFmtInstV3d(int32_t type, uint8_t* dest, const QvV3d* src, uint32_t count,
                              uint32_t stride) {
    QVASSERT(_QpVtxFmtModule.numInstances > 0);
    if (!TypeInRange(type) || type == qpCOMPTYPENONE) return 0;
    QVCHECK(dest != NULL && src != NULL, 0);
    // The default position and normal types are chosen once, not per vertex:
    // a morphing atomic at either end of its interpolation comes here.
    switch (type) {
        case qpCOMPTYPEFLOAT:
            for (uint32_t i = 0; i < count; ++i) {
                // The index is widened before the multiplication, so the offset of a large block
                // does not wrap at 32 bits.
                uint8_t* out = dest + static_cast<uint64_t>(i) * stride;
                StoreFloatLE(out, src[i].x), StoreFloatLE(out + 4, src[i].y), StoreFloatLE(out + 8, src[i].z);
            }
            break;
        case qpCOMPTYPEPACKED:
            for (uint32_t i = 0; i < count; ++i)
                StoreLE32(dest + static_cast<uint64_t>(i) * stride, _qpXboxVtxFmtPack(src[i].x, src[i].y, src[i].z));
            break;
        default:
            for (uint32_t i = 0; i < count; ++i) {
                const float v[3] = {src[i].x, src[i].y, src[i].z};
                StoreVector(type, dest + static_cast<uint64_t>(i) * stride, v, 3);
            }
            break;
    }
    return _qpXboxVtxFmtGetSize(type, 3);
}

// Takes compressed vectors of 4 bytes each: three signed bytes and a fourth that is skipped.
uint32_t _qpXboxVtxFmtInstV3dComp(int32_t type, uint8_t* dest, const uint8_t* src, uint32_t count,
                                  uint32_t stride) {
    QVASSERT(_QpVtxFmtModule.numInstances > 0);
    if (!TypeInRange(type) || type == qpCOMPTYPENONE) return 0;
    QVCHECK(dest != NULL && src != NULL, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* normal = src + 4 * static_cast<uint64_t>(i);
        // Dividing by 128 maps -128 to exactly -1 and 127 to about 0.992, so no component leaves
        // [-1, 1]. A byte of 64 becomes 0.5, which the packed type stores as 511.
        const float v[3] = {static_cast<int8_t>(normal[0]) / 128.0f,
                            static_cast<int8_t>(normal[1]) / 128.0f,
                            static_cast<int8_t>(normal[2]) / 128.0f};
        StoreVector(type, dest + static_cast<uint64_t>(i) * stride, v, 3);
    }
    return _qpXboxVtxFmtGetSize(type, 3);
}

// Interpolates between two vertex arrays and encodes in the same pass, with no intermediate array.
// t is not limited to [0, 1]; beyond it the integer types clamp, while floats extrapolate.
uint32_t _qpXboxVtxFmtInstV3dMorph(int32_t type, uint8_t* dest, const QvV3d* srcA,
                                   const QvV3d* srcB, float t, uint32_t count, uint32_t stride) {
    QVASSERT(_QpVtxFmtModule.numInstances > 0);
    if (!TypeInRange(type) || type == qpCOMPTYPENONE) return 0;
    QVCHECK(dest != NULL && srcA != NULL && srcB != NULL, 0);
    // Used by the byte, normalised short and packed types, which weight both ends; float and short
    // use a + (b - a) * t instead.
    const float u = 1.0f - t;
    // The type is chosen once, not per vertex: morphing atomics run this on
    // every vertex of every frame. Whole blocks of four go through the
    // four-lane forms; the rest one at a time.
    const uint32_t blocked = type == qpCOMPTYPESHORT ? 0 : count - count % kBlockVertices;
    // Handles what the blocks leave over: for count 10, blocked is 8 and this covers vertices 8
    // and 9. For shorts blocked is 0, so every vertex comes through here.
    auto each = [&](auto store) {
        for (uint32_t i = blocked; i < count; ++i) {
            const float a[3] = {srcA[i].x, srcA[i].y, srcA[i].z};
            const float b[3] = {srcB[i].x, srcB[i].y, srcB[i].z};
            store(dest + static_cast<uint64_t>(i) * stride, a, b);
        }
    };
    // Blocks of scaled integers, written by the type's store.
    const __m128 uLanes = _mm_set1_ps(u);
    const __m128 tLanes = _mm_set1_ps(t);
    auto scaledBlocks = [&](const ScaledLanes& lanes, auto store) {
        for (uint32_t i = 0; i < blocked; i += kBlockVertices) {
            int32_t scaled[kBlockFloats];
            ScaledMorphBlock(srcA + i, srcB + i, uLanes, tLanes, lanes, scaled);
            // The block's integers lie x y z, x y z, so vertex v starts at scaled + 3 * v. Each is
            // stored on its own because the destination is interleaved.
            for (uint32_t v = 0; v < kBlockVertices; ++v)
                store(dest + static_cast<uint64_t>(i + v) * stride, scaled + 3 * v);
        }
    };
    auto storeScaled = [&](uint8_t* out, const int32_t* scaled) { StoreScaled(type, out, scaled, 3); };
    switch (type) {
        case qpCOMPTYPEBYTE:
            scaledBlocks(ScaledLanes({byteScale, byteScale, byteScale}, {0.0f, 0.0f, 0.0f},
                                     {byteScale, byteScale, byteScale}),
                         storeScaled);
            each([&](uint8_t* out, const float* a, const float* b) {
                int32_t scaled[3];
                // Must keep the operation order of ScaledMorphBlock. For a = 0, b = 1 and t = 0.5
                // the sum is 127.5, stored as 127.
                for (int32_t c = 0; c < 3; ++c) scaled[c] = Trunc(a[c] * u * byteScale + b[c] * t * byteScale, 0.0f, byteScale);
                StoreScaled(type, out, scaled, 3);
            });
            break;
        case qpCOMPTYPENORMSHORT:
            scaledBlocks(ScaledLanes({normShortScale, normShortScale, normShortScale},
                                     {-normShortScale, -normShortScale, -normShortScale},
                                     {normShortScale, normShortScale, normShortScale}),
                         storeScaled);
            each([&](uint8_t* out, const float* a, const float* b) {
                int32_t scaled[3];
                for (int32_t c = 0; c < 3; ++c)
                    scaled[c] = Trunc(a[c] * u * normShortScale + b[c] * t * normShortScale,
                                      -normShortScale, normShortScale);
                StoreScaled(type, out, scaled, 3);
            });
            break;
        case qpCOMPTYPEPACKED:
            // z has its own scale and limits, so the factors differ from lane to lane; this is the
            // case that needs the rotating patterns of ScaledLanes.
            scaledBlocks(ScaledLanes({packedXYScale, packedXYScale, packedZScale},
                                     {-packedXYScale, -packedXYScale, -packedZScale},
                                     {packedXYScale, packedXYScale, packedZScale}),
                         [](uint8_t* out, const int32_t* scaled) {
                             StoreLE32(out, PackScaled(scaled[0], scaled[1], scaled[2]));
                         });
            each([&](uint8_t* out, const float* a, const float* b) {
                // The limits are the scales themselves, so each component is held to what its
                // field can carry before packing.
                const float scale[3] = {packedXYScale, packedXYScale, packedZScale};
                int32_t scaled[3];
                for (int32_t c = 0; c < 3; ++c)
                    scaled[c] = Trunc(a[c] * u * scale[c] + b[c] * t * scale[c], -scale[c], scale[c]);
                StoreLE32(out, PackScaled(scaled[0], scaled[1], scaled[2]));
            });
            break;
        case qpCOMPTYPEFLOAT:
            for (uint32_t i = 0; i < blocked; i += kBlockVertices)
                FloatMorphBlock(srcA + i, srcB + i, tLanes, dest + static_cast<uint64_t>(i) * stride, stride);
            each([&](uint8_t* out, const float* a, const float* b) {
                for (int32_t c = 0; c < 3; ++c) StoreReal(out + 4 * c, a[c] + (b[c] - a[c]) * t);
            });
            break;
        default:  // short interpolates unscaled
            // The interpolation stays in floats and StoreVector clamps and truncates at the end:
            // from 1 to 4 at t = 0.5 gives 2.5, stored as 2.
            each([&](uint8_t* out, const float* a, const float* b) {
                float v[3];
                for (int32_t c = 0; c < 3; ++c) v[c] = a[c] + (b[c] - a[c]) * t;
                StoreVector(type, out, v, 3);
            });
            break;
    }
    return _qpXboxVtxFmtGetSize(type, 3);
}

// The two-component counterpart of the vector writer. It returns 8 for floats but 4 for the packed
// type, which keeps its unused z bits at 0.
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

// Writes colours in the device's order and returns true when at least one alpha is below 255. With
// count 0 nothing is written and the answer is false.
bool _qpXboxVtxFmtInstColor(uint8_t* dest, const QvRGBA* src, uint32_t count, uint32_t stride) {
    QVASSERT(_QpVtxFmtModule.numInstances > 0);
    QVCHECK(dest != NULL && src != NULL, false);
    uint8_t alphas = 0xFF;
    for (uint32_t i = 0; i < count; ++i) {
        const QvRGBA& c = src[i];
        // Alpha is the top byte, then red, green and blue: opaque pure red becomes 0xFFFF0000,
        // which lies in memory as blue, green, red, alpha.
        StoreLE32(dest + static_cast<uint64_t>(i) * stride,
                  (uint32_t{c.alpha} << deviceColourAlphaShift) | (uint32_t{c.red} << deviceColourRedShift) |
                      (uint32_t{c.green} << deviceColourGreenShift) | c.blue);
        // The AND stays 0xFF only while every alpha is 0xFF; a single 0x80 clears bits that no
        // later vertex can set again.
        alphas &= c.alpha;
    }
    return alphas != 0xFF;
}

// Reads back one vector, not an array. The type is not checked here, since LoadVector gives zeros
// for one it does not know.
void _qpXboxVtxFmtUnInstV3d(int32_t type, QvV3d* dest, const uint8_t* src) {
    QVCHECK(dest != NULL);
    float v[3] = {};
    // A null source is allowed and yields a zero vector, so a caller may pass null for a component
    // that the vertex lacks.
    if (src != nullptr) LoadVector(type, v, src, 3);
    *dest = {v[0], v[1], v[2]};
}

// As for three components, but a packed word gives only x and y, and its z bits are ignored.
void _qpXboxVtxFmtUnInstV2d(int32_t type, QvTexCoords* dest, const uint8_t* src) {
    QVCHECK(dest != NULL);
    float v[2] = {};
    if (src != nullptr) LoadVector(type, v, src, 2);
    *dest = {v[0], v[1]};
}
