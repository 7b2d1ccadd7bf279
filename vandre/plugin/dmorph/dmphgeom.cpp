// Delta-morph targets of geometry: the extension, adding a target from a
// full target shape with its run table and bounding sphere, and the target
// chunk.
#include <cmath>
#include <cstring>

#include "vandre/plugin/dmorph/qpdmorph.h"
#include "vandre/plugin/dmorph/qpdmorphmodule.h"
#include "vandre/plugin/dmorph/xbox/dmorphpipelines.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvbbox.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvstream.h"

namespace {

// Stores morph targets as differences from a geometry's base shape, keeping only the vertices that
// changed. A run table, one byte per run, says which vertices those are, and the delta arrays are
// packed one after another in a single block. Slots must first be created on a geometry; each is
// then filled either by adding a full shape or by the stream reader, and both paths place the
// arrays with the same carving step. The geometry holds a single pointer to its slot record at a
// registered offset, and that record owns the slots, names, tables and deltas until the targets or
// the geometry are destroyed.
constexpr uint32_t objectHint = qvMEMHINTOBJECT | qpDMORPHPLUGINID;
constexpr uint32_t scratchHint = qvMEMHINTSCRATCH | qpDMORPHPLUGINID;
// A name is a string of the engine's.
constexpr uint32_t nameHint = qvMEMHINTOBJECT | 0x2;
// A run byte holds the changed flag in its top bit and the length in the low seven, so 0x85 means
// five changed vertices and 0x05 five unchanged ones.
constexpr uint8_t changedRun = 0x80;
constexpr uint8_t runLengthMask = 0x7F;

// Bytes per changed vertex of each delta array, in data order.
constexpr uint32_t positionSize = sizeof(QvV3d);
constexpr uint32_t normalSize = sizeof(QvV3d);
constexpr uint32_t colourSize = sizeof(QvRGBA);
constexpr uint32_t texCoordSize = sizeof(QvTexCoords);
// PointSize multiplies these sizes both to allocate and to count stream bytes, so padding in one
// of the structures would alter the chunk layout.
static_assert(positionSize == 12 && colourSize == 4 && texCoordSize == 8);
// A record without name, runs or points: L, four words, the sphere.
constexpr uint32_t emptyRecordSize = 4 + 16 + 16;

// Change tests, single precision: a position moves beyond a millionth of a
// hundred-thousandth of the radius squared; normals and texture coordinates
// beyond 1e-8 squared.
constexpr float positionTolerance = 1e-10f;
constexpr float normalTolerance = 1e-8f;
constexpr float texCoordTolerance = 1e-8f;
// Widens a computed sphere by a tenth of a percent, so that rounding in the square root does not
// leave the farthest vertex just outside.
constexpr float sphereMargin = 1.001f;

// Returns a reference to the pointer stored inside the geometry, so callers can replace it as well
// as read it. The offset is only meaningful after the plug-in has attached. The const_cast lets
// read-only callers share this one accessor.
QpDMorphGeometryData*& DataOf(const QpGeometry* geometry) {
    return *reinterpret_cast<QpDMorphGeometryData**>(
        reinterpret_cast<uint8_t*>(const_cast<QpGeometry*>(geometry)) + qpDMorphModule.geometryOffset);
}

// Bytes that one changed vertex takes across the arrays named by the flags. Positions with
// prelight colours give 12 + 4 = 16, and no flags give 0.
uint32_t PointSize(uint32_t flags) {
    return ((flags & qpGEOMETRYPOSITIONS) ? positionSize : 0) + ((flags & qpGEOMETRYNORMALS) ? normalSize : 0) +
           ((flags & qpGEOMETRYPRELIT) ? colourSize : 0) + ((flags & qpGEOMETRYTEXTURED) ? texCoordSize : 0);
}

// Translates content flags into lock bits, one for one. Texture coordinates map to the first set
// alone, the same set that the deltas are taken against.
uint32_t LockModeOf(uint32_t flags) {
    return ((flags & qpGEOMETRYPOSITIONS) ? qpGEOMETRYLOCKVERTICES : 0) |
           ((flags & qpGEOMETRYNORMALS) ? qpGEOMETRYLOCKNORMALS : 0) |
           ((flags & qpGEOMETRYPRELIT) ? qpGEOMETRYLOCKPRELIGHT : 0) |
           ((flags & qpGEOMETRYTEXTURED) ? qpGEOMETRYLOCKTEXCOORDS1 : 0);
}

// Points the delta arrays that the flags name at their places in data.
void CarveArrays(QpDMorphTarget* target) {
    // The arrays are laid end to end in the order of the calls below, each numPoints long. With 10
    // points of positions and colours, vertices start at byte 0, colours at 120, and the block
    // ends at 160. The flags and numPoints must therefore be final before this runs.
    uint8_t* at = static_cast<uint8_t*>(target->rle.data);
    const uint32_t n = target->rle.numPoints;
    const auto take = [&](uint32_t flag, uint32_t size) -> void* {
        // An absent array takes no room, so the next one moves up. With no data block every array
        // pointer becomes null.
        if ((target->flags & flag) == 0 || at == nullptr) return nullptr;
        void* place = at;
        at += static_cast<size_t>(size) * n;
        return place;
    };
    target->vertices = static_cast<QvV3d*>(take(qpGEOMETRYPOSITIONS, positionSize));
    target->normals = static_cast<QvV3d*>(take(qpGEOMETRYNORMALS, normalSize));
    target->preLightColors = static_cast<QvRGBA*>(take(qpGEOMETRYPRELIT, colourSize));
    target->texCoords = static_cast<QvTexCoords*>(take(qpGEOMETRYTEXTURED, texCoordSize));
}

// Only the block itself is freed for the deltas, because the four array pointers point into it.
// Resetting the slot afterwards clears those pointers too and makes a second call harmless.
void EmptySlot(QpDMorphTarget* target) {
    if (target->name != nullptr) QvFree(target->name);
    if (target->rle.runs != nullptr) QvFree(target->rle.runs);
    if (target->rle.data != nullptr) QvFree(target->rle.data);
    *target = QpDMorphTarget{};
}

void* AllocOrReport(uint64_t bytes, uint32_t hint) {
    // Sizes are computed in 64 bits, and a total that does not fit the allocator's 32-bit argument
    // counts as a failed allocation instead of being cut short.
    void* block = bytes <= UINT32_MAX ? QvMalloc(static_cast<uint32_t>(bytes), hint) : nullptr;
    if (block == nullptr) QVERROR(qpDMORPHPLUGINID, E_QV_NOMEM, static_cast<int32_t>(bytes));
    return block;
}

float SquaredDistance(const QvV3d& a, const QvV3d& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The arrays a target is built from: the geometry's base and the caller's shape.
struct Shapes {
    const QvV3d* baseVertices;
    const QvV3d* baseNormals;
    const QvRGBA* baseColours;
    const QvTexCoords* baseTexCoords;
    const QvV3d* vertices;
    const QvV3d* normals;
    const QvRGBA* colours;
    const QvTexCoords* texCoords;
};

// Reports a vertex as changed as soon as one flagged attribute differs enough; arrays without
// their flag are not touched and may be null. The position limit grows with the target's size: a
// radius of 100 gives 10000 * 1e-10 = 1e-6 squared, a distance of 0.001. Colours have no
// tolerance, so one differing byte is enough.
bool Changed(const Shapes& s, uint32_t v, uint32_t flags, float radius) {
    if ((flags & qpGEOMETRYPOSITIONS) &&
        SquaredDistance(s.vertices[v], s.baseVertices[v]) > radius * radius * positionTolerance)
        return true;
    if ((flags & qpGEOMETRYNORMALS) && SquaredDistance(s.normals[v], s.baseNormals[v]) > normalTolerance)
        return true;
    if ((flags & qpGEOMETRYPRELIT) &&
        std::memcmp(&s.colours[v], &s.baseColours[v], sizeof(QvRGBA)) != 0)
        return true;
    if (flags & qpGEOMETRYTEXTURED) {
        const float du = s.texCoords[v].u - s.baseTexCoords[v].u;
        const float dv = s.texCoords[v].v - s.baseTexCoords[v].v;
        if (du * du + dv * dv > texCoordTolerance) return true;
    }
    return false;
}

// Walks the vertices once, grouping neighbours with the same changed state. Three unchanged
// vertices followed by two changed ones give the bytes 0x03 and 0x82, with numRuns 2 and numPoints
// 2. The output is written only on success, and the caller then owns the runs.
bool DMorphRLEGenerate(const Shapes& shapes, uint32_t n, uint32_t flags, float radius, QpDMorphRLE* rle) {
    QVCHECK(rle, false);
    // Each run covers at least one vertex, so n bytes are enough for the worst case of alternating
    // states. The minimum of 1 avoids a request for zero bytes when there are no vertices.
    uint8_t* scratch = static_cast<uint8_t*>(AllocOrReport(n > 0 ? n : 1, scratchHint));
    if (scratch == nullptr) return false;
    uint32_t numRuns = 0;
    uint32_t numPoints = 0;
    for (uint32_t v = 0; v < n;) {
        const bool changed = Changed(shapes, v, flags, radius);
        uint32_t length = 0;
        // The length == 0 test accepts the first vertex without comparing it again, which also
        // guarantees progress. A stretch longer than qpDMORPHMAXRUN ends here and goes on in
        // another run with the same flag, so that limit must fit the seven length bits.
        while (v < n && length < qpDMORPHMAXRUN && (length == 0 || Changed(shapes, v, flags, radius) == changed)) {
            ++length;
            ++v;
        }
        if (changed) numPoints += length;
        scratch[numRuns++] = static_cast<uint8_t>((changed ? changedRun : 0) | length);
    }
    // The table is copied to a block of its exact size, since the scratch block is sized for the
    // worst case. Zero runs leave the pointer null.
    uint8_t* runs = numRuns > 0 ? static_cast<uint8_t*>(AllocOrReport(numRuns, objectHint)) : nullptr;
    if (numRuns > 0 && runs == nullptr) {
        QvFree(scratch);
        return false;
    }
    if (numRuns > 0) std::memcpy(runs, scratch, numRuns);
    QvFree(scratch);
    rle->runs = runs;
    rle->numRuns = numRuns;
    rle->numPoints = numPoints;
    return true;
}

// Centres the sphere on the bounding box and takes the farthest vertex as its radius, which is
// simple but not the smallest possible sphere. For vertices at (0,0,0) and (2,0,0) the centre is
// (1,0,0) and the radius 1 * 1.001.
void DMorphTargetCalcBoundingSphere(QvSphere* sphere, const QvV3d* vertices, int32_t n) {
    QVCHECK(sphere && vertices && n > 0);
    QvBBox box;
    QvBBoxCalculate(&box, vertices, n);
    QvV3d centre;
    QvV3dAdd(&centre, &box.sup, &box.inf);
    QvV3dScale(&centre, &centre, 0.5f);
    float d = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        // Distances are compared squared, so a single square root after the loop is enough.
        const float s = SquaredDistance(vertices[i], centre);
        if (s > d) d = s;
    }
    if (d > 0.0f) d = std::sqrt(d);
    sphere->center = centre;
    sphere->radius = d * sphereMargin;
}

// The slot count of a geometry's record, or 0.
uint32_t NumSlots(const QpGeometry* geometry) {
    const QpDMorphGeometryData* data = DataOf(geometry);
    return data != nullptr ? data->numDMorphTargets : 0;
}

// The null pointer means that the geometry has no targets, which the other callbacks and the
// creation check depend on.
void* DMorphGeometryCtor(void* object, int32_t /*offset*/, int32_t /*size*/) {
    DataOf(static_cast<QpGeometry*>(object)) = nullptr;
    return object;
}

void* DMorphGeometryDtor(void* object, int32_t /*offset*/, int32_t /*size*/) {
    QpGeometry* geometry = static_cast<QpGeometry*>(object);
    if (QpDMorphGeometryData* data = DataOf(geometry)) {
        // This call is handed the record while its slots are still allocated, so it has to come
        // before the frees below.
        _qpDMorphGeometryDtor(data);
        // Destroying the targets frees the record as well, so the two branches must stay exclusive
        // or it would be freed twice.
        if (data->numDMorphTargets > 0) QpDMorphGeometryDestroyDMorphTargets(geometry);
        else QvFree(data);
    }
    DataOf(geometry) = nullptr;
    return object;
}

// A copied geometry has no targets.
void* DMorphGeometryCopy(void* dstObject, const void* /*srcObject*/, int32_t /*offset*/, int32_t /*size*/) {
    return dstObject;
}

// Must agree byte for byte with what the writer emits for one target. A target named "ab" with two
// runs and two position deltas takes 36 + 3 + 2 + 24 = 65 bytes, where the 3 includes the name's
// terminating zero.
uint64_t RecordSize(const QpDMorphTarget& t) {
    const uint64_t nameLength = t.name != nullptr ? std::strlen(t.name) + 1 : 0;
    return emptyRecordSize + nameLength + t.rle.numRuns +
           static_cast<uint64_t>(PointSize(t.flags)) * t.rle.numPoints;
}

int32_t DMorphGeometryStreamSize(const void* object, int32_t /*offset*/, int32_t /*size*/) {
    const QpDMorphGeometryData* data = DataOf(static_cast<const QpGeometry*>(object));
    if (data == nullptr) return 0;
    // The sum starts at 4 for the target count that precedes the records. It is kept in 64 bits so
    // that the check against INT32_MAX sees the true total.
    uint64_t size = 4;
    for (uint32_t i = 0; i < data->numDMorphTargets; ++i) size += RecordSize(data->dMorphTargets[i]);
    return size <= INT32_MAX ? static_cast<int32_t>(size) : 0;
}

// An empty array leaves the stream untouched and still counts as success, because null is what
// callers treat as failure.
QvStream* WriteReals(QvStream* stream, const void* reals, uint64_t bytes) {
    return bytes == 0 ? stream : QvStreamWriteReal(stream, static_cast<const float*>(reals), static_cast<uint32_t>(bytes));
}

// Writes the count, then for each slot the name length and name, four words, the run table, the
// delta arrays and the sphere. ReadTarget consumes the same order, so a change here needs the same
// change there and in RecordSize. Empty slots are written too, as records of 36 bytes, which keeps
// slot indices stable.
QvStream* DMorphGeometryStreamWrite(QvStream* stream, int32_t /*length*/, const void* object,
                                    int32_t /*offset*/, int32_t /*size*/) {
    const QpDMorphGeometryData* data = DataOf(static_cast<const QpGeometry*>(object));
    QVCHECK(data, nullptr);
    const int32_t count = static_cast<int32_t>(data->numDMorphTargets);
    if (QvStreamWriteInt32(stream, &count, sizeof count) == nullptr) return nullptr;
    for (uint32_t i = 0; i < data->numDMorphTargets; ++i) {
        const QpDMorphTarget& t = data->dMorphTargets[i];
        // A length of 0 stands for no name, while an empty name has length 1 for its terminator,
        // so the two remain distinct after reading.
        const int32_t nameLength = t.name != nullptr ? static_cast<int32_t>(std::strlen(t.name) + 1) : 0;
        if (QvStreamWriteInt32(stream, &nameLength, sizeof nameLength) == nullptr) return nullptr;
        if (nameLength > 0 && QvStreamWrite(stream, t.name, static_cast<uint32_t>(nameLength)) == nullptr)
            return nullptr;
        const int32_t words[4] = {static_cast<int32_t>(t.flags), static_cast<int32_t>(t.lockMode),
                                  static_cast<int32_t>(t.rle.numRuns), static_cast<int32_t>(t.rle.numPoints)};
        if (QvStreamWriteInt32(stream, words, sizeof words) == nullptr) return nullptr;
        if (t.rle.numRuns > 0 && QvStreamWrite(stream, t.rle.runs, t.rle.numRuns) == nullptr) return nullptr;
        const uint64_t p = t.rle.numPoints;
        if (p > 0) {
            if (t.vertices != nullptr && WriteReals(stream, t.vertices, p * positionSize) == nullptr) return nullptr;
            if (t.normals != nullptr && WriteReals(stream, t.normals, p * normalSize) == nullptr) return nullptr;
            // Colours go out as plain bytes, not as reals, because each is four single-byte
            // channels.
            if (t.preLightColors != nullptr && QvStreamWrite(stream, t.preLightColors, static_cast<uint32_t>(p * colourSize)) == nullptr)
                return nullptr;
            if (t.texCoords != nullptr && WriteReals(stream, t.texCoords, p * texCoordSize) == nullptr) return nullptr;
        }
        const float sphere[4] = {t.boundingSphere.center.x, t.boundingSphere.center.y,
                                 t.boundingSphere.center.z, t.boundingSphere.radius};
        if (QvStreamWriteReal(stream, sphere, sizeof sphere) == nullptr) return nullptr;
    }
    return stream;
}

// What a chunk still holds while it is read: a declared size beyond it, or
// beyond what the stream can still give, is refused before anything is set
// aside for it.
class ChunkBudget {
public:
    // A negative length becomes an empty budget; converted directly to unsigned it would become an
    // enormous one.
    ChunkBudget(QvStream* stream, int32_t length)
        : m_stream(stream), m_left(length > 0 ? static_cast<uint64_t>(length) : 0) {}
    // Must be called before each read or allocation it covers. The chunk's remainder is tested
    // first and then the stream, and bytes are deducted only when both accept, so a refusal leaves
    // the budget as it was.
    bool Take(uint64_t bytes, [[maybe_unused]] const char* what) {
        if (bytes > m_left) {
            QVMESSAGE("Delta morph target chunk: %s of %llu bytes runs past the chunk's %llu bytes left",
                      what, static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(m_left));
            return false;
        }
        if (!_qvStreamCanGive(m_stream, bytes, what)) return false;
        m_left -= bytes;
        return true;
    }
    uint64_t Left() const { return m_left; }

private:
    QvStream* m_stream;
    uint64_t m_left;
};

// The run table against the geometry: lengths covering every vertex, the
// changed ones adding up to the points.
bool RunsDescribe(const QpDMorphTarget& t, uint32_t numVertices) {
    // A target without a run table passes only if it also claims no points, which is how an empty
    // slot is stored.
    if (t.rle.numRuns == 0) return t.rle.numPoints == 0;
    uint64_t all = 0;
    uint64_t changed = 0;
    // For five vertices and two points, the runs 0x03 and 0x82 sum to 5 in all and 2 changed, so
    // they pass. Code that walks the runs relies on these sums to stay within both the vertex and
    // the delta arrays.
    for (uint32_t r = 0; r < t.rle.numRuns; ++r) {
        const uint32_t length = t.rle.runs[r] & runLengthMask;
        all += length;
        if (t.rle.runs[r] & changedRun) changed += length;
    }
    if (all != numVertices || changed != t.rle.numPoints) {
        QVMESSAGE("Delta morph target chunk: runs cover %llu vertices (%llu changed) of a geometry of %u "
                  "vertices with %u points",
                  static_cast<unsigned long long>(all), static_cast<unsigned long long>(changed), numVertices,
                  t.rle.numPoints);
        return false;
    }
    return true;
}

// Fills one zeroed slot from the stream. Each block is stored in the slot as soon as it is
// allocated, so after a failure at any step EmptySlot can still release what was set aside.
QvStream* ReadTarget(QvStream* stream, ChunkBudget& budget, QpGeometry* geometry, QpDMorphTarget* t) {
    int32_t nameLength;
    if (!budget.Take(4, "name length") || QvStreamReadInt32(stream, &nameLength, 4) == nullptr) return nullptr;
    // The sign is tested before the conversion to unsigned, where a negative length would turn
    // into a very large one.
    if (nameLength < 0 || !budget.Take(static_cast<uint32_t>(nameLength), "name")) return nullptr;
    if (nameLength > 0) {
        t->name = static_cast<char*>(AllocOrReport(static_cast<uint32_t>(nameLength), nameHint));
        if (t->name == nullptr) return nullptr;
        if (QvStreamRead(stream, t->name, static_cast<uint32_t>(nameLength)) != static_cast<uint32_t>(nameLength))
            return nullptr;
        // Later code measures the name with strlen, so a name without a zero inside its declared
        // length is refused.
        if (std::memchr(t->name, 0, static_cast<size_t>(nameLength)) == nullptr) {
            QVMESSAGE("Delta morph target chunk: a name of %d bytes has no end", nameLength);
            t->name[nameLength - 1] = '\0';  // leave the slot a string for its destructor's sake
            return nullptr;
        }
    }
    int32_t words[4];
    if (!budget.Take(sizeof words, "target fields") || QvStreamReadInt32(stream, words, sizeof words) == nullptr)
        return nullptr;
    t->flags = static_cast<uint32_t>(words[0]);
    t->lockMode = static_cast<uint32_t>(words[1]);
    const uint32_t numRuns = static_cast<uint32_t>(words[2]);
    const uint32_t numPoints = static_cast<uint32_t>(words[3]);
    if (!budget.Take(numRuns, "run table")) return nullptr;
    if (numRuns > 0) {
        t->rle.runs = static_cast<uint8_t*>(AllocOrReport(numRuns, objectHint));
        if (t->rle.runs == nullptr) return nullptr;
        if (QvStreamRead(stream, t->rle.runs, numRuns) != numRuns) return nullptr;
    }
    // The counts enter the slot only after the table has been read, since RunsDescribe takes both
    // from the slot and indexes the runs by numRuns.
    t->rle.numRuns = numRuns;
    t->rle.numPoints = numPoints;
    if (!RunsDescribe(*t, static_cast<uint32_t>(QpGeometryGetNumVertices(geometry)))) return nullptr;
    // The product is formed in 64 bits because numPoints comes from the stream and could overflow
    // 32 bits. The budget check then bounds it before anything is allocated.
    const uint64_t pointBytes = static_cast<uint64_t>(PointSize(t->flags)) * numPoints;
    if (!budget.Take(pointBytes, "delta arrays")) return nullptr;
    if (numPoints > 0 && pointBytes > 0) {
        t->rle.data = AllocOrReport(pointBytes, objectHint);
        if (t->rle.data == nullptr) return nullptr;
        // The arrays can be placed now because flags, numPoints and the data block are all set;
        // the reads below fill them in the same order.
        CarveArrays(t);
        const uint64_t p = numPoints;
        if (t->vertices != nullptr && QvStreamReadReal(stream, &t->vertices[0].x, static_cast<uint32_t>(p * positionSize)) == nullptr)
            return nullptr;
        if (t->normals != nullptr && QvStreamReadReal(stream, &t->normals[0].x, static_cast<uint32_t>(p * normalSize)) == nullptr)
            return nullptr;
        if (t->preLightColors != nullptr &&
            QvStreamRead(stream, t->preLightColors, static_cast<uint32_t>(p * colourSize)) != p * colourSize)
            return nullptr;
        if (t->texCoords != nullptr && QvStreamReadReal(stream, &t->texCoords[0].u, static_cast<uint32_t>(p * texCoordSize)) == nullptr)
            return nullptr;
    }
    float sphere[4];
    if (!budget.Take(sizeof sphere, "bounding sphere") || QvStreamReadReal(stream, sphere, sizeof sphere) == nullptr)
        return nullptr;
    t->boundingSphere = {{sphere[0], sphere[1], sphere[2]}, sphere[3]};
    t->geometry = geometry;
    return stream;
}

QvStream* DMorphGeometryStreamRead(QvStream* stream, int32_t length, void* object, int32_t /*offset*/,
                                   int32_t /*size*/) {
    QpGeometry* geometry = static_cast<QpGeometry*>(object);
    // The budget covers the whole chunk and is shared by all the records, so one oversized record
    // cannot borrow bytes from beyond the chunk.
    ChunkBudget budget(stream, length);
    int32_t count;
    if (!budget.Take(4, "target count") || QvStreamReadInt32(stream, &count, sizeof count) == nullptr)
        return nullptr;
    // Every record takes at least its empty size, so the count cannot ask
    // for more slots than the chunk could describe.
    if (count <= 0 || static_cast<uint64_t>(count) > budget.Left() / emptyRecordSize) {
        QVMESSAGE("Delta morph target chunk of %d bytes cannot hold %d targets", length, count);
        return nullptr;
    }
    if (!_qvStreamCanGive(stream, static_cast<uint64_t>(count) * emptyRecordSize, "delta morph targets"))
        return nullptr;
    // Creating slots also requires that none exist, but testing here gives a message that names
    // the cause.
    if (DataOf(geometry) != nullptr) {
        QVMESSAGE("Delta morph target chunk read onto a geometry that has targets");
        return nullptr;
    }
    if (QpDMorphGeometryCreateDMorphTargets(geometry, static_cast<uint32_t>(count)) == nullptr) return nullptr;
    QpDMorphGeometryData* data = DataOf(geometry);
    // If a record fails, the slots filled so far and the partly filled one stay attached to the
    // geometry, whose destruction frees them.
    for (uint32_t i = 0; i < data->numDMorphTargets; ++i)
        if (ReadTarget(stream, budget, geometry, &data->dMorphTargets[i]) == nullptr) return nullptr;
    return stream;
}

// Gives null both for a geometry without slots and for an index past the last one. A valid slot
// that has not been filled is still returned, with its fields zeroed.
QpDMorphTarget* Slot(const QpGeometry* geometry, uint32_t index) {
    QpDMorphGeometryData* data = DataOf(geometry);
    QVCHECK(data && index < data->numDMorphTargets, nullptr);
    return &data->dMorphTargets[index];
}

}  // namespace

