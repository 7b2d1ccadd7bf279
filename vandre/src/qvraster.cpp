#include "vandre/src/qvraster.h"

#include "vandre/src/plcore/qvdebug.h"

namespace {

struct RasterModule {
    int32_t numInstances;
};

RasterModule rasterModule = {0};

QvPluginRegistry rasterTKList = QVPLUGINREGISTRY(static_cast<int32_t>(sizeof(QvRaster)));

}  // namespace

int32_t QvRasterRegisterPlugin(int32_t size, uint32_t pluginID, QvPluginConstructCB constructCB,
                               QvPluginDestructCB destructCB, QvPluginCopyCB copyCB) {
    QVASSERT(!rasterModule.numInstances);
    QVASSERT(size >= 0);
    return _qvPluginRegistryAddPlugin(&rasterTKList, size, pluginID, constructCB, destructCB,
                                      copyCB);
}

int32_t QvRasterGetPluginOffset(uint32_t pluginID) {
    return _qvPluginRegistryGetPluginOffset(&rasterTKList, pluginID);
}
