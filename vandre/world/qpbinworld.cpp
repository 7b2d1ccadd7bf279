// The WORLD chunk: reading a world into one block, writing it, its sizes and
// the right-to-render extension of worlds and world sectors.
#include "vandre/world/qpbinworld.h"

#include <cstring>

#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvlink.h"
#include "vandre/src/qvchunk.h"
#include "vandre/world/qpworldwalk.h"

namespace {

using namespace qpw;

// A chunk's stored length leaves out its own header, so sizes add this once for each nested chunk.
constexpr uint32_t chunkHeaderSize = 12;
constexpr uint32_t worldBlockHint = 0x3000B;
constexpr uint32_t sortScratchHint = 0x1050B;
// Four 16-bit words: three vertex indices and a material index.
constexpr uint32_t triangleBytes = 8;
constexpr uint32_t vertexBytes = 12;
constexpr uint32_t texCoordBytes = 8;
constexpr uint32_t packedBytes = 4;  // a packed normal or a prelit colour
// The sector keeps its counts in 16 bits, so anything larger must be refused before it is
// narrowed.
constexpr uint32_t maxSectorCount = 0xFFFF;
// The least a tree's chunks take in the stream: a plane sector's chunk
// header, structure header and record; a world sector's besides its
// extension chunk header.
constexpr uint64_t planeChunkLeast = 2 * chunkHeaderSize + qpPLANESECTORCHUNKINFOSIZE;
constexpr uint64_t sectorChunkLeast = 3 * chunkHeaderSize + qpWORLDSECTORCHUNKINFOSIZE;
// Records holding pointers are carved on this boundary.
constexpr uint64_t recordAlignment = alignof(QpWorldSector);
static_assert(alignof(QpPlaneSector) <= recordAlignment && alignof(QpWorld) <= recordAlignment);

// The rights callbacks have no other place to leave what they read, so the readers clear a record,
// let the extension chunks fill it and then act on it. There is one set for the module, so two
// worlds cannot be read at the same time.
struct BinWorldModule {
    int32_t numInstances = 0;
    QpRightsRecord worldRights = {};   // of the world being read
    QpRightsRecord sectorRights = {};  // of the sector being read
};

BinWorldModule binWorldModule;

uint64_t AlignUp(uint64_t value, uint64_t alignment) {
    // The alignment must be a power of two: 13 on a boundary of 8 becomes 16, and 16 stays 16.
    return (value + alignment - 1) & ~(alignment - 1);
}

// Refuses bad bytes: the chunk and field as a MESSAGE, then E_QV_READ.
void Refuse([[maybe_unused]] const char* what) {
    QVMESSAGE("World chunk: %s", what);
    QVERROR(qpWORLDERRORID, E_QV_READ);
}

// A set count in bits 16 to 23 wins over the flags: 0x00030000 means three sets. With that byte 0,
// the two texture flags decide between two, one and none.
int32_t TexCoordSets(uint32_t format) {
    const int32_t sets = static_cast<int32_t>((format >> 16) & 0xFF);
    if (sets != 0) return sets;
    if (format & qpWORLDTEXTURED2) return 2;
    return (format & qpWORLDTEXTURED) ? 1 : 0;
}

// Bytes of one vertex across the arrays a world's format announces.
uint64_t VertexBytes(uint32_t format, int32_t sets) {
    // A world with normals and one set of texture coordinates takes 12 + 8 + 4 = 24 bytes per
    // vertex.
    uint64_t bytes = vertexBytes + texCoordBytes * static_cast<uint64_t>(sets);
    if (format & qpWORLDNORMALS) bytes += packedBytes;
    if (format & qpWORLDPRELIT) bytes += packedBytes;
    return bytes;
}

uint64_t SectorArrayBytes(uint32_t format, int32_t sets, uint64_t numVertices,
                          uint64_t numTriangles) {
    // A native world has no plain arrays in its sectors' structure chunks, so it neither reserves
    // room for them nor expects them.
    if (format & qpWORLDNATIVE) return 0;
    return numVertices * VertexBytes(format, sets) + numTriangles * triangleBytes;
}

// The one block and its two cursors: pointer records from the front, the
// vertex and triangle arrays (4-byte words and 2-byte indices) behind them.
struct Block {
    uint8_t* base = nullptr;
    uint64_t recordAt = 0;
    uint64_t recordEnd = 0;
    uint64_t arrayAt = 0;
    uint64_t arrayEnd = 0;

    void* TakeRecord(uint64_t size) {
        // Comparing with the room left, and not with the cursor plus the size, avoids a wrap.
        if (size > recordEnd - recordAt) return nullptr;
        void* part = base + recordAt;
        recordAt += size;
        return part;
    }
    // The size of each array is a multiple of 4, so every array starts on a 4-byte boundary as
    // long as the region does.
    void* TakeArray(uint64_t size) {
        if (size > arrayEnd - arrayAt) return nullptr;
        void* part = base + arrayAt;
        arrayAt += size;
        return part;
    }
};

// What the recursive readers share. The two sizes are already rounded up for alignment, and the
// sector's includes the space of its plug-ins.
struct Reader {
    QvStream* stream;
    QpWorld* world;
    Block block;
    int32_t numSets;
    uint64_t planeSize;
    uint64_t sectorSize;
};

bool ReadReals(QvStream* stream, float* reals, uint64_t count) {
    const uint64_t bytes = count * 4;
    // The raw bytes go straight to their destination and are converted there one at a time, so no
    // second buffer is needed. A short read returns false without raising an error here; the
    // sector reader raises it.
    if (QvStreamRead(stream, reals, static_cast<uint32_t>(bytes)) != bytes) return false;
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t raw[4];
        std::memcpy(raw, &reals[i], 4);
        reals[i] = LoadReal(raw);
    }
    return true;
}

