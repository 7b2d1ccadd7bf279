/*
 * Moves bytes to and from a caller's file handle, a file opened by name, a memory block or a set
 * of caller functions. Opening takes a record from the module's free list, fills the union member
 * that fits the type, and gives the record back if that fails. Reads, writes and skips check the
 * access type first and then switch on the stored type to reach that same member. The module has
 * to be opened before any stream, because that creates the free list and publishes it through
 * streamModule; once it is closed, opening a stream returns null.
 */
#include "vandre/src/qvstream.h"

#include <cstring>

#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvfile.h"

// Files through the table the file-system manager installs.
using namespace QvCoreFiles;

namespace {

constexpr uint32_t streamHint = 0x30404;
constexpr uint32_t streamResizeHint = 0x1030404;
constexpr uint32_t streamFreeListHint = 0x40404;
// A memory stream grows by at least this much, so small writes rarely resize.
constexpr uint32_t memoryGrowth = 512;
// ... and by at least this share of what it holds, so that each resize's copy
// is paid for by the bytes written since the last one and writing n bytes
// copies O(n) in all, however the writes are cut.
constexpr uint32_t memoryGrowthShare = 4;
// File seeks take a signed 32-bit offset.
constexpr uint32_t maxSeekStep = 0x7FFFFFFF;

// The count is 0 or 1, since opening refuses a second instance, and globals is non-null only
// between a successful open and the close.
struct StreamModule {
    int32_t numInstances;
    QvStreamGlobals* globals;  // the open instance's slice
};
StreamModule streamModule = {0, nullptr};

QvFreeList streamFreeListRecord;
// Both values are read only when the module opens, so a change made later takes effect at the next
// open.
int32_t streamEntriesPerBlock = 16;
int32_t streamBlocksToReserve = 1;

// Null while the module is closed. Opening then fails, and closing a leftover stream skips giving
// its record back to a list that no longer exists.
QvFreeList* StreamFreeList() {
    return streamModule.globals != nullptr ? streamModule.globals->streamFreeList : nullptr;
}

// pData is the handle itself, not a pointer to it. Asking for its position serves as the check
// that it is usable; the position is left as it was, so the stream carries on from wherever the
// caller had got to.
bool InitFile(QvStream* stream, const void* pData) {
    // The caller's handle must name an open file.
    struct {
        void* voidptr;
    } voidptr = {const_cast<void*>(pData)};
    QVASSERT(-1 != QvFtell(voidptr.voidptr));
    if (QvFtell(voidptr.voidptr) == -1) return false;
    stream->Type.file.fpFile = voidptr.voidptr;
    return true;
}

// An unknown access type leaves mode null, which skips the open and then falls into the same
// failure path as a file that would not open, so both errors are raised. Mode "wb" empties an
// existing file, while "ab" keeps its contents and writes at the end.
bool InitFileName(QvStream* stream, const void* pData) {
    const char* name = static_cast<const char*>(pData);
    const char* mode = nullptr;
    switch (stream->accessType) {
    case qvSTREAMREAD: mode = "rb"; break;
    case qvSTREAMWRITE: mode = "wb"; break;
    case qvSTREAMAPPEND: mode = "ab"; break;
    default: QVERROR(qvCOREPLUGINID, E_QV_INVSTREAMACCESSTYPE); break;
    }
    void* file = mode != nullptr ? QvFopen(name, mode) : nullptr;
    if (file == nullptr) {
        QVERROR(qvCOREPLUGINID, E_QV_BADOPEN, name);
        return false;
    }
    stream->Type.file.fpFile = file;
    return true;
}

// For reading and appending the stream works directly on the caller's block, without a copy, so
// the block has to stay valid while the stream is open. Reading starts at 0 and appending at the
// block's size. A block of 100 bytes opened for append has cursor and capacity both 100, so its
// first non-empty write has to grow it.
bool InitMemory(QvStream* stream, const void* pData) {
    const QvMemoryBlock* block = static_cast<const QvMemoryBlock*>(pData);
    QvStreamMemory& memory = stream->Type.memory;
    switch (stream->accessType) {
    case qvSTREAMWRITE:
        // A new block is made on the first write; the caller's is not used.
        memory.cursor = 0;
        memory.capacity = 0;
        memory.bytes = nullptr;
        return true;
    case qvSTREAMREAD:
    case qvSTREAMAPPEND:
        // A block without memory can only be empty.
        if (block->base == nullptr && block->size != 0) {
            QVERROR(qvCOREPLUGINID, E_QV_NULLP);
            return false;
        }
        memory.cursor = stream->accessType == qvSTREAMREAD ? 0 : block->size;
        memory.capacity = block->size;
        memory.bytes = block->base;
        return true;
    default:
        QVERROR(qvCOREPLUGINID, E_QV_INVSTREAMACCESSTYPE);
        return false;
    }
}

// A short read still delivers what is left and raises the end-of-stream error as well. With
// capacity 100 and cursor 90, a request for 25 bytes copies 10, returns 10 and leaves the cursor
// at 100.
uint32_t ReadMemory(QvStream* stream, void* buffer, uint32_t length) {
    QvStreamMemory& memory = stream->Type.memory;
    const uint32_t remaining = memory.capacity > memory.cursor ? memory.capacity - memory.cursor : 0;
    uint32_t count = length;
    if (remaining < length) {
        count = remaining;
        QVERROR(qvCOREPLUGINID, E_QV_ENDOFSTREAM);
    }
    // An empty block may have a null base, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (count != 0) std::memcpy(buffer, memory.bytes + memory.cursor, count);
    memory.cursor += count;
    return count;
}

// The cursor never passes the capacity, which keeps the unsigned subtraction below from wrapping.
// The stream's pointer and capacity change only after an allocation has succeeded, so a failed
// write leaves the cursor and the recorded block as they were.
bool WriteMemory(QvStream* stream, const void* buffer, uint32_t length) {
    QvStreamMemory& memory = stream->Type.memory;
    if (memory.bytes == nullptr) {
        // The first block is 512 bytes whatever the length. A first write of 2000 bytes therefore
        // allocates 512 and then grows at once to 512 + 2000 = 2512.
        memory.bytes = static_cast<uint8_t*>(QvMalloc(memoryGrowth, streamHint));
        if (memory.bytes == nullptr) {
            QVERROR(qvCOREPLUGINID, E_QV_NOMEM, static_cast<int>(memoryGrowth));
            return false;
        }
        memory.capacity = memoryGrowth;
    }

    if (memory.capacity - memory.cursor < length) {
        // The least growth that serves the write; failing that is the error.
        const uint32_t added = length < memoryGrowth ? memoryGrowth : length;
        // The sums are 64-bit so that a size beyond 32 bits is noticed rather than wrapped. With a
        // full block of 512 and a write of 100, added is 512 and the share only 128, giving 1024.
        // With a full block of 8192, the share of 2048 wins and the new size is 10240.
        const uint64_t needed = static_cast<uint64_t>(memory.capacity) + added;
        const uint64_t share = memory.capacity / memoryGrowthShare;
        const uint64_t ample = added < share ? memory.capacity + share : needed;
        uint8_t* grown = nullptr;
        uint64_t newSize = ample;
        if (ample <= UINT32_MAX)
            grown = static_cast<uint8_t*>(
                QvResize(memory.bytes, static_cast<uint32_t>(ample), streamResizeHint));
        // The larger growth is only a preference. When it is too big for 32 bits or the memory is
        // refused, the smaller size that still holds the write gets a try before the write fails.
        if (grown == nullptr && ample != needed && needed <= UINT32_MAX) {
            newSize = needed;
            grown = static_cast<uint8_t*>(
                QvResize(memory.bytes, static_cast<uint32_t>(needed), streamResizeHint));
        }
        if (grown == nullptr) {
            QVERROR(qvCOREPLUGINID, E_QV_NOMEM, static_cast<int>(added));
            return false;
        }
        memory.bytes = grown;
        memory.capacity = static_cast<uint32_t>(newSize);
    }

    if (length != 0) std::memcpy(memory.bytes + memory.cursor, buffer, length);
    memory.cursor += length;
    return true;
}

}  // namespace

