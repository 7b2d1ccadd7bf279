// 2D shapes: shared representations, their geometry and stream, and the
// shape objects that draw them locked (node by node) or unlocked (one
// atomic).
#include "vandre/tool/2d/qz2dshape.h"

#include <cstring>

#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/plcore/qvslist.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvframe.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dbrush.h"
#include "vandre/tool/2d/qz2dfill.h"
#include "vandre/tool/2d/qz2dobject.h"
#include "vandre/tool/2d/qz2dpath.h"
#include "vandre/tool/2d/qz2dpriv.h"
#include "vandre/tool/2d/qz2dscene.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

// The variadic part carries the value the calling function gives back when the check fails, so
// each caller passes the failure result that fits its own return type.
#define QZ2DSHAPE(shape, ...)                                                                \
    QZ2DCHECK((shape) != nullptr && (shape)->type == qz2DOBJECTTYPESHAPE,                   \
              "qz2DOBJECTTYPESHAPE == shape->type", __VA_ARGS__)

namespace {

// One word for the version and one for the node count. The size function relies on this matching
// what the writer puts out.
constexpr uint32_t kRepHeaderBytes = 8;
constexpr uint32_t kNodeWordBytes = 4;

// The result is null when the representation has no list. ShapeRepGetNodeCount gives 0 in that
// case, so loops bounded by it never touch the null pointer.
qz2dShapeNode* Nodes(const qz2dShapeRep* rep) {
    return rep->nodes != nullptr ? static_cast<qz2dShapeNode*>(_qvSListGetArray(rep->nodes))
                                 : nullptr;
}

// One node's flattened sub-paths, linked in a ring, and what they add.
struct Mesh {
    // Null when the node adds nothing, for example because it lacks a path or brush, or is a fill
    // with open sub-paths only.
    Qz2dPath* ring;
    // Both totals are 64-bit so that they can be summed without overflow and checked against the
    // geometry limits before being narrowed.
    int64_t triangles;
    int64_t vertices;
    uint32_t flags;
    Qz2dBrush* brush;
};

// A ring record that shares a flat sub-path's nodes keeps its own empty
// list aside, so that destroying it frees only what it made.
struct SharedNodes {
    Qz2dPath* record;
    void* ownSegments;
    int32_t ownCount;
};

// Restores the lent node arrays first, then opens the circle at its first record and destroys the
// others one by one. Each record is unlinked before it is destroyed, so no destroy call can reach
// a neighbour through next. A ring of one record links to itself, so the loop ends at once and the
// record is destroyed once, by the last line.
void DestroyRing(Qz2dPath* ring, SharedNodes* shared, int32_t sharedCount) {
    for (int32_t i = 0; i < sharedCount; ++i) {
        shared[i].record->segments = shared[i].ownSegments;
        shared[i].record->segmentCount = shared[i].ownCount;
    }
    if (ring == nullptr) return;
    Qz2dPath* sub = ring->next;
    ring->next = nullptr;
    while (sub != nullptr && sub != ring) {
        Qz2dPath* next = sub->next;
        sub->next = nullptr;
        Qz2dPathDestroy(sub);
        sub = next;
    }
    Qz2dPathDestroy(ring);
}

// The geometry's material colours in material order; none without materials.
QvRGBA* ShapeCreateColorCache(const QpGeometry* geometry) {
    const int32_t count = geometry != nullptr ? QpGeometryGetNumMaterials(geometry) : 0;
    // Null stands both for a geometry without materials and for a failed allocation. A caller that
    // must tell them apart compares with the material count, as ShapeMakeAtomic does.
    if (count <= 0) return nullptr;
    auto* cache = static_cast<QvRGBA*>(QvMalloc(sizeof(QvRGBA) * count, qz2dHINTSHAPE));
    if (cache == nullptr) return nullptr;
    for (int32_t i = 0; i < count; ++i) cache[i] = *QpMaterialGetColor(QpGeometryGetMaterial(geometry, i));
    return cache;
}

// A frame placed by the current 2D-to-world matrix.
QvFrame* ShapeFrame() {
    QvFrame* frame = QvFrameCreate();
    if (frame == nullptr) return nullptr;
    if (const QvMatrix* toWorld = _qz2dCTMGet()) QvFrameTransform(frame, toWorld, qvCOMBINE_REPLACE);
    return frame;
}

// The frame is taken off the atomic before it is destroyed, so the atomic never points at a dead
// frame. A null atomic is accepted.
void DestroyAtomic(QpAtomic* atomic) {
    if (atomic == nullptr) return;
    QvFrame* frame = QpAtomicGetFrame(atomic);
    QpAtomicSetFrame(atomic, nullptr);
    if (frame != nullptr) QvFrameDestroy(frame);
    QpAtomicDestroy(atomic);
}

// An atomic with a frame of its own drawing geometry; none when either
// cannot be made.
QpAtomic* ShapeAtomic(QpGeometry* geometry) {
    // Both objects are requested before either is tested, so the failure branch releases whichever
    // of the two was made.
    QpAtomic* atomic = QpAtomicCreate();
    QvFrame* frame = ShapeFrame();
    if (atomic == nullptr || frame == nullptr) {
        if (frame != nullptr) QvFrameDestroy(frame);
        if (atomic != nullptr) QpAtomicDestroy(atomic);
        return nullptr;
    }
    QpAtomicSetFrame(atomic, frame);
    QpAtomicSetGeometry(atomic, geometry, 0);
    return atomic;
}

// Gives an unlocked shape its atomic and colour cache over the
// representation's geometry; FALSE, nothing kept, on failure.
bool ShapeMakeAtomic(Qz2dObject* shape) {
    qz2dShapeData& data = shape->data.shape;
    QpGeometry* geometry = data.rep->geometry;
    QpAtomic* atomic = ShapeAtomic(geometry);
    if (atomic == nullptr) return false;
    QvRGBA* cache = ShapeCreateColorCache(geometry);
    // A null cache is a failure only if there were colours to store; a geometry without materials
    // rightly goes on with no cache.
    if (cache == nullptr && QpGeometryGetNumMaterials(geometry) > 0) {
        DestroyAtomic(atomic);
        return false;
    }
    // The shape is written to only once both parts exist, which is what leaves it unchanged on
    // failure.
    data.atomic = atomic;
    data.colorCache = cache;
    return true;
}

// Nulls both fields after the release, and does nothing for a shape that has neither, so it can be
// called in the locked state and more than once.
void ShapeReleaseAtomic(qz2dShapeData& data) {
    DestroyAtomic(data.atomic);
    data.atomic = nullptr;
    if (data.colorCache != nullptr) QvFree(data.colorCache);
    data.colorCache = nullptr;
}

// The shape's colour transform combined with the inherited one: m on the
// multiplier scale, o on the 0..255 scale of colours.
void CombineColour(const Qz2dObject* shape, const QvRGBAReal& multiplier,
                   const QvRGBAReal& offset, QvRGBAReal* m, QvRGBAReal* o) {
    // The shape's own transform applies first and the inherited one to its result, so the own
    // offset is scaled by the inherited multiplier. The own offset is already on the 0..255 scale,
    // while the inherited one is brought there by 255. With own multiplier 0.5 and offset 20 under
    // an inherited 0.5 and 0.1, m is 0.25 and o is 25.5 + 10 = 35.5; a cached 200 becomes 85.5,
    // the same as (200 * 0.5 + 20) * 0.5 + 25.5.
    const QvRGBAReal& own = shape->colorMult;
    const QvRGBAReal& offs = shape->colorOffs;
    *m = QvRGBAReal{own.red * multiplier.red, own.green * multiplier.green,
                    own.blue * multiplier.blue, own.alpha * multiplier.alpha};
    *o = QvRGBAReal{offset.red * 255.0f + offs.red * multiplier.red,
                    offset.green * 255.0f + offs.green * multiplier.green,
                    offset.blue * 255.0f + offs.blue * multiplier.blue,
                    offset.alpha * 255.0f + offs.alpha * multiplier.alpha};
}

uint8_t Channel(uint8_t cached, float m, float o) {
    return Qz2dChannelByte(static_cast<float>(cached) * m + o);
}

bool WriteWord(QvStream* stream, uint32_t value) {
    const int32_t word = static_cast<int32_t>(value);
    return QvStreamWriteInt32(stream, &word, sizeof word) != nullptr;
}

bool ReadWord(QvStream* stream, int32_t* value) {
    return QvStreamReadInt32(stream, value, sizeof *value) != nullptr;
}

}  // namespace