bool WriteReals(QvStream* stream, const float* reals, uint64_t count) {
    uint8_t buffer[1024];
    // Converts through a buffer of 256 reals, leaving the source unchanged: 600 reals go out as
    // 256, 256 and 88.
    for (uint64_t first = 0; first < count; first += sizeof buffer / 4) {
        const uint64_t n = count - first < sizeof buffer / 4 ? count - first : sizeof buffer / 4;
        for (uint64_t i = 0; i < n; ++i) StoreReal(buffer + 4 * i, reals[first + i]);
        if (QvStreamWrite(stream, buffer, static_cast<uint32_t>(n * 4)) == nullptr) return false;
    }
    return true;
}

// The corners have neutral names because the records differ: a world stores sup first, a sector
// inf first. The caller's argument order decides.
void DecodeBox(const uint8_t* bytes, QvV3d* first, QvV3d* second) {
    *first = {LoadReal(bytes), LoadReal(bytes + 4), LoadReal(bytes + 8)};
    *second = {LoadReal(bytes + 12), LoadReal(bytes + 16), LoadReal(bytes + 20)};
}

void EncodeV3d(uint8_t* bytes, const QvV3d& v) {
    StoreReal(bytes, v.x);
    StoreReal(bytes + 4, v.y);
    StoreReal(bytes + 8, v.z);
}

// The sector's record, leaving the stream at its arrays.
bool ReadSectorRecord(QvStream* stream, QpWorldSectorChunkInfo* info, uint32_t* length,
                      uint32_t* version) {
    if (!QvStreamFindChunk(stream, qvID_STRUCT, length, version)) return false;
    // A longer record is accepted. Its length is handed back, so the caller knows how much still
    // follows in the chunk.
    if (*length < qpWORLDSECTORCHUNKINFOSIZE) {
        Refuse("a world sector's record is shorter than 44 bytes");
        return false;
    }
    uint8_t bytes[qpWORLDSECTORCHUNKINFOSIZE];
    if (QvStreamRead(stream, bytes, sizeof bytes) != sizeof bytes) {
        QVERROR(qpWORLDERRORID, E_QV_READ);
        return false;
    }
    // Fields are decoded from little-endian bytes. Only the first 36 of the record's bytes are
    // used.
    info->materialBase = static_cast<int32_t>(LoadLE32(bytes));
    info->numTriangles = static_cast<int32_t>(LoadLE32(bytes + 4));
    info->numVertices = static_cast<int32_t>(LoadLE32(bytes + 8));
    DecodeBox(bytes + 12, &info->inf, &info->sup);
    return true;
}

// Whether the sector's vertices are grouped by material; only a warning
// depends on it. False when the scratch memory could not be had.
bool CheckSortOrder(const QpWorld* world, const QpWorldSector* sector) {
    const int32_t numMaterials = world->matList.numMaterials;
    // With a single material or no triangles there is nothing to mix.
    if (numMaterials <= 1 || sector->numTriangles == 0) return true;
    struct Range {
        uint16_t lowest;
        uint16_t highest;
    };
    const uint32_t bytes = static_cast<uint32_t>(numMaterials) * sizeof(Range);
    auto* ranges = static_cast<Range*>(QvMalloc(bytes, sortScratchHint));
    if (ranges == nullptr) {
        QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(bytes));
        return false;
    }
    // Lowest above highest marks a range that no vertex has touched yet.
    for (int32_t i = 0; i < numMaterials; ++i) ranges[i] = {0xFFFF, 0};
    for (uint32_t t = 0; t < sector->numTriangles; ++t) {
        const QpTriangle& triangle = sector->triangles[t];
        // An index outside the list, such as one for no material, would write past the ranges.
        if (triangle.matIndex >= numMaterials) continue;
        Range& range = ranges[triangle.matIndex];
        for (uint16_t vertex : triangle.vertIndex) {
            if (vertex < range.lowest) range.lowest = vertex;
            if (vertex > range.highest) range.highest = vertex;
        }
    }
    // A material without triangles in the sector spans no vertices: counted
    // as {0xFFFF, 0} it would wrap the sum and warn about every sector that
    // does not use all of the world's materials.
    uint32_t sum = 0;
    for (int32_t i = 0; i < numMaterials; ++i)
        if (ranges[i].lowest <= ranges[i].highest)
            sum += static_cast<uint32_t>(ranges[i].highest) + 1u - ranges[i].lowest;
    QvFree(ranges);
    if (sum > sector->numVertices)
        QVMESSAGE("Warning: World sector is in an invalid format for QxPipeline rendering. "
                  "There may be visible artifacts and/or decreased performance.");
    return true;
}

