// Binormal-tangent pairs and the default filling of an instanced vertex buffer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/gfx/d3d.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvvector.h"
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmt.h"
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmtplugin.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpworld.h"

namespace gfx = platform::gfx;

namespace {

// Applied to each axis by itself, so two positions weld when they lie within a small box and not a
// sphere.
constexpr float weldDistance = 1e-6f;
// Compared with the plain dot product of two normals, so it is a cosine only for normals of unit
// length, where it allows an angle of about 0.8 degrees.
constexpr float weldNormalDot = 0.9999f;
// About 45 degrees. Vertices on the seam of a mirrored texture have opposite tangents, cosine -1,
// and so keep separate ones.
constexpr float weldTangentCosine = 0.7f;
constexpr float degenerateDenominator = 1e-12f;
// Cells far larger than the weld distance: welded vertices share a cell or
// touch neighbouring ones.
constexpr double weldCellSize = 1.0 / 1024;
// Bounds the cell number so that converting it from double to int64_t is defined even for huge or
// infinite coordinates.
constexpr double weldCellLimit = 1e12;
constexpr uint32_t maxInstancedVertices = 65535;
constexpr uint32_t bntScratchHint = qvMEMHINTSCRATCH | 0x0511;
constexpr uint32_t allLockBits = 0xFFF;
// The pair is computed from triangles, positions and normals, so a lock of any one of them has it
// written again.
constexpr uint32_t bntLockBits = qpGEOMETRYLOCKPOLYGONS | qpGEOMETRYLOCKVERTICES | qpGEOMETRYLOCKNORMALS;

struct V3 {
    float x, y, z;
};

float Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

V3 Normalised(const V3& v) {
    const float lengthSquared = Dot(v, v);
    // A vertex that no usable triangle touched has a zero tangent; it stays zero and is later
    // packed as such.
    if (lengthSquared == 0.0f) return v;
    const float scale = _qpXboxVtxFmtRSqrt(lengthSquared);
    return {v.x * scale, v.y * scale, v.z * scale};
}

float Coordinate(const QvV3d& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }
// Returns a reference so that AddTriangle can add to one component of a tangent while looping over
// the axes.
float& Coordinate(V3& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

// Adds the triangle's texture-space U direction into T at its corners.
void AddTriangle(V3* tangents, const QvV3d* positions, const QvTexCoords* uv,
                 uint32_t i0, uint32_t i1, uint32_t i2) {
    const uint32_t corner[3] = {i0, i1, i2};
    for (int axis = 0; axis < 3; ++axis) {
        // The edges are taken in the space (axis, u, v). The normal of the plane through them
        // gives the slope of this axis along u as -ny / nx. For x = 0, 1, 0 at uv (0, 0), (0.5,
        // 0), (0, 1), nx is 0.5 and ny is -1, so T.x gains 2: x grows by 2 for each unit of u.
        const float e1[3] = {Coordinate(positions[i1], axis) - Coordinate(positions[i0], axis),
                             uv[i1].u - uv[i0].u, uv[i1].v - uv[i0].v};
        const float e2[3] = {Coordinate(positions[i2], axis) - Coordinate(positions[i0], axis),
                             uv[i2].u - uv[i0].u, uv[i2].v - uv[i0].v};
        const float nx = e1[1] * e2[2] - e1[2] * e2[1];
        const float ny = e1[2] * e2[0] - e1[0] * e2[2];
        // nx depends on u and v alone and is twice the triangle's signed area in texture space, so
        // a triangle without such area adds nothing on any axis and the division stays away from
        // zero.
        if (std::fabs(nx) > degenerateDenominator)
            for (uint32_t k : corner) Coordinate(tangents[k], axis) += -ny / nx;
    }
}

// Walks every mesh's triangles: lists by threes, anything else as a strip
// (odd triangles reversed, those with two equal corners skipped). Indices
// beyond the vertices are passed over.
void AccumulateTangents(V3* tangents, const QvV3d* positions, const QvTexCoords* uv,
                        const QxXboxInstancedHeader* header, uint32_t numVertices) {
    for (const QxXboxInstancedMesh* mesh = header->begin; mesh != header->end; ++mesh) {
        const uint16_t* index = mesh->indexBuffer;
        // A mesh without indices adds no triangles; its vertices keep the tangents that other
        // meshes give them.
        if (index == nullptr) continue;
        auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
            // The corners index the tangent scratch as well as the source arrays, so an index past
            // the end would write outside the block.
            if (a >= numVertices || b >= numVertices || c >= numVertices) return;
            AddTriangle(tangents, positions, uv, a, b, c);
        };
        if (header->primType == gfx::D3DPT_TRIANGLELIST) {
            // Written as k + 2 < numIndices so that fewer than three indices give no triangle and
            // a remainder is ignored: 7 indices make two triangles and leave the last one unused.
            for (uint32_t k = 0; k + 2 < mesh->numIndices; k += 3) add(index[k], index[k + 1], index[k + 2]);
            continue;
        }
        for (uint32_t k = 0; k + 2 < mesh->numIndices; ++k) {
            const uint32_t a = index[k], b = index[k + 1], c = index[k + 2];
            // Strips are joined by repeated indices. k still advances over the skipped triangles,
            // so the odd and even turns after a join stay right.
            if (a == b || b == c || a == c) continue;
            // Indices 0, 1, 2, 3 give the triangle (0, 1, 2) at k = 0 and (3, 2, 1) at k = 1.
            if (k % 2 == 0)
                add(a, b, c);
            else
                add(c, b, a);
        }
    }
}

struct CellKey {
    int64_t x, y, z;
    bool operator==(const CellKey&) const = default;
};
struct CellHash {
    size_t operator()(const CellKey& k) const {
        return static_cast<size_t>(k.x * 73856093) ^ static_cast<size_t>(k.y * 19349663) ^
               static_cast<size_t>(k.z * 83492791);
    }
};

int64_t CellOf(float value) {
    // Rounds down and not toward zero, so the cells on both sides of the origin are equally wide:
    // 0.5 falls in cell 512 and -0.0005 in cell -1.
    const double cell = std::floor(static_cast<double>(value) / weldCellSize);
    if (!(cell > -weldCellLimit)) return static_cast<int64_t>(-weldCellLimit);  // also NaN
    if (cell > weldCellLimit) return static_cast<int64_t>(weldCellLimit);
    return static_cast<int64_t>(cell);
}

bool Close(const QvV3d& a, const QvV3d& b) {
    // A NaN coordinate fails every comparison, so such a vertex never welds.
    return std::fabs(a.x - b.x) <= weldDistance && std::fabs(a.y - b.y) <= weldDistance &&
           std::fabs(a.z - b.z) <= weldDistance;
}

// Welds vertex pairs at one position with agreeing normals and tangents,
// visiting each i's later neighbours in index order as the plain pairwise
// rule would; the spatial hash only spares it the pairs that are far apart.
void Weld(V3* tangents, uint32_t* representative, const QvV3d* positions, const V3* normals,
          uint32_t numVertices) {
    // These containers use the ordinary heap and may throw std::bad_alloc, which InstBNT catches.
    std::unordered_map<CellKey, std::vector<uint32_t>, CellHash> cells;
    cells.reserve(numVertices);
    for (uint32_t i = 0; i < numVertices; ++i)
        cells[{CellOf(positions[i].x), CellOf(positions[i].y), CellOf(positions[i].z)}].push_back(i);
    std::vector<uint32_t> candidates;
    for (uint32_t i = 0; i < numVertices; ++i) {
        candidates.clear();
        const CellKey home = {CellOf(positions[i].x), CellOf(positions[i].y), CellOf(positions[i].z)};
        // Two positions within the weld distance can lie on either side of a cell border, so all
        // 27 cells around and including the home cell are searched.
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dz = -1; dz <= 1; ++dz) {
                    auto cell = cells.find({home.x + dx, home.y + dy, home.z + dz});
                    if (cell == cells.end()) continue;
                    for (uint32_t j : cell->second)
                        if (j > i && representative[j] == j && Close(positions[i], positions[j]))
                            candidates.push_back(j);
                }
        // Candidates arrive cell by cell. Index order matters because tangents[i] grows with each
        // weld and the grown sum decides whether the next candidate passes.
        std::sort(candidates.begin(), candidates.end());
        for (uint32_t j : candidates) {
            if (Dot(normals[i], normals[j]) < weldNormalDot) continue;
            const V3& ti = tangents[i];
            const V3& tj = tangents[j];
            const float lengths = std::sqrt(Dot(ti, ti) * Dot(tj, tj));
            // The negated test also turns away zero and NaN lengths, before the division. Tangents
            // (2, 0, 0) and (1, 1, 0) have cosine 0.707 and weld to (3, 1, 0); (1, 0, 0) and (0,
            // 1, 0) stay apart.
            if (!(lengths > 0.0f) || Dot(ti, tj) / lengths <= weldTangentCosine) continue;
            tangents[i] = {ti.x + tj.x, ti.y + tj.y, ti.z + tj.z};
            representative[j] = i;
        }
    }
}

