// The framework's engine extensions, registered with the engine's objects.
#include "framework/core/graphics/frameworkplugins.h"

#include <cstring>

#include "common/assert.h"
#include "framework/core/graphics/shadowcaster.h"
#include "vandre/src/plcore/qvbyteext.h"
#include "vandre/src/qvengine.h"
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

uint16_t GetMaterialShadowFlags(const QpMaterial* pMaterial) {
    const int32_t offset = QpMaterialGetPluginOffset(TOVU_MATERIAL_PLUGIN_ID);
    if (pMaterial == nullptr || offset < 0) return 0;
    uint16_t flags;
    std::memcpy(&flags, reinterpret_cast<const uint8_t*>(pMaterial) + offset, sizeof flags);
    return flags;
}

void SetMaterialShadowFlags(QpMaterial* pMaterial, uint16_t flags) {
    const int32_t offset = QpMaterialGetPluginOffset(TOVU_MATERIAL_PLUGIN_ID);
    if (pMaterial == nullptr || offset < 0) return;
    std::memcpy(reinterpret_cast<uint8_t*>(pMaterial) + offset, &flags, sizeof flags);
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
// So far the shader extension's open and close make and free the shadow
// casters' record pool and the shared shadow-casting state.
void* QpShaderEngineOpen(void* pInstance, int32_t /*offset*/, int32_t /*size*/) {
    return ShadowCasting::Open(pInstance);
}

void* QpShaderEngineClose(void* pInstance, int32_t /*offset*/, int32_t /*size*/) {
    return ShadowCasting::Close(pInstance);
}

bool QpShaderPluginAttach() {
    if (QvEngineRegisterPlugin(0, SHADER_PLUGIN_ID, QpShaderEngineOpen, QpShaderEngineClose) < 1) {
        ZU_WARNING(false, "TOVU::QpShaderPluginAttach: QvEngineRegisterPlugin failed");
        return false;
    }
    return true;
}
// The effects library keeps nothing on the engine instance: the plug-in only
// stamps its id, so open and close hand the instance back as it is.
void* PyraEngineKeep(void* pInstance, int32_t /*offset*/, int32_t /*size*/) { return pInstance; }

bool QpPyraPluginAttach() {
    if (QvEngineRegisterPlugin(0, PYRA_PLUGIN_ID, PyraEngineKeep, PyraEngineKeep) < 1) {
        ZU_WARNING(false, "TOVU::QpPyraPluginAttach: QvEngineRegisterPlugin failed");
        return false;
    }
    return true;
}
bool QpTOVUAtomicPluginAttach() { return true; }
bool QpLtMap2PluginAttach() { return true; }

}  // namespace TOVU