// The caller receives the first reference and gives it back through _qz2dShapeRepDestroy. No
// geometry is made here; that waits for an unlock or a stream read.
qz2dShapeRep* _qz2dShapeRepCreate(int32_t nodeCount) {
    QZ2DCHECK(nodeCount >= 0, "nodeCount >= 0", nullptr);
    auto* rep = static_cast<qz2dShapeRep*>(QvMalloc(sizeof(qz2dShapeRep), qz2dHINTSHAPE));
    if (rep == nullptr) return nullptr;
    *rep = qz2dShapeRep{nullptr, 1, nullptr};
    rep->nodes = _qvSListCreate(sizeof(qz2dShapeNode), qz2dHINTSHAPENODES);
    if (rep->nodes == nullptr) {
        QvFree(rep);
        return nullptr;
    }
    if (nodeCount > 0) {
        void* entries = _qvSListGetNewEntries(rep->nodes, nodeCount, qz2dHINTSHAPENODES);
        if (entries == nullptr) {
            _qvSListDestroy(rep->nodes);
            QvFree(rep);
            return nullptr;
        }
        // Zeroed nodes have neither path nor brush, so a representation that is only partly filled
        // can still be destroyed, with the untouched nodes skipped.
        std::memset(entries, 0, sizeof(qz2dShapeNode) * nodeCount);
    }
    return rep;
}

int32_t _qz2dShapeRepAddRef(qz2dShapeRep* rep) {
    QZ2DCHECK(rep != nullptr, "rep", 0);
    return ++rep->refCount;
}