void WriteZeroPairs(uint8_t* dest, uint32_t numVertices, uint32_t stride) {
    // Touches only the eight bytes of the pair in each vertex; the other components between the
    // strides stay as they are.
    for (uint32_t i = 0; i < numVertices; ++i) {
        uint8_t* out = dest + static_cast<uint64_t>(i) * stride;
        StoreLE32(out, 0);
        StoreLE32(out + 4, 0);
    }
}

// The scratch of one computation, from the engine's memory: tangents, the
// normals as floats and each vertex's representative.
struct BntScratch {
    V3* tangents = nullptr;
    V3* normals = nullptr;
    uint32_t* representative = nullptr;
    void* block = nullptr;

    explicit BntScratch(uint32_t numVertices) {
        // 28 bytes a vertex, counted in 64 bits so that the check below sees the true size before
        // it is narrowed for QvMalloc. 65535 vertices take 1834980 bytes.
        const uint64_t bytes = static_cast<uint64_t>(numVertices) * (2 * sizeof(V3) + sizeof(uint32_t));
        if (bytes > UINT32_MAX) return;
        block = QvMalloc(static_cast<uint32_t>(bytes), bntScratchHint);
        if (block == nullptr) return;
        // One block is cut into three arrays of 4-byte aligned members. For 100 vertices the
        // tangents start at byte 0, the normals at 1200 and the representatives at 2400. Nothing
        // is initialised here: the callers fill the normals and InstBNT the rest.
        tangents = static_cast<V3*>(block);
        normals = tangents + numVertices;
        representative = reinterpret_cast<uint32_t*>(normals + numVertices);
    }
    ~BntScratch() {
        if (block != nullptr) QvFree(block);
    }
    // A copy would free the same block a second time.
    BntScratch(const BntScratch&) = delete;
    BntScratch& operator=(const BntScratch&) = delete;
};

