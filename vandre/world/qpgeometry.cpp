// Geometry: creation, references, morph targets, triangles, lock and unlock.
#include "vandre/world/qpgeometry.h"

#include <cmath>
#include <cstring>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvbbox.h"
#include "vandre/src/qvtexture.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/qpbuildmesh.h"
#include "vandre/world/qpworld.h"

// Extensions and the arrays behind them start pointer-aligned.
QvPluginRegistry geometryTKList = QVPLUGINREGISTRY(
    static_cast<int32_t>((sizeof(QpGeometry) + 15) & ~static_cast<size_t>(15)));

namespace {

// This hint goes with every allocation whose block stays with the geometry: the object itself and
// its morph target block. The mesh builder gets the scratch hint below instead.
constexpr uint32_t geometryHint = 0x3000F;
constexpr uint32_t scratchHint = 0x10503;
// One size serves positions and normals, as both arrays hold a QvV3d per vertex.
constexpr uint32_t vertexBytes = sizeof(QvV3d);
// Widens a computed radius by 0.1 percent, so that rounding in the centre or the square root does
// not leave the farthest vertex just outside the sphere.
constexpr float sphereEnlargement = 1.001f;

// Module state shared by the whole file. The instance count rises in _qpGeometryOpen and falls in
// _qpGeometryClose; while it is zero no geometry can be created and IsGeometry rejects every
// pointer.
struct GeometryModule {
    int32_t globalsOffset = 0;
    int32_t numInstances = 0;
};

GeometryModule geometryModule;

// Gatekeeper of most public functions. The asserts report a bad argument, and the return value
// repeats the same conditions so that callers can still turn the geometry away where asserts do
// not stop the program. A reference count of zero also fails, which matters during destruction.
bool IsGeometry(const QpGeometry* geometry) {
    QVASSERT(geometryModule.numInstances);
    QVASSERT(geometry);
    // After the close the record went with the pool: it is not read.
    if (geometryModule.numInstances != 0 && geometry != nullptr) {
        // Read only behind the null and instance tests, since these are the first accesses to the
        // object's memory.
        QVASSERT(geometry->object.type == qpGEOMETRYOBJECTTYPE);
        QVASSERT(geometry->refCount > 0);
    }
    return geometryModule.numInstances != 0 && geometry != nullptr &&
           geometry->object.type == qpGEOMETRYOBJECTTYPE && geometry->refCount > 0;
}

// A native geometry keeps its counts, but its vertex, texture coordinate, colour and triangle
// arrays are not allocated here, so their pointers stay null. Code that walks such arrays has to
// test the pointer and not just the count.
bool IsNative(const QpGeometry* geometry) { return (geometry->flags & qpGEOMETRYNATIVE) != 0; }

// Bytes of one morph target: its record and, unless native, its arrays.
uint64_t MorphTargetBytes(const QpGeometry* geometry) {
    // Computed in 64 bits, so that callers can multiply by the number of targets and compare with
    // UINT32_MAX before narrowing.
    uint64_t bytes = sizeof(QpMorphTarget);
    if (!IsNative(geometry)) {
        const uint64_t array = static_cast<uint64_t>(geometry->numVertices) * vertexBytes;
        bytes += array;
        if (geometry->flags & qpGEOMETRYNORMALS) bytes += array;
    }
    return bytes;
}

// Points every morph target's arrays into the block behind the records.
void RepointMorphTargets(QpGeometry* geometry) {
    // The block holds all records first, then for each target its vertices followed by its
    // normals. With 2 targets of 3 vertices and normals, target 0 owns vectors 0 to 2 and 3 to 5,
    // and target 1 owns 6 to 8 and 9 to 11. This order must agree with MorphTargetBytes and with
    // the copying done when targets are added or removed.
    auto* cursor = reinterpret_cast<uint8_t*>(geometry->morphTarget + geometry->numMorphTargets);
    const size_t array = static_cast<size_t>(geometry->numVertices) * vertexBytes;
    for (int32_t i = 0; i < geometry->numMorphTargets; ++i) {
        QpMorphTarget& target = geometry->morphTarget[i];
        // Cleared first, so that a native or vertexless target ends with null arrays instead of
        // addresses left from an earlier block.
        target.verts = nullptr;
        target.normals = nullptr;
        if (IsNative(geometry) || geometry->numVertices <= 0) continue;
        target.verts = reinterpret_cast<QvV3d*>(cursor);
        cursor += array;
        if (geometry->flags & qpGEOMETRYNORMALS) {
            target.normals = reinterpret_cast<QvV3d*>(cursor);
            cursor += array;
        }
    }
}

// The number of texture coordinate sets comes from bits 16 to 23 of the format when they are not
// zero, and otherwise from the two texture flags. For example, 0x00030000 gives 3 whatever the
// flags say, while a zero count with qpWORLDTEXTURED2 gives 2.
int32_t TexCoordSetsOf(uint32_t format) {
    const int32_t count = static_cast<int32_t>((format >> 16) & 0xFF);
    if (count != 0) return count;
    if (format & qpWORLDTEXTURED2) return 2;
    if (format & qpGEOMETRYTEXTURED) return 1;
    return 0;
}

// Index of value in a scratch array of distinct pointers, appended when absent.
void GeometryAnnihilate(QpGeometry* geometry) {
    // Locking everything destroys the mesh, if there is one. QpGeometryLock checks only the object
    // type, so it still works here with the reference count already at zero.
    QpGeometryLock(geometry, qpGEOMETRYLOCKALL);
    // Plugin data is torn down while the morph targets and material list still exist, so
    // destructors can still reach them.
    _qvPluginRegistryDeInitObject(&geometryTKList, geometry);
    if (geometry->morphTarget != nullptr) QvFree(geometry->morphTarget);
    _qpMaterialListDeinitialize(&geometry->matList);
    // A stale pointer is then no longer taken for a geometry.
    geometry->object.type = 0;
    QvFree(geometry);
}

}  // namespace

