// Lights: the object, its plug-ins and its module.
#include "vandre/world/qplight.h"

#include <cmath>
#include <cstring>

#include "vandre/src/plcore/qvdebug.h"

// Keeps lights in one pool that exists between _qpLightOpen and _qpLightClose, and gives access to
// their fields. Pool settings and plug-ins go in first, because opening fixes the entry size from
// lightTKList and the block counts. QpLightCreate then takes an entry, fills it in and runs the
// plug-in constructors; QpLightDestroy runs the destructors before giving the entry back. Public
// calls on a light go through IsLight, which reads the shared lightModule and the type byte. The
// record size is rounded up to 16, so 100 bytes would become 112 and plug-in data starts at a
// multiple of 16.
QvPluginRegistry lightTKList =
    QVPLUGINREGISTRY(static_cast<int32_t>((sizeof(QpLight) + 15) & ~static_cast<size_t>(15)));

namespace {

constexpr uint32_t lightFreeListHint = 0x40012;  // lives as long as the module
constexpr uint32_t lightHint = 0x30012;          // lives with one light
constexpr uint32_t lightAlignment = 16;
// The largest cone angle, pi/2 as the nearest f32.
constexpr float maxConeAngle = 1.5707964f;

struct LightModule {
    int32_t globalsOffset = 0;
    int32_t numInstances = 0;
    QpLightGlobals* globals = nullptr;  // the open instance's slice
};

LightModule lightModule;
// The pool is built in this one record, which is why a second open must be refused.
QvFreeList lightFreeListRecord;
int32_t lightBlockSize = 32;
int32_t lightInitialBlocks = 1;

QvFreeList* Lights() {
    return lightModule.globals != nullptr ? lightModule.globals->lightFreeList : nullptr;
}

// Every public call checks this: an open module and a light.
bool IsLight(const QpLight* light) {
    QVASSERT(lightModule.numInstances);
    QVASSERT(light);
    if (lightModule.numInstances != 0 && light != nullptr)
        QVASSERT(light->object.object.type == qpLIGHTOBJECTTYPE);
    return lightModule.numInstances != 0 && light != nullptr &&
           light->object.object.type == qpLIGHTOBJECTTYPE;
}

QpLight* LightSync(QpLight* light) { return light; }

// The casts rely on object being the first member of QpLight: both pointers then have the same
// address.
QvObjectHasFrame* LightSyncFrame(QvObjectHasFrame* object) {
    return reinterpret_cast<QvObjectHasFrame*>(LightSync(reinterpret_cast<QpLight*>(object)));
}

// Compares exactly and leaves alpha out: 0.5, 0.5, 0.5 gives 1, while a NaN in a channel gives 0.
uint8_t GreyFlag(const QvRGBAReal& color) {
    return color.red == color.green && color.green == color.blue ? 1 : 0;
}

// Called from the pool walk in _qpLightClose; it frees the entry being visited, so the walk has to
// allow that.
void* LightTidyDestroyLight(void* light, void* /*data*/) {
    QpLightDestroy(static_cast<QpLight*>(light));
    return light;
}

}  // namespace

bool QpLightSetFreeListParams(int32_t blockSize, int32_t numInitialBlocks) {
    QVASSERT(!lightModule.numInstances);
    QVASSERT(blockSize > 0);
    QVASSERT(numInitialBlocks >= 0);
    if (lightModule.numInstances != 0 || blockSize <= 0 || numInitialBlocks < 0) return false;
    lightBlockSize = blockSize;
    lightInitialBlocks = numInitialBlocks;
    return true;
}

