// The GEOMETRY chunk.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvchunk.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpworld.h"

namespace {

// Size of one chunk header in the stream. The size functions add it once per nested chunk, and
// _qpGeometryChunkInfoRead adds it to the bytes it reports.
constexpr uint32_t chunkHeaderSize = 12;
constexpr uint32_t triangleBytes = 8;
constexpr uint32_t vertexBytes = 12;
// Triangles converted per stream write.
constexpr int32_t triangleBatch = 512;

// Gives the overlap error its text. Any value outside the listed types yields "Unknown", so the
// message always gets a valid string.
const char* StreamTypeName(const QvStream* stream) {
    switch (static_cast<uint32_t>(stream->type)) {
        case 0: return "qvNASTREAM";
        case qvSTREAMFILE: return "qvSTREAMFILE";
        case qvSTREAMFILENAME: return "qvSTREAMFILENAME";
        case qvSTREAMMEMORY: return "qvSTREAMMEMORY";
        default: return "Unknown";
    }
}

// Refuses bad bytes: what is wrong as a MESSAGE, then E_QV_READ.
void RefuseRead([[maybe_unused]] const char* what) {
    QVMESSAGE("Geometry chunk: %s", what);
    QVERROR(qpWORLDERRORID, E_QV_READ);
}

// Writer and reader both ask this before touching colours, texture coordinates or triangles, so
// they agree on whether those arrays are in the chunk. A geometry with triangles but no vertices
// counts as having none.
bool HasVertexArrays(const QpGeometry* geometry) {
    return (geometry->flags & qpGEOMETRYNATIVE) == 0 && geometry->numVertices > 0;
}

// Bytes of the colour, texture-coordinate and triangle arrays in the chunk.
uint64_t ArrayBytes(uint32_t flags, int32_t numVertices, int32_t numTriangles, int32_t numSets) {
    // The same rule as HasVertexArrays, applied to plain counts because the reader needs the size
    // before a geometry exists. The two must change together.
    if ((flags & qpGEOMETRYNATIVE) || numVertices <= 0) return 0;
    const uint64_t verts = static_cast<uint64_t>(numVertices);
    uint64_t bytes = 0;
    if (flags & qpGEOMETRYPRELIT) bytes += verts * 4;
    bytes += verts * 8 * static_cast<uint64_t>(numSets);
    // The sum is kept in 64 bits because a triangle count read from a stream can be near 2^31, and
    // times 8 that no longer fits 32 bits. Example: 4 pre-lit vertices with one set and 2
    // triangles take 16 + 32 + 16 = 64 bytes.
    bytes += static_cast<uint64_t>(numTriangles) * triangleBytes;
    return bytes;
}

void EncodeChunkInfo(const QpGeometryChunkInfo& info, uint8_t* bytes) {
    StoreLE32(bytes + 0, info.format);
    StoreLE32(bytes + 4, static_cast<uint32_t>(info.numTriangles));
    StoreLE32(bytes + 8, static_cast<uint32_t>(info.numVertices));
    StoreLE32(bytes + 12, static_cast<uint32_t>(info.numMorphTargets));
}

QpGeometryChunkInfo DecodeChunkInfo(const uint8_t* bytes) {
    // A stored word of 0x80000000 or more turns into a negative count here, which
    // QpGeometryStreamRead then refuses.
    return {LoadLE32(bytes + 0), static_cast<int32_t>(LoadLE32(bytes + 4)),
            static_cast<int32_t>(LoadLE32(bytes + 8)), static_cast<int32_t>(LoadLE32(bytes + 12))};
}

bool WriteTriangles(const QpGeometry* geometry, QvStream* stream) {
    // A fixed 4096-byte stack buffer, so writing needs no allocation however many triangles there
    // are.
    uint8_t buffer[triangleBatch * triangleBytes];
    for (int32_t first = 0; first < geometry->numTriangles; first += triangleBatch) {
        // The last batch may be short: 1300 triangles go out as 512, 512 and 276.
        const int32_t count = std::min(triangleBatch, geometry->numTriangles - first);
        for (int32_t i = 0; i < count; ++i) {
            const QpTriangle& triangle = geometry->triangles[first + i];
            uint8_t* bytes = buffer + i * triangleBytes;
            // The first index goes into the high half. Indices 1 and 2 make the word 0x00010002,
            // stored as the bytes 02 00 01 00, so the stream order differs from the order in
            // QpTriangle and the array can't be written as it lies.
            StoreLE32(bytes, (static_cast<uint32_t>(triangle.vertIndex[0]) << 16) |
                                 triangle.vertIndex[1]);
            StoreLE32(bytes + 4, (static_cast<uint32_t>(triangle.vertIndex[2]) << 16) |
                                     triangle.matIndex);
        }
        if (QvStreamWrite(stream, buffer, static_cast<uint32_t>(count) * triangleBytes) == nullptr)
            return false;
    }
    return true;
}

// The triangles are read straight into their array and rearranged in place:
// the stream holds the two words (v0 << 16 | v1) and (v2 << 16 | mat).
bool ReadTriangles(QpGeometry* geometry, QvStream* stream) {
    // The product fits 32 bits because the caller has already found that the triangles fit into a
    // chunk whose size is itself a 32-bit number.
    const uint32_t bytes = static_cast<uint32_t>(geometry->numTriangles) * triangleBytes;
    if (QvStreamRead(stream, geometry->triangles, bytes) != bytes) return false;
    // Nothing is lost in the narrowing: the reader refuses counts above 65535 before it creates
    // the geometry.
    const uint16_t numVertices = static_cast<uint16_t>(geometry->numVertices);
    bool inRange = true;
    for (int32_t i = 0; i < geometry->numTriangles; ++i) {
        QpTriangle& triangle = geometry->triangles[i];
        uint8_t raw[triangleBytes];
        // The copy is needed because the stream words and the triangle share the same memory.
        // Storing vertIndex[0] overwrites bytes of the first word that still hold the second
        // index.
        std::memcpy(raw, &triangle, sizeof raw);
        const uint32_t word0 = LoadLE32(raw);
        const uint32_t word1 = LoadLE32(raw + 4);
        triangle.vertIndex[0] = static_cast<uint16_t>(word0 >> 16);
        triangle.vertIndex[1] = static_cast<uint16_t>(word0);
        triangle.vertIndex[2] = static_cast<uint16_t>(word1 >> 16);
        triangle.matIndex = static_cast<uint16_t>(word1);
        // The result is gathered over the whole array instead of stopping at the first bad index,
        // so a bad chunk gives one message however many triangles are wrong. The material index
        // can't be checked yet, as the material list comes later in the stream.
        inRange &= triangle.vertIndex[0] < numVertices && triangle.vertIndex[1] < numVertices &&
                   triangle.vertIndex[2] < numVertices;
    }
    if (!inRange) RefuseRead("a triangle names a vertex at or past the vertex count");
    return inRange;
}

// Whether a geometry of several materials keeps them to separate vertex
// ranges; false also when the check could not be made.
bool SortedForStream(const QpGeometry* geometry, QvStream* stream, bool* sorted) {
    *sorted = true;
    // With no material or just one there are no two ranges that could overlap.
    if (geometry->matList.numMaterials <= 1) return true;
    bool correct = false;
    // The return value says only whether the check ran; the answer is in *sorted. An overlap
    // returns true with *sorted false and the error raised, which lets the writer refuse the
    // geometry while the reader keeps it.
    if (QpGeometryIsCorrectlySorted(geometry, &correct) == nullptr) return false;
    *sorted = correct;
    if (!correct) {
        QPWORLDERROR(E_QX_MESHES_RANGES_OVERLAP, static_cast<const void*>(stream),
                     StreamTypeName(stream));
    }
    return true;
}

// Drops the reader's only reference and returns null, so each failure after creation is a single
// return statement.
QpGeometry* FailRead(QpGeometry* geometry) {
    QpGeometryDestroy(geometry);
    return nullptr;
}

}  // namespace