bool _qpDMorphGeometryPluginAttach() {
    // The geometry stores only a pointer, so one without targets pays no more than that. The
    // offset has to be valid before the stream callbacks are registered, because they reach the
    // record through it.
    qpDMorphModule.geometryOffset = QpGeometryRegisterPlugin(sizeof(QpDMorphGeometryData*), qpDMORPHPLUGINID,
                                                             DMorphGeometryCtor, DMorphGeometryDtor,
                                                             DMorphGeometryCopy);
    if (qpDMorphModule.geometryOffset < 0) return false;
    return QpGeometryRegisterPluginStream(qpDMORPHPLUGINID, DMorphGeometryStreamRead, DMorphGeometryStreamWrite,
                                          DMorphGeometryStreamSize) >= 0;
}

QpDMorphGeometryData* _qpDMorphGeometryGetData(const QpGeometry* geometry) {
    QVCHECK(geometry && qpDMorphModule.geometryOffset >= 0, nullptr);
    return DataOf(geometry);
}

// Allocates the record and its zeroed slots, and attaches them only when both allocations succeed,
// so a failure leaves the geometry unchanged. Existing targets must be destroyed first, as a
// second call is refused.
QpGeometry* QpDMorphGeometryCreateDMorphTargets(QpGeometry* geometry, uint32_t number) {
    QVASSERT(qpDMorphModule.numInstances > 0);
    QVCHECK(geometry && number > 0, nullptr);
    QVCHECK(DataOf(geometry) == nullptr, nullptr);
    auto* data = static_cast<QpDMorphGeometryData*>(QvMalloc(sizeof(QpDMorphGeometryData), objectHint));
    if (data == nullptr) return nullptr;
    *data = QpDMorphGeometryData{};
    // One block holds all the slots followed by one float per slot, so three targets need three
    // slot sizes plus 12 bytes.
    const uint64_t bytes = static_cast<uint64_t>(number) * (sizeof(QpDMorphTarget) + sizeof(float));
    void* block = bytes <= UINT32_MAX ? QvCalloc(1, static_cast<uint32_t>(bytes), objectHint) : nullptr;
    if (block == nullptr) {
        QvFree(data);
        return nullptr;
    }
    data->numDMorphTargets = number;
    data->dMorphTargets = static_cast<QpDMorphTarget*>(block);
    // This points into the slots' block and must not be freed separately.
    data->appliedValues = reinterpret_cast<float*>(data->dMorphTargets + number);
    DataOf(geometry) = data;
    return geometry;
}

