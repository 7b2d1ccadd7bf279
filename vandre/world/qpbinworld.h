#pragma once

// The WORLD chunk: a world's header record, its material list, its tree of
// plane and world sectors (each world sector with its vertex and triangle
// arrays and its plug-in data) and the world's own plug-in data. The reader
// rebuilds the whole world in one block whose size it computes from the
// header record; every part is carved from it only after the cursor was
// checked, so counts that disagree with the sectors found refuse the chunk
// rather than write past it. Also the right-to-render extension of worlds and
// world sectors. Main thread only.

#include <cstdint>

#include "vandre/src/qvstream.h"
#include "vandre/world/qpworld.h"

// The records, as read (the stream holds them little-endian).
struct QpWorldChunkInfo {
    int32_t rootIsWorldSector;
    QvV3d invWorldOrigin;
    int32_t numTriangles;
    int32_t numVertices;
    int32_t numPlaneSectors;
    int32_t numWorldSectors;
    int32_t colSectorSize;  // non-zero: an old file with collision data
    uint32_t format;
    QvBBox boundingBox;
};

struct QpPlaneSectorChunkInfo {
    int32_t type;
    float value;
    int32_t leftIsWorldSector;
    int32_t rightIsWorldSector;
    float leftValue;
    float rightValue;
};

struct QpWorldSectorChunkInfo {
    int32_t materialBase;
    int32_t numTriangles;
    int32_t numVertices;
    QvV3d inf;
    QvV3d sup;
};

constexpr uint32_t qpWORLDCHUNKINFOSIZE = 64;
constexpr uint32_t qpPLANESECTORCHUNKINFOSIZE = 24;
constexpr uint32_t qpWORLDSECTORCHUNKINFOSIZE = 44;
// Structure chunks of older versions store a triangle's material first.
constexpr uint32_t qpWORLDTRIANGLEORDERVERSION = 0x36002;
constexpr int32_t qpWORLDMAXTEXCOORDSETS = 8;
// The largest block a world may ask for.
constexpr uint64_t qpWORLDMAXBLOCKSIZE = 0x80000000ull;

// Reads from just behind a WORLD chunk's header; a new world, or null with
// E_QV_READ (or the error the failing part raised) and nothing left behind.
QpWorld* QpWorldStreamRead(QvStream* stream);
// The whole chunk, header included; null when a write failed.
const QpWorld* QpWorldStreamWrite(const QpWorld* world, QvStream* stream);
// The chunk's payload size, its header excluded.
uint32_t QpWorldStreamGetSize(const QpWorld* world);

// The structure records; bytesRead (may be null) receives the chunk's size
// with its header. Null on failure.
QpWorldChunkInfo* _qpWorldChunkInfoRead(QvStream* stream, QpWorldChunkInfo* info,
                                        int32_t* bytesRead);
QpWorldSectorChunkInfo* _qpWorldSectorChunkInfoRead(QvStream* stream,
                                                    QpWorldSectorChunkInfo* info,
                                                    int32_t* bytesRead);
QpPlaneSectorChunkInfo* _qpPlaneSectorChunkInfoRead(QvStream* stream,
                                                    QpPlaneSectorChunkInfo* info,
                                                    int32_t* bytesRead);

// The right-to-render extension (0x1F) of worlds and world sectors: the
// pipeline's {pluginId, pluginData}, written only for a pipeline with a
// plug-in id; a payload of 4 or 8 bytes is read, and the id is handed to that
// plug-in's rights callback after the object's EXTENSION chunk.
QvStream* _qpReadWorldRights(QvStream* stream, int32_t length, void* world, int32_t offset,
                             int32_t size);
QvStream* _qpWriteWorldRights(QvStream* stream, int32_t length, const void* world,
                              int32_t offset, int32_t size);
int32_t _qpSizeWorldRights(const void* world, int32_t offset, int32_t size);
QvStream* _qpReadSectorRights(QvStream* stream, int32_t length, void* sector, int32_t offset,
                              int32_t size);
QvStream* _qpWriteSectorRights(QvStream* stream, int32_t length, const void* sector,
                               int32_t offset, int32_t size);
int32_t _qpSizeSectorRights(const void* sector, int32_t offset, int32_t size);

// The module as an engine plug-in (no slice of its own).
void* _qpBinaryWorldOpen(void* instance, int32_t offset, int32_t size);
void* _qpBinaryWorldClose(void* instance, int32_t offset, int32_t size);
