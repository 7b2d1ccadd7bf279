/*
 * Takes the engine through its life: init, open, start, then stop, close and term in reverse. The
 * status in the globals gates these steps, and a step that fails leaves the status as it was. Init
 * registers the core modules and the driver's extensions as plug-ins, each with a slice of the
 * globals; open connects the device; start runs the plug-in constructors over the global instance.
 * The remaining functions mostly forward queries and settings to the opened device as system
 * requests.
 */
#include "vandre/src/qvengine.h"

#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvchunkgroup.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvresource.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvtexture.h"
#include "vandre/src/qvvector.h"

// Constant initialisation is enforced here, so the globals already hold their starting values when
// any dynamic initialiser runs.
constinit QvEngineInstance qvEngineInstance{};

namespace {

// Raised by a successful open and lowered by a successful close. An open needs the ready status,
// which it then leaves, so the count is 0 or 1.
int32_t engineInstancesOpened = 0;

// Set while the engine plug-ins' constructors have run and their destructors
// have not, so that a stop the device refused is not followed by a second
// round of destructors.
bool enginePluginsConstructed = false;

// The engine plug-in registry: the globals' slices.
QvPluginRegistry engineTKList =
    QVPLUGINREGISTRYLIMITED(static_cast<int32_t>(sizeof(QvGlobals)), qvENGINEINSTANCESIZE);

// One core module: its slice of the globals and its open and close, which
// become the plug-in's constructor and destructor. A module without a slice
// has an attach hook instead, whose negative result fails the init.
struct CoreModule {
    // Ignored, like the size and the two callbacks, when an attach hook is set; that row of the
    // table leaves them zero or null.
    uint32_t pluginId;
    // Bytes of the globals the module needs; 0 is valid, as for the colour module, which keeps its
    // state in its own file.
    int32_t size;
    QvPluginConstructCB open;
    QvPluginDestructCB close;
    int32_t (*attach)();
};

// In attach order. The modules still to be built have their place marked,
// with the console's slice sizes: each registers sizeof its own slice record.
const CoreModule coreModules[] = {
    {qvERRORPLUGINID, static_cast<int32_t>(sizeof(QvError)), _qvErrorOpen, _qvErrorClose, nullptr},
    {qvVECTORPLUGINID, static_cast<int32_t>(sizeof(QvVectorGlobals)), _qvVectorOpen,
     _qvVectorClose, nullptr},
    {qvCOLORPLUGINID, 0, _qvColorOpen, _qvColorClose, nullptr},
    {qvMATRIXPLUGINID, static_cast<int32_t>(sizeof(QvMatrixGlobals)), _qvMatrixOpen,
     _qvMatrixClose, nullptr},
    {qvFRAMEPLUGINID, static_cast<int32_t>(sizeof(QvFrameGlobals)), _qvFrameOpen, _qvFrameClose,
     nullptr},
    {qvSTREAMPLUGINID, static_cast<int32_t>(sizeof(QvStreamGlobals)), _qvStreamModuleOpen,
     _qvStreamModuleClose, nullptr},
    {qvCAMERAPLUGINID, static_cast<int32_t>(sizeof(QvCameraGlobals)), _qvCameraOpen,
     _qvCameraClose, nullptr},
    {qvIMAGEPLUGINID, static_cast<int32_t>(sizeof(QvImageGlobals)), _qvImageOpen, _qvImageClose,
     nullptr},
    {qvRASTERPLUGINID, static_cast<int32_t>(sizeof(QvRasterGlobals)), _qvRasterOpen,
     _qvRasterClose, nullptr},
    {qvTEXTUREPLUGINID, static_cast<int32_t>(sizeof(QvTextureGlobals)), _qvTextureOpen,
     _qvTextureClose, nullptr},
    {qvRENDERPIPELINEPLUGINID, static_cast<int32_t>(sizeof(QxPipelineGlobals)),
     _qvRenderPipelineOpen, _qvRenderPipelineClose, nullptr},
    {qvCHUNKGROUPPLUGINID, static_cast<int32_t>(sizeof(QvChunkGroupGlobals)), _qvChunkGroupOpen,
     _qvChunkGroupClose, nullptr},
    {0, 0, nullptr, nullptr, _qvPipeAttach},
    {qvIM3DPLUGINID, static_cast<int32_t>(sizeof(QVIMMEDIGLOBAL)), _qvIm3DOpen, _qvIm3DClose,
     nullptr},
    {qvRESOURCESPLUGINID, static_cast<int32_t>(sizeof(QvResourcesGlobals)), _qvResourcesOpen,
     _qvResourcesClose, nullptr},
};

// Succeeds only when every registration gave an offset of 0 or more.
bool CorePluginAttach() {
    // The results are ORed because a negative one sets the sign bit and no later OR can clear it:
    // 16 | 48 is 48 and passes, while 16 | -1 is -1 and fails. The loop doesn't stop at a failure,
    // so the remaining modules are still registered.
    int32_t results = 0;
    for (const CoreModule& module : coreModules) {
        if (module.attach != nullptr)
            results |= module.attach();
        else
            results |= QvEngineRegisterPlugin(module.size, module.pluginId, module.open,
                                              module.close);
    }
    return results >= 0;
}

// The modules the init opens, in order; a failure closes those before it.
enum InitModule { initStrings, initDebug, initMemory, initRegistry };

// Closes the given module and those opened before it, newest first, which relies on the enum
// listing them in opening order. With initMemory, for example, memory, debug and strings are
// closed and the registry is left alone.
void CloseInitModules(InitModule last) {
    if (last >= initRegistry) _qvPluginRegistryClose();
    if (last >= initMemory) _qvMemoryClose();
    if (last >= initDebug) _qvDebugClose();
    _qvStringClose();
}

// The copy of the device record in the globals, which the register request is given to fill.
// Requests after the open go through this copy, not the driver's own record.
QvDevice* OpenedDevice() { return &QVSRCGLOBAL(dOpenDevice); }

#define QVASSERTOPENEDORSTARTED()                                                            \
    QVASSERT((QVSRCGLOBAL(engineStatus) == qvENGINESTATUSOPENED) ||                          \
             (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSSTARTED))

// Sends the three requests that open the device, through the driver's own record.
bool EngineOpen(QvDevice* device, const QvEngineOpenArgs* params) {
    // Comes first because it supplies the device copy that later requests go through, and hands
    // the driver the engine's memory functions before it is asked to open.
    _qvDeviceSystemRequest(device, qvDEVICEREQUESTREGISTER, OpenedDevice(),
                           &QVSRCGLOBAL(memoryTable), 0);
    // A refusal returns before the instance count is raised, so the engine stays ready and the
    // open can be tried again.
    if (!_qvDeviceSystemRequest(device, qvDEVICEREQUESTOPEN, nullptr,
                                const_cast<QvEngineOpenArgs*>(params), 0))
        return false;

    // A slot the device leaves alone is "not supported" rather than null.
    for (QvStandardFunc& slot : QVSRCGLOBAL(standardFunctions))
        slot = _qvDeviceStandardNotSupported;
    // Sent after the loop above, since filling the defaults later would wipe out the driver's
    // functions.
    _qvDeviceSystemRequest(device, qvDEVICEREQUESTSTANDARDS, QVSRCGLOBAL(standardFunctions),
                           nullptr, qvSTANDARDNUMFUNCTIONS);
    ++engineInstancesOpened;
    return true;
}

// Asks the device for one integer. Failure is -1 because 0 can be a real answer, such as the index
// of the first video mode.
int32_t QueryCount(int32_t request) {
    int32_t value = 0;
    if (!_qvDeviceSystemRequest(OpenedDevice(), request, &value, nullptr, 0)) return -1;
    return value;
}

}  // namespace