bool _qpGeometryModuleOpen() { return geometryModule.numInstances != 0; }

// Builds a geometry with one reference, one morph target and no mesh. Object, plugin data and the
// per-vertex and triangle arrays share a single allocation, while morph targets get their own
// block because their number can change. The caller fills the arrays and then calls
// QpGeometryUnlock to build the mesh.
QpGeometry* QpGeometryCreate(int32_t numVerts, int32_t numTriangles, uint32_t format) {
    QVASSERT(geometryModule.numInstances);
    QVASSERT(numVerts >= 0);
    QVASSERT(numVerts < 65536);
    QVASSERT(numTriangles >= 0);
    // Collected rather than returned at once, so that a bad vertex count and a bad triangle count
    // are both reported in the same call.
    bool refused = false;
    if (numVerts < 0) {
#if QVDEBUG
        _qvDebugReport(qvDEBUGERROR, __FILE__, __LINE__, __func__,
                       "You cannot construct an QpGeometry with a negative number of vertices.");
#endif
        refused = true;
    } else if (numVerts > qpGEOMETRYMAXVERTICES) {
        QPWORLDERROR(E_QP_WORLD_TOOMANYVERTICES);
        refused = true;
    }
    if (numTriangles < 0) {
#if QVDEBUG
        _qvDebugReport(qvDEBUGERROR, __FILE__, __LINE__, __func__,
                       "You cannot construct an QpGeometry with a negative number of triangles.");
#endif
        refused = true;
    }
    if (refused || geometryModule.numInstances == 0) return nullptr;

    const int32_t numSets = TexCoordSetsOf(format);
    // The sets index the fixed texCoords array, so a larger count from the format byte would write
    // past its end.
    QVCHECK(numSets <= qvMAXTEXTURECOORDS, nullptr);
    // The texture flags are rebuilt from the set count so that the two agree. A format with count
    // 3 and only qpGEOMETRYTEXTURED set ends with qpWORLDTEXTURED2 alone, and the exact number is
    // kept in numTexCoordSets.
    uint32_t flags = format & 0xFF & ~(qpGEOMETRYTEXTURED | qpWORLDTEXTURED2);
    if (numSets == 1) flags |= qpGEOMETRYTEXTURED;
    if (numSets >= 2) flags |= qpWORLDTEXTURED2;
    flags |= format & qpGEOMETRYCREATIONFLAGSMASK;
    const bool native = (format & qpGEOMETRYNATIVE) != 0;

    const uint64_t verts = static_cast<uint64_t>(numVerts);
    // Starts from the registry's current size, which covers the QpGeometry and the registered
    // plugin data; the arrays follow behind that. The sum stays in 64 bits until it has been
    // compared with the 32-bit limit of the allocator.
    uint64_t size = static_cast<uint64_t>(geometryTKList.currentSize);
    if (!native) {
        if (format & qpGEOMETRYPRELIT) size += verts * sizeof(QvRGBA);
        size += verts * sizeof(QvTexCoords) * static_cast<uint64_t>(numSets);
        size += static_cast<uint64_t>(numTriangles) * sizeof(QpTriangle);
    }
    if (size > UINT32_MAX) {
        QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(size));
        return nullptr;
    }
    auto* geometry = static_cast<QpGeometry*>(QvMalloc(static_cast<uint32_t>(size), geometryHint));
    if (geometry == nullptr) {
        QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(size));
        return nullptr;
    }
    // Clears the base structure only. Plugin data is left to the registry's constructors, and
    // colours, texture coordinates and vertex indices have no defined content until the caller
    // writes them.
    std::memset(static_cast<void*>(geometry), 0, sizeof(QpGeometry));
    _qpMaterialListInitialize(&geometry->matList);
    geometry->object = {qpGEOMETRYOBJECTTYPE, 0, 0, 0, nullptr};
    geometry->refCount = 1;
    geometry->numTexCoordSets = numSets;
    // Counts and flags must be in place before the first morph target is added, because
    // MorphTargetBytes reads the vertex count and the native and normals bits.
    geometry->numTriangles = numTriangles;
    geometry->flags = flags;
    geometry->numVertices = numVerts;

    if (!native) {
        // The arrays are laid out as colours, then texture coordinate sets, then triangles. The
        // cursor has to advance by the same amounts that were added to the size above.
        uint8_t* cursor = reinterpret_cast<uint8_t*>(geometry) + geometryTKList.currentSize;
        if ((flags & qpGEOMETRYPRELIT) && numVerts > 0) {
            geometry->preLitColors = reinterpret_cast<QvRGBA*>(cursor);
            cursor += verts * sizeof(QvRGBA);
        }
        if (numVerts > 0) {
            for (int32_t set = 0; set < numSets; ++set) {
                geometry->texCoords[set] = reinterpret_cast<QvTexCoords*>(cursor);
                cursor += verts * sizeof(QvTexCoords);
            }
        }
        if (numTriangles > 0) {
            geometry->triangles = reinterpret_cast<QpTriangle*>(cursor);
            // Marks each triangle as having no material, which keeps QpGeometryTriangleGetMaterial
            // from looking up an arbitrary index before one is assigned.
            for (int32_t i = 0; i < numTriangles; ++i)
                geometry->triangles[i].matIndex = qpNOMATERIAL;
        }
    }

    // The morph target comes first, so plugin constructors see a geometry with its arrays ready.
    // If either step fails, the pieces are released directly instead of through QpGeometryDestroy,
    // since the plugin data was not fully constructed.
    if (QpGeometryAddMorphTarget(geometry) < 0 ||
        _qvPluginRegistryInitObject(&geometryTKList, geometry) == nullptr) {
        if (geometry->morphTarget != nullptr) QvFree(geometry->morphTarget);
        _qpMaterialListDeinitialize(&geometry->matList);
        QvFree(geometry);
        return nullptr;
    }
    return geometry;
}