// Drops one reference and returns true only when it was the last and everything was freed. False
// is the normal answer while other shapes or a pool still hold the representation.
bool _qz2dShapeRepDestroy(qz2dShapeRep* rep) {
    QZ2DCHECK(rep != nullptr, "rep", false);
    if (--rep->refCount > 0) return false;
    qz2dShapeNode* nodes = Nodes(rep);
    // A node added without a path still holds its brush's reference.
    for (int32_t i = 0; i < ShapeRepGetNodeCount(rep); ++i) {
        if (nodes[i].path != nullptr) Qz2dPathDestroy(nodes[i].path);
        if (nodes[i].brush != nullptr) Qz2dBrushDestroy(nodes[i].brush);
    }
    _qvSListDestroy(rep->nodes);
    if (rep->geometry != nullptr) QpGeometryDestroy(rep->geometry);
    QvFree(rep);
    return true;
}

int32_t ShapeRepGetNodeCount(const qz2dShapeRep* rep) {
    QZ2DCHECK(rep != nullptr, "rep", 0);
    return rep->nodes != nullptr ? _qvSListGetNumEntries(rep->nodes) : 0;
}

namespace {

// Writes all meshes into one geometry. The two running bases are passed by address to every fill
// and stroke call, so they carry the write position from one mesh to the next. The totals must be
// those counted for the same rings, because they size the geometry before anything is written.
QpGeometry* CreateGeometryFromMeshes(int64_t vertices, int64_t triangles, const Mesh* meshes,
                                     int32_t meshCount, uint32_t format) {
    // This check has to come before the casts to int32_t below, which would otherwise cut off
    // large totals.
    if (vertices > qpGEOMETRYMAXVERTICES || triangles > INT32_MAX) {
        QVMESSAGE("Qz2dShape: %lld vertices do not fit one geometry\n",
                  static_cast<long long>(vertices));
        return nullptr;
    }
    QpGeometry* geometry = QpGeometryCreate(static_cast<int32_t>(vertices),
                                            static_cast<int32_t>(triangles), format);
    if (geometry == nullptr) return nullptr;
    int32_t vertexBase = 0, triangleBase = 0;
    for (int32_t i = 0; i < meshCount; ++i) {
        const Mesh& mesh = meshes[i];
        if (mesh.ring == nullptr) continue;
        Qz2dPath* written =
            (mesh.flags & qz2dSHAPENODEFILL)
                ? _qz2dPathFillCreateGeometry(mesh.ring, mesh.brush, geometry, &vertexBase, &triangleBase)
                : _qz2dPathStrokeCreateGeometry(mesh.ring, mesh.brush, geometry, &vertexBase, &triangleBase);
        if (written == nullptr) {
            QpGeometryDestroy(geometry);
            return nullptr;
        }
    }
    // The bounding sphere is computed from the vertices just written, so this must follow the
    // loop. With no vertices there is nothing to enclose and the step is skipped.
    QpMorphTarget* target = QpGeometryGetMorphTarget(geometry, 0);
    if (target != nullptr && vertices > 0) {
        QvSphere sphere;
        QpMorphTargetCalcBoundingSphere(target, &sphere);
        QpMorphTargetSetBoundingSphere(target, &sphere);
    }
    QpGeometryUnlock(geometry);
    return geometry;
}

}  // namespace

