// Mesh headers, their primitive types and serial numbers, the mesh module
// and the mesh-header extension.
#include "vandre/world/qpmesh.h"

#include <algorithm>
#include <iterator>

#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/world/qpbuildmesh.h"
#include "vandre/world/qpworld.h"

// Recognised by its address, not by its zero fields. It is static storage, so it must be released
// through _qpMeshDestroy and never passed to _qpMeshHeaderDestroy, which would hand it to QvFree.
QpMeshHeader qpMeshEmptyHeader = {0, 0, 0, 0, 0};

namespace {

constexpr uint32_t meshHeaderHint = 0x30502;    // lives with its owner
constexpr uint32_t buildMeshListHint = 0x40502;  // lives as long as the module
constexpr uint32_t buildMeshesPerBlock = 50;
// Indices move through the stream this many at a time.
constexpr uint32_t indexBatch = 256;
constexpr uint32_t meshPayloadBase = 12;  // flags, numMeshes, totalIndicesInMesh
constexpr uint32_t meshRecordBytes = 8;   // numIndices, material index

// State shared by all functions of the module. globals is null until the first open and again
// after the last close, which the primitive type and serial number functions test for.
struct MeshModule {
    int32_t globalsOffset = 0;
    int32_t numInstances = 0;
    QpMeshGlobals* globals = nullptr;  // the open instance's slice
    // Shared by every engine instance: made by the first open, gone with
    // the last close.
    QvFreeList* buildMeshFreeList = nullptr;
};

MeshModule meshModule;

// Builds both directions from one list of pairs so that they cannot disagree. Type bytes are
// sparse (0, 1, 2, 4, 8, 16), so the gaps, such as 3, keep the 0 filled in first and read as no
// primitive type.
void FillConversionTables(QpMeshGlobals* globals) {
    struct Pair {
        uint32_t meshType;
        int32_t primType;
    };
    static constexpr Pair pairs[] = {
        {qpMESHHEADERTRILIST, qvPRIMTYPETRILIST},     {qpMESHHEADERTRISTRIP, qvPRIMTYPETRISTRIP},
        {qpMESHHEADERTRIFAN, qvPRIMTYPETRIFAN},       {qpMESHHEADERLINELIST, qvPRIMTYPELINELIST},
        {qpMESHHEADERPOLYLINE, qvPRIMTYPEPOLYLINE},   {qpMESHHEADERPOINTLIST, qvPRIMTYPEPOINTS},
    };
    std::fill(std::begin(globals->meshTypeToPrimType), std::end(globals->meshTypeToPrimType), 0);
    // In this direction 0 is also the byte for a triangle list, so an engine type without a pair
    // turns into a triangle list.
    std::fill(std::begin(globals->primTypeToMeshType), std::end(globals->primTypeToMeshType), 0);
    for (const Pair& pair : pairs) {
        globals->meshTypeToPrimType[pair.meshType] = static_cast<uint8_t>(pair.primType);
        globals->primTypeToMeshType[pair.primType] = static_cast<uint8_t>(pair.meshType);
    }
}

// count must not exceed indexBatch, the room in the local buffer. Callers pass 2 or 3 words, or
// split longer runs into batches.
bool WriteWords(QvStream* stream, const uint32_t* words, uint32_t count) {
    uint8_t bytes[4 * indexBatch];
    for (uint32_t i = 0; i < count; ++i) StoreLE32(bytes + 4 * i, words[i]);
    return QvStreamWrite(stream, bytes, 4 * count) != nullptr;
}

// The same limit of indexBatch words holds here. A short read returns false before any word is
// stored.
bool ReadWords(QvStream* stream, uint32_t* words, uint32_t count) {
    uint8_t bytes[4 * indexBatch];
    if (QvStreamRead(stream, bytes, 4 * count) != 4 * count) return false;
    for (uint32_t i = 0; i < count; ++i) words[i] = LoadLE32(bytes + 4 * i);
    return true;
}

// header is null while nothing has been allocated. Freeing the block is enough, since the mesh
// records and indices lie inside it and the material pointers hold no references.
QpMeshHeader* MeshReadFail(QpMeshHeader* header, [[maybe_unused]] const char* what) {
    if (header != nullptr) _qpMeshHeaderDestroy(header);
    QVMESSAGE("Mesh header extension: %s", what);
    QVERROR(qpWORLDERRORID, E_QV_READ);
    return nullptr;
}

}  // namespace