// Makes a geometry without vertices or triangles whose only morph target carries a sphere of the
// given radius around the origin. Unlocking gives it a mesh built from zero triangles. A negative
// or NaN radius is refused.
QpGeometry* QpGeometryCreateSpace(float radius) {
    QVCHECK(radius >= 0.0f, nullptr);
    QpGeometry* geometry = QpGeometryCreate(0, 0, 0);
    if (geometry == nullptr) return nullptr;
    geometry->morphTarget[0].boundingSphere = {{0.0f, 0.0f, 0.0f}, radius};
    if (QpGeometryUnlock(geometry) == nullptr) {
        QpGeometryDestroy(geometry);
        return nullptr;
    }
    return geometry;
}

QpGeometry* QpGeometryAddRef(QpGeometry* geometry) {
    if (!IsGeometry(geometry)) return nullptr;
    // Each added reference has to be matched by one QpGeometryDestroy call.
    ++geometry->refCount;
    return geometry;
}

// Drops one reference and frees the geometry with the last one. With a count of 3 the call only
// lowers it to 2; with a count of 1 it releases the resource entry and everything the geometry
// owns.
bool QpGeometryDestroy(QpGeometry* geometry) {
    if (!IsGeometry(geometry)) return false;
    if (geometry->refCount - 1 > 0) {
        --geometry->refCount;
        return true;
    }
    // Freed while the count is still 1, so that code run by the release can still pass the
    // geometry to functions that check it with IsGeometry.
    if (geometry->repEntry != nullptr) QvResourcesFreeResEntry(geometry->repEntry);
    --geometry->refCount;
    GeometryAnnihilate(geometry);
    return true;
}

