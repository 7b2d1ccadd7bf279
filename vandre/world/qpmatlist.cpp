// Material lists and the MATLIST chunk.
#include "vandre/world/qpmatlist.h"

#include <cstdint>

#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvchunk.h"
#include "vandre/world/qpworld.h"

namespace {

// Sizes handed to the chunk header writer leave out the header itself, so the 12 bytes of each
// nested chunk are added by the chunk around it.
constexpr uint32_t chunkHeaderSize = 12;
constexpr uint32_t matListHint = 0x1030008;  // the list's arrays, which grow
constexpr uint32_t matIndexHint = 0x10501;   // entry indices while a chunk is read

// The count is widened before the multiplication so that the product cannot wrap: with 8-byte
// pointers, 0x20000000 entries give 0x100000000 bytes, which ResizeArray can then refuse.
uint64_t ArrayBytes(int32_t count) {
    return static_cast<uint64_t>(count) * sizeof(QpMaterial*);
}

// Serves both the first allocation (null array) and later growth. New entries are not set here, so
// the caller must keep track of how many are in use.
QpMaterial** ResizeArray(QpMaterial** array, int32_t count) {
    const uint64_t bytes = ArrayBytes(count);
    void* block = nullptr;
    // The cast would cut a size beyond 32 bits, so such a size never reaches the allocator and
    // ends in the same null and E_QV_NOMEM as a failed allocation.
    if (bytes <= UINT32_MAX)
        block = array != nullptr ? QvResize(array, static_cast<uint32_t>(bytes), matListHint)
                                 : QvMalloc(static_cast<uint32_t>(bytes), matListHint);
    if (block == nullptr) QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(bytes));
    return static_cast<QpMaterial**>(block);
}

// For each entry, the nearest earlier entry holding the same material, or -1.
int32_t EarlierIndex(const QpMaterialList* matList, int32_t i) {
    // Walking down from i - 1 meets the nearest match first: entries A, B, A, A give -1, -1, 0, 2.
    // Materials are compared by pointer, so two separate materials with equal contents count as
    // distinct.
    for (int32_t j = i - 1; j >= 0; --j)
        if (matList->materials[j] == matList->materials[i]) return j;
    return -1;
}

// indices is null when the failure comes before that array exists. The list counts just the
// entries appended so far, so exactly their references are released.
void ReadFail(QpMaterialList* matList, int32_t* indices) {
    if (indices != nullptr) QvFree(indices);
    _qpMaterialListDeinitialize(matList);
}

// Reads one entry's material: a new one from its MATERIAL chunk, or another
// reference to an earlier entry's. The caller gets one reference.
QpMaterial* ReadEntry(QvStream* stream, QpMaterialList* matList, int32_t i, int32_t index) {
    // Any negative index, not just the -1 that the writer stores, announces a material of its own
    // in the stream.
    if (index < 0) {
        if (!QvStreamFindChunk(stream, qvID_MATERIAL, nullptr, nullptr)) return nullptr;
        return QpMaterialStreamRead(stream);
    }
    // Only entries below i are filled at this point: entry 2 may name 0 or 1, while 2 or more
    // would pick up a slot that is not set yet.
    if (index >= i) {
        QVMESSAGE("Material list entry %d refers to entry %d, which is not an earlier one", i,
                  index);
        QVERROR(qpWORLDERRORID, E_QV_READ);
        return nullptr;
    }
    return QpMaterialAddRef(matList->materials[index]);
}

}  // namespace

// The fields are overwritten without releasing anything, so a list that already owns storage must
// go through _qpMaterialListDeinitialize instead.
QpMaterialList* _qpMaterialListInitialize(QpMaterialList* matList) {
    QVCHECK(matList != nullptr, nullptr);
    *matList = {nullptr, 0, 0};
    return matList;
}

QpMaterialList* _qpMaterialListDeinitialize(QpMaterialList* matList) {
    QVCHECK(matList != nullptr, nullptr);
    if (matList->materials != nullptr) {
        // A material standing in several entries is released once per entry, matching the
        // reference each append or copy took. The array is freed only after this walk, which still
        // reads it.
        for (int32_t i = 0; i < matList->numMaterials; ++i)
            QpMaterialDestroy(matList->materials[i]);
        QvFree(matList->materials);
    }
    *matList = {nullptr, 0, 0};
    return matList;
}