// Size of the STRUCT chunk's contents without its header. It must count exactly what
// QpGeometryStreamWrite puts out. Example: 4 pre-lit vertices, one set, 2 triangles and one morph
// target with positions and normals give 16 + 64 + 24 + 48 + 48 = 200.
uint32_t GeometryStreamGetSizeActual(const QpGeometry* geometry) {
    QVCHECK(geometry != nullptr, 0);
    uint64_t size = qpGEOMETRYCHUNKINFOSIZE +
                    ArrayBytes(geometry->flags, geometry->numVertices, geometry->numTriangles,
                               geometry->numTexCoordSets);
    const uint64_t array = static_cast<uint64_t>(geometry->numVertices) * vertexBytes;
    for (int32_t i = 0; i < geometry->numMorphTargets; ++i) {
        size += qpMORPHTARGETRECORDSIZE;
        // A native geometry still has a record for each morph target, but no positions or normals
        // follow it.
        if (geometry->flags & qpGEOMETRYNATIVE) continue;
        if (geometry->morphTarget[i].verts != nullptr) size += array;
        if (geometry->morphTarget[i].normals != nullptr) size += array;
    }
    return static_cast<uint32_t>(size);
}

uint32_t QpGeometryStreamGetSize(const QpGeometry* geometry) {
    QVCHECK(geometry != nullptr, 0);
    // The three headers are those of the nested chunks: STRUCT, material list and plug-in data.
    // The GEOMETRY header itself is not counted, so the result can go straight into that header's
    // size field.
    return chunkHeaderSize + GeometryStreamGetSizeActual(geometry) + chunkHeaderSize +
           _qpMaterialListStreamGetSize(&geometry->matList) + chunkHeaderSize +
           static_cast<uint32_t>(_qvPluginRegistryGetSize(&geometryTKList, geometry));
}

