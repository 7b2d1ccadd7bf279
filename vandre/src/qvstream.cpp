#include "vandre/src/qvstream.h"

#include <cstring>
#include <new>

QvStream* QvStreamOpen(QvStreamType type, QvStreamAccessType accessType, const void* pData) {
    if (pData == nullptr) return nullptr;
    if (type != qvSTREAMMEMORY || accessType != qvSTREAMREAD) return nullptr;

    const QvMemoryBlock& block = *static_cast<const QvMemoryBlock*>(pData);
    // A block without memory can only be empty; anything else would read through null.
    if (block.base == nullptr && block.size != 0) return nullptr;

    QvStream* stream = new (std::nothrow) QvStream;
    if (stream == nullptr) return nullptr;
    stream->type = type;
    stream->accessType = accessType;
    stream->memory.cursor = 0;
    stream->memory.capacity = block.size;
    stream->memory.bytes = block.base;
    stream->engineOwned = true;
    return stream;
}

bool QvStreamClose(QvStream* stream, void* /*pData*/) {
    if (stream == nullptr) return false;
    // The memory of a read stream belongs to the caller and is never freed here.
    if (stream->engineOwned) delete stream;
    return true;
}

uint32_t QvStreamRead(QvStream* stream, void* buffer, uint32_t length) {
    if (stream == nullptr || buffer == nullptr || length == 0) return 0;
    if (stream->accessType != qvSTREAMREAD || stream->type != qvSTREAMMEMORY) return 0;

    QvStreamMemory& memory = stream->memory;
    const uint32_t remaining = memory.capacity - memory.cursor;
    const uint32_t count = length < remaining ? length : remaining;
    if (count != 0) std::memcpy(buffer, memory.bytes + memory.cursor, count);
    memory.cursor += count;
    return count;
}