// Hands out a bare array whose entries are not set; the caller must fill them before anything
// reads or releases them.
QpMaterial** _qpMaterialListAlloc(int32_t count) {
    QVCHECK(count > 0, nullptr);
    return ResizeArray(nullptr, count);
}

// matListOut is overwritten, not released, so it must not own storage on entry. It is assigned
// last, from a local copy, and stays as it was when the allocation fails.
QpMaterialList* _qpMaterialListCopy(QpMaterialList* matListOut, const QpMaterialList* matListIn) {
    QVCHECK(matListOut != nullptr && matListIn != nullptr, nullptr);
    QpMaterialList copy = {nullptr, matListIn->numMaterials, matListIn->space};
    // Spare room is copied too: 3 entries in a space of 20 give 20 slots, the first 3 with an
    // added reference and the other 17 null.
    if (matListIn->materials != nullptr && matListIn->space > 0) {
        copy.materials = ResizeArray(nullptr, matListIn->space);
        if (copy.materials == nullptr) return nullptr;
        for (int32_t i = 0; i < copy.space; ++i)
            copy.materials[i] =
                i < copy.numMaterials ? QpMaterialAddRef(matListIn->materials[i]) : nullptr;
    } else {
        copy.space = 0;
    }
    *matListOut = copy;
    return matListOut;
}

QpMaterial* _qpMaterialListGetMaterial(const QpMaterialList* matList, int32_t matIndex) {
    QVCHECK(matList != nullptr, nullptr);
    QVCHECK((matIndex >= 0) && (matIndex < matList->numMaterials), nullptr);
    return matList->materials[matIndex];
}

QpMaterialList* _qpMaterialListSetSize(QpMaterialList* matList, int32_t size) {
    QVCHECK(matList != nullptr, nullptr);
    QVCHECK(size > 0, nullptr);
    // Asking for no more than the present space is a success that changes nothing. The fields are
    // updated only once the new array is there, and numMaterials stays as it is.
    if (size > matList->space) {
        QpMaterial** materials = ResizeArray(matList->materials, size);
        if (materials == nullptr) return nullptr;
        matList->materials = materials;
        matList->space = size;
    }
    return matList;
}

int32_t _qpMaterialListAppendMaterial(QpMaterialList* matList, QpMaterial* material) {
    QVCHECK(matList != nullptr && material != nullptr, -1);
    // A full list grows by a fixed step, for example from 20 to 40 slots. An empty list has space
    // 0, so its first append allocates here as well.
    if (matList->numMaterials >= matList->space &&
        _qpMaterialListSetSize(matList, matList->space + qpMATERIALLISTGROWTH) == nullptr)
        return -1;
    // The list takes a reference of its own; the caller still holds its one and must release it
    // when done. The count rises only after the slot is filled.
    matList->materials[matList->numMaterials] = QpMaterialAddRef(material);
    return matList->numMaterials++;
}

int32_t _qpMaterialListFindMaterialIndex(const QpMaterialList* matList,
                                         const QpMaterial* material) {
    QVCHECK(matList != nullptr, -1);
    // An empty list skips the loop and gives -1. With duplicates the search from the end decides
    // which index _qpMeshWrite stores for a mesh.
    for (int32_t i = matList->numMaterials - 1; i >= 0; --i)
        if (matList->materials[i] == material) return i;
    return -1;
}

uint32_t _qpMaterialListStreamGetSize(const QpMaterialList* matList) {
    QVCHECK(matList != nullptr, 0);
    // Counts the STRUCT and the distinct materials, but not the MATLIST header. Entries A, B, A
    // give 12 + 4 + 12 = 28 bytes, plus 12 and the material's size for A and for B, once each.
    uint32_t size = chunkHeaderSize + 4 + 4 * static_cast<uint32_t>(matList->numMaterials);
    for (int32_t i = 0; i < matList->numMaterials; ++i)
        if (EarlierIndex(matList, i) < 0)
            size += chunkHeaderSize + QpMaterialStreamGetSize(matList->materials[i]);
    return size;
}

