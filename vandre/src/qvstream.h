#pragma once

// The engine's byte stream. Only streams that read a block of memory exist so
// far; the other kinds are refused at open (null) until the file functions
// and the engine's free lists are in place.

#include <cstdint>

enum QvStreamType : uint32_t {
    qvSTREAMFILE = 1,
    qvSTREAMFILENAME = 2,
    qvSTREAMMEMORY = 3,
    qvSTREAMCUSTOM = 4,
};

enum QvStreamAccessType : uint32_t {
    qvSTREAMREAD = 1,
    qvSTREAMWRITE = 2,
    qvSTREAMAPPEND = 3,
};

// The caller's description of a block of memory.
struct QvMemoryBlock {
    uint8_t* base;
    uint32_t size;
};

struct QvStreamMemory {
    uint32_t cursor;
    uint32_t capacity;  // bytes given
    uint8_t* bytes;
};

struct QvStream {
    QvStreamType type;
    QvStreamAccessType accessType;
    QvStreamMemory memory;
    bool engineOwned;  // the record came from QvStreamOpen and goes back at close
};

// pData is a QvMemoryBlock for a memory stream; it must not be null.
QvStream* QvStreamOpen(QvStreamType type, QvStreamAccessType accessType, const void* pData);
// pData receives the written block for write access; unused for read access.
bool QvStreamClose(QvStream* stream, void* pData);
// Answers the number of bytes copied: fewer than asked at the end of the stream.
uint32_t QvStreamRead(QvStream* stream, void* buffer, uint32_t length);
