// 2D brushes: creation, corner colours and UVs, texture and width,
// reference counts, colour transforms and the brush chunk.
#include "vandre/tool/2d/qz2dbrush.h"

#include <algorithm>

#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexstream.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dpriv.h"
#include "vandre/world/qpmaterial.h"

namespace {

// Brushes come from the free list in blocks of eight, with one block requested when the module
// opens.
constexpr uint32_t kBrushesPerBlock = 8;
constexpr uint32_t kBrushBlocksInAdvance = 1;
constexpr uint32_t kBrushAlignment = 16;
constexpr int32_t kAddressClamp = 3;
// One shade record in the chunk: six 4-byte reals, four for the colour and two for the UV. The
// writer and the reader both derive their offsets from it.
constexpr uint32_t kShadeBytes = 24;

// Keeps the 0..255 scale, with no division to 0..1. Reals are needed because corner differences
// can be negative or, after a transform, fractional.
QvRGBAReal Real(const QvRGBA& c) {
    return QvRGBAReal{static_cast<float>(c.red), static_cast<float>(c.green),
                      static_cast<float>(c.blue), static_cast<float>(c.alpha)};
}

QvRGBAReal Sub(const QvRGBAReal& a, const QvRGBAReal& b) {
    return QvRGBAReal{a.red - b.red, a.green - b.green, a.blue - b.blue, a.alpha - b.alpha};
}

QvRGBAReal Add(const QvRGBAReal& a, const QvRGBAReal& b) {
    return QvRGBAReal{a.red + b.red, a.green + b.green, a.blue + b.blue, a.alpha + b.alpha};
}

}  // namespace

// Truncated to bytes, as the flat colour keeps them.
QvRGBA Qz2dColorBytes(const QvRGBAReal& c) {
    return QvRGBA{Qz2dChannelByte(c.red), Qz2dChannelByte(c.green), Qz2dChannelByte(c.blue),
                  Qz2dChannelByte(c.alpha)};
}

namespace {

// Exact comparison works for colours set from bytes: small whole numbers are held exactly in a
// float, so equal corners subtract to exactly zero.
bool IsZero(const QvRGBAReal& c) {
    return c.red == 0.0f && c.green == 0.0f && c.blue == 0.0f && c.alpha == 0.0f;
}

// Clearing the lowest set bit of a power of two leaves nothing: 64 & 63 is 0, while 96 & 95 is 64.
// The test for n > 0 keeps 0 out, which would otherwise pass.
bool PowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

// The order red, green, blue, alpha, u, v is the stored format; LoadShade reads the same offsets,
// so the two must change together.
void StoreShade(uint8_t* bytes, const qz2dShadeParameters& shade) {
    const float values[6] = {shade.col.red, shade.col.green, shade.col.blue,
                             shade.col.alpha, shade.uv.x,     shade.uv.y};
    for (int i = 0; i < 6; ++i) StoreReal(bytes + 4 * i, values[i]);
}

qz2dShadeParameters LoadShade(const uint8_t* bytes) {
    return qz2dShadeParameters{{LoadReal(bytes), LoadReal(bytes + 4), LoadReal(bytes + 8),
                                LoadReal(bytes + 12)},
                               {LoadReal(bytes + 16), LoadReal(bytes + 20)}};
}

}  // namespace

// Answers FALSE if either allocation failed but leaves the other in the state record, where
// _qz2dBrushClose finds and frees it.
bool _qz2dBrushOpen() {
    Qz2dToolkitState& s = qz2dToolkitState;
    s.vertexBuffer = static_cast<QvIm3DVertex*>(
        QvMalloc(sizeof(QvIm3DVertex) * qz2dVERTEXBUFFERSIZE, qz2dHINTOPEN));
    s.brushFreeList = QvFreeListCreateAndPreallocateSpace(
        sizeof(Qz2dBrush), kBrushesPerBlock, kBrushAlignment, kBrushBlocksInAdvance, nullptr,
        qz2dHINTBRUSHFREELIST);
    return s.vertexBuffer != nullptr && s.brushFreeList != nullptr;
}

// Each pointer is tested and then nulled, so this can follow a partly failed open and a repeated
// call does nothing.
bool _qz2dBrushClose() {
    Qz2dToolkitState& s = qz2dToolkitState;
    if (s.brushFreeList != nullptr) QvFreeListDestroy(s.brushFreeList);
    s.brushFreeList = nullptr;
    if (s.vertexBuffer != nullptr) QvFree(s.vertexBuffer);
    s.vertexBuffer = nullptr;
    return true;
}

