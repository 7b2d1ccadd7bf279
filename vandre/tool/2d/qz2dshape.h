#pragma once

// 2D shapes: objects whose representation is a list of nodes, each a path
// stroked or filled with a brush. A locked shape is being edited and draws
// its nodes one by one; unlocking builds one engine geometry (format 0x6F)
// inside an atomic, drawn in one call. The representation is reference
// counted and shared by copies and by the shapes of a streamed scene.
//
// Single-threaded. Building geometry and drawing need a bound camera.

#include <cstdint>

#include "vandre/src/qvcolor.h"
#include "vandre/src/qvstream.h"

struct QpGeometry;
struct QvSList;
struct Qz2dBrush;
struct Qz2dObject;
struct Qz2dPath;
struct qz2dSceneResourcePool;

constexpr uint32_t qz2dSHAPECHUNK = 0x1A4;
// Node flags: bit 0 fills the path, clear strokes it.
constexpr uint32_t qz2dSHAPENODEFILL = 0x01;
// A node's stream flags: it has a path (and a brush).
constexpr uint32_t qz2dSTREAMSHAPENODEGOTPATH = 4;
// Triangle strips, positions, one set of texture coordinates, pre-lit
// colours, lit, material colour modulation.
constexpr uint32_t qz2dSHAPEGEOMETRYFORMAT = 0x6F;

struct qz2dShapeNode {
    uint32_t flags;
    Qz2dPath* path;    // owned by the representation
    Qz2dBrush* brush;  // one reference
};

struct qz2dShapeRep {
    QvSList* nodes;  // qz2dShapeNode entries
    int32_t refCount;
    QpGeometry* geometry;
};

qz2dShapeRep* _qz2dShapeRepCreate(int32_t nodeCount);
int32_t _qz2dShapeRepAddRef(qz2dShapeRep* rep);
// Drops a reference: TRUE when that freed the representation.
bool _qz2dShapeRepDestroy(qz2dShapeRep* rep);
int32_t ShapeRepGetNodeCount(const qz2dShapeRep* rep);
// Builds (and keeps) the geometry of every node; null when none can be made.
QpGeometry* ShapeRepCreateGeometry(qz2dShapeRep* rep);
// The representation's stream: 8-byte header, then per node its stream
// flags and, with a path, node flags, path chunk and brush chunk. The size
// is the bytes written.
uint32_t _qz2dShapeRepStreamGetSize(const qz2dShapeRep* rep);
const qz2dShapeRep* _qz2dShapeRepStreamWrite(const qz2dShapeRep* rep, QvStream* stream);
// A new representation with its geometry, or null (nothing kept).
qz2dShapeRep* _qz2dShapeRepStreamRead(QvStream* stream);

Qz2dObject* Qz2dShapeCreate();
Qz2dObject* _qz2dShapeInit(Qz2dObject* shape, int32_t nodeCount, qz2dShapeRep* rep);
bool Qz2dShapeDestroy(Qz2dObject* shape);
bool _qz2dShapeDestruct(Qz2dObject* shape);
Qz2dObject* _qz2dShapeCopy(Qz2dObject* dst, const Qz2dObject* src);
// Appends {flags, path, brush} to a locked shape: the brush gains a
// reference, the path belongs to the shape from now on.
Qz2dObject* Qz2dShapeAddNode(Qz2dObject* shape, uint32_t flags, Qz2dPath* path,
                             Qz2dBrush* brush);
int32_t Qz2dShapeGetNodeCount(const Qz2dObject* shape);
Qz2dObject* Qz2dShapeRender(Qz2dObject* shape);
// With an inherited colour transform: multiplier, and offset on 0..1.
Qz2dObject* _qz2dShapeRenderChild(Qz2dObject* shape, const QvRGBAReal* multiplier,
                                  const QvRGBAReal* offset);
Qz2dObject* Qz2dShapeLock(Qz2dObject* shape);
// Null, the shape still locked, when the geometry or atomic cannot be made.
Qz2dObject* Qz2dShapeUnlock(Qz2dObject* shape);

// The shape chunk's payload (what its header's size holds), the chunk, and a
// shape from a stream whose chunk header was read (unlocked).
uint32_t Qz2dShapeStreamGetSize(const Qz2dObject* shape);
const Qz2dObject* Qz2dShapeStreamWrite(const Qz2dObject* shape, QvStream* stream);
Qz2dObject* Qz2dShapeStreamRead(QvStream* stream);
// The object base and the representation, or its index in a scene's pool.
uint32_t _qz2dShapeStreamGetSize(const Qz2dObject* shape, const qz2dSceneResourcePool* pool);
const Qz2dObject* _qz2dShapeStreamWrite(const Qz2dObject* shape, QvStream* stream,
                                        const qz2dSceneResourcePool* pool);
Qz2dObject* _qz2dShapeStreamReadTo(Qz2dObject* shape, QvStream* stream,
                                   qz2dSceneResourcePool* pool);