// Works in two passes: it flattens every usable sub-path into a per-node ring while counting
// vertices and triangles, then creates a geometry of that size and fills it from the rings. The
// rings are temporary and are released on success and failure alike. The result stays owned by the
// representation; callers only borrow the returned pointer.
QpGeometry* ShapeRepCreateGeometry(qz2dShapeRep* rep) {
    QZ2DCHECK(rep != nullptr, "rep", nullptr);
    const int32_t count = ShapeRepGetNodeCount(rep);
    const qz2dShapeNode* nodes = Nodes(rep);
    // The total number of sub-paths bounds the shared array, since each sub-path adds at most one
    // entry to it.
    int32_t subPaths = 0;
    for (int32_t i = 0; i < count; ++i)
        for (const Qz2dPath* sub = nodes[i].path; sub != nullptr; sub = sub->next) ++subPaths;
    // At least one element is requested, so that a representation without nodes does not ask for
    // zero bytes and take a null answer for a failure.
    auto* meshes = static_cast<Mesh*>(QvMalloc(sizeof(Mesh) * (count > 0 ? count : 1), qz2dHINTSHAPE));
    auto* shared = static_cast<SharedNodes*>(
        QvMalloc(sizeof(SharedNodes) * (subPaths > 0 ? subPaths : 1), qz2dHINTSHAPE));
    int32_t sharedCount = 0;
    QpGeometry* geometry = nullptr;
    bool ok = meshes != nullptr && shared != nullptr;
    int64_t vertices = 0, triangles = 0;
    // Every mesh is initialised up front, including those the next loop skips or never reaches,
    // because the geometry and cleanup loops read the ring of each one.
    if (meshes != nullptr)
        for (int32_t i = 0; i < count; ++i) meshes[i] = Mesh{nullptr, 0, 0, nodes[i].flags, nodes[i].brush};
    for (int32_t i = 0; ok && i < count; ++i) {
        Mesh& mesh = meshes[i];
        if (nodes[i].path == nullptr || nodes[i].brush == nullptr) continue;
        const bool fill = (nodes[i].flags & qz2dSHAPENODEFILL) != 0;
        Qz2dPath* last = nullptr;
        for (const Qz2dPath* sub = nodes[i].path; ok && sub != nullptr; sub = sub->next) {
            // Open sub-paths have no interior and add nothing to a fill; a stroke takes open and
            // closed ones.
            if (fill && !sub->closed) continue;
            Qz2dPath* record = Qz2dPathCreate();
            if (record == nullptr) {
                ok = false;
                break;
            }
            if (sub->flat) {
                // The record's own list must be noted before the next two lines overwrite it. A
                // flat sub-path needs no flattening, so its nodes are lent rather than copied.
                shared[sharedCount++] = SharedNodes{record, record->segments, record->segmentCount};
                record->segments = sub->segments;
                record->segmentCount = sub->segmentCount;
            } else if (_qz2dSubPathFlatten(record, sub) == nullptr) {
                // The loop does not leave here: the record is still linked into the ring below, so
                // that the cleanup finds and destroys it.
                ok = false;
            }
            record->closed = sub->closed;
            record->inset = sub->inset;
            // Ring order follows the sub-paths; the last one links to the first.
            if (last == nullptr) {
                mesh.ring = record;
            } else {
                last->next = record;
            }
            // Pointing each new record back at the first keeps the ring closed after every step,
            // so DestroyRing can walk it even when a later sub-path fails.
            record->next = mesh.ring;
            last = record;
            const int64_t n = _qz2dSubPathCount(record);
            if (fill) {
                // A fill uses one vertex per counted point and n - 3 triangles: a count of 5 gives
                // 5 vertices and 2 triangles, as many as a four-cornered polygon needs. Counts of
                // 3 or less add no triangles.
                mesh.vertices += n;
                if (n > 3) mesh.triangles += n - 3;
            } else if (n > 0) {
                // A stroke uses two vertices per point and two triangles per gap between points: a
                // count of 5 gives 10 vertices and 8 triangles, and a single point gives 2
                // vertices and none.
                mesh.vertices += 2 * n;
                mesh.triangles += 2 * n - 2;
            }
        }
        vertices += mesh.vertices;
        triangles += mesh.triangles;
    }
    if (ok) geometry = CreateGeometryFromMeshes(vertices, triangles, meshes, count, qz2dSHAPEGEOMETRYFORMAT);
    if (meshes != nullptr) {
        // Every ring is taken apart, shared node arrays given back first.
        DestroyRing(nullptr, shared, sharedCount);
        for (int32_t i = 0; i < count; ++i) DestroyRing(meshes[i].ring, nullptr, 0);
        QvFree(meshes);
    }
    if (shared != nullptr) QvFree(shared);
    // The previous geometry is replaced only when a new one was built; after a failure the
    // representation keeps what it had.
    if (geometry != nullptr) {
        if (rep->geometry != nullptr) QpGeometryDestroy(rep->geometry);
        rep->geometry = geometry;
    }
    return geometry;
}

// Must add up exactly what _qz2dShapeRepStreamWrite puts out, since the chunk header carrying the
// size is written before the data. A node without a path costs 4 bytes; one with a path costs 8
// plus its path and brush.
uint32_t _qz2dShapeRepStreamGetSize(const qz2dShapeRep* rep) {
    QZ2DCHECK(rep != nullptr, "rep", 0);
    uint64_t size = kRepHeaderBytes;
    const qz2dShapeNode* nodes = Nodes(rep);
    for (int32_t i = 0; i < ShapeRepGetNodeCount(rep); ++i) {
        size += kNodeWordBytes;
        if (nodes[i].path == nullptr) continue;
        size += kNodeWordBytes + Qz2dPathStreamGetSize(nodes[i].path);
        if (nodes[i].brush != nullptr) size += Qz2dBrushStreamGetSize(nodes[i].brush);
    }
    return static_cast<uint32_t>(size);
}

const qz2dShapeRep* _qz2dShapeRepStreamWrite(const qz2dShapeRep* rep, QvStream* stream) {
    QZ2DCHECK(rep != nullptr, "rep", nullptr);
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    const int32_t count = ShapeRepGetNodeCount(rep);
    if (!WriteWord(stream, FILE_CURRENT_VERSION) || !WriteWord(stream, static_cast<uint32_t>(count)))
        return nullptr;
    const qz2dShapeNode* nodes = Nodes(rep);
    for (int32_t i = 0; i < count; ++i) {
        const qz2dShapeNode& node = nodes[i];
        // This word tells the reader whether anything follows for the node. A node without a path
        // is written as a single zero, and its flags and brush are not stored, but it keeps its
        // place in the count.
        if (!WriteWord(stream, node.path != nullptr ? qz2dSTREAMSHAPENODEGOTPATH : 0)) return nullptr;
        if (node.path == nullptr) continue;
        if (!WriteWord(stream, node.flags) || Qz2dPathStreamWrite(node.path, stream) == nullptr)
            return nullptr;
        if (node.brush != nullptr && Qz2dBrushStreamWrite(node.brush, stream) == nullptr)
            return nullptr;
    }
    return rep;
}