// Takes the sector's triangles from the block, reads them in place and checks every index, so
// later code can use them without a range test. The vertex count and the material list must be
// known by then.
bool ReadTriangles(Reader* reader, QpWorldSector* sector, uint32_t version) {
    const uint32_t count = sector->numTriangles;
    sector->triangles = static_cast<QpTriangle*>(reader->block.TakeArray(count * triangleBytes));
    if (sector->triangles == nullptr) {
        Refuse("the sectors hold more triangles than the header's numTriangles");
        return false;
    }
    if (QvStreamRead(reader->stream, sector->triangles, count * triangleBytes) !=
        count * triangleBytes) {
        QVERROR(qpWORLDERRORID, E_QV_READ);
        return false;
    }
    // Older streams put the material before the three vertex indices, newer ones after them.
    const bool oldOrder = version < qpWORLDTRIANGLEORDERVERSION;
    // Triangle materials count from the sector's materialBase: 10 materials and a base of 4 allow
    // 0 to 5. The signed type lets a base beyond the list give a negative limit, which refuses
    // each real index.
    const int64_t materials = reader->world->matList.numMaterials - sector->materialBase;
    for (uint32_t t = 0; t < count; ++t) {
        QpTriangle& triangle = sector->triangles[t];
        uint8_t raw[triangleBytes];
        // The triangle is copied out first because it is rewritten in the same place it was read
        // into.
        std::memcpy(raw, &triangle, sizeof raw);
        uint16_t words[4];
        for (int i = 0; i < 4; ++i) words[i] = LoadLE16(raw + 2 * i);
        if (oldOrder)
            triangle = {{words[1], words[2], words[3]}, words[0]};
        else
            triangle = {{words[0], words[1], words[2]}, words[3]};
        for (uint16_t vertex : triangle.vertIndex) {
            if (vertex >= sector->numVertices) {
                Refuse("a triangle's vertex index is at or past the sector's numVertices");
                return false;
            }
        }
        if (triangle.matIndex != qpNOMATERIAL && triangle.matIndex >= materials) {
            Refuse("a triangle's material index is past the material list from materialBase");
            return false;
        }
    }
    return true;
}

// The order is that of the stream: positions, normals, prelit colours, each texture set, then
// triangles. WriteSectorArrays must keep to the same order.
bool ReadSectorArrays(Reader* reader, QpWorldSector* sector, uint32_t version) {
    const uint32_t format = reader->world->flags;
    Block& block = reader->block;
    QvStream* stream = reader->stream;
    const uint64_t n = sector->numVertices;
    // An array that is empty or not announced by the format keeps the null pointer from the
    // cleared block.
    if (n > 0) {
        const char* tooMany = "the sectors hold more vertices than the header's numVertices";
        sector->vertices = static_cast<QvV3d*>(block.TakeArray(n * vertexBytes));
        if (sector->vertices == nullptr) return Refuse(tooMany), false;
        if (!ReadReals(stream, &sector->vertices->x, n * 3)) return false;
        if (format & qpWORLDNORMALS) {
            sector->normals = static_cast<uint32_t*>(block.TakeArray(n * packedBytes));
            if (sector->normals == nullptr) return Refuse(tooMany), false;
            // Packed normals and colours are taken as bytes, without the conversion that reals
            // get.
            if (QvStreamRead(stream, sector->normals, static_cast<uint32_t>(n * packedBytes)) !=
                n * packedBytes)
                return false;
        }
        if (format & qpWORLDPRELIT) {
            sector->preLitColors = static_cast<QvRGBA*>(block.TakeArray(n * packedBytes));
            if (sector->preLitColors == nullptr) return Refuse(tooMany), false;
            if (QvStreamRead(stream, sector->preLitColors,
                             static_cast<uint32_t>(n * packedBytes)) != n * packedBytes)
                return false;
        }
        for (int32_t set = 0; set < reader->numSets; ++set) {
            sector->texCoords[set] = static_cast<QvTexCoords*>(block.TakeArray(n * texCoordBytes));
            if (sector->texCoords[set] == nullptr) return Refuse(tooMany), false;
            if (!ReadReals(stream, &sector->texCoords[set]->u, n * 2)) return false;
        }
    }
    if (sector->numTriangles > 0) {
        if (!ReadTriangles(reader, sector, version)) return false;
        // A badly grouped sector is still accepted; this fails just when the check could not get
        // its memory.
        if (!CheckSortOrder(reader->world, sector)) return false;
    }
    return true;
}

// Declared ahead because plane sectors and subtrees read each other recursively.
QpSector* ReadSubtree(Reader* reader, bool worldSector, int32_t planeDepth);