// The new brush belongs to the caller, who gives it back through Qz2dBrushDestroy. Null means the
// allocation failed.
Qz2dBrush* Qz2dBrushCreate() {
    auto* brush = Qz2dAlloc<Qz2dBrush>(qz2dToolkitState.brushFreeList, qz2dHINTBRUSH);
    if (brush == nullptr) return nullptr;
    *brush = Qz2dBrush{};
    const QvRGBA white = {255, 255, 255, 255};
    const QvV2d zero = {0.0f, 0.0f};
    // The record must already be cleared here: the setters change single bits of flag, and
    // Qz2dBrushSetTexture releases whatever texture pointer it finds. Going through them leaves
    // the flags and the flat colour in step with the corners, so a new brush has neither flag set.
    Qz2dBrushSetRGBA(brush, &white, &white, &white, &white);
    Qz2dBrushSetUV(brush, &zero, &zero, &zero, &zero);
    Qz2dBrushSetTexture(brush, nullptr);
    Qz2dBrushSetWidth(brush, 1.0f);
    brush->refCount = 1;
    return brush;
}

bool Qz2dBrushDestroy(Qz2dBrush* brush) {
    QZ2DCHECK(brush != nullptr, "brush", false);
    // A brush already at 0 has been freed or was never counted: freeing it
    // again would hand its entry out twice.
    QZ2DCHECK(brush->refCount > 0, "brush->refCount > 0", false);
    // While other holders remain, only the count changes. With a count of 2 the first call answers
    // FALSE and the second frees the brush and answers TRUE.
    if (--brush->refCount > 0) return false;
    // The brush's own references go back before its record returns to the free list, since nothing
    // could reach them afterwards.
    if (brush->texture != nullptr) QvTextureDestroy(brush->texture);
    if (brush->material != nullptr) QpMaterialDestroy(brush->material);
    brush->texture = nullptr;
    brush->material = nullptr;
    Qz2dFree(qz2dToolkitState.brushFreeList, brush);
    return true;
}

Qz2dBrush* Qz2dBrushSetRGBA(Qz2dBrush* brush, const QvRGBA* c1, const QvRGBA* c2,
                            const QvRGBA* c3, const QvRGBA* c4) {
    QZ2DCHECK(brush != nullptr, "brush", nullptr);
    QZ2DCHECK(c1 != nullptr && c2 != nullptr && c3 != nullptr && c4 != nullptr,
              "c1 && c2 && c3 && c4", nullptr);
    // Each side is kept as a start and a difference, so a point along it is start + t * delta.
    // With red 200 in c4 and 50 in c3, shadeA holds 200 and shadeADelta -150, giving 125 halfway.
    // Side A runs from the fourth corner to the third, side B from the first to the second.
    brush->shadeA.col = Real(*c4);
    brush->shadeADelta.col = Sub(Real(*c3), Real(*c4));
    brush->shadeB.col = Real(*c1);
    brush->shadeBDelta.col = Sub(Real(*c2), Real(*c1));
    // Taken straight from the fourth corner's bytes; it stands for the whole brush only when the
    // gradient flag is clear.
    brush->flatColor = *c4;
    return _qz2dBrushCheckFlatRGBA(brush);
}

Qz2dBrush* _qz2dBrushCheckFlatRGBA(Qz2dBrush* brush) {
    QZ2DCHECK(brush != nullptr, "brush", nullptr);
    // Three zero differences prove all four corners equal: third with fourth, second with first,
    // and fourth with first. Without the last test, a brush with two plain but different sides
    // would pass as flat. Code that writes the shade colours directly has to call this to bring
    // the flag up to date.
    const bool flat = IsZero(brush->shadeADelta.col) && IsZero(brush->shadeBDelta.col) &&
                      IsZero(Sub(brush->shadeA.col, brush->shadeB.col));
    if (flat)
        brush->flag &= ~qz2dBRUSHGRADIENT;
    else
        brush->flag |= qz2dBRUSHGRADIENT;
    return brush;
}

Qz2dBrush* Qz2dBrushSetUV(Qz2dBrush* brush, const QvV2d* uv1, const QvV2d* uv2,
                          const QvV2d* uv3, const QvV2d* uv4) {
    QZ2DCHECK(brush != nullptr, "brush", nullptr);
    QZ2DCHECK(uv1 != nullptr && uv2 != nullptr && uv3 != nullptr && uv4 != nullptr,
              "uv1 && uv2 && uv3 && uv4", nullptr);
    // Same layout as the colours: the fourth and first corners are the starts, and the deltas lead
    // to the third and second.
    brush->shadeA.uv = *uv4;
    brush->shadeADelta.uv = QvV2d{uv3->x - uv4->x, uv3->y - uv4->y};
    brush->shadeB.uv = *uv1;
    brush->shadeBDelta.uv = QvV2d{uv2->x - uv1->x, uv2->y - uv1->y};
    const bool varies = brush->shadeADelta.uv.x != 0.0f || brush->shadeADelta.uv.y != 0.0f ||
                        brush->shadeBDelta.uv.x != 0.0f || brush->shadeBDelta.uv.y != 0.0f;
    if (varies)
        brush->flag |= qz2dBRUSHUV;
    else
        brush->flag &= ~qz2dBRUSHUV;
    return brush;
}