qz2dShapeRep* _qz2dShapeRepStreamRead(QvStream* stream) {
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    int32_t header[2];
    if (QvStreamReadInt32(stream, header, sizeof header) == nullptr) return nullptr;
    // Only the exact current version is accepted, neither older nor newer ones.
    if (static_cast<uint32_t>(header[0]) != FILE_CURRENT_VERSION) {
        QVCHECKREPORT_(
            "sShape.version <= FILE_LAST_SUPPORTED_VERSION && sShape.version >= FILE_CURRENT_VERSION");
        QVMESSAGE("Qz2dShape Unsupported Version %d\n", header[0]);
        return nullptr;
    }
    // The count comes from the stream, so it is tested before it sizes an allocation: 1000 nodes
    // require 4000 bytes to be available. The product is taken in 64 bits and cannot wrap.
    const int32_t count = header[1];
    // Every node takes at least its stream flags.
    if (count < 0 || !_qvStreamCanGive(stream, uint64_t{kNodeWordBytes} * static_cast<uint32_t>(count),
                                       "Qz2dShape nodes")) {
        QVMESSAGE("Qz2dShape chunk: node count %d does not fit the chunk\n", count);
        return nullptr;
    }
    qz2dShapeRep* rep = _qz2dShapeRepCreate(count);
    if (rep == nullptr) return nullptr;
    bool ok = true;
    for (int32_t i = 0; ok && i < count; ++i) {
        // The node stays zeroed until the assignment at the end of the loop body. Until then path
        // and brush belong to this function, so each failure branch must release what it has read
        // so far.
        qz2dShapeNode& node = Nodes(rep)[i];
        int32_t streamFlags = 0;
        if (!ReadWord(stream, &streamFlags)) {
            ok = false;
            break;
        }
        if (!(streamFlags & qz2dSTREAMSHAPENODEGOTPATH)) {
            QVCHECKREPORT_("(sShapeNode.flags & qz2dSTREAMSHAPENODEGOTPATH)");
            // The node is left empty at its index and reading goes on; drawing and geometry
            // building skip it.
            continue;
        }
        int32_t flags = 0;
        if (!ReadWord(stream, &flags) || !QvStreamFindChunk(stream, qz2dPATHCHUNK, nullptr, nullptr)) {
            ok = false;
            break;
        }
        Qz2dPath* path = Qz2dPathCreate();
        if (path == nullptr || _qz2dPathStreamReadTo(Qz2dPathUnlock(path), stream) == nullptr) {
            if (path != nullptr) Qz2dPathDestroy(path);
            ok = false;
            break;
        }
        Qz2dBrush* brush = nullptr;
        if (QvStreamFindChunk(stream, qz2dBRUSHCHUNK, nullptr, nullptr))
            brush = Qz2dBrushStreamRead(stream);
        if (brush == nullptr) {
            Qz2dPathDestroy(path);
            ok = false;
            break;
        }
        // The brush arrives with a reference of its own, which passes to the node; unlike in
        // Qz2dShapeAddNode, nothing is added to its count.
        node = qz2dShapeNode{static_cast<uint32_t>(flags), path, brush};
    }
    // The geometry is built at once because a shape read from a stream starts out unlocked and
    // needs it for its atomic. On failure the only reference is dropped, which frees every node
    // read so far.
    if (!ok || ShapeRepCreateGeometry(rep) == nullptr) {
        _qz2dShapeRepDestroy(rep);
        return nullptr;
    }
    return rep;
}

Qz2dObject* Qz2dShapeCreate() {
    Qz2dObject* shape = _qz2dObjectCreate();
    if (shape == nullptr) return nullptr;
    _qz2dObjectInit(shape, qz2DOBJECTTYPESHAPE);
    if (_qz2dShapeInit(shape, 0, nullptr) == nullptr) {
        _qz2dObjectDestroyAfterRealloc(shape);
        return nullptr;
    }
    return shape;
}

// With a representation given, the shape takes a further reference on it and nodeCount is ignored;
// otherwise a new one with nodeCount empty nodes is made. The shape data is overwritten without
// releasing anything, so it must not own a representation or atomic yet. The shape comes out
// locked.
Qz2dObject* _qz2dShapeInit(Qz2dObject* shape, int32_t nodeCount, qz2dShapeRep* rep) {
    QZ2DSHAPE(shape, nullptr);
    qz2dShapeData& data = shape->data.shape;
    if (rep != nullptr) {
        _qz2dShapeRepAddRef(rep);
    } else {
        rep = _qz2dShapeRepCreate(nodeCount);
        if (rep == nullptr) return nullptr;
    }
    data = qz2dShapeData{rep, nullptr, nullptr};
    shape->flag |= Qz2dObjectIsLocked;
    return shape;
}

