// The framework's engine extensions, registered with the engine's objects.
#include "framework/core/graphics/frameworkplugins.h"

#include "vandre/src/plcore/qvbyteext.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworldsector.h"

namespace {

typedef int32_t (*RegisterFn)(int32_t, uint32_t, QvPluginConstructCB, QvPluginDestructCB, QvPluginCopyCB);
typedef int32_t (*RegisterStreamFn)(uint32_t, QvPluginReadCB, QvPluginWriteCB, QvPluginGetSizeCB);

// A zero-filled run of bytes; streamed when a stream registration is given.
bool AttachBytes(RegisterFn add, RegisterStreamFn addStream, uint32_t pluginId, uint32_t size) {
    if (add(static_cast<int32_t>(size), pluginId, _qvByteExtConstruct, nullptr, _qvByteExtCopy) < 0)
        return false;
    return addStream == nullptr ||
           addStream(pluginId, _qvByteExtRead, _qvByteExtWrite, _qvByteExtGetSize) >= 0;
}

}  // namespace

bool ZoneMeshPluginAttach() {
    return AttachBytes(QpGeometryRegisterPlugin, QpGeometryRegisterPluginStream, ZONE_MESH_PLUGIN_ID,
                       ZONE_MESH_SIZE);
}

namespace TOVU {

// One 32-bit word on geometry, then one on world sectors.
bool QpGeometryFlagPluginAttach() {
    return AttachBytes(QpGeometryRegisterPlugin, QpGeometryRegisterPluginStream, GEOMETRY_FLAG_PLUGIN_ID,
                       GEOMETRY_FLAG_SIZE) &&
           AttachBytes(QpWorldSectorRegisterPlugin, QpWorldSectorRegisterPluginStream, GEOMETRY_FLAG_PLUGIN_ID,
                       GEOMETRY_FLAG_SIZE);
}

bool QpTOVUMaterialPluginAttach() {
    return AttachBytes(QpMaterialRegisterPlugin, QpMaterialRegisterPluginStream, TOVU_MATERIAL_PLUGIN_ID,
                       TOVU_MATERIAL_SIZE);
}

bool QpDynamicLightingPluginAttach() { return true; }
bool QpShaderPluginAttach() { return true; }
bool QpPyraPluginAttach() { return true; }
bool QpTOVUAtomicPluginAttach() { return true; }
bool QpLtMap2PluginAttach() { return true; }

}  // namespace TOVU
