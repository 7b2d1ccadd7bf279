#pragma once

// 2D paths: chains of sub-paths, each a polyline of straight segments and
// cubic Béziers, open or closed. Every node carries, from the moment it is
// appended, the right-hand unit normal of the edge that ends at it (the
// miter vector once the next edge exists) and the length of the polyline up
// to it, so that stroking, insetting and texturing need no further analysis.
//
// A path is made locked (growable node lists, editable); unlocking turns the
// lists into exact arrays (what streams give and morphing works on). Every
// edit needs a locked path and answers it, or null on failure. Flattening,
// bounding boxes, stroking and filling go through the toolkit's one scratch
// path: one such operation at a time. Render thread only.

#include <cstdint>

#include "vandre/src/qvstream.h"
#include "vandre/src/qvvector.h"

// Node types: the first node of a sub-path, a line's end, and a curve point
// (three in a row: two control points and the end of a Bézier that starts at
// the node before them).
enum : uint32_t {
    qz2dMOVETO = 0,
    qz2dLINETO = 1,
    qz2dCURVETO = 2,
};

// 24 bytes, the stream's layout too.
struct Qz2dPathNode {
    uint32_t type;
    QvV2d pos;
    QvV2d normal;
    float dist;
};
static_assert(sizeof(Qz2dPathNode) == 24);

// One sub-path; the first of a chain is the path's head.
struct Qz2dPath {
    void* segments;        // a QvSList while locked, an array while unlocked, or none
    int32_t segmentCount;  // -1 while locked
    bool closed;
    bool flat;             // no curve nodes
    float inset;           // applied by stroking and filling
    Qz2dPath* next;
    Qz2dPath* curr;        // in the head: the sub-path being built
};

struct Qz2dBBox {
    float x, y, w, h;
};

constexpr uint32_t qz2dPATHCHUNK = 0x1A1;
// Bytes of one sub-path's chunk header and payload header, and of a node.
constexpr uint32_t qz2dPATHCHUNKHEADER = 12;
constexpr uint32_t qz2dPATHHEADER = 16;
constexpr uint32_t qz2dPATHNODEBYTES = 24;

Qz2dPath* Qz2dPathCreate();
bool Qz2dPathDestroy(Qz2dPath* path);
// Null when a node list cannot be made (the path stays unlocked).
Qz2dPath* Qz2dPathLock(Qz2dPath* path);
Qz2dPath* Qz2dPathUnlock(Qz2dPath* path);
Qz2dPath* Qz2dPathEmpty(Qz2dPath* path);
// dst (locked) becomes a copy of src's nodes, closed and flat flags and
// sub-paths; the inset is not copied.
Qz2dPath* Qz2dPathCopy(Qz2dPath* dst, const Qz2dPath* src);

// moveto starts a new sub-path when the current one has nodes; lineto,
// curveto and close need a current sub-path with a first node.
Qz2dPath* Qz2dPathMoveto(Qz2dPath* path, float x, float y);
Qz2dPath* Qz2dPathLineto(Qz2dPath* path, float x, float y);
Qz2dPath* Qz2dPathRLineto(Qz2dPath* path, float dx, float dy);
Qz2dPath* Qz2dPathCurveto(Qz2dPath* path, float x1, float y1, float x2, float y2, float x3,
                          float y3);
Qz2dPath* Qz2dPathRCurveto(Qz2dPath* path, float dx1, float dy1, float dx2, float dy2,
                           float dx3, float dy3);
Qz2dPath* Qz2dPathClose(Qz2dPath* path);
Qz2dPath* Qz2dPathRect(Qz2dPath* path, float x, float y, float w, float h);
// A radius not above 0 gives a rectangle; it is not clamped to the sides.
Qz2dPath* Qz2dPathRoundRect(Qz2dPath* path, float x, float y, float w, float h, float radius);
Qz2dPath* Qz2dPathOval(Qz2dPath* path, float x, float y, float w, float h);

// Replaces every sub-path that has curves by its flattening at the current
// tolerance (a curve becomes at most 128 lines).
Qz2dPath* Qz2dPathFlatten(Qz2dPath* path);
// Stores the inset in every sub-path (locked or not); the nodes stay.
Qz2dPath* Qz2dPathInset(Qz2dPath* path, float inset);
// The box of every sub-path, curves flattened; the head needs a node.
Qz2dPath* Qz2dPathGetBBox(Qz2dPath* path, Qz2dBBox* bbox);

// A new unlocked copy of path, fit to be the result of a morph.
Qz2dPath* Qz2dPathCreateMorphResultPath(const Qz2dPath* path);
// result := source + (destination - source) * alpha node by node, sub-path by
// sub-path; null when the node counts or the chains differ.
Qz2dPath* Qz2dPathMorph(Qz2dPath* result, const Qz2dPath* source, const Qz2dPath* destination,
                        float alpha);

// Whether the point lies inside the first sub-path, taken as the polygon of
// its node points; the sub-path must be closed.
bool QvV2dIsInPath(const QvV2d* point, const Qz2dPath* path);
// pointIn through the inverse of the top CTM alone.
QvV2d* QvV2dInvertTransform(QvV2d* pointOut, const QvV2d* pointIn);

// The chunk size of the chain: 28 + 24 n a sub-path (the 12 header bytes
// counted once each).
uint32_t Qz2dPathStreamGetSize(const Qz2dPath* path);
// One chunk a sub-path, each nested in the one before; null on a failed write.
const Qz2dPath* Qz2dPathStreamWrite(const Qz2dPath* path, QvStream* stream);
// Reads a path whose chunk header was consumed: a new unlocked path, or null
// (with a message for a malformed chunk; nothing kept).
Qz2dPath* Qz2dPathStreamRead(QvStream* stream);
// Reads into an existing path record, replacing its contents; null on
// failure, the path then holding what was read.
Qz2dPath* _qz2dPathStreamReadTo(Qz2dPath* path, QvStream* stream);

bool _qz2dPathIsLocked(const Qz2dPath* path);
// The nodes of one sub-path, locked or not, and their count.
Qz2dPathNode* _qz2dSubPathNodes(const Qz2dPath* path);
int32_t _qz2dSubPathCount(const Qz2dPath* path);
// Empties and answers the scratch path.
Qz2dPath* _qz2dScratchPath();
// Appends the flattening of one sub-path of path to flat's current sub-path.
Qz2dPath* _qz2dSubPathFlatten(Qz2dPath* flat, const Qz2dPath* path);
// Grows box (min x, min y, max x, max y) by every node of one sub-path.
float* _qz2dFlatSubPathExtendBBox(const Qz2dPath* path, float* box);
// Drops every sub-path of exactly one node; answers the new head (or null).
Qz2dPath* _qz2dPathOptimize(Qz2dPath* path);