const QpGeometry* QpGeometryStreamWrite(const QpGeometry* geometry, QvStream* stream) {
    QVCHECK(geometry != nullptr && stream != nullptr, nullptr);
    bool sorted = true;
    // Checked before the first write, so a refused geometry puts nothing into the stream.
    if (!SortedForStream(geometry, stream, &sorted) || !sorted) return nullptr;

    const uint32_t structSize = GeometryStreamGetSizeActual(geometry);
    // Headers come before their contents, so both sizes are worked out in advance. Any change to
    // what is written below needs the same change in the size functions, or readers lose their
    // place.
    if (_qvStreamWriteVersionedChunkHeader(stream, qvID_GEOMETRY, QpGeometryStreamGetSize(geometry),
                                           qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr ||
        _qvStreamWriteVersionedChunkHeader(stream, qvID_STRUCT, structSize,
                                           qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr)
        return nullptr;

    // One set goes with qpWORLDTEXTURED and several with qpWORLDTEXTURED2, never both flags. The
    // reader falls back on these bits when the count field is zero.
    QVASSERT((geometry->numTexCoordSets == 1) == ((geometry->flags & qpWORLDTEXTURED) != 0));
    QVASSERT((geometry->numTexCoordSets > 1) == ((geometry->flags & qpWORLDTEXTURED2) != 0));
    // The set count shares the format word with the flags, in bits 16 to 23. Flags 0x8A with two
    // sets become 0x0002008A.
    const QpGeometryChunkInfo info = {
        geometry->flags | (static_cast<uint32_t>(geometry->numTexCoordSets) << 16),
        geometry->numTriangles, geometry->numVertices, geometry->numMorphTargets};
    uint8_t record[qpGEOMETRYCHUNKINFOSIZE];
    EncodeChunkInfo(info, record);
    if (QvStreamWrite(stream, record, sizeof record) == nullptr) return nullptr;

    const uint32_t numVertices = static_cast<uint32_t>(geometry->numVertices);
    // The order is fixed, as nothing in the stream marks where an array starts: colours, then each
    // coordinate set, then the triangles.
    if (HasVertexArrays(geometry)) {
        if ((geometry->flags & qpGEOMETRYPRELIT) &&
            QvStreamWrite(stream, geometry->preLitColors, numVertices * 4) == nullptr)
            return nullptr;
        for (int32_t set = 0; set < geometry->numTexCoordSets; ++set) {
            QVCHECK(geometry->texCoords[set] != nullptr, nullptr);
            if (QvStreamWriteReal(stream, &geometry->texCoords[set]->u, numVertices * 8) == nullptr)
                return nullptr;
        }
        if (!WriteTriangles(geometry, stream)) return nullptr;
    }

    const bool native = (geometry->flags & qpGEOMETRYNATIVE) != 0;
    for (int32_t i = 0; i < geometry->numMorphTargets; ++i) {
        const QpMorphTarget& target = geometry->morphTarget[i];
        // A native geometry writes both presence words as 0 even if its pointers are set, in step
        // with GeometryStreamGetSizeActual.
        const bool points = !native && target.verts != nullptr;
        const bool normals = !native && target.normals != nullptr;
        uint8_t bytes[qpMORPHTARGETRECORDSIZE];
        StoreReal(bytes + 0, target.boundingSphere.center.x);
        StoreReal(bytes + 4, target.boundingSphere.center.y);
        StoreReal(bytes + 8, target.boundingSphere.center.z);
        StoreReal(bytes + 12, target.boundingSphere.radius);
        StoreLE32(bytes + 16, points ? 1 : 0);
        StoreLE32(bytes + 20, normals ? 1 : 0);
        if (QvStreamWrite(stream, bytes, sizeof bytes) == nullptr) return nullptr;
        // Positions go before normals; the reader relies on this order when it fetches both at
        // once.
        if (points && QvStreamWriteReal(stream, &target.verts->x, numVertices * vertexBytes) == nullptr)
            return nullptr;
        if (normals &&
            QvStreamWriteReal(stream, &target.normals->x, numVertices * vertexBytes) == nullptr)
            return nullptr;
    }

    if (_qpMaterialListStreamWrite(&geometry->matList, stream) == nullptr) return nullptr;
    if (_qvPluginRegistryWriteDataChunks(&geometryTKList, stream, geometry) == nullptr)
        return nullptr;
    return geometry;
}

QpGeometry* QpGeometryStreamRead(QvStream* stream) {
    QVCHECK(stream != nullptr, nullptr);
    uint32_t structSize = 0;
    if (!QvStreamFindChunk(stream, qvID_STRUCT, &structSize, nullptr)) return nullptr;
    // Only a chunk that is too short is refused. Extra bytes at the end are accepted and skipped
    // once the morph targets are read.
    if (structSize < qpGEOMETRYCHUNKINFOSIZE) {
        RefuseRead("the STRUCT chunk is shorter than its 16-byte record");
        return nullptr;
    }
    if (!_qvStreamCanGive(stream, structSize, "Geometry STRUCT chunk")) return nullptr;
    uint8_t record[qpGEOMETRYCHUNKINFOSIZE];
    if (QvStreamRead(stream, record, sizeof record) != sizeof record) return nullptr;
    const QpGeometryChunkInfo info = DecodeChunkInfo(record);

    // Every count is checked against the chunk before anything is allocated.
    const uint32_t setsField = (info.format >> 16) & 0xFF;
    // At least one morph target is required because the reader takes the first from
    // QpGeometryCreate and adds only the rest.
    if (info.numVertices < 0 || info.numTriangles < 0 || info.numMorphTargets < 1) {
        RefuseRead("a negative count or no morph target");
        return nullptr;
    }
    // The field can hold up to 255, while QpGeometry has room for 8 coordinate arrays.
    if (setsField > static_cast<uint32_t>(qvMAXTEXTURECOORDS)) {
        RefuseRead("more than 8 texture-coordinate sets");
        return nullptr;
    }
    // Vertex indices are 16 bits wide. The limit also keeps a position array within 65535 * 12 =
    // 786420 bytes, so the 32-bit sizes further down can't overflow.
    if (info.numVertices > qpGEOMETRYMAXVERTICES) {
        RefuseRead("more vertices than a geometry can hold");
        return nullptr;
    }
    int32_t numSets = static_cast<int32_t>(setsField);
    // A zero count field leaves the number to the flags: two sets for qpWORLDTEXTURED2, else one
    // for qpGEOMETRYTEXTURED. The arrays are read by the geometry's own count but subtracted by
    // this one, so QpGeometryCreate has to reach the same number from the format.
    if (numSets == 0) numSets = (info.format & qpWORLDTEXTURED2) ? 2 : (info.format & qpGEOMETRYTEXTURED) ? 1 : 0;
    const bool native = (info.format & qpGEOMETRYNATIVE) != 0;
    const bool withArrays = !native && info.numVertices > 0;
    // Every morph target of a geometry with vertex arrays carries its positions.
    const uint64_t perTarget =
        qpMORPHTARGETRECORDSIZE +
        (withArrays ? static_cast<uint64_t>(info.numVertices) * vertexBytes : 0);
    // This is the least the chunk can hold, since normals are optional and not yet known. The
    // 200-byte example needs 16 + 64 + 72 = 152 here; the 48 bytes of normals are checked at their
    // morph target.
    const uint64_t needed = qpGEOMETRYCHUNKINFOSIZE +
                            ArrayBytes(info.format, info.numVertices, info.numTriangles, numSets) +
                            static_cast<uint64_t>(info.numMorphTargets) * perTarget;
    if (needed > structSize) {
        RefuseRead("the STRUCT chunk is shorter than its counts need");
        return nullptr;
    }
    // Triangles without vertex data are not in the chunk: their array is
    // still made, so its size is held to what the stream can give.
    if (!native && info.numVertices == 0 && info.numTriangles > 0 &&
        !_qvStreamCanGive(stream, static_cast<uint64_t>(info.numTriangles) * triangleBytes,
                          "Geometry triangles"))
        return nullptr;

    QpGeometry* geometry = QpGeometryCreate(info.numVertices, info.numTriangles, info.format);
    if (geometry == nullptr) return nullptr;
    if (info.numMorphTargets > 1 && QpGeometryAddMorphTargets(geometry, info.numMorphTargets - 1) < 0)
        return FailRead(geometry);

    // Counts the unread bytes of the STRUCT chunk. It is unsigned, so each subtraction must come
    // after a check that enough is left; otherwise it would wrap to a huge value.
    uint64_t left = structSize - qpGEOMETRYCHUNKINFOSIZE;
    const uint32_t numVertices = static_cast<uint32_t>(info.numVertices);
    if (HasVertexArrays(geometry)) {
        if ((geometry->flags & qpGEOMETRYPRELIT) &&
            QvStreamRead(stream, geometry->preLitColors, numVertices * 4) != numVertices * 4)
            return FailRead(geometry);
        for (int32_t set = 0; set < geometry->numTexCoordSets; ++set)
            if (QvStreamReadReal(stream, &geometry->texCoords[set]->u, numVertices * 8) == nullptr)
                return FailRead(geometry);
        if (geometry->numTriangles > 0 && !ReadTriangles(geometry, stream)) return FailRead(geometry);
        left -= ArrayBytes(geometry->flags, info.numVertices, info.numTriangles, numSets);
    }

    const uint32_t array = numVertices * vertexBytes;
    for (int32_t i = 0; i < geometry->numMorphTargets; ++i) {
        QpMorphTarget& target = geometry->morphTarget[i];
        uint8_t bytes[qpMORPHTARGETRECORDSIZE];
        if (left < sizeof bytes || QvStreamRead(stream, bytes, sizeof bytes) != sizeof bytes)
            return FailRead(geometry);
        left -= sizeof bytes;
        const QvSphere sphere = {{LoadReal(bytes), LoadReal(bytes + 4), LoadReal(bytes + 8)},
                                 LoadReal(bytes + 12)};
        QpMorphTargetSetBoundingSphere(&target, &sphere);
        const bool points = LoadLE32(bytes + 16) != 0;
        const bool normals = LoadLE32(bytes + 20) != 0;
        // When both arrays are present they are checked together, before either is read. Normals
        // without positions pass here and are checked in the loop below.
        if ((points && left < array) || (points && normals && left < 2ull * array)) {
            RefuseRead("a morph target's arrays run past the STRUCT chunk");
            return FailRead(geometry);
        }
        if (points && target.verts != nullptr && target.normals != nullptr && normals) {
            // The normals lie right behind the positions: one read for both.
            QVASSERT(target.normals == target.verts + numVertices);
            if (QvStreamReadReal(stream, &target.verts->x, 2 * array) == nullptr)
                return FailRead(geometry);
            left -= 2ull * array;
            continue;
        }
        // Handles what the joint read doesn't: only one array present, or data for which the
        // geometry has no array. The pairs must stay in stream order, positions first.
        for (const auto& [present, destination] : {std::pair{points, target.verts},
                                                   std::pair{normals, target.normals}}) {
            if (!present) continue;
            if (left < array) {
                RefuseRead("a morph target's arrays run past the STRUCT chunk");
                return FailRead(geometry);
            }
            left -= array;
            // Data the geometry has no array for is passed over.
            if (destination == nullptr) {
                if (array > 0 && QvStreamSkip(stream, array) == nullptr) return FailRead(geometry);
            } else if (QvStreamReadReal(stream, &destination->x, array) == nullptr) {
                return FailRead(geometry);
            }
        }
    }
    // Moves to the end of the STRUCT chunk, so that the search for the material list starts at a
    // chunk header and not inside leftover data.
    if (left > 0 && QvStreamSkip(stream, static_cast<uint32_t>(left)) == nullptr)
        return FailRead(geometry);

    uint32_t listSize = 0;
    if (!QvStreamFindChunk(stream, qvID_MATLIST, &listSize, nullptr) ||
        _qpMaterialListStreamRead(stream, &geometry->matList) == nullptr)
        return FailRead(geometry);
    if (HasVertexArrays(geometry)) {
        for (int32_t i = 0; i < geometry->numTriangles; ++i) {
            const uint16_t matIndex = geometry->triangles[i].matIndex;
            // Possible only now that the list is loaded. With 3 materials, indices 0 to 2 and
            // 0xFFFF pass; 0xFFFF means no material, and the unlock leaves such a triangle out of
            // the meshes.
            if (matIndex != qpNOMATERIAL && matIndex >= geometry->matList.numMaterials) {
                RefuseRead("a triangle names a material past the material list");
                return FailRead(geometry);
            }
        }
    }
    if (_qvPluginRegistryReadDataChunks(&geometryTKList, stream, geometry) == nullptr)
        return FailRead(geometry);
    // Comes last because building the mesh header groups the triangles by material, and so needs
    // both the triangles and the material list in place.
    if (QpGeometryUnlock(geometry) == nullptr) return FailRead(geometry);

    // An overlapping geometry still draws; it is kept with the warning.
    bool sorted = true;
    // Only a check that could not run fails the read; the value of sorted is deliberately not
    // looked at.
    if (!SortedForStream(geometry, stream, &sorted)) return FailRead(geometry);
    return geometry;
}

QpGeometryChunkInfo* _qpGeometryChunkInfoRead(QvStream* stream, QpGeometryChunkInfo* info,
                                              int32_t* bytesRead) {
    QVCHECK(stream != nullptr && info != nullptr, nullptr);
    uint32_t size = 0;
    if (!QvStreamFindChunk(stream, qvID_STRUCT, &size, nullptr)) return nullptr;
    QVASSERT(size >= qpGEOMETRYCHUNKINFOSIZE);
    uint8_t record[qpGEOMETRYCHUNKINFOSIZE] = {};
    if (!_qvStreamReadChunkRecord(stream, size, record, sizeof record)) {
        QVERROR(qpWORLDERRORID, E_QV_READ);
        return nullptr;
    }
    // The size in the chunk header plus the header itself: 212 for a STRUCT chunk of 200 bytes.
    // Both outputs are set only after the record was read, so a failure leaves the caller's values
    // alone.
    if (bytesRead != nullptr) *bytesRead = static_cast<int32_t>(size + chunkHeaderSize);
    *info = DecodeChunkInfo(record);
    return info;
}