uint32_t NoScratch(uint8_t* dest, uint32_t numVertices, uint32_t stride) {
    QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int32_t>(numVertices * (2 * sizeof(V3) + sizeof(uint32_t))));
    WriteZeroPairs(dest, numVertices, stride);
    // Answers the full size even though the pairs are zero, because their space in the vertex
    // layout is the same either way.
    return qpXBBNTSIZE;
}

// Shared by both entry points, which must have obtained the scratch block and filled its normals.
// It sums the triangles' tangents, welds, then normalises and writes. Nothing goes to dest before
// the weld has succeeded, so a failure there can still zero all pairs.
uint32_t InstBNT(uint8_t* dest, const QvV3d* positions, BntScratch& scratch,
                 const QvTexCoords* texCoords, const QxXboxInstancedHeader* header,
                 uint32_t numVertices, uint32_t stride) {
    for (uint32_t i = 0; i < numVertices; ++i) {
        scratch.tangents[i] = {0, 0, 0};
        scratch.representative[i] = i;
    }
    AccumulateTangents(scratch.tangents, positions, texCoords, header, numVertices);
    try {
        Weld(scratch.tangents, scratch.representative, positions, scratch.normals, numVertices);
    } catch (const std::bad_alloc&) {
        return NoScratch(dest, numVertices, stride);
    }
    V3* tangents = scratch.tangents;
    for (uint32_t i = 0; i < numVertices; ++i) {
        // Representatives come first in index order, so theirs is final here.
        const uint32_t r = scratch.representative[i];
        // Going up in index order also settles chains. With representatives 0, 0, 1 for vertices 0
        // to 2, vertex 1 copies the finished tangent of 0, and vertex 2 then copies it from 1.
        tangents[i] = r == i ? Normalised(tangents[i]) : tangents[r];
        const V3& t = tangents[i];
        const V3& n = scratch.normals[i];
        // B is T x N with the vertex's own normal, even when T is shared: T (1, 0, 0) and N (0, 0,
        // 1) give (0, -1, 0). It is normalised because T need not be perpendicular to N.
        const V3 b = Normalised({t.y * n.z - t.z * n.y, t.z * n.x - t.x * n.z, t.x * n.y - t.y * n.x});
        uint8_t* out = dest + static_cast<uint64_t>(i) * stride;
        StoreLE32(out, _qpXboxVtxFmtPack(t.x, t.y, t.z));
        StoreLE32(out + 4, _qpXboxVtxFmtPack(b.x, b.y, b.z));
    }
    return qpXBBNTSIZE;
}

}  // namespace

