// Materials: the object, its reference counts, its plug-ins and its module.
#include "vandre/world/qpmaterial.h"

#include <algorithm>
#include <cstring>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvengine.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"

// Keeps reference-counted materials in one pool that exists between _qpMaterialOpen and
// _qpMaterialClose. Pool settings and plug-ins come before the open, which fixes the entry size
// from materialTKList. A material starts with one reference; QpMaterialDestroy counts down, and at
// the last one runs the plug-in destructors, drops the texture and returns the entry. Live guards
// public calls on a material through the shared materialModule and the reference count, which is
// set to 0 when an entry is freed.
QvPluginRegistry materialTKList = QVPLUGINREGISTRY(static_cast<int32_t>(sizeof(QpMaterial)));

namespace {

constexpr uint32_t materialFreeListHint = 0x40007;  // lives as long as the module
constexpr uint32_t materialHint = 0x30007;          // lives with one material
// Materials hold pointers, so entries sit on pointer alignment at least.
constexpr uint32_t materialAlignment = std::max<uint32_t>(4, alignof(QpMaterial));

constexpr QpSurfaceProperties unitSurfaceProperties = {1.0f, 1.0f, 1.0f};

struct MaterialModule {
    int32_t globalsOffset = 0;
    int32_t numInstances = 0;
    QpMaterialGlobals* globals = nullptr;  // the open instance's slice
    // Neither open nor close resets this, so a default set earlier carries over to the next open.
    QpSurfaceProperties defaultSurfaceProps = unitSurfaceProperties;
};

MaterialModule materialModule;
QvFreeList materialFreeListRecord;
int32_t materialBlockSize = 256;
int32_t materialInitialBlocks = 1;

QvFreeList* Materials() {
    return materialModule.globals != nullptr ? materialModule.globals->materialFreeList : nullptr;
}

// Every public call checks this: an open module and a live material.
bool Live(const QpMaterial* material) {
    QVASSERT(materialModule.numInstances);
    QVASSERT(material);
    // After the close the record went with the pool: it is not read.
    if (materialModule.numInstances != 0 && material != nullptr) QVASSERT(material->refCount > 0);
    // The order matters: the count is read only when the module is open and the pointer is not
    // null.
    return materialModule.numInstances != 0 && material != nullptr && material->refCount > 0;
}

// The count goes to 0 first so that Live refuses a stale pointer to the entry. The texture is not
// released here, so QpMaterialDestroy does that before it calls this.
void FreeMaterial(QpMaterial* material) {
    material->refCount = 0;
    QvFreeList* freeList = Materials();
    if (freeList != nullptr) QVSRCGLOBAL(objectFree)(freeList, material);
}

}  // namespace

bool _qpMaterialModuleOpen() { return materialModule.numInstances != 0; }

bool QpMaterialSetFreeListParams(int32_t blockSize, int32_t numInitialBlocks) {
    QVASSERT(!materialModule.numInstances);
    QVASSERT(blockSize > 0);
    QVASSERT(numInitialBlocks >= 0);
    if (materialModule.numInstances != 0 || blockSize <= 0 || numInitialBlocks < 0) return false;
    materialBlockSize = blockSize;
    materialInitialBlocks = numInitialBlocks;
    return true;
}

// Affects materials created from now on: QpMaterialCreate copies the values, so existing materials
// keep theirs. It works with the module closed too.
void _qpMaterialSetDefaultSurfaceProperties(const QpSurfaceProperties* surfaceProperties) {
    materialModule.defaultSurfaceProps =
        surfaceProperties != nullptr ? *surfaceProperties : unitSurfaceProperties;
}

