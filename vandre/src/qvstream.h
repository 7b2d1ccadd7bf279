#pragma once

// The engine's byte stream. A stream reads or writes a file that the caller
// opened, a file it opens by name, a block of memory (which grows while it is
// written), or a pair of caller functions. Its position only moves forward.
//
// Streams come from the stream module's free list and can be used while the
// module is open, that is while the engine is started. Failures set an engine
// error and report it.

#include <cstdint>

enum QvStreamType : uint32_t {
    qvSTREAMFILE = 1,      // a file handle from QvFopen, owned by the caller
    qvSTREAMFILENAME = 2,  // a file the stream opens by name and closes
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

struct QvStreamFile {
    void* fpFile;
};

struct QvStreamMemory {
    uint32_t cursor;
    uint32_t capacity;  // bytes allocated or given
    uint8_t* bytes;
};

typedef void (*QvStreamCloseFunction)(void* userData);
typedef uint32_t (*QvStreamReadFunction)(void* userData, void* buffer, uint32_t length);
typedef bool (*QvStreamWriteFunction)(void* userData, const void* buffer, uint32_t length);
typedef bool (*QvStreamSkipFunction)(void* userData, uint32_t offset);

// A custom stream's functions; any may be null when the stream is not used
// that way. This record is also the open argument of a custom stream.
struct QvStreamCustom {
    QvStreamCloseFunction closeFn;
    QvStreamReadFunction readFn;
    QvStreamWriteFunction writeFn;
    QvStreamSkipFunction skipFn;
    void* userData;
};

union QvStreamUnion {
    QvStreamFile file;
    QvStreamMemory memory;
    QvStreamCustom custom;
};

struct QvStream {
    QvStreamType type;
    QvStreamAccessType accessType;
    QvStreamUnion Type;
    bool engineOwned;  // the record came from QvStreamOpen and goes back at close
};

// pData, by type: a file handle, a file name, a QvMemoryBlock or a
// QvStreamCustom. A memory stream opened for writing starts empty; one opened
// for appending continues the given block, which must have come from the
// engine's memory functions (it is resized as it grows).
QvStream* QvStreamOpen(QvStreamType type, QvStreamAccessType accessType, const void* pData);
// For a memory stream opened for writing or appending, a non-null pData (a
// QvMemoryBlock) receives the block and the number of bytes written, and the
// caller then owns the block (free it with the engine's memory functions). A
// block written from scratch that nobody receives is freed here.
bool QvStreamClose(QvStream* stream, void* pData);
// The bytes read: fewer than asked at the end of the stream.
uint32_t QvStreamRead(QvStream* stream, void* buffer, uint32_t length);
QvStream* QvStreamWrite(QvStream* stream, const void* buffer, uint32_t length);
// Moves forward; null at the end of the stream.
QvStream* QvStreamSkip(QvStream* stream, uint32_t offset);

// Whether a read stream can still give `length` bytes, asked before memory is
// set aside for a size that came from the stream itself. Memory and file
// streams know where they end; a custom stream is taken at its word. When it
// cannot, reports `what` and the sizes, sets E_QV_ENDOFSTREAM and answers
// false; nothing is read.
bool _qvStreamCanGive(QvStream* stream, uint64_t length, const char* what);
// The bytes a read stream can still give; the largest count for a custom
// stream, which cannot tell.
uint64_t _qvStreamBytesLeft(const QvStream* stream);

// The module's slice of the engine globals.
struct QvStreamGlobals {
    struct QvFreeList* streamFreeList;
};

// The stream module as an engine plug-in (its slice is a QvStreamGlobals).
void* _qvStreamModuleOpen(void* instance, int32_t offset, int32_t size);
void* _qvStreamModuleClose(void* instance, int32_t offset, int32_t size);
// The stream free list's entries per block and blocks reserved at creation
// (16 and 1); set before the engine starts.
void _qvStreamSetPoolParams(int32_t entriesPerBlock, int32_t numBlocksToPreallocate);