bool Qz2dShapeDestroy(Qz2dObject* shape) {
    QZ2DSHAPE(shape, false);
    _qz2dObjectDestroy(shape);
    return true;
}

bool _qz2dShapeDestruct(Qz2dObject* shape) {
    QZ2DSHAPE(shape, false);
    qz2dShapeData& data = shape->data.shape;
    if (data.rep != nullptr) _qz2dShapeRepDestroy(data.rep);
    ShapeReleaseAtomic(data);
    // Clearing the data leaves no pointers behind, so a second call finds nothing to release.
    data = qz2dShapeData{};
    return true;
}

// The representation is shared with one more reference, while the atomic, its frame and the colour
// cache are duplicated. Everything that can be found missing is made before dst is changed, so a
// failure there leaves dst as it was.
Qz2dObject* _qz2dShapeCopy(Qz2dObject* dst, const Qz2dObject* src) {
    QZ2DSHAPE(src, nullptr);
    QZ2DCHECK(dst != nullptr && src->data.shape.rep != nullptr, "dst && src->data.shape.rep", nullptr);
    const qz2dShapeData& from = src->data.shape;
    QpAtomic* atomic = nullptr;
    QvRGBA* cache = nullptr;
    if (from.atomic != nullptr) {
        atomic = QpAtomicClone(from.atomic);
        // The frame stays null when the clone failed, so the single test on frame below covers
        // both failures.
        QvFrame* frame = atomic != nullptr ? ShapeFrame() : nullptr;
        const int32_t colours = QpGeometryGetNumMaterials(QpAtomicGetGeometry(from.atomic));
        if (colours > 0 && from.colorCache != nullptr) {
            cache = static_cast<QvRGBA*>(QvMalloc(sizeof(QvRGBA) * colours, qz2dHINTSHAPE));
            if (cache != nullptr) std::memcpy(cache, from.colorCache, sizeof(QvRGBA) * colours);
        }
        if (frame == nullptr || (colours > 0 && from.colorCache != nullptr && cache == nullptr)) {
            if (frame != nullptr) QvFrameDestroy(frame);
            if (atomic != nullptr) QpAtomicDestroy(atomic);
            if (cache != nullptr) QvFree(cache);
            return nullptr;
        }
        QpAtomicSetFrame(atomic, frame);
    }
    _qz2dObjectRealloc(dst, src);
    // By now dst carries the same representation pointer as src, hence the extra reference. The
    // next two lines replace the atomic and cache with dst's own, so that the two shapes never
    // release the same ones.
    _qz2dShapeRepAddRef(dst->data.shape.rep);
    dst->data.shape.atomic = atomic;
    dst->data.shape.colorCache = cache;
    return dst;
}

// The shape takes over the path, which is later destroyed with the representation, but only shares
// the brush. The node goes into the representation, so every copy sharing it gets the node too.
// The path may be null; such a node is kept but not drawn.
Qz2dObject* Qz2dShapeAddNode(Qz2dObject* shape, uint32_t flags, Qz2dPath* path, Qz2dBrush* brush) {
    QZ2DSHAPE(shape, nullptr);
    QZ2DCHECK(brush != nullptr, "brush", nullptr);
    QZ2DCHECK(shape->flag & Qz2dObjectIsLocked, "(shape->flag & Qz2dObjectIsLocked)", nullptr);
    QZ2DCHECK(shape->data.shape.rep != nullptr, "shape->data.shape.rep", nullptr);
    auto* node = static_cast<qz2dShapeNode*>(
        _qvSListGetNewEntry(shape->data.shape.rep->nodes, qz2dHINTSHAPENODES));
    if (node == nullptr) return nullptr;
    *node = qz2dShapeNode{flags, path, brush};
    ++brush->refCount;
    return shape;
}

int32_t Qz2dShapeGetNodeCount(const Qz2dObject* shape) {
    QZ2DSHAPE(shape, 0);
    return shape->data.shape.rep != nullptr ? ShapeRepGetNodeCount(shape->data.shape.rep) : 0;
}

// Multiplier 1 and offset 0 are neutral, so only the shape's own colour transform takes effect.
Qz2dObject* Qz2dShapeRender(Qz2dObject* shape) {
    const QvRGBAReal one = {1.0f, 1.0f, 1.0f, 1.0f}, zero = {0.0f, 0.0f, 0.0f, 0.0f};
    return _qz2dShapeRenderChild(shape, &one, &zero);
}