QpMaterial* QpMaterialCreate() {
    QVASSERT(materialModule.numInstances);
    QvFreeList* freeList = Materials();
    if (freeList == nullptr) return nullptr;
    auto* material = static_cast<QpMaterial*>(QVSRCGLOBAL(objectAlloc)(freeList, materialHint));
    if (material == nullptr) return nullptr;

    // Covers the record alone; the plug-in data behind it is left to the constructors.
    std::memset(static_cast<void*>(material), 0, sizeof(QpMaterial));
    // Must be above 0 before the plug-in constructors run, or Live would refuse calls they make on
    // the material.
    material->refCount = 1;
    material->color = {255, 255, 255, 255};
    material->texture = nullptr;
    material->pipeline = nullptr;
    material->surfaceProps = materialModule.defaultSurfaceProps;
    // On failure the entry is freed directly, without going through QpMaterialDestroy and its
    // destructors.
    if (_qvPluginRegistryInitObject(&materialTKList, material) == nullptr) {
        FreeMaterial(material);
        return nullptr;
    }
    return material;
}

// With three references the first two calls take the count to 2 and 1, and the third frees the
// material.
bool QpMaterialDestroy(QpMaterial* material) {
    if (!Live(material)) return false;
    if (material->refCount > 1) {
        --material->refCount;
        return true;
    }
    _qvPluginRegistryDeInitObject(&materialTKList, material);
    // Gives up the texture reference. This has to come before FreeMaterial, since the setter
    // refuses a material whose count is 0.
    QpMaterialSetTexture(material, nullptr);
    FreeMaterial(material);
    return true;
}

// Each reference added needs its own QpMaterialDestroy. The count is an int16_t, so it must stay
// at or below 32767.
QpMaterial* QpMaterialAddRef(QpMaterial* material) {
    if (!Live(material)) return nullptr;
    ++material->refCount;
    return material;
}

QpMaterial* QpMaterialClone(QpMaterial* material) {
    if (!Live(material)) return nullptr;
    QpMaterial* clone = QpMaterialCreate();
    if (clone == nullptr) return nullptr;

    QxPipeline* pipeline = nullptr;
    // The chain stops at the first failure. A source without a texture passes, because setting
    // null returns the clone. Plug-in data is copied last, when the clone's own fields are in
    // place.
    if (QpMaterialSetTexture(clone, material->texture) == nullptr ||
        QpMaterialSetColor(clone, &material->color) == nullptr ||
        QpMaterialGetPipeline(material, &pipeline) == nullptr ||
        QpMaterialSetPipeline(clone, pipeline) == nullptr ||
        QpMaterialSetSurfaceProperties(clone, &material->surfaceProps) == nullptr ||
        _qvPluginRegistryCopyObject(&materialTKList, clone, material) == nullptr) {
        // The clone still has its single reference, so this frees it and releases any texture
        // already set.
        QpMaterialDestroy(clone);
        return nullptr;
    }
    return clone;
}

QpMaterial* QpMaterialSetColor(QpMaterial* material, const QvRGBA* color) {
    if (!Live(material)) return nullptr;
    QVCHECK(color != nullptr, nullptr);
    material->color = *color;
    return material;
}

// Points into the material, so it follows later changes and ends with the last reference.
const QvRGBA* QpMaterialGetColor(const QpMaterial* material) {
    if (!Live(material)) return nullptr;
    return &material->color;
}

QpMaterial* QpMaterialSetSurfaceProperties(QpMaterial* material,
                                           const QpSurfaceProperties* surfaceProperties) {
    if (!Live(material)) return nullptr;
    QVCHECK(surfaceProperties != nullptr, nullptr);
    material->surfaceProps = *surfaceProperties;
    return material;
}

const QpSurfaceProperties* QpMaterialGetSurfaceProperties(const QpMaterial* material) {
    if (!Live(material)) return nullptr;
    return &material->surfaceProps;
}

QpMaterial* QpMaterialSetTexture(QpMaterial* material, QvTexture* texture) {
    if (!Live(material)) return nullptr;
    // Setting the same texture again at count 1 goes 1, 2, 1; releasing first would take it to 0
    // before it is set.
    if (texture != nullptr) QvTextureAddRef(texture);
    if (material->texture != nullptr) QvTextureDestroy(material->texture);
    material->texture = texture;
    return material;
}

// Adds no reference: a caller that keeps the texture beyond the material needs its own.
QvTexture* QpMaterialGetTexture(const QpMaterial* material) {
    if (!Live(material)) return nullptr;
    return material->texture;
}