bool QvEngineInit(const QvMemoryFuncTable* memoryTable, uint32_t initFlags,
                  uint32_t resArenaSize) {
    // A second init is refused before anything changes: a live engine's
    // entries must go back through the functions that made them, and its
    // arena keeps the size it was started with.
    if (QVSRCGLOBAL(engineStatus) != qvENGINESTATUSNOTINIT) return false;

    // Allocation and release are switched together, so an object is freed by the counterpart of
    // the function that made it. This happens before any module opens, so no module can allocate
    // under the other setting.
    const bool freeLists = (initFlags & qvENGINEINITNOFREELISTS) == 0;
    QVSRCGLOBAL(objectAlloc) = freeLists ? _qvFreeListAllocReal : MallocWrapper;
    QVSRCGLOBAL(objectFree) = freeLists ? _qvFreeListFreeReal : FreeWrapper;
    _qvFreeListEnable(freeLists);
    QVSRCGLOBAL(arenaSizeAtInit) = resArenaSize;

    // From here each failure closes just the modules already open and leaves the status at not
    // initialised, so init may be called again.
    if (!_qvStringOpen()) return false;
    if (!_qvDebugOpen()) {
        CloseInitModules(initStrings);
        return false;
    }
    if (!_qvMemoryOpen(memoryTable)) {
        CloseInitModules(initDebug);
        return false;
    }
    if (!_qvPluginRegistryOpen()) {
        CloseInitModules(initMemory);
        return false;
    }
    // The driver registers its extensions last, and only if the core modules all registered, so it
    // can rely on their plug-ins being in the registry.
    if (!CorePluginAttach() || !_qvDeviceRegisterPlugin()) {
        CloseInitModules(initRegistry);
        return false;
    }

    QVSRCGLOBAL(engineStatus) = qvENGINESTATUSREADY;
    return true;
}