// Reads a leaf in the order of its chunks: record, arrays, leftover bytes, extensions. On failure
// it cleans up after itself, because the sector is not yet linked into the tree and nobody else
// could reach it.
QpWorldSector* ReadWorldSector(Reader* reader) {
    QvStream* stream = reader->stream;
    QpWorldSectorChunkInfo info;
    uint32_t length = 0;
    uint32_t version = 0;
    if (!ReadSectorRecord(stream, &info, &length, &version)) return nullptr;
    const struct {
        int32_t value;
        const char* what;
    } counts[] = {
        {info.materialBase, "a world sector's materialBase is negative or over 65535"},
        {info.numTriangles, "a world sector's numTriangles is negative or over 65535"},
        {info.numVertices, "a world sector's numVertices is negative or over 65535"},
    };
    // Checked before the counts are narrowed: 65536 would otherwise turn into 0.
    for (const auto& count : counts) {
        if (count.value < 0 || static_cast<uint32_t>(count.value) > maxSectorCount) {
            Refuse(count.what);
            return nullptr;
        }
    }
    const uint64_t arrays = SectorArrayBytes(reader->world->flags, reader->numSets,
                                             static_cast<uint64_t>(info.numVertices),
                                             static_cast<uint64_t>(info.numTriangles));
    // This also ensures that the leftover computed further down cannot go below zero.
    if (qpWORLDSECTORCHUNKINFOSIZE + arrays > length) {
        Refuse("a world sector's arrays overrun its structure chunk");
        return nullptr;
    }
    // The record stays in the block on failure, as the whole block is freed together.
    auto* sector = static_cast<QpWorldSector*>(reader->block.TakeRecord(reader->sectorSize));
    if (sector == nullptr) {
        Refuse("the tree holds more world sectors than the header's numWorldSectors");
        return nullptr;
    }
    sector->tightBoundingBox = {info.sup, info.inf};
    sector->materialBase = static_cast<uint16_t>(info.materialBase);
    sector->numTriangles = static_cast<uint16_t>(info.numTriangles);
    sector->numVertices = static_cast<uint16_t>(info.numVertices);
    QvLinkInitHead(&sector->atomicsInSector);
    QvLinkInitHead(&sector->lightsInSector);
    // Marked as owning nothing until its plug-ins are constructed, so that
    // a failure on the way releases nothing of it.
    sector->type = qpWORLDSECTORHOLLOWTYPE;
    if (!(reader->world->flags & qpWORLDNATIVE) && !ReadSectorArrays(reader, sector, version)) {
        QVERROR(qpWORLDERRORID, E_QV_READ);
        return nullptr;
    }
    // For a native world the arrays count as 0 bytes, so all that follows the record is skipped
    // here. The stream must stand at the end of the structure before the extensions are read.
    const uint64_t rest = length - qpWORLDSECTORCHUNKINFOSIZE - arrays;
    if (rest > 0 && QvStreamSkip(stream, static_cast<uint32_t>(rest)) == nullptr) {
        QVERROR(qpWORLDERRORID, E_QV_READ);
        return nullptr;
    }
    // If construction fails, the sector keeps its hollow type, so a later release passes over it.
    if (_qvPluginRegistryInitObject(&sectorTKList, sector) == nullptr) return nullptr;
    sector->type = qpWORLDSECTORTYPE;
    // Cleared for each sector, or one without rights would inherit those of the sector before it.
    binWorldModule.sectorRights = {};
    if (_qvPluginRegistryReadDataChunks(&sectorTKList, stream, sector) == nullptr) {
        QVERROR(qpWORLDERRORID, E_QV_READ);
        // The plug-ins are constructed by now, so they have to be released here.
        _qpWorldSectorDeinstanceAll(sector);
        return nullptr;
    }
    // A plug-in id of 0 means that no rights were read. They are invoked after all extension
    // chunks, so the plug-ins see the sector with its data loaded.
    if (binWorldModule.sectorRights.pluginId != 0)
        _qvPluginRegistryInvokeRights(&sectorTKList, binWorldModule.sectorRights.pluginId, sector,
                                      binWorldModule.sectorRights.extraData);
    return sector;
}

// Plane sectors nest at most qpWORLDMAXPLANEDEPTH deep, which bounds this
// recursion as it bounds every walk of the tree.
QpPlaneSector* ReadPlaneSector(Reader* reader, int32_t planeDepth) {
    // The root plane counts as depth 1.
    if (planeDepth > qpWORLDMAXPLANEDEPTH) {
        Refuse("the tree holds more than 63 plane sectors on one path");
        return nullptr;
    }
    QpPlaneSectorChunkInfo info;
    if (_qpPlaneSectorChunkInfoRead(reader->stream, &info, nullptr) == nullptr) return nullptr;
    // The type picks the axis the plane divides, so other values are refused before a record is
    // taken.
    if (info.type != qpPLANESECTORX && info.type != qpPLANESECTORY &&
        info.type != qpPLANESECTORZ) {
        Refuse("a plane sector's type is not 0, 4 or 8");
        return nullptr;
    }
    auto* plane = static_cast<QpPlaneSector*>(reader->block.TakeRecord(reader->planeSize));
    if (plane == nullptr) {
        Refuse("the tree holds more plane sectors than the header's numPlaneSectors");
        return nullptr;
    }
    plane->type = info.type;
    plane->value = info.value;
    // Without the overlap flag the two extra values of the record are ignored, and both sides end
    // exactly at the plane.
    const bool overlap = (reader->world->flags & qpWORLDSECTORSOVERLAP) != 0;
    plane->leftValue = overlap ? info.leftValue : info.value;
    plane->rightValue = overlap ? info.rightValue : info.value;
    // The left subtree comes first in the stream. The flags in this record tell which kind of
    // chunk to look for on each side.
    plane->leftSubTree = ReadSubtree(reader, info.leftIsWorldSector != 0, planeDepth);
    if (plane->leftSubTree == nullptr) return nullptr;
    plane->rightSubTree = ReadSubtree(reader, info.rightIsWorldSector != 0, planeDepth);
    if (plane->rightSubTree == nullptr) {
        // The finished left side is not yet reachable from the world, so it has to be released
        // here.
        _qpWorldSectorDeinstanceAll(plane->leftSubTree);
        return nullptr;
    }
    return plane;
}

QpSector* ReadSubtree(Reader* reader, bool worldSector, int32_t planeDepth) {
    // Returning null covers both a missing chunk and a subtree that failed; by then the failed
    // part has released what it held.
    if (!QvStreamFindChunk(reader->stream, worldSector ? qvID_ATOMICSECT : qvID_PLANESECT,
                           nullptr, nullptr))
        return nullptr;
    if (worldSector) return ReadWorldSector(reader);
    // Only plane sectors add to the depth.
    return ReadPlaneSector(reader, planeDepth + 1);
}

// Undoes a read that got as far as the world's set-up.
void DiscardWorld(QpWorld* world, bool pluginsConstructed) {
    if (pluginsConstructed) _qvPluginRegistryDeInitObject(&worldTKList, world);
    // The root is still null if the tree itself failed, as the subtree readers have already
    // released their parts.
    if (world->rootSector != nullptr) _qpWorldSectorDeinstanceAll(world->rootSector);
    _qpMaterialListDeinitialize(&world->matList);
    _qpWorldUnregisterWorld(world);
    QvFree(world);
}

// ---------------------------------------------------------------- writing

bool WriteHeader(QvStream* stream, uint32_t type, uint64_t length) {
    return _qvStreamWriteVersionedChunkHeader(stream, type, static_cast<uint32_t>(length),
                                              qvLIBRARYCURRENTVERSION,
                                              qvLIBRARYBUILDNUMBER) != nullptr;
}