QpLight* QpLightCreate(int32_t type) {
    QVASSERT(lightModule.numInstances);
    QvFreeList* freeList = Lights();
    if (freeList == nullptr) return nullptr;
    auto* light = static_cast<QpLight*>(QVSRCGLOBAL(objectAlloc)(freeList, lightHint));
    if (light == nullptr) return nullptr;

    // Clears the record but not the plug-in data behind it, which is left to the constructors.
    std::memset(static_cast<void*>(light), 0, sizeof(QpLight));
    // The type must be in place before QpLightSetFlags below, which turns down anything that
    // IsLight does not accept. The light type keeps its low 8 bits: 0x181 is stored as 0x81.
    light->object.object = {qpLIGHTOBJECTTYPE, static_cast<uint8_t>(type), 0, 0, nullptr};
    light->object.lFrame = {&light->object.lFrame, &light->object.lFrame};
    light->object.sync = LightSyncFrame;
    light->radius = 0.0f;
    light->color = {1.0f, 1.0f, 1.0f, 1.0f};
    light->object.object.privateFlags = GreyFlag(light->color);
    // Zero stands for a cone angle of pi/2, since acos(0) is pi/2.
    light->minusCosAngle = 0.0f;
    light->worldSectorsInLight = {&light->worldSectorsInLight, &light->worldSectorsInLight};
    light->inWorldLink = {nullptr, nullptr};
    // One behind the current tick, so a new light does not look used by the current pass. A tick
    // of 0 wraps to 65535.
    light->lightFrame = static_cast<uint16_t>(QVSRCGLOBAL(lightTick) - 1);
    QpLightSetFlags(light, qpLIGHTLIGHTATOMICS | qpLIGHTLIGHTWORLD);

    // On failure the entry goes straight back to the pool: no frame has been set here, and
    // QpLightDestroy would run the plug-in destructors as well.
    if (_qvPluginRegistryInitObject(&lightTKList, light) == nullptr) {
        QVSRCGLOBAL(objectFree)(freeList, light);
        return nullptr;
    }
    return light;
}

bool QpLightDestroy(QpLight* light) {
    if (!IsLight(light)) return false;
    // Plug-ins go first, while the light still has its type, its fields and its frame.
    _qvPluginRegistryDeInitObject(&lightTKList, light);
    _qvObjectHasFrameReleaseFrame(light);
    // A stale pointer to the entry is then no longer taken for a light.
    light->object.object.type = 0;
    QVSRCGLOBAL(objectFree)(Lights(), light);
    return true;
}

QpLight* QpLightSetFrame(QpLight* light, QvFrame* frame) {
    if (!IsLight(light)) return nullptr;
    _qvObjectHasFrameSetFrame(light, frame);
    return light;
}

QvFrame* QpLightGetFrame(const QpLight* light) {
    if (!IsLight(light)) return nullptr;
    return static_cast<QvFrame*>(light->object.object.parent);
}

int32_t QpLightGetType(const QpLight* light) {
    if (!IsLight(light)) return qpNALIGHTTYPE;
    return light->object.object.subType;
}

// Replaces the whole set instead of adding to it; to change one flag, combine it with
// QpLightGetFlags first.
QpLight* QpLightSetFlags(QpLight* light, int32_t flags) {
    if (!IsLight(light)) return nullptr;
    light->object.object.flags = static_cast<uint8_t>(flags);
    return light;
}

int32_t QpLightGetFlags(const QpLight* light) {
    if (!IsLight(light)) return 0;
    return light->object.object.flags;
}

QpLight* QpLightSetRadius(QpLight* light, float radius) {
    if (!IsLight(light)) return nullptr;
    // A NaN fails this comparison too and is refused like a negative radius.
    QVCHECK(radius >= 0.0f, nullptr);
    light->radius = radius;
    // The light's sector ties follow its reach at the next synchronisation.
    QvFrame* frame = QpLightGetFrame(light);
    if (frame != nullptr) QvFrameUpdateObjects(frame);
    return light;
}

float QpLightGetRadius(const QpLight* light) {
    if (!IsLight(light)) return 0.0f;
    return light->radius;
}

QpLight* QpLightSetColor(QpLight* light, const QvRGBAReal* color) {
    if (!IsLight(light)) return nullptr;
    QVCHECK(color != nullptr, nullptr);
    light->color = *color;
    // The grey flag is derived from the colour, so code that writes light->color directly would
    // leave it out of date.
    light->object.object.privateFlags = GreyFlag(light->color);
    return light;
}

// The pointer leads into the light itself: it shows later colour changes and must not be used
// after QpLightDestroy.
const QvRGBAReal* QpLightGetColor(const QpLight* light) {
    if (!IsLight(light)) return nullptr;
    return &light->color;
}