const QpMaterialList* _qpMaterialListStreamWrite(const QpMaterialList* matList, QvStream* stream) {
    QVCHECK(matList != nullptr && stream != nullptr, nullptr);
    const uint32_t structSize = 4 + 4 * static_cast<uint32_t>(matList->numMaterials);
    if (_qvStreamWriteVersionedChunkHeader(stream, qvID_MATLIST,
                                           _qpMaterialListStreamGetSize(matList),
                                           qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr ||
        _qvStreamWriteVersionedChunkHeader(stream, qvID_STRUCT, structSize,
                                           qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr)
        return nullptr;

    uint8_t word[4];
    StoreLE32(word, static_cast<uint32_t>(matList->numMaterials));
    if (QvStreamWrite(stream, word, sizeof word) == nullptr) return nullptr;
    // Entries A, B, A are written as -1, -1, 0; the cast stores -1 as 0xFFFFFFFF, and the reader's
    // cast back to int32_t restores it.
    for (int32_t i = 0; i < matList->numMaterials; ++i) {
        StoreLE32(word, static_cast<uint32_t>(EarlierIndex(matList, i)));
        if (QvStreamWrite(stream, word, sizeof word) == nullptr) return nullptr;
    }
    // The materials follow in entry order, because the reader walks the indices in the same order
    // and takes the next MATERIAL chunk at each negative one.
    for (int32_t i = 0; i < matList->numMaterials; ++i)
        if (EarlierIndex(matList, i) < 0 &&
            QpMaterialStreamWrite(matList->materials[i], stream) == nullptr)
            return nullptr;
    return matList;
}

QpMaterialList* _qpMaterialListStreamRead(QvStream* stream, QpMaterialList* matList) {
    QVCHECK(stream != nullptr && matList != nullptr, nullptr);
    // Done before the first read, so that every early return below leaves an empty list that needs
    // no release.
    _qpMaterialListInitialize(matList);

    uint32_t structSize = 0;
    if (!QvStreamFindChunk(stream, qvID_STRUCT, &structSize, nullptr)) return nullptr;
    uint8_t word[4];
    if (structSize < sizeof word || QvStreamRead(stream, word, sizeof word) != sizeof word) {
        QVERROR(qpWORLDERRORID, E_QV_READ);
        return nullptr;
    }
    const int32_t count = static_cast<int32_t>(LoadLE32(word));
    // An empty list is complete here and never allocates; a count of 0 in a longer STRUCT falls
    // through to the mismatch error.
    if (count == 0 && structSize == 4) return matList;
    // The count must describe its STRUCT exactly, so that no entry is taken
    // from beyond it and no array is sized by a count the chunk cannot hold.
    if (count < 0 || 4 + 4 * static_cast<uint64_t>(count) != structSize) {
        QVMESSAGE("Material list of %d entries does not fit its %u-byte STRUCT chunk", count,
                  structSize);
        QVERROR(qpWORLDERRORID, E_QV_READ);
        return nullptr;
    }
    // Asked before the allocations below, so that a large count in a short stream fails without
    // reserving memory for it.
    if (!_qvStreamCanGive(stream, structSize - sizeof word, "Material list entries"))
        return nullptr;
    // Reserves all entries at once, so the appends below find room and do not grow the array in
    // steps.
    if (_qpMaterialListSetSize(matList, count) == nullptr) {
        ReadFail(matList, nullptr);
        return nullptr;
    }

    auto* indices = static_cast<int32_t*>(QvMalloc(4 * static_cast<uint32_t>(count), matIndexHint));
    if (indices == nullptr) {
        QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(4 * count));
        ReadFail(matList, nullptr);
        return nullptr;
    }
    // All indices come before the first MATERIAL chunk in the stream, so they are gathered here
    // before any material can be read.
    for (int32_t i = 0; i < count; ++i) {
        if (QvStreamRead(stream, word, sizeof word) != sizeof word) {
            QVERROR(qpWORLDERRORID, E_QV_READ);
            ReadFail(matList, indices);
            return nullptr;
        }
        indices[i] = static_cast<int32_t>(LoadLE32(word));
    }

    for (int32_t i = 0; i < count; ++i) {
        QpMaterial* material = ReadEntry(stream, matList, i, indices[i]);
        if (material == nullptr) {
            ReadFail(matList, indices);
            return nullptr;
        }
        const int32_t appended = _qpMaterialListAppendMaterial(matList, material);
        // The append took its own reference, so the one from ReadEntry is dropped whether or not
        // the append succeeded. Dropping it earlier could free a newly read material before the
        // list holds it.
        QpMaterialDestroy(material);
        if (appended < 0) {
            ReadFail(matList, indices);
            return nullptr;
        }
    }
    QvFree(indices);
    return matList;
}