// Covers the fixed record and the arrays that the format announces, which must equal what
// WriteWorldSector puts into the structure chunk.
uint64_t SectorRecordBytes(const QpWorld* world, const QpWorldSector* sector) {
    return qpWORLDSECTORCHUNKINFOSIZE + SectorArrayBytes(world->flags, world->numTexCoordSets,
                                                         sector->numVertices,
                                                         sector->numTriangles);
}

// A subtree's payload; the tree's depth limit bounds the recursion.
uint64_t SubtreePayload(const QpWorld* world, const QpSector* sector) {
    // Negative types mark world sectors, the leaves; others are planes.
    if (sector->type < 0) {
        const auto* leaf = static_cast<const QpWorldSector*>(sector);
        return chunkHeaderSize + SectorRecordBytes(world, leaf) + chunkHeaderSize +
               static_cast<uint64_t>(_qvPluginRegistryGetSize(&sectorTKList, leaf));
    }
    const auto* plane = static_cast<const QpPlaneSector*>(sector);
    // A plane's chunk encloses both of its subtrees, so each adds a header and its own payload.
    return chunkHeaderSize + qpPLANESECTORCHUNKINFOSIZE + chunkHeaderSize +
           SubtreePayload(world, plane->leftSubTree) + chunkHeaderSize +
           SubtreePayload(world, plane->rightSubTree);
}

// An array that the format announces but the sector lacks is a failure, because the chunk length
// already written counts its bytes.
bool WriteSectorArrays(const QpWorld* world, const QpWorldSector* sector, QvStream* stream) {
    const uint64_t n = sector->numVertices;
    if (n > 0) {
        if (sector->vertices == nullptr || !WriteReals(stream, &sector->vertices->x, n * 3))
            return false;
        if (world->flags & qpWORLDNORMALS) {
            if (sector->normals == nullptr ||
                QvStreamWrite(stream, sector->normals, static_cast<uint32_t>(n * packedBytes)) ==
                    nullptr)
                return false;
        }
        if (world->flags & qpWORLDPRELIT) {
            if (sector->preLitColors == nullptr ||
                QvStreamWrite(stream, sector->preLitColors,
                              static_cast<uint32_t>(n * packedBytes)) == nullptr)
                return false;
        }
        for (int32_t set = 0; set < world->numTexCoordSets; ++set)
            if (sector->texCoords[set] == nullptr ||
                !WriteReals(stream, &sector->texCoords[set]->u, n * 2))
                return false;
    }
    if (sector->numTriangles > 0) {
        if (sector->triangles == nullptr) return false;
        // Triangles go out with the material last, the order that ReadTriangles expects of newer
        // versions.
        for (uint32_t t = 0; t < sector->numTriangles; ++t) {
            const QpTriangle& triangle = sector->triangles[t];
            uint8_t bytes[triangleBytes];
            StoreLE16(bytes, triangle.vertIndex[0]);
            StoreLE16(bytes + 2, triangle.vertIndex[1]);
            StoreLE16(bytes + 4, triangle.vertIndex[2]);
            StoreLE16(bytes + 6, triangle.matIndex);
            if (QvStreamWrite(stream, bytes, sizeof bytes) == nullptr) return false;
        }
    }
    return true;
}

bool WriteWorldSector(const QpWorld* world, const QpWorldSector* sector, QvStream* stream) {
    // Both lengths are written before any data, so they have to be computed in full beforehand.
    if (!WriteHeader(stream, qvID_ATOMICSECT, SubtreePayload(world, sector)) ||
        !WriteHeader(stream, qvID_STRUCT, SectorRecordBytes(world, sector)))
        return false;
    // The zero fill gives the unused bytes at the end of the record a fixed value.
    uint8_t record[qpWORLDSECTORCHUNKINFOSIZE] = {};
    StoreLE32(record, sector->materialBase);
    StoreLE32(record + 4, sector->numTriangles);
    StoreLE32(record + 8, sector->numVertices);
    // Here inf comes before sup, the reverse of the world's record.
    EncodeV3d(record + 12, sector->tightBoundingBox.inf);
    EncodeV3d(record + 24, sector->tightBoundingBox.sup);
    if (QvStreamWrite(stream, record, sizeof record) == nullptr) return false;
    // A native world writes just the record in this chunk, in line with SectorRecordBytes giving
    // its arrays no bytes.
    if (!(world->flags & qpWORLDNATIVE) && !WriteSectorArrays(world, sector, stream)) return false;
    return _qvPluginRegistryWriteDataChunks(&sectorTKList, stream, sector) != nullptr;
}

// Pre-order, left before right, which is the order of the chunks.
bool WriteTree(const QpWorld* world, QvStream* stream) {
    // A plane writes only its headers and record. Its children follow as the walk goes on, and the
    // length written for the plane already includes them.
    return ForAllSectors(world->rootSector, [world, stream](QpSector* sector) {
        if (sector->type < 0)
            return WriteWorldSector(world, static_cast<const QpWorldSector*>(sector), stream);
        const auto* plane = static_cast<const QpPlaneSector*>(sector);
        uint8_t record[qpPLANESECTORCHUNKINFOSIZE];
        StoreLE32(record, static_cast<uint32_t>(plane->type));
        StoreReal(record + 4, plane->value);
        // The reader needs these flags to know which chunk to look for, as it does not try both
        // kinds.
        StoreLE32(record + 8, plane->leftSubTree->type < 0 ? 1u : 0u);
        StoreLE32(record + 12, plane->rightSubTree->type < 0 ? 1u : 0u);
        StoreReal(record + 16, plane->leftValue);
        StoreReal(record + 20, plane->rightValue);
        return WriteHeader(stream, qvID_PLANESECT, SubtreePayload(world, plane)) &&
               WriteHeader(stream, qvID_STRUCT, sizeof record) &&
               QvStreamWrite(stream, record, sizeof record) != nullptr;
    });
}