// Appends targets and returns the index of the first new one, or -1 on failure. With 1 target
// present and 2 requested it returns 1, and the new ones are at 1 and 2. The block may move, so
// pointers to targets, vertices or normals obtained earlier must be fetched again. New vertex data
// is not initialised.
int32_t QpGeometryAddMorphTargets(QpGeometry* geometry, int32_t mtcount) {
    // Tests only the object type rather than calling IsGeometry, which is enough for
    // QpGeometryCreate to call it on a geometry still under construction.
    QVCHECK(geometry != nullptr && geometry->object.type == qpGEOMETRYOBJECTTYPE, -1);
    QVCHECK(mtcount > 0, -1);
    const uint64_t perTarget = MorphTargetBytes(geometry);
    const uint64_t oldCount = static_cast<uint64_t>(geometry->numMorphTargets);
    const uint64_t newCount = oldCount + static_cast<uint64_t>(mtcount);
    const uint64_t bytes = newCount * perTarget;
    if (newCount > INT32_MAX || bytes > UINT32_MAX) {
        QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(bytes));
        return -1;
    }
    QpMorphTarget* block;
    if (geometry->morphTarget == nullptr) {
        block = static_cast<QpMorphTarget*>(QvMalloc(static_cast<uint32_t>(bytes), geometryHint));
    } else {
        block = static_cast<QpMorphTarget*>(
            QvResize(geometry->morphTarget, static_cast<uint32_t>(bytes), geometryHint));
    }
    if (block == nullptr) {
        QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(bytes));
        return -1;
    }
    if (oldCount > 0) {
        // The vertex data moves from behind the old records to behind the new.
        const size_t data = static_cast<size_t>(oldCount * (perTarget - sizeof(QpMorphTarget)));
        // Must run before the new records are written, as they take the space where the old vertex
        // data began. The two ranges can overlap, hence memmove. Going from 1 to 3 targets, the
        // data shifts up by the size of two records.
        std::memmove(block + newCount, block + oldCount, data);
    }
    // Stored only after the resize has succeeded, so a failure leaves the geometry's own pointer
    // and count as they were. Both must be set before the arrays are repointed, since that
    // function reads them.
    geometry->morphTarget = block;
    geometry->numMorphTargets = static_cast<int32_t>(newCount);
    RepointMorphTargets(geometry);
    for (uint64_t i = oldCount; i < newCount; ++i) {
        // Only the added records are filled in; existing ones keep their sphere and need nothing
        // but the new array pointers.
        block[i].parentGeometry = geometry;
        block[i].boundingSphere = {{0.0f, 0.0f, 0.0f}, 0.0f};
    }
    return static_cast<int32_t>(oldCount);
}

int32_t QpGeometryAddMorphTarget(QpGeometry* geometry) {
    return QpGeometryAddMorphTargets(geometry, 1);
}

// Removes one target by copying the others into a smaller block, so a failed allocation leaves the
// geometry unchanged. Later targets move down by one index, and all earlier pointers into the old
// block become invalid.
QpGeometry* QpGeometryRemoveMorphTarget(QpGeometry* geometry, int32_t morphTargetIndex) {
    if (!IsGeometry(geometry)) return nullptr;
    QVCHECK(morphTargetIndex >= 0 && morphTargetIndex < geometry->numMorphTargets, nullptr);
    const uint64_t perTarget = MorphTargetBytes(geometry);
    const size_t data = static_cast<size_t>(perTarget - sizeof(QpMorphTarget));
    const int32_t remaining = geometry->numMorphTargets - 1;
    const uint64_t bytes = static_cast<uint64_t>(remaining) * perTarget;
    QpMorphTarget* block = nullptr;
    // Removing the last remaining target makes this zero; no block is allocated and morphTarget
    // becomes null, a state QpGeometryAddMorphTargets can start from again.
    if (bytes > 0) {
        block = static_cast<QpMorphTarget*>(QvMalloc(static_cast<uint32_t>(bytes), geometryHint));
        if (block == nullptr) {
            QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(bytes));
            return nullptr;
        }
        const QpMorphTarget* old = geometry->morphTarget;
        const auto* oldData = reinterpret_cast<const uint8_t*>(old + geometry->numMorphTargets);
        auto* newData = reinterpret_cast<uint8_t*>(block + remaining);
        int32_t to = 0;
        for (int32_t from = 0; from < geometry->numMorphTargets; ++from) {
            // Source and destination indices part here. Removing index 1 of 3 copies 0 to 0 and 2
            // to 1, for the record and its vertex data alike.
            if (from == morphTargetIndex) continue;
            block[to] = old[from];
            if (data > 0) std::memcpy(newData + to * data, oldData + from * data, data);
            ++to;
        }
    }
    QvFree(geometry->morphTarget);
    geometry->morphTarget = block;
    geometry->numMorphTargets = remaining;
    // The copied records still hold addresses inside the block just freed, so they have to be
    // recomputed.
    if (block != nullptr) RepointMorphTargets(geometry);
    return geometry;
}