QpGeometry* QpDMorphGeometryDestroyDMorphTargets(QpGeometry* geometry) {
    QVCHECK(geometry, nullptr);
    QpDMorphGeometryData* data = DataOf(geometry);
    QVCHECK(data, nullptr);
    // The slots have to be emptied before their block goes, as they hold the only pointers to
    // their names, tables and deltas.
    for (uint32_t i = 0; i < data->numDMorphTargets; ++i) EmptySlot(&data->dMorphTargets[i]);
    QvFree(data->dMorphTargets);
    QvFree(data);
    DataOf(geometry) = nullptr;
    return geometry;
}

// Compares a full shape with the geometry's base and stores the differences in an existing slot.
// The input arrays are indexed by vertex and must each cover the whole geometry when their flag is
// set. They are only read, and the target keeps no pointer to them.
QpGeometry* QpDMorphGeometryAddDMorphTarget(QpGeometry* geometry, uint32_t index, const QvV3d* vertices,
                                            const QvV3d* normals, const QvRGBA* preLightColors,
                                            const QvTexCoords* texCoords, uint32_t flags) {
    QVASSERT(qpDMorphModule.numInstances > 0);
    QVCHECK(geometry, nullptr);
    QpDMorphTarget* target = Slot(geometry, index);
    if (target == nullptr) return nullptr;
    // A target may change only attributes that the geometry itself has, since there is no base to
    // subtract from otherwise.
    QVCHECK((flags & ~QpGeometryGetFlags(geometry)) == 0, nullptr);
    const QpMorphTarget* base = QpGeometryGetMorphTarget(geometry, 0);
    QVCHECK(base, nullptr);
    const Shapes shapes = {base->verts,    base->normals, QpGeometryGetPreLightColors(geometry),
                           geometry->texCoords[0], vertices, normals, preLightColors, texCoords};
    // Every flagged attribute needs both the caller's array and the base array. These checks come
    // before the slot is emptied, so a refused call keeps the old target.
    QVCHECK(!(flags & qpGEOMETRYPOSITIONS) || (shapes.vertices && shapes.baseVertices), nullptr);
    QVCHECK(!(flags & qpGEOMETRYNORMALS) || (shapes.normals && shapes.baseNormals), nullptr);
    QVCHECK(!(flags & qpGEOMETRYPRELIT) || (shapes.colours && shapes.baseColours), nullptr);
    QVCHECK(!(flags & qpGEOMETRYTEXTURED) || (shapes.texCoords && shapes.baseTexCoords), nullptr);
    const uint32_t n = static_cast<uint32_t>(QpGeometryGetNumVertices(geometry));

    // A filled slot lets go of what it held before it is filled again.
    EmptySlot(target);
    target->flags = flags;
    target->geometry = geometry;
    // The sphere has to be known before the runs are generated, because its radius scales the
    // position tolerance. A target that does not move positions takes the base shape's sphere.
    if (flags & qpGEOMETRYPOSITIONS)
        DMorphTargetCalcBoundingSphere(&target->boundingSphere, vertices, static_cast<int32_t>(n));
    else
        target->boundingSphere = base->boundingSphere;
    if (!DMorphRLEGenerate(shapes, n, flags, target->boundingSphere.radius, &target->rle)) return nullptr;
    const uint64_t bytes = static_cast<uint64_t>(PointSize(flags)) * target->rle.numPoints;
    if (bytes > 0) {
        target->rle.data = AllocOrReport(bytes, objectHint);
        if (target->rle.data == nullptr) return nullptr;
    }
    CarveArrays(target);
    target->lockMode = LockModeOf(flags);

    // v counts all vertices while p counts only changed ones. With the runs 0x03 and 0x82, the
    // first moves v to 3 and leaves p at 0; the second then stores the deltas of vertices 3 and 4
    // at places 0 and 1.
    uint32_t v = 0;
    uint32_t p = 0;
    for (uint32_t r = 0; r < target->rle.numRuns; ++r) {
        const uint32_t length = target->rle.runs[r] & runLengthMask;
        if ((target->rle.runs[r] & changedRun) == 0) {
            v += length;
            continue;
        }
        for (uint32_t k = 0; k < length; ++k, ++v, ++p) {
            if (target->vertices) QvV3dSub(&target->vertices[p], &vertices[v], &shapes.baseVertices[v]);
            if (target->normals) QvV3dSub(&target->normals[p], &normals[v], &shapes.baseNormals[v]);
            if (target->preLightColors) {
                const QvRGBA& a = preLightColors[v];
                const QvRGBA& b = shapes.baseColours[v];
                // Channel differences wrap modulo 256: going from 250 to 10 stores 16, and 250 +
                // 16 wraps back to 10. Adding with the same wrap therefore restores the exact
                // colour without a sign bit.
                target->preLightColors[p] = {static_cast<uint8_t>(a.red - b.red), static_cast<uint8_t>(a.green - b.green),
                                             static_cast<uint8_t>(a.blue - b.blue), static_cast<uint8_t>(a.alpha - b.alpha)};
            }
            if (target->texCoords)
                target->texCoords[p] = {texCoords[v].u - shapes.baseTexCoords[v].u,
                                        texCoords[v].v - shapes.baseTexCoords[v].v};
        }
    }
    return geometry;
}