bool _qpMeshModuleOpen() { return meshModule.numInstances != 0; }

QvFreeList* _qpMeshBuildMeshFreeList() { return meshModule.buildMeshFreeList; }

// The block comes back unfilled, so the caller must set every header field, firstMeshOffset
// included, before using _qpMeshHeaderMeshes.
QpMeshHeader* _qpMeshHeaderCreate(uint32_t size) {
    QVCHECK(size >= sizeof(QpMeshHeader), nullptr);
    return static_cast<QpMeshHeader*>(QvMalloc(size, meshHeaderHint));
}

void _qpMeshHeaderDestroy(QpMeshHeader* header) {
    QVCHECK(header != nullptr, );
    QvFree(header);
}

bool _qpMeshDestroy(QpMeshHeader* header) {
    QVCHECK(header != nullptr, false);
    // Only the shared empty header is left alone: a header read or built with
    // no meshes (whose serial number may have wrapped to 0) is a block of
    // its own and must go.
    if (header != &qpMeshEmptyHeader) _qpMeshHeaderDestroy(header);
    return true;
}

int32_t QpMeshHeaderGetPrimType(const QpMeshHeader* header) {
    QVCHECK(header != nullptr && meshModule.globals != nullptr, 0);
    // Only the low byte picks the type: flags of 0x101 give 1, a triangle strip. The check that
    // follows keeps the index within the table's 17 entries.
    const uint32_t type = header->flags & qpMESHHEADERPRIMMASK;
    QVCHECK(type <= qpMESHHEADERPOINTLIST, 0);
    return meshModule.globals->meshTypeToPrimType[type];
}

QpMeshHeader* QpMeshHeaderSetPrimType(QpMeshHeader* header, int32_t primType) {
    QVCHECK(header != nullptr && meshModule.globals != nullptr, nullptr);
    QVCHECK(primType >= 0 && primType <= qvPRIMTYPEPOINTS, nullptr);
    // The upper bits survive the change: flags of 0x100 set to a triangle strip become 0x101.
    header->flags = (header->flags & ~static_cast<uint32_t>(qpMESHHEADERPRIMMASK)) |
                    meshModule.globals->primTypeToMeshType[primType];
    return header;
}

QpMeshHeader* _qpMeshHeaderForAllMeshes(QpMeshHeader* header, QpMeshCallBack callback,
                                        void* data) {
    QVASSERT(meshModule.numInstances);
    QVCHECK(header != nullptr && callback != nullptr, nullptr);
    QpMesh* mesh = _qpMeshHeaderMeshes(header);
    // A null from the callback ends the walk early, but the header is returned either way, so a
    // caller that must know has to record it through data.
    for (uint32_t i = 0; i < header->numMeshes; ++i)
        if (callback(mesh + i, header, data) == nullptr) break;
    return header;
}

uint16_t _qpMeshGetNextSerialNumber() {
    QVCHECK(meshModule.globals != nullptr, 0);
    // Hands out the present number and then advances. The 16-bit counter goes from 65535 to 0, so
    // numbers repeat in a long session and 0 does turn up.
    return meshModule.globals->nextSerialNum++;
}

// Must match what _qpMeshWrite emits. Two meshes with 36 indices in all take 12 + 16 + 144 = 172
// bytes, or 28 when the owner is native. Indices take 4 bytes each in the stream, though 2 in
// memory.
int32_t _qpMeshSize(const QpMeshHeader* header, bool ownerNative) {
    QVCHECK(header != nullptr, 0);
    uint64_t size = meshPayloadBase + uint64_t{meshRecordBytes} * header->numMeshes;
    if (!ownerNative) size += 4 * uint64_t{header->totalIndicesInMesh};
    return static_cast<int32_t>(size);
}