int32_t QpGeometryGetNumMorphTargets(const QpGeometry* geometry) {
    if (!IsGeometry(geometry)) return 0;
    return geometry->numMorphTargets;
}

// The result points into the morph target block and lasts only until a target is added or removed.
QpMorphTarget* QpGeometryGetMorphTarget(const QpGeometry* geometry, int32_t morphTargetIndex) {
    if (!IsGeometry(geometry)) return nullptr;
    QVCHECK(morphTargetIndex >= 0 && morphTargetIndex < geometry->numMorphTargets, nullptr);
    return &geometry->morphTarget[morphTargetIndex];
}

QpMorphTarget* QpMorphTargetSetBoundingSphere(QpMorphTarget* morphTarget,
                                              const QvSphere* boundingSphere) {
    QVCHECK(morphTarget != nullptr && boundingSphere != nullptr, nullptr);
    QVASSERT(boundingSphere->radius >= 0.0f);
    morphTarget->boundingSphere = *boundingSphere;
    return morphTarget;
}

QvSphere* QpMorphTargetGetBoundingSphere(QpMorphTarget* morphTarget) {
    QVCHECK(morphTarget != nullptr, nullptr);
    return &morphTarget->boundingSphere;
}

// Takes the middle of the bounding box as centre and the distance to the farthest vertex as
// radius. The sphere encloses the vertices but need not be the smallest one that does. For
// vertices (0,0,0) and (2,0,0) it gives centre (1,0,0) and radius 1.001.
const QpMorphTarget* QpMorphTargetCalcBoundingSphere(const QpMorphTarget* morphTarget,
                                                     QvSphere* boundingSphere) {
    QVCHECK(morphTarget != nullptr && boundingSphere != nullptr, nullptr);
    const int32_t n = morphTarget->parentGeometry->numVertices;
    // Nothing to enclose: a zero sphere rather than a box of no points.
    if (n <= 0 || morphTarget->verts == nullptr) {
        *boundingSphere = {{0.0f, 0.0f, 0.0f}, 0.0f};
        return morphTarget;
    }
    QvBBox box;
    QvBBoxCalculate(&box, morphTarget->verts, n);
    QvV3d centre;
    QvV3dAdd(&centre, &box.sup, &box.inf);
    QvV3dScale(&centre, &centre, 0.5f);
    // Distances are compared squared, so one square root at the end is enough.
    float radiusSquared = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        QvV3d offset;
        QvV3dSub(&offset, &morphTarget->verts[i], &centre);
        const float distance = QvV3dDotProduct(&offset, &offset);
        if (distance > radiusSquared) radiusSquared = distance;
    }
    boundingSphere->center = centre;
    // The root is skipped when all vertices coincide with the centre, which gives radius zero.
    boundingSphere->radius = radiusSquared > 0.0f ? std::sqrt(radiusSquared) * sphereEnlargement
                                                  : radiusSquared * sphereEnlargement;
    return morphTarget;
}

// Null for a native geometry or one without vertices. Writing through the pointer does not update
// the bounding sphere, which has to be set or recalculated separately.
QvV3d* QpMorphTargetGetVertices(const QpMorphTarget* morphTarget) {
    QVCHECK(morphTarget != nullptr, nullptr);
    return morphTarget->verts;
}