// Needs the ready status, which a successful init or close leaves behind. A wrong status or null
// parameters set an error before the device is touched.
bool QvEngineOpen(const QvEngineOpenArgs* params) {
    if (QVSRCGLOBAL(engineStatus) != qvENGINESTATUSREADY) {
        QVERROR(qvCOREPLUGINID, E_QV_BADENGINESTATE);
        return false;
    }
    if (params == nullptr) {
        QVERROR(qvCOREPLUGINID, E_QV_NULLP);
        return false;
    }

    QvDevice* device = _qvDeviceGetHandle();
    if (device == nullptr) return false;
    if (!EngineOpen(device, params)) return false;

    QVSRCGLOBAL(engineStatus) = qvENGINESTATUSOPENED;
    return true;
}

bool QvEngineStart() {
    QVASSERT(QVSRCGLOBAL(engineStatus) == qvENGINESTATUSOPENED);
    if (QVSRCGLOBAL(engineStatus) != qvENGINESTATUSOPENED) return false;

    // The device starts before the plug-ins, so their constructors run with it already started.
    if (!_qvDeviceSystemRequest(OpenedDevice(), qvDEVICEREQUESTSTART, nullptr, nullptr, 0))
        return false;

    if (_qvPluginRegistryInitObject(&engineTKList, &qvEngineInstance) == nullptr) {
        // Undoes the start request above, so device and status agree that the engine is merely
        // opened.
        _qvDeviceSystemRequest(OpenedDevice(), qvDEVICEREQUESTSTOP, nullptr, nullptr, 0);
        return false;
    }
    enginePluginsConstructed = true;

    // Has to follow the constructors, because the image module's open is one of them and sets up
    // that module's slice.
    QvImageSetGamma(QVSRCGLOBAL(dOpenDevice).gamma);

    // The result needs no check: the core answers true for a device that doesn't handle this
    // request.
    _qvDeviceSystemRequest(OpenedDevice(), qvDEVICEREQUESTFINALISESTART, nullptr, nullptr, 0);
    QVSRCGLOBAL(engineStatus) = qvENGINESTATUSSTARTED;
    return true;
}