QvStream* _qpMeshWrite(const QpMeshHeader* header, bool ownerNative, QvStream* stream,
                       const QpMaterialList* matList) {
    QVCHECK(header != nullptr && stream != nullptr && matList != nullptr, nullptr);
    // The total is written as the header holds it, so it must equal the sum of the meshes'
    // numIndices; _qpMeshRead refuses a header where the two differ.
    const uint32_t head[3] = {header->flags, header->numMeshes, header->totalIndicesInMesh};
    if (!WriteWords(stream, head, 3)) return nullptr;

    const QpMesh* mesh = _qpMeshHeaderMeshes(header);
    for (uint32_t m = 0; m < header->numMeshes; ++m, ++mesh) {
        const int32_t found = _qpMaterialListFindMaterialIndex(matList, mesh->material);
        // A material missing from the list is written as the first one.
        const uint32_t record[2] = {mesh->numIndices, static_cast<uint32_t>(std::max(found, 0))};
        if (!WriteWords(stream, record, 2)) return nullptr;
        // A native owner's record still carries its index count; just the indices are left out.
        if (ownerNative) continue;
        uint32_t words[indexBatch];
        // Widens the 16-bit indices to words one batch at a time: 600 indices go out as 256, 256
        // and 88. A mesh without indices writes nothing here.
        for (uint32_t done = 0; done < mesh->numIndices;) {
            const uint32_t count = std::min(indexBatch, mesh->numIndices - done);
            for (uint32_t i = 0; i < count; ++i) words[i] = mesh->indices[done + i];
            if (!WriteWords(stream, words, count)) return nullptr;
            done += count;
        }
    }
    return stream;
}

QpMeshHeader* _qpMeshRead(QvStream* stream, int32_t length, bool ownerNative,
                          const QpMaterialList* matList) {
    QVCHECK(stream != nullptr && matList != nullptr, nullptr);
    uint32_t head[3];
    // The signed comparison also turns away a negative length, which the conversions to unsigned
    // below would make huge.
    if (length < static_cast<int32_t>(meshPayloadBase) || !ReadWords(stream, head, 3))
        return MeshReadFail(nullptr, "too short for its counts");
    const uint32_t numMeshes = head[1];
    const uint32_t totalIndices = head[2];
    // The counts must fit the extension before they size anything.
    const uint64_t needed = meshPayloadBase + uint64_t{meshRecordBytes} * numMeshes +
                            (ownerNative ? 0 : 4 * uint64_t{totalIndices});
    // The first test protects numMeshes, which is stored in 16 bits: 65536 would become 0. The
    // sums are 64 bits wide, so large counts cannot wrap and slip under the length.
    if (numMeshes > UINT16_MAX || needed > static_cast<uint64_t>(length))
        return MeshReadFail(nullptr, "counts do not fit the extension's length");
    // Nor may they ask for more than the stream still holds.
    if (!_qvStreamCanGive(stream, needed - meshPayloadBase, "Mesh header extension"))
        return MeshReadFail(nullptr, "counts ask for more than the stream holds");

    // The cast to 32 bits loses nothing: there are at most 65535 meshes, and each index takes 2
    // bytes here for 4 in a payload whose length fits int32_t. A native header gets no index area.
    const uint64_t blockSize = _qpMeshHeaderBlockSize(numMeshes, ownerNative ? 0 : totalIndices);
    QpMeshHeader* header = _qpMeshHeaderCreate(static_cast<uint32_t>(blockSize));
    if (header == nullptr) {
        QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(blockSize));
        return nullptr;
    }
    header->flags = head[0];
    header->numMeshes = static_cast<uint16_t>(numMeshes);
    // The serial number is not part of the stream; each header read takes a fresh one from the
    // open module.
    header->serialNum = _qpMeshGetNextSerialNumber();
    header->totalIndicesInMesh = totalIndices;
    header->firstMeshOffset = 0;

    QpMesh* mesh = _qpMeshHeaderMeshes(header);
    // The index area starts right behind the last mesh record, and next marks where the coming
    // mesh's run begins.
    auto* next = reinterpret_cast<uint16_t*>(mesh + numMeshes);
    // A 64-bit sum cannot wrap, even with 65535 meshes of the largest 32-bit count.
    uint64_t indicesSoFar = 0;
    for (uint32_t m = 0; m < numMeshes; ++m, ++mesh) {
        uint32_t record[2];
        if (!ReadWords(stream, record, 2)) return MeshReadFail(header, "short read");
        const uint32_t numIndices = record[0];
        const auto matIndex = static_cast<int32_t>(record[1]);
        indicesSoFar += numIndices;
        // Tested before this mesh's indices are read, as it keeps next inside the block: with a
        // total of 6, meshes of 3 and 4 fail at the second record, when the sum reaches 7.
        if (indicesSoFar > totalIndices)
            return MeshReadFail(header, "meshes hold more indices than the header's total");
        if (matIndex < 0 || matIndex >= matList->numMaterials)
            return MeshReadFail(header, "material index outside the owner's material list");
        mesh->numIndices = numIndices;
        // The pointer is borrowed from the owner's list without a new reference, so the list must
        // keep the material for as long as the header is used.
        mesh->material = matList->materials[matIndex];
        mesh->indices = next;
        // For a native owner next never moves, so every mesh's indices points at the end of the
        // block, where there is nothing to read.
        if (ownerNative) continue;
        uint32_t words[indexBatch];
        for (uint32_t done = 0; done < numIndices;) {
            const uint32_t count = std::min(indexBatch, numIndices - done);
            if (!ReadWords(stream, words, count)) return MeshReadFail(header, "short read");
            // Indices are 16-bit in memory: the low half is kept.
            for (uint32_t i = 0; i < count; ++i) next[done + i] = static_cast<uint16_t>(words[i]);
            done += count;
        }
        next += numIndices;
    }
    // Too few indices would leave the end of the index area unset while totalIndicesInMesh still
    // counts it.
    if (indicesSoFar != totalIndices)
        return MeshReadFail(header, "meshes hold fewer indices than the header's total");
    // Payload beyond the counted data is passed over, so the stream ends exactly behind the
    // extension: a length of 200 with 172 needed skips 28 bytes.
    if (needed < static_cast<uint64_t>(length) &&
        QvStreamSkip(stream, static_cast<uint32_t>(length - needed)) == nullptr)
        return MeshReadFail(header, "short read");
    return header;
}