float _qpXboxVtxFmtRSqrt(float value) {
    // The bit-level first guess refined twice: quick, and the same on every
    // processor.
    uint32_t bits = 0;
    // Copying the bytes is the defined way to view a float as an integer; a pointer cast would
    // break the aliasing rules.
    std::memcpy(&bits, &value, sizeof bits);
    bits = 0x5F3759DFu - (bits >> 1);
    float guess = 0.0f;
    std::memcpy(&guess, &bits, sizeof guess);
    const float half = 0.5f * value;
    // Each line is one Newton step for 1 / sqrt(value). For 4 the guess goes from about 0.4831 to
    // 0.4992 and then 0.499998. The value must be positive; Normalised keeps zero away.
    guess = guess * (1.5f - half * guess * guess);
    guess = guess * (1.5f - half * guess * guess);
    return guess;
}

uint32_t _qpXboxVtxFmtInstBNT(uint8_t* dest, const QvV3d* positions, const QvV3d* normals,
                              const QvTexCoords* texCoords, const QxXboxInstancedHeader* header,
                              uint32_t numVertices, uint32_t stride) {
    QVCHECK(dest != NULL && positions != NULL && normals != NULL && texCoords != NULL && header != NULL, 0);
    BntScratch scratch(numVertices);
    if (scratch.block == nullptr) return NoScratch(dest, numVertices, stride);
    // Normals are copied to the scratch so that float and packed sources go through the same code.
    for (uint32_t i = 0; i < numVertices; ++i) scratch.normals[i] = {normals[i].x, normals[i].y, normals[i].z};
    return InstBNT(dest, positions, scratch, texCoords, header, numVertices, stride);
}

uint32_t _qpXboxVtxFmtInstBNTComp(uint8_t* dest, const QvV3d* positions,
                                  const uint8_t* packedNormals, const QvTexCoords* texCoords,
                                  const QxXboxInstancedHeader* header, uint32_t numVertices,
                                  uint32_t stride) {
    QVCHECK(dest != NULL && positions != NULL && packedNormals != NULL && texCoords != NULL && header != NULL, 0);
    BntScratch scratch(numVertices);
    if (scratch.block == nullptr) return NoScratch(dest, numVertices, stride);
    for (uint32_t i = 0; i < numVertices; ++i) {
        const uint8_t* p = packedNormals + 4 * static_cast<uint64_t>(i);
        // The cast to a signed byte must precede the division: 0xC0 then reads as -64 and gives
        // -0.5, where the unsigned value would give 1.5.
        scratch.normals[i] = {static_cast<int8_t>(p[0]) / 128.0f, static_cast<int8_t>(p[1]) / 128.0f,
                              static_cast<int8_t>(p[2]) / 128.0f};
    }
    return InstBNT(dest, positions, scratch, texCoords, header, numVertices, stride);
}