// Reading, writing and sizing all require an open module, since they depend on its registries and
// rights records.
bool ModuleOpen() {
    QVASSERT(binWorldModule.numInstances);
    return binWorldModule.numInstances != 0;
}

}  // namespace

void* _qpBinaryWorldOpen(void* instance, int32_t, int32_t) {
    // Opens are counted, so the module stays usable until each of them has been closed.
    ++binWorldModule.numInstances;
    return instance;
}

void* _qpBinaryWorldClose(void* instance, int32_t, int32_t) {
    --binWorldModule.numInstances;
    return instance;
}

QpWorldChunkInfo* _qpWorldChunkInfoRead(QvStream* stream, QpWorldChunkInfo* info,
                                        int32_t* bytesRead) {
    QVCHECK(stream != nullptr && info != nullptr, nullptr);
    uint32_t length = 0;
    if (!QvStreamFindChunk(stream, qvID_STRUCT, &length, nullptr)) return nullptr;
    // A shorter record of an older version leaves the later fields 0; a
    // longer one is read up to its 64 bytes and the rest passed over.
    uint8_t bytes[qpWORLDCHUNKINFOSIZE] = {};
    if (!_qvStreamReadChunkRecord(stream, length, bytes, sizeof bytes)) {
        QVERROR(qpWORLDERRORID, E_QV_READ);
        return nullptr;
    }
    info->rootIsWorldSector = static_cast<int32_t>(LoadLE32(bytes));
    // The stream holds the negated origin; it is turned back when the world is filled in.
    info->invWorldOrigin = {LoadReal(bytes + 4), LoadReal(bytes + 8), LoadReal(bytes + 12)};
    info->numTriangles = static_cast<int32_t>(LoadLE32(bytes + 16));
    info->numVertices = static_cast<int32_t>(LoadLE32(bytes + 20));
    info->numPlaneSectors = static_cast<int32_t>(LoadLE32(bytes + 24));
    info->numWorldSectors = static_cast<int32_t>(LoadLE32(bytes + 28));
    info->colSectorSize = static_cast<int32_t>(LoadLE32(bytes + 32));
    info->format = LoadLE32(bytes + 36);
    // The world's record stores sup before inf.
    DecodeBox(bytes + 40, &info->boundingBox.sup, &info->boundingBox.inf);
    // Counts the structure chunk with its header: a record of 64 bytes gives 76.
    if (bytesRead != nullptr) *bytesRead = static_cast<int32_t>(length + chunkHeaderSize);
    return info;
}

QpWorldSectorChunkInfo* _qpWorldSectorChunkInfoRead(QvStream* stream,
                                                    QpWorldSectorChunkInfo* info,
                                                    int32_t* bytesRead) {
    QVCHECK(stream != nullptr && info != nullptr, nullptr);
    uint32_t length = 0;
    if (!ReadSectorRecord(stream, info, &length, nullptr)) return nullptr;
    // Cannot go below zero, because ReadSectorRecord refuses shorter records.
    const uint32_t rest = length - qpWORLDSECTORCHUNKINFOSIZE;
    if (rest > 0 && QvStreamSkip(stream, rest) == nullptr) {
        QVERROR(qpWORLDERRORID, E_QV_READ);
        return nullptr;
    }
    if (bytesRead != nullptr) *bytesRead = static_cast<int32_t>(length + chunkHeaderSize);
    return info;
}

QpPlaneSectorChunkInfo* _qpPlaneSectorChunkInfoRead(QvStream* stream,
                                                    QpPlaneSectorChunkInfo* info,
                                                    int32_t* bytesRead) {
    QVCHECK(stream != nullptr && info != nullptr, nullptr);
    uint32_t length = 0;
    if (!QvStreamFindChunk(stream, qvID_STRUCT, &length, nullptr)) return nullptr;
    // Cleared so that fields missing from a shorter record read as 0. The two overlap values come
    // last and are ignored anyway when the world's flag is not set.
    uint8_t bytes[qpPLANESECTORCHUNKINFOSIZE] = {};
    if (!_qvStreamReadChunkRecord(stream, length, bytes, sizeof bytes)) {
        QVERROR(qpWORLDERRORID, E_QV_READ);
        return nullptr;
    }
    info->type = static_cast<int32_t>(LoadLE32(bytes));
    info->value = LoadReal(bytes + 4);
    info->leftIsWorldSector = static_cast<int32_t>(LoadLE32(bytes + 8));
    info->rightIsWorldSector = static_cast<int32_t>(LoadLE32(bytes + 12));
    info->leftValue = LoadReal(bytes + 16);
    info->rightValue = LoadReal(bytes + 20);
    if (bytesRead != nullptr) *bytesRead = static_cast<int32_t>(length + chunkHeaderSize);
    return info;
}

