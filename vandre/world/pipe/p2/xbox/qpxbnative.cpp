// Native data of geometry and world sectors: an instanced block and its
// vertex buffer's bytes, stored as they will be used so that loading makes
// no instancing.
//
// The stored block keeps the console's 32-bit layout (a 36-byte header,
// 24-byte mesh records, index lists addressed by offsets from the start of a
// 24-byte entry header); in memory the block uses its records' real sizes.
// Both directions go field by field; the reader checks every count, offset
// and index against the block and the chunk before it builds anything.
#include <cstring>
#include <new>
#include <vector>

#include "platform/gfx/d3d.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvstream.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmesh.h"
#include "vandre/world/qpworld.h"

namespace gfx = platform::gfx;

namespace {

constexpr uint32_t structChunk = 1;
constexpr uint32_t qvID_XBOX = 5;
constexpr uint32_t nativeMemoryHint = 0x10511;
// The stored entry header in front of the block, which list offsets count.
constexpr uint32_t storedEntrySize = 24;
// Index lists are 16 bits wide. With every index below the vertex count, the largest one that can
// pass the reader is 65534.
constexpr uint32_t maxVertices = 65535;

// Counts from the start of the block, not of the entry. Called with the mesh count itself it gives
// the end of the records: 36 + 2 * 24 = 84 for two meshes.
uint32_t StoredRecordAt(uint32_t mesh) {
    return qxXBINSTANCEDHEADERSTOREDSIZE + qxXBINSTANCEDMESHSTOREDSIZE * mesh;
}

// The offset from the stored entry's start of every list but the first
// follows the one before, each on 16 bytes.
uint64_t FirstListOffset(uint32_t numMeshes) {
    // For two meshes the records end at 24 + 84 = 108, rounded up to 112, so the first list lies
    // at byte 112 - 24 = 88 of the block.
    return XbRoundUp16(storedEntrySize + uint64_t{StoredRecordAt(numMeshes)});
}

struct Refusal {
    const char* owner;
};

// Answers a typed null so that each check in NativeRead can report and leave in one statement.
QvResEntry* Refuse([[maybe_unused]] const Refusal& refusal, [[maybe_unused]] const char* what) {
    QVMESSAGE("%s native data: %s", refusal.owner, what);
    QVERROR(qpWORLDERRORID, E_QV_READ);
    return nullptr;
}

bool KnownPrimType(uint32_t type) {
    switch (type) {
        case gfx::D3DPT_POINTLIST:
        case gfx::D3DPT_LINELIST:
        case gfx::D3DPT_LINESTRIP:
        case gfx::D3DPT_TRIANGLELIST:
        case gfx::D3DPT_TRIANGLESTRIP:
        case gfx::D3DPT_TRIANGLEFAN:
            return true;
        default:
            return false;
    }
}

// Skips other chunks up to the first STRUCT; its length and version.
bool FindStruct(QvStream* stream, uint32_t* length, uint32_t* version) {
    uint32_t type = 0;
    // On success the stream stands at the first byte of the structure's contents. Running out of
    // chunks and failing to skip one both answer false.
    while (_qvStreamReadChunkHeader(stream, &type, length, version, nullptr)) {
        if (type == structChunk) return true;
        if (QvStreamSkip(stream, *length) == nullptr) return false;
    }
    return false;
}

void FreeEntry(QvResEntry** entryField) {
    QvResEntry* entry = *entryField;
    *entryField = nullptr;
    if (entry != nullptr) QvResourcesFreeResEntry(entry);
}

uint32_t NativeSize(uint32_t flags, QvResEntry* entry) {
    if (!(flags & qpGEOMETRYNATIVE) || entry == nullptr) return 0;
    const QxXboxInstancedHeader* header = QxXboxInstancedHeaderOf(entry);
    // The 16 is the chunk header's 12 bytes and the 4 of the platform id. A block of 200 bytes
    // with 10 vertices of 32 bytes gives 200 + 16 + 320 = 536, while the length NativeWrite puts
    // in the chunk header is 524.
    const uint64_t size = uint64_t{header->size} + 16 + uint64_t{header->numVertices} * header->stride;
    return size <= INT32_MAX ? static_cast<uint32_t>(size) : 0;
}

QvStream* NativeWrite(QvStream* stream, uint32_t flags, QvResEntry* entry) {
    QVCHECK(stream != nullptr, nullptr);
    // Nothing to write counts as success, matching the size of 0 that NativeSize answers for the
    // same object.
    if (!(flags & qpGEOMETRYNATIVE) || entry == nullptr) return stream;
    const QxXboxInstancedHeader* header = QxXboxInstancedHeaderOf(entry);
    const uint32_t size = header->size;
    const uint32_t numMeshes = static_cast<uint32_t>(header->end - header->begin);
    const uint64_t vertexBytes = uint64_t{header->numVertices} * header->stride;
    const uint64_t length = uint64_t{size} + 4 + vertexBytes;
    // The length goes into a chunk header and must fit. The record count taken from the pointers
    // must equal the 16-bit count, because that field is what gets stored and what the reader
    // compares.
    QVCHECK(length <= INT32_MAX && numMeshes == header->numMeshes, nullptr);
    QVCHECK(size >= StoredRecordAt(numMeshes) && header->vertexBuffer != nullptr, nullptr);

    // The block as stored: pointer fields hold 0, lists their offsets.
    std::vector<uint8_t> block(size, 0);
    // The offsets used here are the stored layout's and must stay in step with those NativeRead
    // loads from. Slots not written, such as bytes 20 to 23, keep the vector's zeros.
    StoreLE32(&block[0], size);
    StoreLE16(&block[4], header->serialNumber);
    StoreLE16(&block[6], header->numMeshes);
    StoreLE32(&block[8], header->primType);
    StoreLE32(&block[12], header->numVertices);
    StoreLE32(&block[16], header->stride);
    StoreLE32(&block[24], header->vertexAlpha);
    uint64_t listOffset = FirstListOffset(numMeshes);
    for (uint32_t m = 0; m < numMeshes; ++m) {
        const QxXboxInstancedMesh& mesh = header->begin[m];
        uint8_t* record = &block[StoredRecordAt(m)];
        const uint64_t listBytes = 2 * uint64_t{mesh.numIndices};
        // Tested before the list is written, since the stores below go straight into the block.
        // Only the indices have to fit; the padding after the last list need not.
        QVCHECK(listOffset - storedEntrySize + listBytes <= size, nullptr);
        StoreLE32(record, mesh.minVert);
        StoreLE32(record + 4, mesh.numVertices);
        StoreLE32(record + 8, mesh.numIndices);
        StoreLE32(record + 12, static_cast<uint32_t>(listOffset));
        StoreLE32(record + 20, mesh.vertexShader);
        uint8_t* list = &block[listOffset - storedEntrySize];
        for (uint32_t i = 0; i < mesh.numIndices; ++i) StoreLE16(list + 2 * i, mesh.indexBuffer[i]);
        // Nine indices take 18 bytes, so the next list starts 32 bytes further on.
        listOffset += XbRoundUp16(listBytes);
    }

    uint8_t* vertices = nullptr;
    // Locking comes before the first write, so a failed lock leaves the stream untouched. With no
    // vertex bytes there is neither a lock nor a vertex write.
    if (vertexBytes > 0 &&
        gfx::D3DVertexBuffer_Lock(header->vertexBuffer, 0, static_cast<uint32_t>(vertexBytes),
                                  &vertices, 0) != gfx::D3D_OK)
        return nullptr;
    uint8_t platform[4];
    StoreLE32(platform, qvID_XBOX);
    if (_qvStreamWriteVersionedChunkHeader(stream, structChunk, static_cast<uint32_t>(length),
                                           qvLIBRARYCURRENTVERSION, qvLIBRARYBUILDNUMBER) == nullptr ||
        QvStreamWrite(stream, platform, sizeof platform) == nullptr ||
        QvStreamWrite(stream, block.data(), size) == nullptr ||
        (vertexBytes > 0 && QvStreamWrite(stream, vertices, static_cast<uint32_t>(vertexBytes)) == nullptr))
        return nullptr;
    return stream;
}

// Works in two phases: the stored block is read and checked in full, then the entry is allocated
// and filled. The caller must have emptied *entryField, which is overwritten without a look at its
// old value. It is set as soon as the entry exists, so a later failure has to go through
// FreeEntry.
QvResEntry* NativeRead(QvStream* stream, const char* owner, QvResEntry** entryField,
                       const QpMeshHeader* meshHeader) {
    QVCHECK(stream != nullptr && entryField != nullptr, nullptr);
    const Refusal refusal = {owner};
    uint32_t length = 0;
    uint32_t version = 0;
    if (!FindStruct(stream, &length, &version)) return Refuse(refusal, "no structure chunk");
    if (version < qvLIBRARYBASEVERSION || version > qvLIBRARYCURRENTVERSION) {
        QPWORLDERROR(E_QV_BADVERSION);
        return nullptr;
    }
    uint8_t word[4];
    // The 8 bytes are the platform id and the block size; this minimum also keeps length - 8 below
    // from wrapping.
    if (length < 8 || QvStreamRead(stream, word, 4) != 4) return Refuse(refusal, "short chunk");
    [[maybe_unused]] const uint32_t id = LoadLE32(word);
    QVASSERT(qvID_XBOX == id);
    if (id != qvID_XBOX) return Refuse(refusal, "made for another platform");
    if (QvStreamRead(stream, word, 4) != 4) return Refuse(refusal, "short chunk");
    const uint32_t size = LoadLE32(word);
    // The object's meshes must be in place before its native data is read: they supply the count
    // to check against and the materials.
    if (meshHeader == nullptr) return Refuse(refusal, "the object has no meshes");
    const uint32_t numMeshes = meshHeader->numMeshes;
    // The lower bound makes every fixed-offset load from the header and records below stay inside
    // the block. The upper one keeps length - 4 - size from wrapping.
    if (size < StoredRecordAt(numMeshes) || uint64_t{size} + 4 > length)
        return Refuse(refusal, "block size outside the chunk or short of its records");
    // Asked before the vector is allocated, because size comes from the stream and may be as large
    // as the chunk claims.
    if (!_qvStreamCanGive(stream, length - 8, "native data")) return nullptr;

    // The stored block, read whole before anything is built from it.
    std::vector<uint8_t> block(size, 0);
    // The size word has already been taken from the stream. Putting it back at byte 0 keeps the
    // offsets equal to the writer's, and the read goes on from byte 4.
    StoreLE32(&block[0], size);
    if (QvStreamRead(stream, &block[4], size - 4) != size - 4) return Refuse(refusal, "short block");
    const uint32_t numVertices = LoadLE32(&block[12]);
    const uint32_t stride = LoadLE32(&block[16]);
    if (LoadLE16(&block[6]) != numMeshes) return Refuse(refusal, "mesh count differs from the object's");
    if (!KnownPrimType(LoadLE32(&block[8]))) return Refuse(refusal, "unknown primitive type");
    if (numVertices == 0 || numVertices > maxVertices) return Refuse(refusal, "vertex count out of range");
    const uint64_t vertexBytes = uint64_t{stride} * numVertices;
    // An exact match, so a successful read ends at the chunk's end: length 524 with a block of 200
    // leaves 320, which must be 10 vertices of 32 bytes. It also shows that vertexBytes fits the
    // 32-bit casts further down.
    if (vertexBytes != uint64_t{length} - 4 - size)
        return Refuse(refusal, "vertex data does not fill the chunk");

    const uint64_t recordsEnd = storedEntrySize + uint64_t{StoredRecordAt(numMeshes)};
    uint64_t listBytes = 0;
    for (uint32_t m = 0; m < numMeshes; ++m) {
        const uint8_t* record = &block[StoredRecordAt(m)];
        const uint64_t minVert = LoadLE32(record);
        const uint64_t span = LoadLE32(record + 4);
        const uint64_t count = LoadLE32(record + 8);
        const uint64_t offset = LoadLE32(record + 12);
        // Offsets count from the entry's start, so the limit is size + 24. In a block of 200 bytes
        // a list at 112 can hold 56 indices, ending at 224, and a 57th is refused. The operands
        // are 64-bit, so a huge count cannot wrap past the test.
        if (offset % 2 != 0 || offset < recordsEnd || offset + 2 * count > storedEntrySize + uint64_t{size})
            return Refuse(refusal, "index list outside the block or misaligned");
        if (minVert + span > numVertices) return Refuse(refusal, "mesh vertex range past the vertices");
        const uint8_t* list = &block[offset - storedEntrySize];
        for (uint64_t i = 0; i < count; ++i)
            if (LoadLE16(list + 2 * i) >= numVertices) return Refuse(refusal, "index past the vertices");
        // Adds up the same rounded steps by which the build loop advances address; the two must
        // agree or the last list would run past the allocation.
        listBytes += XbRoundUp16(2 * count);
    }

    // The extra 16 bytes are slack for rounding the first list's address up, which can skip as
    // many as 15.
    const uint64_t realSize = sizeof(QxXboxInstancedHeader) + 16 +
                              sizeof(QxXboxInstancedMesh) * uint64_t{numMeshes} + listBytes;
    // Entry, header, records and index lists share this one allocation; only the vertex buffer is
    // separate.
    auto* entry = static_cast<QvResEntry*>(QvMalloc(static_cast<uint32_t>(sizeof(QvResEntry) + realSize), nativeMemoryHint));
    QVASSERT((NULL != entry) && "QvMalloc failed");
    if (entry == nullptr) return nullptr;
    std::memset(entry, 0, sizeof(QvResEntry));
    entry->dataSize = static_cast<int32_t>(realSize);
    entry->onDestroy = _qvXBResourceEntryInstanceDataDestroy;
    *entryField = entry;

    auto* header = new (QxXboxInstancedHeaderOf(entry)) QxXboxInstancedHeader{};
    // This stays the stored size, not realSize, because NativeSize and NativeWrite reckon in the
    // stored layout. The size in memory is kept in the entry's dataSize.
    header->size = size;
    header->serialNumber = LoadLE16(&block[4]);
    header->numMeshes = static_cast<uint16_t>(numMeshes);
    header->primType = LoadLE32(&block[8]);
    header->numVertices = numVertices;
    header->stride = stride;
    header->vertexAlpha = LoadLE32(&block[24]);
    auto* records = reinterpret_cast<QxXboxInstancedMesh*>(header + 1);
    header->begin = records;
    header->end = records + numMeshes;
    const QpMesh* meshes = _qpMeshHeaderMeshes(const_cast<QpMeshHeader*>(meshHeader));
    // The address itself is rounded, not an offset, so the lists are aligned wherever the
    // allocation happens to start.
    auto* address = reinterpret_cast<uint8_t*>(XbRoundUp16(reinterpret_cast<uintptr_t>(records + numMeshes)));
    for (uint32_t m = 0; m < numMeshes; ++m) {
        const uint8_t* stored = &block[StoredRecordAt(m)];
        QxXboxInstancedMesh& record = *new (records + m) QxXboxInstancedMesh{};
        record.minVert = LoadLE32(stored);
        record.numVertices = LoadLE32(stored + 4);
        record.numIndices = LoadLE32(stored + 8);
        // Materials are not stored in the block. They are matched by position, so the object's
        // meshes must come in the same order as the stored records.
        record.material = meshes[m].material;
        record.indexBuffer = reinterpret_cast<uint16_t*>(address);
        // The offset was checked in the first loop, so it is used here without another test.
        const uint8_t* list = &block[LoadLE32(stored + 12) - storedEntrySize];
        for (uint32_t i = 0; i < record.numIndices; ++i) record.indexBuffer[i] = LoadLE16(list + 2 * i);
        address += XbRoundUp16(2 * uint64_t{record.numIndices});
    }

    header->vertexBuffer = QvXbCreateVertexBuffer(static_cast<uint32_t>(vertexBytes));
    uint8_t* vertices = nullptr;
    // The order of the tests matters: the lock needs a buffer, and the read puts the vertices
    // directly into the locked memory.
    if (header->vertexBuffer == nullptr ||
        gfx::D3DVertexBuffer_Lock(header->vertexBuffer, 0, static_cast<uint32_t>(vertexBytes), &vertices, 0) != gfx::D3D_OK ||
        QvStreamRead(stream, vertices, static_cast<uint32_t>(vertexBytes)) != vertexBytes) {
        // Clears the object's field as well, so a failed read does not leave it with a half-filled
        // block.
        FreeEntry(entryField);
        return Refuse(refusal, "no vertex buffer or short vertex data");
    }
    return entry;
}

// The object's flags tell whether its data is native; a sector's are its world's.
uint32_t SectorFlags(const QpWorldSector* sector) {
    const QpWorld* world = QpWorldSectorGetWorld(sector);
    // A sector without a world counts as not native, so its size is 0 and writing it adds nothing
    // to the stream.
    return world != nullptr ? world->flags : 0;
}

QvStream* ReadInto(QvStream* stream, const char* owner, QvResEntry** entryField,
                   const QpMeshHeader* mesh) {
    // A block read before this one would be lost.
    FreeEntry(entryField);
    // The old block is gone by now even if this read fails.
    return NativeRead(stream, owner, entryField, mesh) != nullptr ? stream : nullptr;
}

}  // namespace