// Empties the slot but keeps it in the array, so the indices of other targets and the slot count
// do not change.
QpGeometry* QpDMorphGeometryRemoveDMorphTarget(QpGeometry* geometry, uint32_t index) {
    QVCHECK(geometry, nullptr);
    QpDMorphTarget* target = Slot(geometry, index);
    if (target == nullptr) return nullptr;
    EmptySlot(target);
    return geometry;
}

QpDMorphTarget* QpDMorphGeometryGetDMorphTarget(const QpGeometry* geometry, uint32_t index) {
    QVCHECK(geometry, nullptr);
    return Slot(geometry, index);
}

// Counts slots, whether filled or empty, and gives 0 for a geometry that has none.
uint32_t QpDMorphGeometryGetNumDMorphTargets(const QpGeometry* geometry) {
    QVCHECK(geometry, 0);
    return NumSlots(geometry);
}

// Transforms the stored position and normal deltas in place, so calling it twice applies the
// matrix twice. Colours and texture coordinates are left as they are.
QpGeometry* QpDMorphGeometryTransformDMorphTargets(QpGeometry* geometry, const QvMatrix* matrix) {
    QVCHECK(geometry && matrix, nullptr);
    QVCHECK(geometry->object.type == qpGEOMETRYOBJECTTYPE && geometry->refCount > 0, nullptr);
    QpDMorphGeometryData* data = DataOf(geometry);
    QVCHECK(data, nullptr);
    for (uint32_t i = 0; i < data->numDMorphTargets; ++i) {
        QpDMorphTarget& t = data->dMorphTargets[i];
        const int32_t n = static_cast<int32_t>(t.rle.numPoints);
        if (n <= 0) continue;
        if (t.vertices != nullptr) QvV3dTransformVectors(t.vertices, t.vertices, n, matrix);
        if (t.normals != nullptr) QvV3dTransformVectors(t.normals, t.normals, n, matrix);
    }
    return geometry;
}

// The pointer leads into the slot itself, so it must not be used after the targets have been
// destroyed.
QvSphere* QpDMorphTargetGetBoundingSphere(QpDMorphTarget* target) {
    QVCHECK(target, nullptr);
    return &target->boundingSphere;
}

QpDMorphTarget* QpDMorphTargetSetName(QpDMorphTarget* target, const char* name) {
    QVCHECK(target && name, nullptr);
    if (target->name != nullptr) QvFree(target->name);
    // The terminating zero is included, as it is in the length that the writer stores and the
    // reader checks.
    const size_t length = std::strlen(name) + 1;
    target->name = length <= UINT32_MAX ? static_cast<char*>(QvMalloc(static_cast<uint32_t>(length), nameHint))
                                        : nullptr;
    if (target->name != nullptr) std::memcpy(target->name, name, length);
    return target;
}

// The string still belongs to the target and is freed when the name is replaced or the slot
// emptied. An unnamed target gives null.
const char* QpDMorphTargetGetName(const QpDMorphTarget* target) {
    QVCHECK(target, nullptr);
    return target->name;
}

uint32_t QpDMorphTargetGetFlags(const QpDMorphTarget* target) {
    QVCHECK(target, 0);
    return target->flags;
}
