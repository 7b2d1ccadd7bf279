#include "vandre/src/qvchunkgroup.h"

#include <cstring>

#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/plcore/qvstring.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"

namespace {

constexpr uint32_t groupHint = 0x30412;
constexpr uint32_t groupFreeListHint = 0x40412;
// The word and the string chunk's header that precede the name's payload.
constexpr uint32_t groupStartOverhead = 16;

struct ChunkGroupModule {
    int32_t numInstances;
    QvChunkGroupGlobals* globals;  // the open instance's slice
};
ChunkGroupModule chunkGroupModule = {0, nullptr};

QvFreeList groupFreeListRecord;
int32_t groupEntriesPerBlock = 16;
int32_t groupBlocksToReserve = 1;

QvFreeList* GroupFreeList() {
    return chunkGroupModule.globals != nullptr ? chunkGroupModule.globals->groupFreeList
                                               : nullptr;
}

}  // namespace

QvChunkGroup* QvChunkGroupCreate() {
    QVASSERT(chunkGroupModule.numInstances);
    QvFreeList* freeList = GroupFreeList();
    if (freeList == nullptr) return nullptr;
    auto* chunkGroup = static_cast<QvChunkGroup*>(QVSRCGLOBAL(objectAlloc)(freeList, groupHint));
    if (chunkGroup == nullptr) return nullptr;
    std::memset(chunkGroup, 0, sizeof(QvChunkGroup));
    return chunkGroup;
}

bool QvChunkGroupDestroy(QvChunkGroup* chunkGroup) {
    QVASSERT(chunkGroupModule.numInstances);
    QvFreeList* freeList = GroupFreeList();
    if (chunkGroup != nullptr && freeList != nullptr)
        QVSRCGLOBAL(objectFree)(freeList, chunkGroup);
    return true;
}

QvChunkGroup* QvChunkGroupSetName(QvChunkGroup* chunkGroup, const char* name) {
    QVASSERT(chunkGroupModule.numInstances);
    QVASSERT(chunkGroup);
    if (chunkGroup == nullptr) return nullptr;
    if (name == nullptr) name = "";

    const size_t length = qvstrlen(name);
    if (length >= static_cast<size_t>(qvCHUNKGROUPMAXNAME)) {
        QVMESSAGE("Name must be less than %d characters.", qvCHUNKGROUPMAXNAME);
        return nullptr;
    }
    std::memcpy(chunkGroup->name, name, length + 1);
    return chunkGroup;
}

uint32_t QvChunkGroupStreamGetSize(const QvChunkGroup* chunkGroup) {
    QVASSERT(chunkGroupModule.numInstances);
    QVASSERT(chunkGroup);
    if (chunkGroup == nullptr) return 0;
    return _qvStringStreamGetSize(chunkGroup->name) + groupStartOverhead;
}

QvChunkGroup* QvChunkGroupBeginStreamWrite(QvChunkGroup* chunkGroup, QvStream* stream) {
    QVASSERT(chunkGroupModule.numInstances);
    QVASSERT(chunkGroup);
    QVASSERT(stream);
    if (chunkGroup == nullptr || stream == nullptr) return nullptr;

    const int32_t one = 1;
    if (_qvStreamWriteVersionedChunkHeader(stream, qvID_GROUPSTART,
                                           QvChunkGroupStreamGetSize(chunkGroup),
                                           qvLIBRARYCURRENTVERSION, qvLIBRARYBUILDNUMBER) == nullptr ||
        QvStreamWriteInt32(stream, &one, sizeof one) == nullptr ||
        _qvStringStreamWrite(chunkGroup->name, stream) == nullptr)
        return nullptr;
    return chunkGroup;
}

QvChunkGroup* QvChunkGroupEndStreamWrite(QvChunkGroup* chunkGroup, QvStream* stream) {
    QVASSERT(chunkGroupModule.numInstances);
    QVASSERT(chunkGroup);
    QVASSERT(stream);
    if (chunkGroup == nullptr || stream == nullptr) return nullptr;

    if (_qvStreamWriteVersionedChunkHeader(stream, qvID_GROUPEND, 0, qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr)
        return nullptr;
    return chunkGroup;
}

QvChunkGroup* QvChunkGroupBeginStreamRead(QvStream* stream) {
    QVASSERT(chunkGroupModule.numInstances);
    QVASSERT(stream);
    if (stream == nullptr) return nullptr;

    QvChunkGroup* chunkGroup = QvChunkGroupCreate();
    if (chunkGroup == nullptr) return nullptr;

    int32_t word;
    if (QvStreamReadInt32(stream, &word, sizeof word) == nullptr ||
        _qvStringStreamFindAndRead(chunkGroup->name, stream, sizeof chunkGroup->name) == nullptr) {
        QvChunkGroupDestroy(chunkGroup);
        return nullptr;
    }
    return chunkGroup;
}

QvChunkGroup* QvChunkGroupEndStreamRead(QvChunkGroup* chunkGroup) {
    QVASSERT(chunkGroupModule.numInstances);
    return chunkGroup;
}

void* _qvChunkGroupOpen(void* instance, int32_t offset, int32_t size) {
    QVASSERT(instance);
    QVASSERT(offset >= 0);
    QVASSERT(size >= static_cast<int32_t>(sizeof(QvChunkGroupGlobals)));
    QVASSERT(chunkGroupModule.numInstances == 0);
    if (instance == nullptr || offset < 0 ||
        size < static_cast<int32_t>(sizeof(QvChunkGroupGlobals)) ||
        chunkGroupModule.numInstances != 0)
        return nullptr;

    auto* globals =
        reinterpret_cast<QvChunkGroupGlobals*>(static_cast<unsigned char*>(instance) + offset);
    globals->groupFreeList = QvFreeListCreateAndPreallocateSpace(
        sizeof(QvChunkGroup), static_cast<uint32_t>(groupEntriesPerBlock), 4,
        static_cast<uint32_t>(groupBlocksToReserve), &groupFreeListRecord, groupFreeListHint);
    if (globals->groupFreeList == nullptr) return nullptr;

    chunkGroupModule.globals = globals;
    ++chunkGroupModule.numInstances;
    return instance;
}

void* _qvChunkGroupClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    QVASSERT(chunkGroupModule.numInstances > 0);
    if (chunkGroupModule.globals != nullptr) {
        if (chunkGroupModule.globals->groupFreeList != nullptr)
            QvFreeListDestroy(chunkGroupModule.globals->groupFreeList);
        chunkGroupModule.globals->groupFreeList = nullptr;
        chunkGroupModule.globals = nullptr;
    }
    if (chunkGroupModule.numInstances > 0) --chunkGroupModule.numInstances;
    return instance;
}

void _qvChunkGroupSetPoolParams(int32_t entriesPerBlock, int32_t numBlocksToPreallocate) {
    QVASSERT(entriesPerBlock > 0);
    QVASSERT(numBlocksToPreallocate >= 0);
    if (entriesPerBlock <= 0 || numBlocksToPreallocate < 0) return;
    groupEntriesPerBlock = entriesPerBlock;
    groupBlocksToReserve = numBlocksToPreallocate;
}