// The returned record belongs to the stream module and goes back through QvStreamClose. pData must
// be non-null for every type, including a memory stream opened for writing, which does not use the
// block.
QvStream* QvStreamOpen(QvStreamType type, QvStreamAccessType accessType, const void* pData) {
    QVASSERT(streamModule.numInstances);
    QVASSERT(pData);
    if (pData == nullptr) return nullptr;

    QvFreeList* freeList = StreamFreeList();
    if (freeList == nullptr) return nullptr;
    auto* stream = static_cast<QvStream*>(QVSRCGLOBAL(objectAlloc)(freeList, streamHint));
    if (stream == nullptr) return nullptr;

    stream->type = type;
    stream->accessType = accessType;
    // Tells QvStreamClose to return this record to the free list.
    stream->engineOwned = true;

    bool opened = false;
    switch (type) {
    case qvSTREAMFILE: opened = InitFile(stream, pData); break;
    case qvSTREAMFILENAME: opened = InitFileName(stream, pData); break;
    case qvSTREAMMEMORY: opened = InitMemory(stream, pData); break;
    case qvSTREAMCUSTOM:
        // The function table is copied, so the caller's record need not outlive this call;
        // whatever userData points to must.
        stream->Type.custom = *static_cast<const QvStreamCustom*>(pData);
        opened = true;
        break;
    default: QVERROR(qvCOREPLUGINID, E_QV_INVSTREAMTYPE); break;
    }

    // The helpers only report failure, so the record is given back here, in one place for every
    // type.
    if (!opened) {
        QVSRCGLOBAL(objectFree)(freeList, stream);
        return nullptr;
    }
    return stream;
}