QpLight* QpLightSetConeAngle(QpLight* light, float angle) {
    if (!IsLight(light)) return nullptr;
    // Written as a negated range so that a NaN, which fails both comparisons, is refused.
    if (!(angle >= 0.0f && angle <= maxConeAngle)) {
#if QVDEBUG
        _qvDebugReport(qvDEBUGERROR, __FILE__, __LINE__, __func__,
                       "Light cone angle invalid (on this platform).");
#endif
        return nullptr;
    }
    // An angle of 0 is stored as -1, pi/3 as about -0.5 and pi/2 as about 0.
    light->minusCosAngle = -std::cos(angle);
    return light;
}

float QpLightGetConeAngle(const QpLight* light) {
    if (!IsLight(light)) return 0.0f;
    return std::acos(-light->minusCosAngle);
}

int32_t QpLightRegisterPlugin(int32_t size, uint32_t pluginID, QvPluginConstructCB constructCB,
                              QvPluginDestructCB destructCB, QvPluginCopyCB copyCB) {
    QVASSERT(!lightModule.numInstances);
    QVASSERT(size >= 0);
    // Lights already made would be too small for the new data.
    if (lightModule.numInstances != 0 || size < 0) return -1;
    return _qvPluginRegistryAddPlugin(&lightTKList, size, pluginID, constructCB, destructCB,
                                      copyCB);
}

int32_t QpLightRegisterPluginStream(uint32_t pluginID, QvPluginReadCB readCB,
                                    QvPluginWriteCB writeCB, QvPluginGetSizeCB getSizeCB) {
    QVCHECK(readCB != nullptr && writeCB != nullptr && getSizeCB != nullptr, -1);
    return _qvPluginRegistryAddPluginStream(&lightTKList, pluginID, readCB, writeCB, getSizeCB);
}

int32_t QpLightSetStreamAlwaysCallBack(uint32_t pluginID, QvPluginAlwaysCB alwaysCB) {
    QVCHECK(alwaysCB != nullptr, -1);
    return _qvPluginRegistryAddPlgnStrmlwysCB(&lightTKList, pluginID, alwaysCB);
}

int32_t QpLightGetPluginOffset(uint32_t pluginID) {
    return _qvPluginRegistryGetPluginOffset(&lightTKList, pluginID);
}

bool QpLightValidatePlugins(const QpLight* light) {
    if (!IsLight(light)) return false;
    return _qvPluginRegistryValidateObject(&lightTKList, light);
}

// Nothing in lightModule changes until the pool exists, so a failed open leaves the module closed.
void* _qpLightOpen(void* instance, int32_t offset, int32_t size) {
    QVASSERT(instance);
    QVASSERT(offset >= 0);
    QVASSERT(size >= static_cast<int32_t>(sizeof(QpLightGlobals)));
    QVASSERT(lightModule.numInstances == 0);
    if (instance == nullptr || offset < 0 || size < static_cast<int32_t>(sizeof(QpLightGlobals)) ||
        lightModule.numInstances != 0)
        return nullptr;

    auto* globals =
        reinterpret_cast<QpLightGlobals*>(static_cast<unsigned char*>(instance) + offset);
    globals->lightFreeList = QvFreeListCreateAndPreallocateSpace(
        static_cast<uint32_t>(lightTKList.currentSize), static_cast<uint32_t>(lightBlockSize),
        lightAlignment, static_cast<uint32_t>(lightInitialBlocks), &lightFreeListRecord,
        lightFreeListHint);
    if (globals->lightFreeList == nullptr) return nullptr;

    lightModule.globalsOffset = offset;
    lightModule.globals = globals;
    ++lightModule.numInstances;
    return instance;
}

// globals and numInstances are cleared last: the survivors go through QpLightDestroy, which needs
// the count for IsLight and the slice for Lights().
void* _qpLightClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    if (lightModule.globals != nullptr) {
        QvFreeList* freeList = lightModule.globals->lightFreeList;
        if (freeList != nullptr) {
            // Survivors are destroyed properly, so their frames and plug-ins
            // let go of them.
            QvFreeListForAllUsed(freeList, LightTidyDestroyLight, nullptr);
            QvFreeListDestroy(freeList);
            lightModule.globals->lightFreeList = nullptr;
        }
        lightModule.globals = nullptr;
    }
    if (lightModule.numInstances > 0) --lightModule.numInstances;
    return instance;
}
