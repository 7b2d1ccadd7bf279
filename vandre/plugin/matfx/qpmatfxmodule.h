#pragma once

// Plug-in-internal: the material-effects module's state and the stream
// callbacks its attach registers.

#include <cstdint>

#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/src/plcore/qvfreelist.h"

struct MatFXInfo {
    struct {
        int32_t numInstances = 0;  // engine instances that opened the plug-in
    } Module;
    int32_t materialOffset = -1;
    int32_t atomicOffset = -1;
    int32_t worldSectorOffset = -1;
    QvFreeList* materialData = nullptr;  // the record pool while open
    int32_t entriesPerBlock = 128;
    int32_t blocksToPreallocate = 1;
};

extern MatFXInfo matFXInfo;

// The material's record, made from the pool (all zero) when it has none;
// null when the pool gives none.
QpMatFXMaterialData* MatFXMaterialGetData(QpMaterial* material);

QvStream* MatFXMaterialStreamRead(QvStream* stream, int32_t length, void* object, int32_t offset,
                                  int32_t size);
QvStream* MatFXMaterialStreamWrite(QvStream* stream, int32_t length, const void* object,
                                   int32_t offset, int32_t size);
int32_t MatFXMaterialStreamGetSize(const void* object, int32_t offset, int32_t size);
QvStream* MatFXAtomicStreamRead(QvStream* stream, int32_t length, void* object, int32_t offset,
                                int32_t size);
QvStream* MatFXAtomicStreamWrite(QvStream* stream, int32_t length, const void* object,
                                 int32_t offset, int32_t size);
int32_t MatFXAtomicStreamGetSize(const void* object, int32_t offset, int32_t size);
QvStream* MatFXWorldSectorStreamRead(QvStream* stream, int32_t length, void* object,
                                     int32_t offset, int32_t size);
QvStream* MatFXWorldSectorStreamWrite(QvStream* stream, int32_t length, const void* object,
                                      int32_t offset, int32_t size);
int32_t MatFXWorldSectorStreamGetSize(const void* object, int32_t offset, int32_t size);