// A shape without an atomic is drawn node by node with its brushes; one with an atomic has its
// materials recoloured and is drawn in one call. An invisible shape returns as a success without
// touching the matrix stack.
Qz2dObject* _qz2dShapeRenderChild(Qz2dObject* shape, const QvRGBAReal* multiplier,
                                  const QvRGBAReal* offset) {
    QZ2DSHAPE(shape, nullptr);
    QZ2DCHECK(multiplier != nullptr && offset != nullptr, "multiplier && offset", nullptr);
    if (!(shape->flag & Qz2dObjectVisible)) return shape;
    qz2dShapeData& data = shape->data.shape;
    QvRGBAReal m, o;
    CombineColour(shape, *multiplier, *offset, &m, &o);
    if (data.atomic == nullptr) {
        bool rebuilt = false;
        // The representation is tested before the push, so this early return never leaves a pushed
        // level behind.
        if (data.rep == nullptr || !_qz2dObjectPushTransform(shape, &rebuilt)) return shape;
        qz2dShapeNode* nodes = Nodes(data.rep);
        for (int32_t i = 0; i < ShapeRepGetNodeCount(data.rep); ++i) {
            qz2dShapeNode& node = nodes[i];
            if (node.path == nullptr || node.brush == nullptr) continue;
            // Brushes can be shared with other nodes and shapes, so the transformed colours may
            // last for this draw only. Without the restore they would compound: a multiplier of
            // 0.5 would take 200 to 100 on the first draw and 50 on the second.
            const qz2dBrushColours saved = _qz2dBrushSaveColours(node.brush);
            _qz2dBrushTransformRGBARealDirect(node.brush, &saved.a, &saved.aDelta, &saved.b,
                                              &saved.bDelta, &m, &o);
            if (node.flags & qz2dSHAPENODEFILL)
                Qz2dPathFill(node.path, node.brush);
            else
                Qz2dPathStroke(node.path, node.brush);
            _qz2dBrushRestoreColours(node.brush, saved);
        }
        Qz2dCTMPop();
        return shape;
    }
    QpGeometry* geometry = QpAtomicGetGeometry(data.atomic);
    const int32_t materials = geometry != nullptr ? QpGeometryGetNumMaterials(geometry) : 0;
    // Shapes over one representation share its geometry and so its materials, which may hold the
    // colours of whichever shape was drawn last. Each draw therefore writes them anew, starting
    // from this shape's cache, which stays unchanged so that the transform does not accumulate.
    for (int32_t i = 0; i < materials && data.colorCache != nullptr; ++i) {
        const QvRGBA& c = data.colorCache[i];
        const QvRGBA colour = {Channel(c.red, m.red, o.red), Channel(c.green, m.green, o.green),
                               Channel(c.blue, m.blue, o.blue), Channel(c.alpha, m.alpha, o.alpha)};
        QpMaterialSetColor(QpGeometryGetMaterial(geometry, i), &colour);
    }
    shape->flag &= ~Qz2dObjectDirtyColor;
    bool rebuilt = false;
    if (!_qz2dObjectPushTransform(shape, &rebuilt)) return shape;
    // Must come after the push, so that the matrix includes the shape's own transform, and before
    // the render call that uses the frame.
    if (const QvMatrix* toWorld = _qz2dCTMGet())
        QvFrameTransform(QpAtomicGetFrame(data.atomic), toWorld, qvCOMBINE_REPLACE);
    QpAtomicRender(data.atomic);
    Qz2dCTMPop();
    return shape;
}

// Goes back to drawing from the nodes, which were kept all along. The atomic is released before
// the geometry it draws, and the geometry is dropped because nodes may now be added; the next
// unlock builds it again.
Qz2dObject* Qz2dShapeLock(Qz2dObject* shape) {
    QZ2DSHAPE(shape, nullptr);
    QZ2DCHECK((shape->flag & Qz2dObjectIsLocked) == 0, "(shape->flag & Qz2dObjectIsLocked) == 0",
              nullptr);
    qz2dShapeData& data = shape->data.shape;
    ShapeReleaseAtomic(data);
    if (data.rep != nullptr && data.rep->geometry != nullptr) {
        QpGeometryDestroy(data.rep->geometry);
        data.rep->geometry = nullptr;
    }
    shape->flag |= Qz2dObjectIsLocked;
    return shape;
}

Qz2dObject* Qz2dShapeUnlock(Qz2dObject* shape) {
    QZ2DSHAPE(shape, nullptr);
    QZ2DCHECK(shape->flag & Qz2dObjectIsLocked, "(shape->flag & Qz2dObjectIsLocked)", nullptr);
    qz2dShapeData& data = shape->data.shape;
    QZ2DCHECK(data.rep != nullptr, "shape->data.shape.rep", nullptr);
    QZ2DCHECK(data.atomic == nullptr, "!shape->data.shape.atomic", nullptr);
    // A copy unlocked first has built the shared representation's geometry
    // already: it is the geometry of the same nodes.
    const bool built = data.rep->geometry == nullptr;
    if (built && ShapeRepCreateGeometry(data.rep) == nullptr) return nullptr;
    if (!ShapeMakeAtomic(shape)) {
        if (built) {
            QpGeometryDestroy(data.rep->geometry);
            data.rep->geometry = nullptr;
        }
        return nullptr;
    }
    // Cleared last, so that a failed unlock leaves the shape locked and still editable.
    shape->flag &= ~Qz2dObjectIsLocked;
    return shape;
}