QvV3d* QpMorphTargetGetVertexNormals(const QpMorphTarget* morphTarget) {
    QVCHECK(morphTarget != nullptr, nullptr);
    return morphTarget->normals;
}

int32_t QpGeometryGetNumVertices(const QpGeometry* geometry) {
    return IsGeometry(geometry) ? geometry->numVertices : 0;
}

int32_t QpGeometryGetNumTriangles(const QpGeometry* geometry) {
    return IsGeometry(geometry) ? geometry->numTriangles : 0;
}

QpTriangle* QpGeometryGetTriangles(const QpGeometry* geometry) {
    return IsGeometry(geometry) ? geometry->triangles : nullptr;
}

QvRGBA* QpGeometryGetPreLightColors(const QpGeometry* geometry) {
    return IsGeometry(geometry) ? geometry->preLitColors : nullptr;
}

int32_t QpGeometryGetNumTexCoordSets(const QpGeometry* geometry) {
    return IsGeometry(geometry) ? geometry->numTexCoordSets : 0;
}

uint32_t QpGeometryGetFlags(const QpGeometry* geometry) {
    return IsGeometry(geometry) ? geometry->flags : 0;
}

// Replaces the whole flag word rather than adding bits. The native and normals bits also determine
// the layout of the morph target block, so a caller should carry them over from
// QpGeometryGetFlags.
QpGeometry* QpGeometrySetFlags(QpGeometry* geometry, uint32_t flags) {
    if (!IsGeometry(geometry)) return nullptr;
    geometry->flags = flags;
    return geometry;
}

// Sets are numbered from 1, so index 1 reads texCoords[0] and index 0 is refused. A valid index
// beyond the sets the geometry was created with returns null.
QvTexCoords* QpGeometryGetVertexTexCoords(const QpGeometry* geometry, int32_t uvIndex) {
    if (!IsGeometry(geometry)) return nullptr;
    QVCHECK(uvIndex >= 1 && uvIndex <= qvMAXTEXTURECOORDS, nullptr);
    return geometry->texCoords[uvIndex - 1];
}

QpGeometry* QpGeometryTriangleSetVertexIndices(QpGeometry* geometry, QpTriangle* triangle,
                                               uint16_t vert1, uint16_t vert2, uint16_t vert3) {
    if (!IsGeometry(geometry)) return nullptr;
    QVCHECK(triangle != nullptr, nullptr);
    // Indices must lie below the vertex count; with 4 vertices the largest is 3. The range is only
    // asserted, so keeping to it is up to the caller.
    QVASSERT(vert1 < geometry->numVertices);
    QVASSERT(vert2 < geometry->numVertices);
    QVASSERT(vert3 < geometry->numVertices);
    triangle->vertIndex[0] = vert1;
    triangle->vertIndex[1] = vert2;
    triangle->vertIndex[2] = vert3;
    return geometry;
}

const QpGeometry* QpGeometryTriangleGetVertexIndices(const QpGeometry* geometry,
                                                     const QpTriangle* triangle, uint16_t* out1,
                                                     uint16_t* out2, uint16_t* out3) {
    if (!IsGeometry(geometry)) return nullptr;
    QVCHECK(triangle != nullptr, nullptr);
    // Each output is optional: a caller interested in one corner can pass null for the others.
    if (out1 != nullptr) *out1 = triangle->vertIndex[0];
    if (out2 != nullptr) *out2 = triangle->vertIndex[1];
    if (out3 != nullptr) *out3 = triangle->vertIndex[2];
    return geometry;
}

// Assigns a material through its index in the geometry's list. An existing mesh does not change
// with it: lock with qpGEOMETRYLOCKPOLYGONS first, so that the next unlock builds a new one.
QpGeometry* QpGeometryTriangleSetMaterial(QpGeometry* geometry, QpTriangle* triangle,
                                          QpMaterial* material) {
    if (!IsGeometry(geometry)) return nullptr;
    QVCHECK(triangle != nullptr, nullptr);
    if (material == nullptr) {
        triangle->matIndex = qpNOMATERIAL;
        return geometry;
    }
    // Looked up before appending, so triangles using the same material share one list entry. If
    // the append fails, the triangle keeps its previous index.
    int32_t index = _qpMaterialListFindMaterialIndex(&geometry->matList, material);
    if (index < 0) index = _qpMaterialListAppendMaterial(&geometry->matList, material);
    if (index < 0) return nullptr;
    triangle->matIndex = static_cast<uint16_t>(index);
    return geometry;
}