// The backing is finished first and the record given back last, because the switch still reads the
// record. The pointer must not be used afterwards, even when the result is false: a failed file
// close or an unknown type does not keep the record alive.
bool QvStreamClose(QvStream* stream, void* pData) {
    QVASSERT(streamModule.numInstances);
    QVASSERT(stream);
    if (stream == nullptr) return false;

    bool result = true;
    switch (stream->type) {
    case qvSTREAMFILE: break;  // the caller owns the handle
    case qvSTREAMFILENAME: result = QvFclose(stream->Type.file.fpFile) == 0; break;
    case qvSTREAMMEMORY:
        if (stream->accessType == qvSTREAMWRITE || stream->accessType == qvSTREAMAPPEND) {
            QvStreamMemory& memory = stream->Type.memory;
            if (pData != nullptr) {
                auto* block = static_cast<QvMemoryBlock*>(pData);
                block->base = memory.bytes;
                // The size handed over is what was written, not what was allocated: 100 bytes in a
                // 512-byte block give a size of 100. If nothing was ever written, base is null and
                // size is 0.
                block->size = memory.cursor;
            } else if (stream->accessType == qvSTREAMWRITE) {
                // Nobody takes the block the stream made: it would be lost.
                QvFree(memory.bytes);
            }
        }
        break;
    case qvSTREAMCUSTOM:
        if (stream->Type.custom.closeFn != nullptr)
            stream->Type.custom.closeFn(stream->Type.custom.userData);
        break;
    default:
        QVERROR(qvCOREPLUGINID, E_QV_INVSTREAMTYPE);
        result = false;
        break;
    }

    // A record with engineOwned false is closed but stays with whoever supplied it.
    if (stream->engineOwned) {
        QvFreeList* freeList = StreamFreeList();
        if (freeList != nullptr) QVSRCGLOBAL(objectFree)(freeList, stream);
    }
    return result;
}