// Picks one of three ways to get writable memory (new buffer, fresh memory for a busy one, the
// idle buffer itself), then walks the components in declaration order. A component is written only
// if its source array is given and its lock bit is set.
bool _qpXboxDefaultInstance(QpXboxVtxFmtDesc* desc, uint32_t flags, QxXboxInstancedHeader* header,
                            const QvV3d* positions, const QvV3d* normals,
                            const uint8_t* packedNormals, const QvRGBA* preLight,
                            int32_t numTexCoordSets, const QvTexCoords* const* texCoords,
                            uint32_t lockFlags) {
    QVCHECK(header != NULL && desc != NULL, false);
    const uint32_t numVertices = header->numVertices;
    QVCHECK(numVertices >= 1 && numVertices <= maxInstancedVertices, false);
    QVCHECK(normals == NULL || packedNormals == NULL, false);
    QVASSERT(numTexCoordSets >= 0 && numTexCoordSets <= qpXBMAXTEXCOORDSETS);
    const int32_t sets = numTexCoordSets < 0 ? 0 : numTexCoordSets > qpXBMAXTEXCOORDSETS ? qpXBMAXTEXCOORDSETS : numTexCoordSets;

    // The default is stored through the pointer, so the caller's descriptor afterwards names the
    // layout that the buffer really has.
    if (*desc == 0) QpXboxVtxFmtInit(desc, flags, sets);
    const QpXboxVtxFmtDesc d = *desc;
    const uint32_t stride = _qpXboxVtxFmtGetStride(d);
    const uint32_t bytes = stride * numVertices;

    uint8_t* data = nullptr;
    if (header->vertexBuffer == nullptr) {
        // The stride and the mesh shaders are set on the first fill only. The caller's lock bits
        // hold here too, so a component whose bit is clear stays unwritten in the new buffer.
        header->stride = stride;
        const uint32_t shader = QxXboxGetVertexFormatShader(d);
        for (QxXboxInstancedMesh* mesh = header->begin; mesh != header->end; ++mesh)
            mesh->vertexShader = shader;
        header->vertexBuffer = QvXbCreateVertexBuffer(bytes);
        if (header->vertexBuffer == nullptr) return false;
        if (gfx::D3DVertexBuffer_Lock(header->vertexBuffer, 0, bytes, &data, 0) != gfx::D3D_OK) return false;
    } else if (header->vertexBuffer->Lock != 0 && gfx::D3DDevice_IsFencePending(header->vertexBuffer->Lock)) {
        // The device may still read the old contents: fresh memory, written whole.
        QVCHECK(header->stride == stride, false);
        data = QvXbVertexBufferLockDiscard(header->vertexBuffer, bytes);
        // The fresh memory holds none of the old components, so all of them must be written.
        // Callers should therefore pass every source array even when they changed just one.
        lockFlags = allLockBits;
    } else {
        // The buffer was sized for the stride it was made with, so another stride would put
        // components at the wrong offsets or run past its end.
        QVCHECK(header->stride == stride, false);
        if (gfx::D3DVertexBuffer_Lock(header->vertexBuffer, 0, bytes, &data, 0) != gfx::D3D_OK) return false;
    }
    if (data == nullptr) return false;

    // Moves on by the size of each component in the descriptor, written or not, so that a partial
    // refill still meets the right offsets. For 0x01000545 the position is at 0, the normal at 12,
    // the colour at 16 and set 0 at 20.
    uint8_t* at = data;
    const int32_t posType = QpXboxVtxFmtGetPosition(d);
    if (positions != nullptr && (lockFlags & qpGEOMETRYLOCKVERTICES))
        _qpXboxVtxFmtInstV3d(posType, at, positions, numVertices, stride);
    at += _qpXboxVtxFmtGetSize(posType, 3);

    const int32_t normType = QpXboxVtxFmtGetNormal(d);
    if (lockFlags & qpGEOMETRYLOCKNORMALS) {
        if (normals != nullptr)
            _qpXboxVtxFmtInstV3d(normType, at, normals, numVertices, stride);
        else if (packedNormals != nullptr)
            _qpXboxVtxFmtInstV3dComp(normType, at, packedNormals, numVertices, stride);
    }
    if (normType != qpCOMPTYPENONE) at += _qpXboxVtxFmtGetSize(normType, 3);

    if (QpXboxVtxFmtGetPreLight(d)) {
        // Updated only when colours are rewritten; after any other refill the flag of the earlier
        // colours still holds.
        if (preLight != nullptr && (lockFlags & qpGEOMETRYLOCKPRELIGHT))
            header->vertexAlpha = _qpXboxVtxFmtInstColor(at, preLight, numVertices, stride);
        at += 4;
    }

    // Only the sets the stride counts: up to the first of type none.
    for (int32_t set = 0; set < qpXBMAXTEXCOORDSETS; ++set) {
        const int32_t type = QpXboxVtxFmtGetTexCoord(d, set);
        if (type == qpCOMPTYPENONE) break;
        // A set that the descriptor has but the caller does not supply is skipped, yet its bytes
        // are still stepped over below.
        if (set < sets && texCoords != nullptr && texCoords[set] != nullptr &&
            (lockFlags & (static_cast<uint32_t>(qpGEOMETRYLOCKTEXCOORDS1) << set)))
            _qpXboxVtxFmtInstV2d(type, at, texCoords[set], numVertices, stride);
        at += _qpXboxVtxFmtGetSize(type, 2);
    }

    const int32_t bnt = QpXboxVtxFmtGetBinormalTangent(d);
    if (bnt != 0 && (lockFlags & bntLockBits)) {
        // The field holds 1 + set, so 1 means set 0.
        const int32_t set = bnt - 1;
        const QvTexCoords* uv = set < sets && texCoords != nullptr ? texCoords[set] : nullptr;
        // The pair needs positions, texture coordinates and normals together, even if only one of
        // them was locked. If one is missing, its bytes are left untouched. It is the last
        // component, so nothing depends on advancing past it.
        if (positions != nullptr && uv != nullptr) {
            if (normals != nullptr)
                _qpXboxVtxFmtInstBNT(at, positions, normals, uv, header, numVertices, stride);
            else if (packedNormals != nullptr)
                _qpXboxVtxFmtInstBNTComp(at, positions, packedNormals, uv, header, numVertices, stride);
        }
    }
    return true;
}