int32_t QpMaterialRegisterPlugin(int32_t size, uint32_t pluginID, QvPluginConstructCB constructCB,
                                 QvPluginDestructCB destructCB, QvPluginCopyCB copyCB) {
    QVASSERT(!materialModule.numInstances);
    QVASSERT(size >= 0);
    // Materials already made would be too small for the new data.
    if (materialModule.numInstances != 0 || size < 0) return -1;
    return _qvPluginRegistryAddPlugin(&materialTKList, size, pluginID, constructCB, destructCB,
                                      copyCB);
}

// Unlike QpMaterialRegisterPlugin, it does not test whether the module is open.
int32_t QpMaterialRegisterPluginStream(uint32_t pluginID, QvPluginReadCB readCB,
                                       QvPluginWriteCB writeCB, QvPluginGetSizeCB getSizeCB) {
    QVCHECK(readCB != nullptr && writeCB != nullptr && getSizeCB != nullptr, -1);
    return _qvPluginRegistryAddPluginStream(&materialTKList, pluginID, readCB, writeCB, getSizeCB);
}

int32_t QpMaterialSetStreamAlwaysCallBack(uint32_t pluginID, QvPluginAlwaysCB alwaysCB) {
    QVCHECK(alwaysCB != nullptr, -1);
    return _qvPluginRegistryAddPlgnStrmlwysCB(&materialTKList, pluginID, alwaysCB);
}

int32_t QpMaterialSetStreamRightsCallBack(uint32_t pluginID, QvPluginRightsCB rightsCB) {
    QVCHECK(rightsCB != nullptr, -1);
    return _qvPluginRegistryAddPlgnStrmRightsCB(&materialTKList, pluginID, rightsCB);
}

int32_t QpMaterialGetPluginOffset(uint32_t pluginID) {
    return _qvPluginRegistryGetPluginOffset(&materialTKList, pluginID);
}

bool QpMaterialValidatePlugins(const QpMaterial* material) {
    if (!Live(material)) return false;
    return _qvPluginRegistryValidateObject(&materialTKList, material);
}

const QvPluginRegistry* QpMaterialGetRegistry() { return &materialTKList; }

void* _qpMaterialOpen(void* instance, int32_t offset, int32_t size) {
    QVASSERT(instance);
    QVASSERT(offset >= 0);
    QVASSERT(size >= static_cast<int32_t>(sizeof(QpMaterialGlobals)));
    // One instance at a time: a second would build its pool over the first
    // one's record.
    QVASSERT(materialModule.numInstances == 0);
    if (instance == nullptr || offset < 0 ||
        size < static_cast<int32_t>(sizeof(QpMaterialGlobals)) ||
        materialModule.numInstances != 0)
        return nullptr;

    auto* globals =
        reinterpret_cast<QpMaterialGlobals*>(static_cast<unsigned char*>(instance) + offset);
    globals->materialFreeList = QvFreeListCreateAndPreallocateSpace(
        static_cast<uint32_t>(materialTKList.currentSize),
        static_cast<uint32_t>(materialBlockSize), materialAlignment,
        static_cast<uint32_t>(materialInitialBlocks), &materialFreeListRecord,
        materialFreeListHint);
    if (globals->materialFreeList == nullptr) return nullptr;

    // Reached only once the pool exists, so a failed open leaves the module closed.
    materialModule.globalsOffset = offset;
    materialModule.globals = globals;
    ++materialModule.numInstances;
    return instance;
}

// Unlike the light module, this runs no plug-in destructors and releases no textures; a material
// that needs either must be destroyed before the close.
void* _qpMaterialClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    // Live materials go with the pool's blocks, unvisited.
    if (materialModule.globals != nullptr) {
        if (materialModule.globals->materialFreeList != nullptr) {
            QvFreeListDestroy(materialModule.globals->materialFreeList);
            materialModule.globals->materialFreeList = nullptr;
        }
        materialModule.globals = nullptr;
    }
    // An unmatched close leaves the count at 0.
    if (materialModule.numInstances > 0) --materialModule.numInstances;
    return instance;
}