QpMaterial* QpGeometryTriangleGetMaterial(const QpGeometry* geometry, const QpTriangle* triangle) {
    if (!IsGeometry(geometry)) return nullptr;
    QVCHECK(triangle != nullptr, nullptr);
    if (triangle->matIndex == qpNOMATERIAL) return nullptr;
    return _qpMaterialListGetMaterial(&geometry->matList, triangle->matIndex);
}

int32_t QpGeometryGetNumMaterials(const QpGeometry* geometry) {
    return IsGeometry(geometry) ? geometry->matList.numMaterials : 0;
}

QpMaterial* QpGeometryGetMaterial(const QpGeometry* geometry, int32_t matNum) {
    if (!IsGeometry(geometry)) return nullptr;
    QVCHECK(matNum >= 0 && matNum < geometry->matList.numMaterials, nullptr);
    return geometry->matList.materials[matNum];
}

// Visits materials in list order until the callback returns null. Stopping early is not an error,
// so the geometry is returned in that case too.
QpGeometry* QpGeometryForAllMaterials(QpGeometry* geometry, QpMaterialCallBack fpCallBack,
                                      void* data) {
    if (!IsGeometry(geometry)) return nullptr;
    QVCHECK(fpCallBack != nullptr, nullptr);
    for (int32_t i = 0; i < geometry->matList.numMaterials; ++i)
        if (fpCallBack(geometry->matList.materials[i], data) == nullptr) break;
    return geometry;
}

QpGeometry* QpGeometryForAllMeshes(QpGeometry* geometry, QpMeshCallBack fpCallBack, void* data) {
    if (!IsGeometry(geometry)) return nullptr;
    // There is no mesh before the first unlock or after a polygon lock, and the null result then
    // means that no callback was made.
    if (geometry->mesh == nullptr) return nullptr;
    if (_qpMeshHeaderForAllMeshes(geometry->mesh, fpCallBack, data) == nullptr) return nullptr;
    return geometry;
}

// Announces which parts are about to change. The bits accumulate in lockedSinceInstance and are
// not cleared in this function. Only a polygon lock destroys the mesh; vertex or normal edits
// leave it in place.
QpGeometry* QpGeometryLock(QpGeometry* geometry, int32_t lockMode) {
    QVCHECK(geometry != nullptr && geometry->object.type == qpGEOMETRYOBJECTTYPE, nullptr);
    QVASSERT((lockMode & ~qpGEOMETRYLOCKALL) == 0);
    geometry->lockedSinceInstance |= static_cast<uint16_t>(lockMode & qpGEOMETRYLOCKALL);
    if ((lockMode & qpGEOMETRYLOCKPOLYGONS) && geometry->mesh != nullptr) {
        _qpMeshDestroy(geometry->mesh);
        // Reset so that QpGeometryUnlock sees that a mesh has to be built.
        geometry->mesh = nullptr;
    }
    return geometry;
}

// Builds the mesh when there is none, using strips if qpGEOMETRYSTRIPS is set. On failure it
// returns null and the geometry stays without a mesh.
QpGeometry* QpGeometryUnlock(QpGeometry* geometry) {
    if (!IsGeometry(geometry)) return nullptr;
    // After a lock that left out the polygons the old mesh is still there, and the call ends here
    // without a rebuild.
    if (geometry->mesh != nullptr) return geometry;

    // A native geometry counts triangles it no longer holds: room only for
    // those there are.
    const QpTriangle* triangles = geometry->triangles;
    const uint32_t numTriangles =
        triangles != nullptr ? static_cast<uint32_t>(geometry->numTriangles) : 0;
    QpBuildMesh* buildMesh = _qpBuildMeshCreate(numTriangles);
    if (buildMesh == nullptr) return nullptr;

    const int32_t numMaterials = geometry->matList.numMaterials;
    if (numMaterials == 0 && geometry->numTriangles > 0 && triangles != nullptr)
        QVMESSAGE("All triangles in a geometry must have materials assigned to unlock the "
                  "geometry");
    QpMeshHeader* header = _qpBuildMeshFromTriangles(
        buildMesh, numMaterials > 0 ? triangles : nullptr, numTriangles,
        geometry->matList.materials, numMaterials, (geometry->flags & qpGEOMETRYSTRIPS) != 0,
        scratchHint, "All triangles in a geometry must have materials assigned to unlock the "
                     "geometry");
    if (header == nullptr) return nullptr;
    // From here the geometry owns the mesh, until a polygon lock or its destruction.
    geometry->mesh = header;
    return geometry;
}

