#pragma once

// The polygon-mesh tristripper: a tristrip method (install it with
// QpMeshSetTriStripMethod and a QpTriStripData) that turns each material
// group into a polygon mesh (triangles as polygons, shared sides as edges,
// and a flag per edge saying whether its two polygons follow each other in
// a strip), lets a strip callback set those flags, and writes each group's
// strips as one index sequence, keeping the triangles' facing when asked.
//
// Two strip callbacks: QpTriStripMeshQuick, a greedy stripper, and
// QpTriStripMeshTunnel, which improves the strips by flipping alternating
// paths of strip and non-strip edges (tunnels) wherever that lowers the cost
// that its cost callback gives (QpTriStripDefaultCost by default).
//
// One thread strips at a time: the walks' test frames come from one
// process-wide counter.

#include <cstdint>

#include "vandre/src/qvengine.h"
#include "vandre/world/qpbuildmesh.h"

struct QpTriStripEdge;

struct QpTriStripPolygon {
    QvLink inEndLink;  // in polygonEndList; both words null while out of it
    QvLink inPolygonList;
    QvLink inBinLink;  // in a quick-stripper bin; null once in a strip
    uint32_t numEdges;  // always 3
    QpTriStripEdge* edges[3];  // edge k joins vertIndex[k] and vertIndex[k + 1 mod 3]
    uint16_t vertIndex[3];     // winding order
    uint32_t testFrame;        // stamp of the walks; 0 at creation
};

struct QpTriStripEdge {
    QvLink inEdgeList;
    QvLink unusedLink;
    QpTriStripPolygon* poly1;  // the polygon that made the edge
    QpTriStripPolygon* poly2;  // null on a border
    uint16_t vert1;  // the lower vertex index
    uint16_t vert2;  // the higher
    uint32_t strip;  // 1 when poly1 and poly2 follow each other in a strip
};

struct QpTriStripMesh {
    uint32_t numPolygons;
    QvLink polygonEndList;  // polygons with fewer than two strip edges
    QvLink polygonList;
    QvLink unusedList1;
    QvLink edgeList;
    QvLink unusedList2;
    QpTriStripPolygon* polygons;  // numPolygons of them, in this block
    QpTriStripEdge* edges;        // up to three per polygon, in this block
};

typedef QpTriStripMesh* (*QpTriStripMeshCallBack)(QpTriStripMesh* mesh, void* data);
// The cost of the strip that starts at polygon; stamps the strip's polygons
// with testFrame.
typedef uint32_t (*QpTriStripCostCallBack)(QpTriStripPolygon* polygon, uint32_t testFrame,
                                           void* data);

struct QpTriStripData {
    uint32_t ignoreWinding;
    QpTriStripMeshCallBack stripCB;  // required
    void* data;                      // handed to stripCB
};

struct QpTriStripTunnelData {
    float quality;         // higher: keeps improving longer
    uint32_t lengthLimit;  // longest tunnel tried; 0 changes nothing
    QpTriStripCostCallBack polyCost;
    void* polyCostData;
};

// The method: data is a QpTriStripData. Degenerate triangles are dropped;
// headers carry serial number 0. A build mesh with no usable triangle gives
// qpMeshEmptyHeader; null when memory ran out.
QpMeshHeader* QpBuildMeshGenerateTriStrip(QpBuildMesh* buildMesh, void* data);

QpTriStripMesh* QpTriStripMeshQuick(QpTriStripMesh* mesh, void* data);  // data ignored
// data is a QpTriStripTunnelData. Null when its working memory cannot be
// had; the mesh's strips are then as they were.
QpTriStripMesh* QpTriStripMeshTunnel(QpTriStripMesh* mesh, void* data);
// 40000 per strip, 10000 more per swap (four polygons sharing one vertex),
// plus, with swaps, the shorter of the runs before the first and after the
// last swap.
uint32_t QpTriStripDefaultCost(QpTriStripPolygon* polygon, uint32_t testFrame, void* data);
// The next polygon along the strip, away from previous (null: either way).
QpTriStripPolygon* QpTriStripPolygonFollowStrip(QpTriStripPolygon* polygon,
                                                QpTriStripPolygon* previous);
