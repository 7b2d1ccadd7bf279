#pragma once

// 2D brushes, the paint of the toolkit: four corner colours (equal: a flat
// brush; else a bilinear gradient), four corner texture coordinates, an
// optional texture and a line width. Shapes share brushes, so they are
// reference counted. Also triangulation of a flattened closed sub-path, for
// shape geometry. Render thread only.
//
// Corners: for a fill the first at (min x, min y) of the sub-path's box, the
// second at (max x, min y), the third at (max x, max y), the fourth at
// (min x, max y). For a stroke the side at minus the normal runs from the
// fourth colour to the third, the side at plus the normal from the first to
// the second.

#include <cstdint>

#include "vandre/src/qvcolor.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvtexture.h"
#include "vandre/src/qvvector.h"

struct QpMaterial;
struct Qz2dPath;

// Colours on a 0..255 scale.
struct qz2dShadeParameters {
    QvRGBAReal col;
    QvV2d uv;
};

enum : uint32_t {
    qz2dBRUSHGRADIENT = 0x01,  // the corner colours differ
    qz2dBRUSHUV = 0x02,        // texture coordinates are used
};

struct Qz2dBrush {
    qz2dShadeParameters shadeA;       // fourth corner
    qz2dShadeParameters shadeADelta;  // third minus fourth
    qz2dShadeParameters shadeB;       // first corner
    qz2dShadeParameters shadeBDelta;  // second minus first
    QvRGBA flatColor;                 // shadeA's colour in bytes
    uint32_t flag;
    QvTexture* texture;               // one reference, or none
    QpMaterial* material;             // of shape geometry, made on first use; one reference
    float halfWidth;
    int32_t refCount;
};

constexpr uint32_t qz2dBRUSHCHUNK = 0x1A2;
constexpr uint32_t qz2dBRUSHPAYLOAD = 112;

// A flat opaque white brush of width 1, untextured, one reference.
Qz2dBrush* Qz2dBrushCreate();
// Drops a reference: TRUE when that freed the brush. A count that was
// already 0 or below is reported and nothing is freed.
bool Qz2dBrushDestroy(Qz2dBrush* brush);
// Corners in order first (min x, min y), second, third, fourth.
Qz2dBrush* Qz2dBrushSetRGBA(Qz2dBrush* brush, const QvRGBA* c1, const QvRGBA* c2,
                            const QvRGBA* c3, const QvRGBA* c4);
Qz2dBrush* Qz2dBrushSetUV(Qz2dBrush* brush, const QvV2d* uv1, const QvV2d* uv2,
                          const QvV2d* uv3, const QvV2d* uv4);
// Takes a reference on the texture (none resets the UV flag), releases the old one.
Qz2dBrush* Qz2dBrushSetTexture(Qz2dBrush* brush, QvTexture* texture);
Qz2dBrush* Qz2dBrushSetWidth(Qz2dBrush* brush, float width);
float Qz2dBrushGetWidth(const Qz2dBrush* brush);
// Resets the gradient flag when the corner colours are all equal.
Qz2dBrush* _qz2dBrushCheckFlatRGBA(Qz2dBrush* brush);
// Rebuilds the brush's colours from the four records a caller saved
// (shadeA, shadeADelta, shadeB, shadeBDelta): each corner colour becomes
// min(max(c * multiplier + offset, 0), 255), channel by channel. UVs, flags
// and width stay.
Qz2dBrush* _qz2dBrushTransformRGBARealDirect(Qz2dBrush* brush, const qz2dShadeParameters* a,
                                             const qz2dShadeParameters* aDelta,
                                             const qz2dShadeParameters* b,
                                             const qz2dShadeParameters* bDelta,
                                             const QvRGBAReal* multiplier,
                                             const QvRGBAReal* offset);
void qz2dShadeParametersCopy(qz2dShadeParameters* dst, const qz2dShadeParameters* src);

// What a colour transform rewrites, saved before an object draws with its
// colour transform and put back afterwards (drawing may clear flags too).
struct qz2dBrushColours {
    qz2dShadeParameters a, aDelta, b, bDelta;
    QvRGBA flatColor;
    uint32_t flag;
};

inline qz2dBrushColours _qz2dBrushSaveColours(const Qz2dBrush* brush) {
    return qz2dBrushColours{brush->shadeA, brush->shadeADelta, brush->shadeB, brush->shadeBDelta,
                            brush->flatColor, brush->flag};
}

inline void _qz2dBrushRestoreColours(Qz2dBrush* brush, const qz2dBrushColours& saved) {
    brush->shadeA = saved.a;
    brush->shadeADelta = saved.aDelta;
    brush->shadeB = saved.b;
    brush->shadeBDelta = saved.bDelta;
    brush->flatColor = saved.flatColor;
    brush->flag = saved.flag;
}

// Chunk 0x1A2: a 112-byte payload, then the texture's chunk when it has one.
// The size counts every byte of the brush chunk, its header included.
uint32_t Qz2dBrushStreamGetSize(const Qz2dBrush* brush);
const Qz2dBrush* Qz2dBrushStreamWrite(const Qz2dBrush* brush, QvStream* stream);
// A new brush from a stream whose chunk header was consumed, or null.
Qz2dBrush* Qz2dBrushStreamRead(QvStream* stream);
Qz2dBrush* _qz2dBrushStreamReadTo(Qz2dBrush* brush, QvStream* stream);

// Triangulates the first sub-path (closed, counter-clockwise in y-up 2D
// space, its last node repeating the first) into indices (three a triangle,
// at most n - 3 triangles for n nodes); stores the triangle count.
Qz2dPath* _qz2dPathTriangulate(Qz2dPath* path, int32_t* numTriangles, uint32_t* indices);