// The stream must stand just inside the WORLD chunk, as the first thing looked for is its
// structure. Everything goes into one block sized from the header: the world, then plane and world
// sectors, then arrays. Null is returned on failure, with what had been built released.
QpWorld* QpWorldStreamRead(QvStream* stream) {
    QVCHECK(stream != nullptr && ModuleOpen(), nullptr);
    QpWorldChunkInfo info;
    if (_qpWorldChunkInfoRead(stream, &info, nullptr) == nullptr) return nullptr;
    // A world with the old collision data is refused whole; the data is not skipped.
    if (info.colSectorSize >= 1) {
        QVMESSAGE("The BSP has not been exported since QV3.03, and contains collision data that "
                  "is incompatible with the current version.");
        QVERROR(qpWORLDERRORID, E_QV_BADVERSION);
        return nullptr;
    }
    // A negative count would become huge in the unsigned sums below.
    if (info.numTriangles < 0 || info.numVertices < 0 || info.numPlaneSectors < 0 ||
        info.numWorldSectors < 0) {
        Refuse("a count of the world's header is negative");
        return nullptr;
    }
    // The limit protects the sector's array of set pointers, which is filled by set number.
    const int32_t numSets = TexCoordSets(info.format);
    if (numSets > qpWORLDMAXTEXCOORDSETS) {
        Refuse("the world's format announces more than 8 texture-coordinate sets");
        return nullptr;
    }

    Reader reader = {};
    reader.stream = stream;
    reader.numSets = numSets;
    reader.planeSize = AlignUp(sizeof(QpPlaneSector), recordAlignment);
    // The registry's current size includes the space plug-ins have asked for, so the list of
    // plug-ins must not change while a world is being read.
    reader.sectorSize = AlignUp(static_cast<uint64_t>(sectorTKList.currentSize), recordAlignment);
    const uint64_t worldSize =
        AlignUp(static_cast<uint64_t>(worldTKList.currentSize), recordAlignment);
    const uint64_t records = worldSize +
                             static_cast<uint64_t>(info.numPlaneSectors) * reader.planeSize +
                             static_cast<uint64_t>(info.numWorldSectors) * reader.sectorSize;
    const uint64_t arrays = SectorArrayBytes(info.format, numSets,
                                             static_cast<uint64_t>(info.numVertices),
                                             static_cast<uint64_t>(info.numTriangles));
    const uint64_t total = records + arrays;
    // Tested before the allocation, and while the total is still in 64 bits.
    if (total > qpWORLDMAXBLOCKSIZE) {
        Refuse("the world's header asks for a block over 2 GiB");
        return nullptr;
    }
    // Every array and every sector's chunks come from the stream.
    const uint64_t least = arrays +
                           static_cast<uint64_t>(info.numPlaneSectors) * planeChunkLeast +
                           static_cast<uint64_t>(info.numWorldSectors) * sectorChunkLeast;
    // A header with large counts on a short stream is turned away here, before any block is
    // allocated.
    if (!_qvStreamCanGive(stream, least, "World chunk: the header's sectors and arrays")) {
        QVERROR(qpWORLDERRORID, E_QV_READ);
        return nullptr;
    }
    auto* base = static_cast<uint8_t*>(QvMalloc(static_cast<size_t>(total), worldBlockHint));
    if (base == nullptr) {
        QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(total));
        return nullptr;
    }
    // Later steps rely on the zeros: null arrays in sectors, and a null root that tells
    // DiscardWorld there is no tree.
    std::memset(base, 0, static_cast<size_t>(total));
    // Records run from behind the world to the end of the records, arrays from there to the end of
    // the block.
    reader.block = {base, worldSize, records, records, total};

    auto* world = reinterpret_cast<QpWorld*>(base);
    reader.world = world;
    world->object = {qpWORLDOBJECTTYPE, 0, 0, qpWORLDSINGLEMALLOC, nullptr};
    // From here on a failure must go through DiscardWorld, which unregisters the world.
    _qpWorldRegisterWorld(world, total);
    world->flags = info.format;
    world->renderOrder = qpWORLDRENDERBACK2FRONT;
    world->worldOrigin = {-info.invWorldOrigin.x, -info.invWorldOrigin.y, -info.invWorldOrigin.z};
    world->numTexCoordSets = numSets;
    // Done before the first step that can fail, because DiscardWorld always deinitialises the
    // list.
    _qpMaterialListInitialize(&world->matList);
    QvLinkInitHead(&world->clumpList);
    world->currentClumpLink = &world->clumpList;
    QvLinkInitHead(&world->lightList);
    QvLinkInitHead(&world->directionalLightList);
    world->renderCallBack = _qpSectorDefaultRenderCallBack;
    _qvPluginRegistryPlaceValidationCodes(&worldTKList, world);

    // The materials must come before the tree, since each sector's triangles are checked against
    // their number.
    if (!QvStreamFindChunk(stream, qvID_MATLIST, nullptr, nullptr) ||
        _qpMaterialListStreamRead(stream, &world->matList) == nullptr) {
        DiscardWorld(world, false);
        return nullptr;
    }
    world->rootSector = ReadSubtree(&reader, info.rootIsWorldSector != 0, 0);
    if (world->rootSector == nullptr) {
        DiscardWorld(world, false);
        return nullptr;
    }
    // Too many sectors or array bytes have already failed in the Take calls; this catches too few.
    // A world that passes has filled its block to the last byte.
    if (reader.block.recordAt != reader.block.recordEnd ||
        reader.block.arrayAt != reader.block.arrayEnd) {
        Refuse("the header's counts are more than the sectors found");
        DiscardWorld(world, false);
        return nullptr;
    }

    world->numClumps = 0;
    world->boundingBox = info.boundingBox;
    // Needs the world's box and the finished tree.
    _qpWorldSetupSectorBoundingBoxes(world);
    // The world's plug-ins are constructed after the tree, so they can look at it. On failure they
    // are not deconstructed again.
    if (_qvPluginRegistryInitObject(&worldTKList, world) == nullptr) {
        DiscardWorld(world, false);
        return nullptr;
    }
    binWorldModule.worldRights = {};
    // From this point the plug-ins exist, which is why the failure below passes true.
    if (_qvPluginRegistryReadDataChunks(&worldTKList, stream, world) == nullptr) {
        QVERROR(qpWORLDERRORID, E_QV_READ);
        DiscardWorld(world, true);
        return nullptr;
    }
    if (binWorldModule.worldRights.pluginId != 0)
        _qvPluginRegistryInvokeRights(&worldTKList, binWorldModule.worldRights.pluginId, world,
                                      binWorldModule.worldRights.extraData);
    // The world is complete by now, so a failure to unlock it takes the ordinary destruction.
    if (QpWorldUnlock(world) == nullptr) {
        QpWorldDestroy(world);
        return nullptr;
    }
    return world;
}

