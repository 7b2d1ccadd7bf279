#include "vandre/world/qpworld.h"

#include <cstring>

#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"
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
    {qpLIGHTMODULEID, static_cast<int32_t>(sizeof(QpLightGlobals)), _qpLightOpen, _qpLightClose},
};

}  // namespace

bool QpWorldPluginAttach() {
    int32_t results = 0;
    for (const WorldModule& module : worldModules)
        results |= QvEngineRegisterPlugin(module.size, module.pluginId, module.open, module.close);
    return results >= 0;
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
