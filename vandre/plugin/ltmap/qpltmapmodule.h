#pragma once

// The lightmap plug-in's module record and the callbacks its files share.

#include <cstdint>

#include "vandre/plugin/ltmap/qpltmap.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvstream.h"

// The plug-in's failures are development-build error reports; they set no
// engine error.
#if QVDEBUG
#define LTMAPERROR(text) _qvDebugReport(qvDEBUGERROR, __FILE__, __LINE__, __func__, text)
#else
#define LTMAPERROR(text) do { } while (0)
#endif

// The plug-in's extension of an object at the offset its registration gave.
template <typename T>
T* LtMapExt(void* object, int32_t offset) {
    return reinterpret_cast<T*>(static_cast<uint8_t*>(object) + offset);
}

template <typename T>
const T* LtMapExt(const void* object, int32_t offset) {
    return reinterpret_cast<const T*>(static_cast<const uint8_t*>(object) + offset);
}

struct LtMapGlobals {
    int32_t engineOffset = -1;
    int32_t atomicOffset = -1;
    int32_t geometryOffset = -1;
    int32_t sectorOffset = -1;
    int32_t worldOffset = -1;
    int32_t materialOffset = -1;
    struct {
        int32_t numInstances = 0;
    } module;
    uint32_t defaultLightMapSize = 128;
    uint32_t renderStyle = qpLTMAPSTYLEBASETEXTURE | qpLTMAPSTYLELIGHTMAP;
    int32_t lightMapRasterFormat = 0;
    // Generic pipelines have no place on this console: always null.
    QxPipeline* genericPipelines[2] = {};
    QxPipeline* platformAtomicPipeline = nullptr;
    QxPipeline* platformSectorPipeline = nullptr;
};

extern LtMapGlobals _qpLtMapGlobals;

constexpr uint32_t ltMapHint = 0x30000 | qpLTMAPPLUGINID;
constexpr uint32_t ltMapDefaultLightMapSize = 128;
constexpr uint32_t ltMapNameLength = 32;  // the texture base-name field

// Finds the named lightmap (current dictionary, then a read), else makes a
// cleared one of the object's size, and gives the object a reference to it.
void LtMapObjectLightMapRead(LtMapObjectData* objectData, const char* name);

// The stream callbacks of the four objects.
QvStream* LtMapAtomicRead(QvStream* stream, int32_t length, void* object, int32_t offset, int32_t size);
QvStream* LtMapAtomicWrite(QvStream* stream, int32_t length, const void* object, int32_t offset, int32_t size);
int32_t LtMapAtomicGetSize(const void* object, int32_t offset, int32_t size);
QvStream* LtMapWorldSectorRead(QvStream* stream, int32_t length, void* object, int32_t offset, int32_t size);
QvStream* LtMapWorldSectorWrite(QvStream* stream, int32_t length, const void* object, int32_t offset,
                                int32_t size);
int32_t LtMapWorldSectorGetSize(const void* object, int32_t offset, int32_t size);
QvStream* LtMapWorldRead(QvStream* stream, int32_t length, void* object, int32_t offset, int32_t size);
QvStream* LtMapWorldWrite(QvStream* stream, int32_t length, const void* object, int32_t offset, int32_t size);
int32_t LtMapWorldGetSize(const void* object, int32_t offset, int32_t size);
QvStream* LtMapMaterialRead(QvStream* stream, int32_t length, void* object, int32_t offset, int32_t size);
QvStream* LtMapMaterialWrite(QvStream* stream, int32_t length, const void* object, int32_t offset,
                             int32_t size);
int32_t LtMapMaterialGetSize(const void* object, int32_t offset, int32_t size);
