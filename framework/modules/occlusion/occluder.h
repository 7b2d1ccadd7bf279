#pragma once

// Occluder tables: the "OCC" image format and the native records that the
// frustum builders read. An image is validated whole and decoded once, at
// load, into records beside the unchanged image bytes; nothing reads the
// image afterwards. Main thread only.
//
// Image layout (little-endian, offsets in bytes):
//   table  0 magic 0x6F637463, 4 version 2, 8 entry count, 12 entry offset
//   entry  0 occluder GUID (32-bit), 4 record offset (a multiple of 16)
//   record 0 magic 0x6F63636C, 4 version 4, 8 type, 12 containment flag,
//          16 box minimum, 32 box maximum (vec4); the axis-aligned box ends
//          at 48. Oriented box: 48 axes X, Y, Z, 96 centre, 112 the three
//          rows of the world-to-box rotation, 160 half extents, to 176.
//          Convex mesh: 48 face, edge and vertex counts (u16 each, one
//          pad), 56 face, face-plane, edge and vertex array offsets from
//          the record (0: none); a face is {edge-list offset from the
//          record, edge count, pad}, an edge reference is the edge index
//          with the direction in bit 15, an edge two vertex indices.

#include <cstdint>
#include <memory>

#include "common/guid.h"
#include "rt_math/umatflt.h"

inline vec4flt Vec4(float x, float y, float z, float w) {
    vec4flt v;
    vec4flt_Set(x, y, z, w, &v);
    return v;
}

enum OccluderType : uint32_t {
    OCCLUDER_AABB = 0,
    OCCLUDER_OOBB = 1,
    OCCLUDER_CMESH = 2,
    OCCLUDER_MAXTYPE = 3,
};

// An oriented box: its axes (unit, world space), centre, the world-to-box
// rotation (rows: the transposed axes) and half extents along the axes.
struct OOBox {
    vec4flt axis[3];
    vec4flt centre;
    vec4flt worldToBox[3];
    float halfExtents[3];
};

struct OccluderEdge {
    uint16_t v[2];
};

// A face's boundary: edge references in counter-clockwise order about its
// outward normal.
struct OccluderFace {
    const uint16_t* pEdgeRefs;
    uint16_t numEdgeRefs;
};

enum : uint16_t {
    OCCLUDER_EDGE_INDEX_MASK = 0x7FFF,
    OCCLUDER_EDGE_REVERSED = 0x8000,  // the face runs from vertex 1 to vertex 0
};

struct Occluder {
    static constexpr uint32_t MAGIC_NUMBER = 0x6F63636C;
    static constexpr uint32_t VERSION = 4;
    // Limits of the mesh tests' bit sets.
    static constexpr uint32_t MAX_MESH_EDGES = 256;
    static constexpr uint32_t MAX_MESH_VERTS = 127;

    uint32_t magicNumber;
    uint32_t version;
    uint32_t type;
    uint32_t testContainment;
    vec4flt bbox[2];  // minimum, maximum
    OOBox oobb;       // OCCLUDER_OOBB only
    // OCCLUDER_CMESH only; arrays are null when empty.
    uint16_t numFaces;
    uint16_t numEdges;
    uint16_t numVerts;
    const OccluderFace* aFaces;
    const vec4flt* aFacePlanes;
    const OccluderEdge* aEdges;
    const vec4flt* aVerts;
};

struct OccluderTocEntry {
    Guid32 guid;
    Occluder* pOccluder;
};

struct OccluderToc {
    static constexpr uint32_t MAGIC_NUMBER = 0x6F637463;
    static constexpr uint32_t VERSION = 2;

    uint32_t magicNumber;
    uint32_t version;
    uint32_t numEntries;
    OccluderTocEntry* aEntries;
};

// Sizes of the image records.
enum : uint32_t {
    OCC_TOC_HEADER_SIZE = 16,
    OCC_TOC_ENTRY_SIZE = 8,
    OCC_RECORD_HEAD_SIZE = 48,
    OCC_OOBB_RECORD_SIZE = 176,
    OCC_CMESH_RECORD_SIZE = 72,
    OCC_FACE_SIZE = 8,
    OCC_EDGE_SIZE = 4,
};

// A decoded table: the native header first (what the manager lists), the
// record storage behind it. Owns nothing of the image it came from.
class OccluderTable {
public:
    OccluderToc toc{};

    // The table of the image, or null after a report naming `name` and
    // what is wrong; then nothing is kept.
    static std::unique_ptr<OccluderTable> Decode(const char* name, const uint8_t* image, uint32_t size);
    ~OccluderTable();
    OccluderTable(const OccluderTable&) = delete;
    OccluderTable& operator=(const OccluderTable&) = delete;

    struct Storage;

private:
    OccluderTable();
    std::unique_ptr<Storage> m_storage;
};