// Mirrors the start: the device is warned, the plug-ins are destroyed while it is still running,
// and then it is stopped.
bool QvEngineStop() {
    QVASSERT(QVSRCGLOBAL(engineStatus) == qvENGINESTATUSSTARTED);
    if (QVSRCGLOBAL(engineStatus) != qvENGINESTATUSSTARTED) return false;

    _qvDeviceSystemRequest(OpenedDevice(), qvDEVICEREQUESTINITIATESTOP, nullptr, nullptr, 0);
    if (enginePluginsConstructed) {
        _qvPluginRegistryDeInitObject(&engineTKList, &qvEngineInstance);
        enginePluginsConstructed = false;
    }
    const bool stopped =
        _qvDeviceSystemRequest(OpenedDevice(), qvDEVICEREQUESTSTOP, nullptr, nullptr, 0);
    // If the device refuses, the status stays started and the caller may call again; that second
    // call skips the destructors and repeats the device requests.
    if (stopped) QVSRCGLOBAL(engineStatus) = qvENGINESTATUSOPENED;
    return stopped;
}

// Returns the engine to ready with its plug-ins still registered, so it can be opened again
// without another init. After a refusal the count stays up, which also keeps QvEngineTerm from
// succeeding.
bool QvEngineClose() {
    QVASSERT(QVSRCGLOBAL(engineStatus) == qvENGINESTATUSOPENED);
    if (QVSRCGLOBAL(engineStatus) != qvENGINESTATUSOPENED) return false;

    const bool closed =
        _qvDeviceSystemRequest(OpenedDevice(), qvDEVICEREQUESTCLOSE, nullptr, nullptr, 0);
    if (closed) {
        --engineInstancesOpened;
        QVSRCGLOBAL(engineStatus) = qvENGINESTATUSREADY;
    }
    return closed;
}

// Refused while a device is open, so close must come first. Terminating an engine that was never
// initialised, or was already terminated, succeeds and does nothing.
bool QvEngineTerm() {
    if (engineInstancesOpened != 0) return false;
    if (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSNOTINIT) return true;

    // The registry goes before the memory module, the reverse of the order in which init opened
    // them.
    _qvPluginRegistryClose();
    _qvMemoryClose();
    _qvDebugClose();
    QVSRCGLOBAL(engineStatus) = qvENGINESTATUSNOTINIT;
    return true;
}

// Returns the offset of the plug-in's slice in the globals; CorePluginAttach takes a negative
// value as failure. Registration belongs before the open, since the constructors run over the
// registered slices at the start.
int32_t QvEngineRegisterPlugin(int32_t size, uint32_t pluginId, QvPluginConstructCB constructCB,
                               QvPluginDestructCB destructCB) {
    QVASSERT(engineInstancesOpened == 0);
    QVASSERT(size >= 0);
    return _qvPluginRegistryAddPlugin(&engineTKList, size, pluginId, constructCB, destructCB,
                                      nullptr);
}

int32_t QvEngineGetPluginOffset(uint32_t pluginId) {
    return _qvPluginRegistryGetPluginOffset(&engineTKList, pluginId);
}

int32_t QvEngineGetNumSubSystems() {
    QVASSERTOPENEDORSTARTED();
    int32_t count = 0;
    // A driver that ignores this request still yields 1, from the core's default.
    if (!_qvDeviceSystemRequest(OpenedDevice(), qvDEVICEREQUESTNUMSUBSYSTEMS, &count, nullptr,
                                0)) {
        QVMESSAGE("Device does not know about rendering sub systems");
        return 1;
    }
    return count;
}

