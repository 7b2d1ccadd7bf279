#include "vandre/world/qpworld.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpmesh.h"

namespace {

struct WorldModule {
    uint32_t pluginId;
    int32_t size;
    QvPluginConstructCB open;
    QvPluginDestructCB close;
};

// In attach order; the engine opens them in this order and closes them in
// reverse.
const WorldModule worldModules[] = {
    {qpMATERIALMODULEID, static_cast<int32_t>(sizeof(QpMaterialGlobals)), _qpMaterialOpen,
     _qpMaterialClose},
    {qpMESHMODULEID, static_cast<int32_t>(sizeof(QpMeshGlobals)), _qpMeshOpen, _qpMeshClose},
    {qpGEOMETRYMODULEID, static_cast<int32_t>(sizeof(QpGeometryGlobals)), _qpGeometryOpen,
     _qpGeometryClose},
    {qpCLUMPMODULEID, static_cast<int32_t>(sizeof(QpClumpGlobals)), _qpClumpOpen, _qpClumpClose},
    {qpLIGHTMODULEID, static_cast<int32_t>(sizeof(QpLightGlobals)), _qpLightOpen, _qpLightClose},
};

struct WorldErrorText {
    const char* name;
    const char* format;
};

const WorldErrorText worldErrors[] = {
    {"E_QP_WORLD_INVSPHERE", "The sphere is invalid"},
    {"E_QP_WORLD_INVINTERSECTION", "Invalid Intersection type"},
    {"E_QP_WORLD_MATRANGE", "Material requested was not within a valid range"},
    {"E_QP_WORLD_CLUMPINWORLD", "Clump already in a World"},
    {"E_QP_WORLD_CLUMPNOTINWORLD", "Clump is not currently in a World"},
    {"E_QP_WORLD_ATOMICNOFRAME", "The atomic does not have a frame attached"},
    {"E_QP_WORLD_TOOMANYVERTICES", "There are too many vertices for this operation"},
    {"E_QV_LAST", "Last Error"},
};

constexpr uint32_t worldErrorFormatBufferSize = 616;
char worldErrorFormatBuffer[worldErrorFormatBufferSize];

}  // namespace

bool QpWorldPluginAttach() {
    int32_t results = 0;
    for (const WorldModule& module : worldModules)
        results |= QvEngineRegisterPlugin(module.size, module.pluginId, module.open, module.close);
    if (results < 0) return false;
    return _qpClumpRegisterExtensions();
}

const char* _qpWorldErrorFormat(int32_t code, ...) {
    worldErrorFormatBuffer[0] = '\0';
    constexpr int32_t count = static_cast<int32_t>(sizeof worldErrors / sizeof worldErrors[0]);
    if (code < 0 || code >= count) return worldErrorFormatBuffer;
    const WorldErrorText& error = worldErrors[code];
    const int written =
        std::snprintf(worldErrorFormatBuffer, worldErrorFormatBufferSize, "%s : ", error.name);
    if (written < 0 || static_cast<uint32_t>(written) >= worldErrorFormatBufferSize - 1)
        return worldErrorFormatBuffer;
    va_list args;
    va_start(args, code);
    std::vsnprintf(worldErrorFormatBuffer + written, worldErrorFormatBufferSize - written,
                   error.format, args);
    va_end(args);
    return worldErrorFormatBuffer;
}

bool _qpStreamReadStructRecord(QvStream* stream, uint8_t* record, uint32_t recordSize,
                               uint32_t* size) {
    if (!QvStreamFindChunk(stream, qvID_STRUCT, size, nullptr)) return false;
    QVASSERT(*size <= recordSize);
    std::memset(record, 0, recordSize);
    if (!_qvStreamReadChunkRecord(stream, *size, record, recordSize)) {
        QVERROR(qpWORLDERRORID, E_QV_READ);
        return false;
    }
    return true;
}