Qz2dBrush* Qz2dBrushSetTexture(Qz2dBrush* brush, QvTexture* texture) {
    QZ2DCHECK(brush != nullptr, "brush", nullptr);
    if (texture != nullptr) {
        // The new reference is taken before the old one is released. If the brush is given the
        // texture it already holds, and holds the last reference, the opposite order would destroy
        // the texture before it is stored again.
        QvTextureAddRef(texture);
        brush->flag |= qz2dBRUSHUV;
    } else {
        brush->flag &= ~qz2dBRUSHUV;
    }
    if (brush->texture != nullptr) QvTextureDestroy(brush->texture);
    brush->texture = texture;
    return brush;
}

Qz2dBrush* Qz2dBrushSetWidth(Qz2dBrush* brush, float width) {
    QZ2DCHECK(brush != nullptr, "brush", nullptr);
    // Half the width is kept, the distance from the centre line to each side of a stroke: a width
    // of 3 is stored as 1.5, and Qz2dBrushGetWidth doubles it back.
    brush->halfWidth = width * 0.5f;
    return brush;
}

float Qz2dBrushGetWidth(const Qz2dBrush* brush) {
    QZ2DCHECK(brush != nullptr, "brush", 0.0f);
    return 2.0f * brush->halfWidth;
}

// Unlike the brush setters, a null argument here is ignored without a report.
void qz2dShadeParametersCopy(qz2dShadeParameters* dst, const qz2dShadeParameters* src) {
    if (dst != nullptr && src != nullptr) *dst = *src;
}

Qz2dBrush* _qz2dBrushTransformRGBARealDirect(Qz2dBrush* brush, const qz2dShadeParameters* a,
                                             const qz2dShadeParameters* aDelta,
                                             const qz2dShadeParameters* b,
                                             const qz2dShadeParameters* bDelta,
                                             const QvRGBAReal* multiplier,
                                             const QvRGBAReal* offset) {
    QZ2DCHECK(brush != nullptr, "brush", nullptr);
    QZ2DCHECK(a != nullptr && aDelta != nullptr && b != nullptr && bDelta != nullptr &&
                  multiplier != nullptr && offset != nullptr,
              "a && aDelta && b && bDelta && multiplier && offset", nullptr);
    // Each channel is limited to 0..255 after the offset, so 200 * 1 + 100 becomes 255 and 20 * 1
    // - 50 becomes 0.
    auto channel = [](float c, float m, float o) { return std::min(std::max(c * m + o, 0.0f), 255.0f); };
    auto map = [&](const QvRGBAReal& c) {
        return QvRGBAReal{channel(c.red, multiplier->red, offset->red),
                          channel(c.green, multiplier->green, offset->green),
                          channel(c.blue, multiplier->blue, offset->blue),
                          channel(c.alpha, multiplier->alpha, offset->alpha)};
    };
    // The corners are rebuilt from start plus delta because the offset and the clamp apply to
    // colours, not to differences. For corners 100 and 200 with multiplier 1 and offset 100, the
    // results are 200 and 255, so the new delta is 55 where the old one was 100. All four are
    // worked out before the brush is written, so the source records may be the brush's own.
    const QvRGBAReal c4 = map(a->col), c3 = map(Add(a->col, aDelta->col));
    const QvRGBAReal c1 = map(b->col), c2 = map(Add(b->col, bDelta->col));
    brush->shadeA.col = c4;
    brush->shadeADelta.col = Sub(c3, c4);
    brush->shadeB.col = c1;
    // The gradient flag is not recomputed. Equal corners stay equal under one mapping, so a flat
    // brush stays flat; a gradient whose corners all clamp to one colour keeps its flag.
    brush->shadeBDelta.col = Sub(c2, c1);
    brush->flatColor = Qz2dColorBytes(c4);
    return brush;
}

uint32_t Qz2dBrushStreamGetSize(const Qz2dBrush* brush) {
    QZ2DCHECK(brush != nullptr, "brush", 0);
    // The 12 added bytes are the chunk header, so an untextured brush gives 112 + 12 = 124.
    uint32_t size = qz2dBRUSHPAYLOAD + 12;
    if (brush->texture != nullptr) size += 12 + QvTextureStreamGetSize(brush->texture);
    return size;
}