// Applies the matrix in place to every morph target. Null from a refused matrix or lock leaves the
// geometry alone, but null after a failed unlock means that one reference has been given up, so
// the caller must not release that reference again.
QpGeometry* QpGeometryTransform(QpGeometry* geometry, const QvMatrix* matrix) {
    QVCHECK(matrix != nullptr, nullptr);
    if (QpGeometryLock(geometry, qpGEOMETRYLOCKVERTICES | qpGEOMETRYLOCKNORMALS) == nullptr)
        return nullptr;
    for (int32_t i = 0; i < geometry->numMorphTargets; ++i) {
        QpMorphTarget& target = geometry->morphTarget[i];
        if (target.verts != nullptr)
            QvV3dTransformPoints(target.verts, target.verts, geometry->numVertices, matrix);
        if (target.normals != nullptr) {
            QvV3dTransformVectors(target.normals, target.normals, geometry->numVertices, matrix);
            // A matrix with scaling changes the length of the normals, so they are brought back to
            // unit length.
            for (int32_t v = 0; v < geometry->numVertices; ++v)
                _qvV3dNormalize(&target.normals[v], &target.normals[v]);
        }
        // The old sphere no longer matches the moved vertices, and each target has its own.
        QpMorphTargetCalcBoundingSphere(&target, &target.boundingSphere);
    }
    if (QpGeometryUnlock(geometry) == nullptr) {
        QpGeometryDestroy(geometry);
        return nullptr;
    }
    return geometry;
}

// Plugins must be registered before the module opens. Registration enlarges the object, and a
// geometry made earlier would have its colours, texture coordinates or triangles where the new
// plugin data belongs. Returns -1 when refused.
int32_t QpGeometryRegisterPlugin(int32_t size, uint32_t pluginID, QvPluginConstructCB constructCB,
                                 QvPluginDestructCB destructCB, QvPluginCopyCB copyCB) {
    QVASSERT(!geometryModule.numInstances);
    QVASSERT(size >= 0);
    if (geometryModule.numInstances != 0 || size < 0) return -1;
    return _qvPluginRegistryAddPlugin(&geometryTKList, size, pluginID, constructCB, destructCB,
                                      copyCB);
}

int32_t QpGeometryRegisterPluginStream(uint32_t pluginID, QvPluginReadCB readCB,
                                       QvPluginWriteCB writeCB, QvPluginGetSizeCB getSizeCB) {
    // All three callbacks are needed together. Unlike the registration of plugin data, this does
    // not depend on the module being closed.
    QVCHECK(readCB != nullptr && writeCB != nullptr && getSizeCB != nullptr, -1);
    return _qvPluginRegistryAddPluginStream(&geometryTKList, pluginID, readCB, writeCB, getSizeCB);
}

int32_t QpGeometrySetStreamAlwaysCallBack(uint32_t pluginID, QvPluginAlwaysCB alwaysCB) {
    QVCHECK(alwaysCB != nullptr, -1);
    return _qvPluginRegistryAddPlgnStrmlwysCB(&geometryTKList, pluginID, alwaysCB);
}

int32_t QpGeometryGetPluginOffset(uint32_t pluginID) {
    return _qvPluginRegistryGetPluginOffset(&geometryTKList, pluginID);
}

bool QpGeometryValidatePlugins(const QpGeometry* geometry) {
    if (!IsGeometry(geometry)) return false;
    return _qvPluginRegistryValidateObject(&geometryTKList, geometry);
}

const QvPluginRegEntry* _qpGeometryGetTKListFirstRegEntry() { return geometryTKList.firstEntry; }

void* _qpGeometryOpen(void* instance, int32_t offset, int32_t /*size*/) {
    QVASSERT(instance);
    if (instance == nullptr) return nullptr;
    geometryModule.globalsOffset = offset;
    // Counts openings, so the module stays usable until each one has been matched by a close.
    ++geometryModule.numInstances;
    return instance;
}

void* _qpGeometryClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    // Stops at zero, so a surplus close cannot make the count negative and have the module pass
    // for open.
    if (geometryModule.numInstances > 0) --geometryModule.numInstances;
    return instance;
}