// A result of 0 can mean a wrong access type, a null argument, a zero length, the end of the
// stream or a failure, so callers should compare the count with what they asked for.
uint32_t QvStreamRead(QvStream* stream, void* buffer, uint32_t length) {
    QVASSERT(streamModule.numInstances);
    QVASSERT(stream);
    if (stream == nullptr) return 0;
    QVASSERT(stream->accessType == qvSTREAMREAD);
    QVASSERT(buffer);
    QVASSERT(length > 0);
    if (stream->accessType != qvSTREAMREAD || buffer == nullptr || length == 0) return 0;

    switch (stream->type) {
    case qvSTREAMFILE:
    case qvSTREAMFILENAME: {
        void* file = stream->Type.file.fpFile;
        // The element size is 1, so the count returned is in bytes and can be compared with length
        // directly.
        const uint32_t count = QvFread(buffer, 1, length, file);
        if (count != length) {
            if (!QvFeof(file))
                QVERROR(qvCOREPLUGINID, E_QV_READ);
            else
                QVERROR(qvCOREPLUGINID, E_QV_ENDOFSTREAM);
        }
        return count;
    }
    case qvSTREAMMEMORY: return ReadMemory(stream, buffer, length);
    case qvSTREAMCUSTOM: {
        const QvStreamCustom& custom = stream->Type.custom;
        QVASSERT(custom.readFn);
        if (custom.readFn == nullptr) return 0;
        // No error is raised here for a short count from a custom reader; the caller sees only the
        // smaller number.
        const uint32_t count = custom.readFn(custom.userData, buffer, length);
        // A reader that claims more than was asked cannot have put it in the buffer.
        return count <= length ? count : length;
    }
    default: QVERROR(qvCOREPLUGINID, E_QV_INVSTREAMTYPE); return 0;
    }
}

// Returns the stream itself on success and null on failure. A null buffer is accepted only
// together with a length of zero.
QvStream* QvStreamWrite(QvStream* stream, const void* buffer, uint32_t length) {
    QVASSERT(streamModule.numInstances);
    QVASSERT(stream);
    if (stream == nullptr) return nullptr;
    QVASSERT((stream->accessType == qvSTREAMWRITE) || (stream->accessType == qvSTREAMAPPEND));
    QVASSERT(buffer || length == 0);
    if ((stream->accessType != qvSTREAMWRITE && stream->accessType != qvSTREAMAPPEND) ||
        (buffer == nullptr && length != 0))
        return nullptr;

    switch (stream->type) {
    case qvSTREAMFILE:
    case qvSTREAMFILENAME:
        if (QvFwrite(buffer, 1, length, stream->Type.file.fpFile) != length) {
            QVERROR(qvCOREPLUGINID, E_QV_WRITE);
            return nullptr;
        }
        return stream;
    case qvSTREAMMEMORY: return WriteMemory(stream, buffer, length) ? stream : nullptr;
    case qvSTREAMCUSTOM: {
        const QvStreamCustom& custom = stream->Type.custom;
        QVASSERT(custom.writeFn);
        if (custom.writeFn == nullptr) return nullptr;
        return custom.writeFn(custom.userData, buffer, length) ? stream : nullptr;
    }
    default: QVERROR(qvCOREPLUGINID, E_QV_INVSTREAMTYPE); return nullptr;
    }
}

// A skip of zero succeeds before the type is looked at, so a custom stream's skip function is not
// called for it.
QvStream* QvStreamSkip(QvStream* stream, uint32_t offset) {
    QVASSERT(streamModule.numInstances);
    QVASSERT(stream);
    if (stream == nullptr) return nullptr;
    QVASSERT(stream->accessType == qvSTREAMREAD);
    if (stream->accessType != qvSTREAMREAD) return nullptr;
    if (offset == 0) return stream;

    switch (stream->type) {
    case qvSTREAMFILE:
    case qvSTREAMFILENAME: {
        void* file = stream->Type.file.fpFile;
        // In steps a signed offset can carry, so a large skip never goes back.
        while (offset > 0) {
            // A skip of 0x90000000 becomes one step of 0x7FFFFFFF and one of 0x10000001. If a
            // later step fails, the earlier ones are not undone.
            const uint32_t step = offset < maxSeekStep ? offset : maxSeekStep;
            if (QvFseek(file, static_cast<int32_t>(step), 1) != 0) {
                if (QvFeof(file)) QVERROR(qvCOREPLUGINID, E_QV_ENDOFSTREAM);
                return nullptr;
            }
            offset -= step;
        }
        return stream;
    }
    case qvSTREAMMEMORY: {
        QvStreamMemory& memory = stream->Type.memory;
        // The sum is widened because it could wrap in 32 bits: cursor 16 plus offset 0xFFFFFFF8
        // would come out as 8 and look valid. A skip that goes too far leaves the cursor at the
        // end, so later reads find nothing.
        if (static_cast<uint64_t>(memory.cursor) + offset <= memory.capacity) {
            memory.cursor += offset;
            return stream;
        }
        memory.cursor = memory.capacity;
        QVERROR(qvCOREPLUGINID, E_QV_ENDOFSTREAM);
        return nullptr;
    }
    case qvSTREAMCUSTOM: {
        const QvStreamCustom& custom = stream->Type.custom;
        QVASSERT(custom.skipFn);
        if (custom.skipFn == nullptr) return nullptr;
        return custom.skipFn(custom.userData, offset) ? stream : nullptr;
    }
    default: QVERROR(qvCOREPLUGINID, E_QV_INVSTREAMTYPE); return nullptr;
    }
}