const Qz2dBrush* Qz2dBrushStreamWrite(const Qz2dBrush* brush, QvStream* stream) {
    QZ2DCHECK(brush != nullptr, "brush", nullptr);
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    if (_qvStreamWriteVersionedChunkHeader(stream, qz2dBRUSHCHUNK, Qz2dBrushStreamGetSize(brush),
                                           qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr)
        return nullptr;
    // Payload layout: version at 0, the four shade records at 4, 28, 52 and 76, flags at 100, half
    // width at 104 and the texture marker at 108, which ends the record at 112. The flat colour,
    // material and reference count are not stored.
    uint8_t bytes[qz2dBRUSHPAYLOAD];
    StoreLE32(bytes, FILE_CURRENT_VERSION);
    StoreShade(bytes + 4, brush->shadeA);
    StoreShade(bytes + 4 + kShadeBytes, brush->shadeADelta);
    StoreShade(bytes + 4 + 2 * kShadeBytes, brush->shadeB);
    StoreShade(bytes + 4 + 3 * kShadeBytes, brush->shadeBDelta);
    StoreLE32(bytes + 100, brush->flag);
    StoreReal(bytes + 104, brush->halfWidth);
    StoreLE32(bytes + 108, brush->texture != nullptr ? 1u : 0u);
    // A failure here or in the texture leaves the bytes already written in the stream; the brush
    // itself is never changed.
    if (QvStreamWrite(stream, bytes, sizeof bytes) == nullptr) return nullptr;
    if (brush->texture != nullptr && QvTextureStreamWrite(brush->texture, stream) == nullptr)
        return nullptr;
    return brush;
}

// Fills an existing brush and leaves its reference count and material alone. The stream must stand
// just after the brush's chunk header.
Qz2dBrush* _qz2dBrushStreamReadTo(Qz2dBrush* brush, QvStream* stream) {
    QZ2DCHECK(brush != nullptr, "brush", nullptr);
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    uint8_t bytes[qz2dBRUSHPAYLOAD];
    if (QvStreamRead(stream, bytes, sizeof bytes) != sizeof bytes) {
        QVMESSAGE("Qz2dBrush chunk ends inside its %u-byte record\n", qz2dBRUSHPAYLOAD);
        return nullptr;
    }
    // The version is checked before any other field is used, since the offsets below hold only for
    // the accepted layouts.
    const uint32_t version = LoadLE32(bytes);
    if (version > FILE_LAST_SUPPORTED_VERSION || version < FILE_CURRENT_VERSION) {
        QVCHECKREPORT_(
            "sBrush.version <= FILE_LAST_SUPPORTED_VERSION && sBrush.version >= FILE_CURRENT_VERSION");
        QVMESSAGE("Qz2dBrush Unsupported Version %d\n", static_cast<int>(version));
        return nullptr;
    }
    // The texture comes first, so that a failed read changes nothing.
    QvTexture* texture = nullptr;
    if (LoadLE32(bytes + 108) != 0) {
        if (!QvStreamFindChunk(stream, qvID_TEXTURE, nullptr, nullptr)) {
            QVMESSAGE("Qz2dBrush chunk promises a texture that is not there\n");
            return nullptr;
        }
        texture = QvTextureStreamRead(stream);
        if (texture == nullptr) return nullptr;
        const QvRaster* raster = QvTextureGetRaster(texture);
        // Both sides must be powers of two for the texture to keep the addressing it was read
        // with; a 96 by 64 raster is switched to clamping.
        if (raster != nullptr && !(PowerOfTwo(raster->width) && PowerOfTwo(raster->height)))
            QvTextureSetAddressing(texture, kAddressClamp);
    }
    brush->shadeA = LoadShade(bytes + 4);
    brush->shadeADelta = LoadShade(bytes + 4 + kShadeBytes);
    brush->shadeB = LoadShade(bytes + 4 + 2 * kShadeBytes);
    brush->shadeBDelta = LoadShade(bytes + 4 + 3 * kShadeBytes);
    // Derived from the fourth corner, as the payload does not carry it.
    brush->flatColor = Qz2dColorBytes(brush->shadeA.col);
    brush->flag = LoadLE32(bytes + 100);
    // Must follow both the colours and the flag word: the gradient bit is decided by the colours
    // just loaded, whatever the stream's flags say.
    _qz2dBrushCheckFlatRGBA(brush);
    brush->halfWidth = LoadReal(bytes + 104);
    if (texture != nullptr) {
        // Also sets the UV flag, so it has to come after the flag word is loaded, which would
        // overwrite that bit.
        Qz2dBrushSetTexture(brush, texture);
        QvTextureDestroy(texture);  // the brush holds its own reference now
    }
    return brush;
}

Qz2dBrush* Qz2dBrushStreamRead(QvStream* stream) {
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    Qz2dBrush* brush = Qz2dBrushCreate();
    if (brush == nullptr) return nullptr;
    // The fresh brush has a count of 1, so a single destroy on failure returns it to the free list
    // and the caller has nothing to release.
    if (_qz2dBrushStreamReadTo(brush, stream) == nullptr) {
        Qz2dBrushDestroy(brush);
        return nullptr;
    }
    return brush;
}