// Unlike writing and sizing, reading does not look at the native flag; it only needs the
// geometry's meshes.
QvStream* _qpGeometryNativeRead(QvStream* stream, QpGeometry* geometry) {
    QVCHECK(stream != nullptr && geometry != nullptr, nullptr);
    return ReadInto(stream, "Geometry", &geometry->repEntry, geometry->mesh);
}

QvStream* _qpGeometryNativeWrite(QvStream* stream, const QpGeometry* geometry) {
    QVCHECK(stream != nullptr && geometry != nullptr, nullptr);
    return NativeWrite(stream, geometry->flags, geometry->repEntry);
}

int32_t _qpGeometryNativeSize(const QpGeometry* geometry) {
    QVCHECK(geometry != nullptr, 0);
    return static_cast<int32_t>(NativeSize(geometry->flags, geometry->repEntry));
}

QvStream* _qpWorldSectorNativeRead(QvStream* stream, QpWorldSector* sector) {
    QVCHECK(stream != nullptr && sector != nullptr, nullptr);
    return ReadInto(stream, "World sector", &sector->repEntry, sector->mesh);
}

QvStream* _qpWorldSectorNativeWrite(QvStream* stream, const QpWorldSector* sector) {
    QVCHECK(stream != nullptr && sector != nullptr, nullptr);
    return NativeWrite(stream, SectorFlags(sector), sector->repEntry);
}

int32_t _qpWorldSectorNativeSize(const QpWorldSector* sector) {
    QVCHECK(sector != nullptr, 0);
    // The cast cannot turn negative, as NativeSize answers 0 for anything above INT32_MAX.
    return static_cast<int32_t>(NativeSize(SectorFlags(sector), sector->repEntry));
}
