#include "vandre/world/qpclump.h"

#include "vandre/src/plcore/qvdebug.h"

// Until the atomic record exists, extensions start after the header that
// every engine object begins with.
QvPluginRegistry atomicTKList = QVPLUGINREGISTRY(static_cast<int32_t>(sizeof(QvObject)));

int32_t QpAtomicRegisterPlugin(int32_t size, uint32_t pluginID, QvPluginConstructCB constructCB,
                               QvPluginDestructCB destructCB, QvPluginCopyCB copyCB) {
    QVASSERT(size >= 0);
    if (size < 0) return -1;
    return _qvPluginRegistryAddPlugin(&atomicTKList, size, pluginID, constructCB, destructCB,
                                      copyCB);
}

int32_t QpAtomicGetPluginOffset(uint32_t pluginID) {
    return _qvPluginRegistryGetPluginOffset(&atomicTKList, pluginID);
}
