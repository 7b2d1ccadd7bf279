#pragma once

// Chunk groups: a named bracket around a run of chunks. In a stream a group is
// a GROUPSTART chunk (a 32-bit word 1 and a string chunk with the name), the
// member chunks, then an empty GROUPEND chunk.

#include <cstdint>

#include "vandre/src/qvstream.h"

// Names are shorter than this.
constexpr int32_t qvCHUNKGROUPMAXNAME = 32;

struct QvChunkGroup {
    char name[qvCHUNKGROUPMAXNAME + 1];
};

// A zero-filled group, or null.
QvChunkGroup* QvChunkGroupCreate();
// Null is allowed.
bool QvChunkGroupDestroy(QvChunkGroup* chunkGroup);
// Null sets the empty name; a name of 32 characters or more is refused.
QvChunkGroup* QvChunkGroupSetName(QvChunkGroup* chunkGroup, const char* name);
// The payload length of the group's GROUPSTART chunk.
uint32_t QvChunkGroupStreamGetSize(const QvChunkGroup* chunkGroup);
QvChunkGroup* QvChunkGroupBeginStreamWrite(QvChunkGroup* chunkGroup, QvStream* stream);
QvChunkGroup* QvChunkGroupEndStreamWrite(QvChunkGroup* chunkGroup, QvStream* stream);
// After the caller has read the GROUPSTART header: a new group with the
// name read, or null.
QvChunkGroup* QvChunkGroupBeginStreamRead(QvStream* stream);
// The caller consumes the GROUPEND chunk itself.
QvChunkGroup* QvChunkGroupEndStreamRead(QvChunkGroup* chunkGroup);

// The module's slice of the engine globals.
struct QvChunkGroupGlobals {
    struct QvFreeList* groupFreeList;
};

// The chunk group module as an engine plug-in (its slice is a
// QvChunkGroupGlobals).
void* _qvChunkGroupOpen(void* instance, int32_t offset, int32_t size);
void* _qvChunkGroupClose(void* instance, int32_t offset, int32_t size);
// The group free list's entries per block and blocks reserved at creation
// (16 and 1); set before the engine starts.
void _qvChunkGroupSetPoolParams(int32_t entriesPerBlock, int32_t numBlocksToPreallocate);