// Returns the caller's own record on success. With a driver that leaves this to the core, index 0
// gets the default name, while index 1 gives null and sets the system request error.
QvSubSystemName* QvEngineGetSubSystemInfo(QvSubSystemName* info, int32_t index) {
    QVASSERTOPENEDORSTARTED();
    QVASSERT(info);
    QVASSERT(index >= 0);
    if (info == nullptr) return nullptr;
    if (!_qvDeviceSystemRequest(OpenedDevice(), qvDEVICEREQUESTSUBSYSTEMINFO, info, nullptr,
                                index))
        return nullptr;
    return info;
}

int32_t QvEngineGetCurrentSubSystem() {
    QVASSERTOPENEDORSTARTED();
    return QueryCount(qvDEVICEREQUESTCURRENTSUBSYSTEM);
}

// Meant for the time between open and start. A driver without sub-system support accepts index 0
// alone, through the core's default.
bool QvEngineSetSubSystem(int32_t index) {
    QVASSERT(QVSRCGLOBAL(engineStatus) == qvENGINESTATUSOPENED);
    QVASSERT(index >= 0);
    return _qvDeviceSystemRequest(OpenedDevice(), qvDEVICEREQUESTUSESUBSYSTEM, nullptr, nullptr,
                                  index);
}

// Has no core default, so a driver that doesn't answer gives -1 and sets the error.
int32_t QvEngineGetNumVideoModes() {
    QVASSERTOPENEDORSTARTED();
    return QueryCount(qvDEVICEREQUESTNUMVIDEOMODES);
}

QvVideoMode* QvEngineGetVideoModeInfo(QvVideoMode* modeInfo, int32_t index) {
    QVASSERTOPENEDORSTARTED();
    QVASSERT(modeInfo);
    QVASSERT(index >= 0);
    if (modeInfo == nullptr) return nullptr;
    if (!_qvDeviceSystemRequest(OpenedDevice(), qvDEVICEREQUESTVIDEOMODEINFO, modeInfo, nullptr,
                                index))
        return nullptr;
    return modeInfo;
}

int32_t QvEngineGetCurrentVideoMode() {
    QVASSERTOPENEDORSTARTED();
    return QueryCount(qvDEVICEREQUESTCURRENTVIDEOMODE);
}

// Like the sub-system, the mode is chosen before the start, but here the driver itself must accept
// the index or the call returns false.
bool QvEngineSetVideoMode(int32_t index) {
    QVASSERT(QVSRCGLOBAL(engineStatus) == qvENGINESTATUSOPENED);
    QVASSERT(index >= 0);
    return _qvDeviceSystemRequest(OpenedDevice(), qvDEVICEREQUESTUSEVIDEOMODE, nullptr, nullptr,
                                  index);
}

int32_t QvEngineGetTextureMemorySize() {
    QVASSERT(QVSRCGLOBAL(engineStatus) == qvENGINESTATUSSTARTED);
    return QueryCount(qvDEVICEREQUESTTEXTUREMEMORY);
}

// Request 19 lies just past the range with core defaults, so an unanswered query gives -1, not a
// guessed size.
int32_t QvEngineGetMaxTextureSize() {
    QVASSERT(QVSRCGLOBAL(engineStatus) == qvENGINESTATUSSTARTED);
    return QueryCount(qvDEVICEREQUESTMAXTEXTURESIZE);
}

// The flag travels in the request's number argument, as 1 or 0.
bool QvEngineSetFocus(bool focus) {
    QVASSERT(QVSRCGLOBAL(engineStatus) == qvENGINESTATUSSTARTED);
    return _qvDeviceSystemRequest(OpenedDevice(), qvDEVICEREQUESTFOCUS, nullptr, nullptr,
                                  focus ? 1 : 0);
}

// Hands out the pointer held in the globals, not a copy, so the caller sees later changes to the
// record.
QvMetrics* QvEngineGetMetrics() {
    QVASSERT(QVSRCGLOBAL(engineStatus) == qvENGINESTATUSSTARTED);
    return QVSRCGLOBAL(metricsRecord);
}

uint32_t QvEngineGetVersion() { return 0x37002; }

int32_t _qvGetNumEngineInstances() { return engineInstancesOpened; }