// Called once per engine instance, with offset and size naming the module's slice inside it. Null
// means failure and leaves the module's state as it was.
void* _qpMeshOpen(void* instance, int32_t offset, int32_t size) {
    QVASSERT(instance);
    QVASSERT(offset >= 0);
    QVASSERT(size >= static_cast<int32_t>(sizeof(QpMeshGlobals)));
    if (instance == nullptr || offset < 0 || size < static_cast<int32_t>(sizeof(QpMeshGlobals)))
        return nullptr;
    // Only the first open makes the pool. The instance count is raised at the very end, so if the
    // pool cannot be had the next open tries again.
    if (meshModule.numInstances == 0) {
        meshModule.buildMeshFreeList = QvFreeListCreateAndPreallocateSpace(
            sizeof(QpBuildMesh), buildMeshesPerBlock, alignof(QpBuildMesh), 1, nullptr,
            buildMeshListHint);
        if (meshModule.buildMeshFreeList == nullptr) return nullptr;
    }
    auto* globals = reinterpret_cast<QpMeshGlobals*>(static_cast<unsigned char*>(instance) + offset);
    // Starts at 1, so that the first headers numbered after an open differ from the shared empty
    // header's 0.
    globals->nextSerialNum = 1;
    FillConversionTables(globals);
    meshModule.globalsOffset = offset;
    meshModule.globals = globals;
    ++meshModule.numInstances;
    return instance;
}

void* _qpMeshClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    // The guard keeps a close without a matching open from driving the count below zero, which
    // _qpMeshModuleOpen would report as open.
    if (meshModule.numInstances > 0) --meshModule.numInstances;
    if (meshModule.numInstances == 0) {
        // The pool may be missing here, after a close that follows no successful open. Clearing
        // both pointers makes _qpMeshBuildMeshFreeList return null and lets the next open start
        // afresh.
        if (meshModule.buildMeshFreeList != nullptr) QvFreeListDestroy(meshModule.buildMeshFreeList);
        meshModule.buildMeshFreeList = nullptr;
        meshModule.globals = nullptr;
    }
    return instance;
}