// Any type other than file and memory reports the largest value, which makes _qvStreamCanGive
// accept every length for it. A null stream has nothing left.
uint64_t _qvStreamBytesLeft(const QvStream* stream) {
    if (stream == nullptr) return 0;
    switch (stream->type) {
    case qvSTREAMFILE:
    case qvSTREAMFILENAME: return _qvFileBytesLeft(stream->Type.file.fpFile);
    case qvSTREAMMEMORY: {
        const QvStreamMemory& memory = stream->Type.memory;
        return memory.capacity > memory.cursor ? memory.capacity - memory.cursor : 0;
    }
    default: return UINT64_MAX;
    }
}

// A length equal to what is left passes, and so does zero at the end of the stream. The position
// does not move, so the caller can go straight on to read.
bool _qvStreamCanGive(QvStream* stream, uint64_t length, [[maybe_unused]] const char* what) {
    if (stream == nullptr) return false;
    const uint64_t left = _qvStreamBytesLeft(stream);
    if (length <= left) return true;
    QVMESSAGE("%s of %llu bytes is more than the %llu bytes left in its stream", what,
              static_cast<unsigned long long>(length), static_cast<unsigned long long>(left));
    QVERROR(qvCOREPLUGINID, E_QV_ENDOFSTREAM);
    return false;
}

// The slice lies offset bytes into instance. The free list is made before the globals are
// published and the count raised, so a failure leaves the module closed and a later open can try
// again.
void* _qvStreamModuleOpen(void* instance, int32_t offset, int32_t size) {
    QVASSERT(instance);
    QVASSERT(offset >= 0);
    QVASSERT(size >= static_cast<int32_t>(sizeof(QvStreamGlobals)));
    QVASSERT(streamModule.numInstances == 0);
    if (instance == nullptr || offset < 0 || size < static_cast<int32_t>(sizeof(QvStreamGlobals)) ||
        streamModule.numInstances != 0)
        return nullptr;

    auto* globals =
        reinterpret_cast<QvStreamGlobals*>(static_cast<unsigned char*>(instance) + offset);
    globals->streamFreeList = QvFreeListCreateAndPreallocateSpace(
        sizeof(QvStream), static_cast<uint32_t>(streamEntriesPerBlock), alignof(QvStream),
        static_cast<uint32_t>(streamBlocksToReserve), &streamFreeListRecord, streamFreeListHint);
    if (globals->streamFreeList == nullptr) return nullptr;

    streamModule.globals = globals;
    ++streamModule.numInstances;
    return instance;
}

// The list is destroyed before the pointers to it are cleared. Every step is guarded, so in a
// build without assertions a close with no matching open changes nothing.
void* _qvStreamModuleClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    QVASSERT(streamModule.numInstances > 0);
    if (streamModule.globals != nullptr) {
        if (streamModule.globals->streamFreeList != nullptr)
            QvFreeListDestroy(streamModule.globals->streamFreeList);
        streamModule.globals->streamFreeList = nullptr;
        streamModule.globals = nullptr;
    }
    if (streamModule.numInstances > 0) --streamModule.numInstances;
    return instance;
}

// Both values are checked before either is stored, so a bad one leaves the old pair in place. Zero
// reserved blocks is allowed, zero entries per block is not.
void _qvStreamSetPoolParams(int32_t entriesPerBlock, int32_t numBlocksToPreallocate) {
    QVASSERT(entriesPerBlock > 0);
    QVASSERT(numBlocksToPreallocate >= 0);
    if (entriesPerBlock <= 0 || numBlocksToPreallocate < 0) return;
    streamEntriesPerBlock = entriesPerBlock;
    streamBlocksToReserve = numBlocksToPreallocate;
}