// With a pool the shape stores only a 4-byte index; without one the whole representation follows
// its base data. Three shapes sharing a representation thus add 12 bytes to a scene besides their
// base data.
uint32_t _qz2dShapeStreamGetSize(const Qz2dObject* shape, const qz2dSceneResourcePool* pool) {
    QZ2DSHAPE(shape, 0);
    const uint32_t rep = pool != nullptr ? kNodeWordBytes
                                         : (shape->data.shape.rep != nullptr
                                                ? _qz2dShapeRepStreamGetSize(shape->data.shape.rep)
                                                : 0);
    return _qz2dObjectBaseStreamGetSize(shape) + rep;
}

const Qz2dObject* _qz2dShapeStreamWrite(const Qz2dObject* shape, QvStream* stream,
                                        const qz2dSceneResourcePool* pool) {
    QZ2DSHAPE(shape, nullptr);
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    const qz2dShapeRep* rep = shape->data.shape.rep;
    QZ2DCHECK(rep != nullptr, "shape->data.shape.rep", nullptr);
    if (_qz2dObjectBaseStreamWrite(shape, stream) == nullptr) return nullptr;
    if (pool == nullptr) return _qz2dShapeRepStreamWrite(rep, stream) != nullptr ? shape : nullptr;
    int32_t index = 0;
    // The index written is the representation's position in the pool, so the pool must have been
    // gathered from a tree containing this shape, and be read back in the same order.
    QZ2DCHECK(_qz2dSceneResourcePoolFindShapeRep(pool, rep, &index), "representation in the pool",
              nullptr);
    return WriteWord(stream, static_cast<uint32_t>(index)) ? shape : nullptr;
}

// Reads only the part after the base data, which the caller must have read already. The old shape
// data is overwritten without being released, so it must own nothing. Every failure leaves it
// empty, and the object can then be destroyed in the usual way.
Qz2dObject* _qz2dShapeStreamReadTo(Qz2dObject* shape, QvStream* stream, qz2dSceneResourcePool* pool) {
    QZ2DSHAPE(shape, nullptr);
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    qz2dShapeData& data = shape->data.shape;
    data = qz2dShapeData{};
    qz2dShapeRep* rep = nullptr;
    if (pool != nullptr) {
        int32_t index = -1;
        if (!ReadWord(stream, &index)) return nullptr;
        // A pool of 3 accepts the indices 0 to 2.
        if (index < 0 || index >= pool->count) {
            QVMESSAGE("Qz2dShape chunk: representation %d is not in the scene's pool of %d\n", index,
                      pool->count);
            return nullptr;
        }
        rep = pool->reps[index];
        // The pool keeps its own reference, so the shape needs one too in order to outlive it. The
        // other branch adds none, because a freshly read representation already comes with one.
        _qz2dShapeRepAddRef(rep);
    } else {
        rep = _qz2dShapeRepStreamRead(stream);
        if (rep == nullptr) return nullptr;
    }
    data.rep = rep;
    shape->flag &= ~Qz2dObjectIsLocked;
    if (rep->geometry == nullptr || !ShapeMakeAtomic(shape)) {
        _qz2dShapeRepDestroy(rep);
        // The reference was just given back, so the pointer has to go as well, or destroying the
        // shape would release it a second time.
        data = qz2dShapeData{};
        return nullptr;
    }
    return shape;
}

uint32_t Qz2dShapeStreamGetSize(const Qz2dObject* shape) { return _qz2dShapeStreamGetSize(shape, nullptr); }

const Qz2dObject* Qz2dShapeStreamWrite(const Qz2dObject* shape, QvStream* stream) {
    QZ2DSHAPE(shape, nullptr);
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    // The header announces the size of the base data plus the whole representation, so it must be
    // computed with no pool, just as the body below is written.
    if (_qvStreamWriteVersionedChunkHeader(stream, qz2dSHAPECHUNK, Qz2dShapeStreamGetSize(shape),
                                           qvLIBRARYCURRENTVERSION, qvLIBRARYBUILDNUMBER) == nullptr)
        return nullptr;
    return _qz2dShapeStreamWrite(shape, stream, nullptr);
}

// Expects the stream to stand just behind the chunk header, as it starts directly with the base
// data.
Qz2dObject* Qz2dShapeStreamRead(QvStream* stream) {
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    Qz2dObject* shape = _qz2dObjectCreate();
    if (shape == nullptr) return nullptr;
    _qz2dObjectInit(shape, qz2DOBJECTTYPESHAPE);
    // The type is tested again because reading the base data can change it. The tests run in
    // order, so shape data is read only for an object that is still a shape.
    if (_qz2dObjectBaseStreamReadTo(shape, stream) == nullptr || shape->type != qz2DOBJECTTYPESHAPE ||
        _qz2dShapeStreamReadTo(shape, stream, nullptr) == nullptr) {
        if (shape->type != qz2DOBJECTTYPENONE && shape->type != qz2DOBJECTTYPESHAPE)
            QVMESSAGE("Qz2dShape chunk holds an object of type %d\n", shape->type);
        _qz2dObjectDestroyAfterRealloc(shape);
        return nullptr;
    }
    return shape;
}