// Gives the payload of the WORLD chunk without its own header. The terms follow the order of
// writing: record, material list, tree, extensions. A failed check gives 0.
uint32_t QpWorldStreamGetSize(const QpWorld* world) {
    QVCHECK(world != nullptr && world->rootSector != nullptr && ModuleOpen(), 0);
    const uint64_t size = chunkHeaderSize + qpWORLDCHUNKINFOSIZE + chunkHeaderSize +
                          _qpMaterialListStreamGetSize(&world->matList) + chunkHeaderSize +
                          SubtreePayload(world, world->rootSector) + chunkHeaderSize +
                          static_cast<uint64_t>(_qvPluginRegistryGetSize(&worldTKList, world));
    return static_cast<uint32_t>(size);
}

const QpWorld* QpWorldStreamWrite(const QpWorld* world, QvStream* stream) {
    QVCHECK(world != nullptr && stream != nullptr && world->rootSector != nullptr && ModuleOpen(),
            nullptr);
    // The reader derives the set count from both the byte and the flags, so the two must agree.
    QVASSERT((world->numTexCoordSets == 1) == ((world->flags & qpWORLDTEXTURED) != 0));
    QVASSERT((world->numTexCoordSets > 1) == ((world->flags & qpWORLDTEXTURED2) != 0));
    // Counted from the tree itself, because the reader demands that the header matches the sectors
    // exactly.
    int32_t counts[4] = {0, 0, 0, 0};  // triangles, vertices, plane and world sectors
    ForAllSectors(world->rootSector, [&counts](QpSector* sector) {
        if (sector->type >= 0) {
            ++counts[2];
        } else {
            const auto* leaf = static_cast<const QpWorldSector*>(sector);
            counts[0] += leaf->numTriangles;
            counts[1] += leaf->numVertices;
            ++counts[3];
        }
        return true;
    });
    uint8_t record[qpWORLDCHUNKINFOSIZE] = {};
    StoreLE32(record, world->rootSector->type < 0 ? 1u : 0u);
    EncodeV3d(record + 4, {-world->worldOrigin.x, -world->worldOrigin.y, -world->worldOrigin.z});
    // Bytes 32 to 35, the collision sector size, are left at 0; the reader refuses a world with
    // any positive value there.
    for (int i = 0; i < 4; ++i) StoreLE32(record + 16 + 4 * i, static_cast<uint32_t>(counts[i]));
    // The set count replaces bits 16 to 23, so two sets give 0x00020000. The overlap flag is set
    // whatever the world says, because every plane is written with its own left and right values.
    const uint32_t format = (world->flags & ~0x00FF0000u) |
                            (static_cast<uint32_t>(world->numTexCoordSets) << 16) |
                            qpWORLDSECTORSOVERLAP;
    StoreLE32(record + 36, format);
    EncodeV3d(record + 40, world->boundingBox.sup);
    EncodeV3d(record + 52, world->boundingBox.inf);
    // The calls run in chunk order and stop at the first failure, which leaves a partly written
    // chunk in the stream.
    if (!WriteHeader(stream, qvID_WORLD, QpWorldStreamGetSize(world)) ||
        !WriteHeader(stream, qvID_STRUCT, sizeof record) ||
        QvStreamWrite(stream, record, sizeof record) == nullptr ||
        _qpMaterialListStreamWrite(&world->matList, stream) == nullptr ||
        !WriteTree(world, stream) ||
        _qvPluginRegistryWriteDataChunks(&worldTKList, stream, world) == nullptr)
        return nullptr;
    return world;
}

// Only notes what was read; the object is ignored. QpWorldStreamRead invokes the rights once all
// extension chunks are in.
QvStream* _qpReadWorldRights(QvStream* stream, int32_t length, void*, int32_t, int32_t) {
    return _qpRightsRead(stream, length, &binWorldModule.worldRights);
}

QvStream* _qpWriteWorldRights(QvStream* stream, int32_t, const void* world, int32_t, int32_t) {
    // What is written comes from the world's pipeline, so the size callback has to look at the
    // same one.
    return _qpRightsWrite(stream, static_cast<const QpWorld*>(world)->pipeline);
}

int32_t _qpSizeWorldRights(const void* world, int32_t, int32_t) {
    return _qpRightsSize(static_cast<const QpWorld*>(world)->pipeline);
}

// ReadWorldSector clears this record before the sector's extensions and uses it right after them.
QvStream* _qpReadSectorRights(QvStream* stream, int32_t length, void*, int32_t, int32_t) {
    return _qpRightsRead(stream, length, &binWorldModule.sectorRights);
}

QvStream* _qpWriteSectorRights(QvStream* stream, int32_t, const void* sector, int32_t, int32_t) {
    return _qpRightsWrite(stream, static_cast<const QpWorldSector*>(sector)->pipeline);
}

// Goes into the chunk lengths written ahead of the data, so it must equal the bytes that the write
// callback produces.
int32_t _qpSizeSectorRights(const void* sector, int32_t, int32_t) {
    return _qpRightsSize(static_cast<const QpWorldSector*>(sector)->pipeline);
}
