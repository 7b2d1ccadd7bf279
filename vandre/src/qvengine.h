#pragma once

// The engine instance and its lifecycle. The engine has exactly one instance
// per process: one static block holding the globals record, followed by the
// slice of every engine plug-in. Every core module is an engine plug-in whose
// open and close run when the engine starts and stops.
//
// init -> (register extensions) -> open -> (choose sub-system and video
// mode) -> start -> ... -> stop -> close -> term.

#include <cstdint>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/plcore/qvlink.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/plcore/qvstring.h"
#include "vandre/src/qvdevice.h"

struct QvCamera;
struct QvWorld;
// The engine's frame counts, as the debug statistics read them.
struct QvMetrics {
    uint32_t numTriangles;
    uint32_t numProcTriangles;
    uint32_t numVertices;
    uint32_t numTextureUploads;
    uint32_t sizeTextureUploads;
    uint32_t numResourceAllocs;
};

struct QvGlobals {
    QvDebugHandler debugHandler;  // null: reports are dropped
    int32_t traceState;           // 32-bit boolean
    QvCamera* curCamera;          // between a camera's begin and end update
    QvWorld* currentWorld;        // the world of the camera being updated
    uint16_t renderTick;
    uint16_t lightTick;
    QvDevice dOpenDevice;  // a copy of the driver's record, filled at open
    QvStandardFunc standardFunctions[qvSTANDARDNUMFUNCTIONS];
    QvLink dirtyRootList;  // frame hierarchies waiting for synchronisation
    QvStringFuncTable stringFuncs;  // filled at init
    QvMemoryFuncTable memoryTable;
    // Every fixed-size engine object comes through these: free-list entries,
    // or plain heap blocks when free lists are off. Free lists are on until
    // the engine's init says otherwise, so an entry is never allocated
    // through an empty slot.
    QvFreeListAllocFunction objectAlloc = _qvFreeListAllocReal;
    QvFreeListFreeFunction objectFree = _qvFreeListFreeReal;
    QvMetrics* metricsRecord;  // nothing fills it
    int32_t engineStatus;
    uint32_t arenaSizeAtInit;  // the resource arena size given to init
};

// The whole static block: the globals record and every engine plug-in's
// slice (with its validation words) must fit in it.
constexpr int32_t qvENGINEINSTANCESIZE = 16384;

struct alignas(16) QvEngineInstance {
    QvGlobals globals;
    unsigned char pluginData[qvENGINEINSTANCESIZE - sizeof(QvGlobals)];
};

extern QvEngineInstance qvEngineInstance;

#define QVSRCGLOBAL(variable) (qvEngineInstance.globals.variable)

enum QvEngineStatus : int32_t {
    qvENGINESTATUSNOTINIT = 0,
    qvENGINESTATUSREADY = 1,
    qvENGINESTATUSOPENED = 2,
    qvENGINESTATUSSTARTED = 3,
};

// QvEngineInit flags.
enum : uint32_t {
    qvENGINEINITNOFREELISTS = 0x1,  // every fixed-size object is a plain heap block
};

// The engine plug-in ids of the core modules. 0x40C is the driver's raster
// extension; the core uses 1 when it raises an error itself.
enum QvCoreModuleId : uint32_t {
    qvCOREPLUGINID = 1,
    qvVECTORPLUGINID = 0x401,
    qvMATRIXPLUGINID = 0x402,
    qvFRAMEPLUGINID = 0x403,
    qvSTREAMPLUGINID = 0x404,
    qvCAMERAPLUGINID = 0x405,
    qvIMAGEPLUGINID = 0x406,
    qvRASTERPLUGINID = 0x407,
    qvTEXTUREPLUGINID = 0x408,
    qvRENDERPIPELINEPLUGINID = 0x409,
    qvIM3DPLUGINID = 0x40A,
    qvRESOURCESPLUGINID = 0x40B,
    qvDEVICEPLUGINID = 0x40C,
    qvCOLORPLUGINID = 0x40D,
    qvERRORPLUGINID = 0x40F,
    qvCHUNKGROUPPLUGINID = 0x412,
};

// Handed to the device's open request unchanged.
struct QvEngineOpenArgs {
    uintptr_t displayNumber;
};

// Filled by the device.
struct QvVideoMode {
    int32_t width;
    int32_t height;
    int32_t depth;  // bits per pixel
    int32_t flags;
    int32_t refreshRate;
    int32_t format;  // a raster format code
};

enum : int32_t {
    qvVIDEOMODEEXCLUSIVE = 0x1,
};

// Receives a sub-system's name.
struct QvSubSystemName {
    char name[80];
};

// memoryTable may be null: the C library's functions are then used.
bool QvEngineInit(const QvMemoryFuncTable* memoryTable, uint32_t initFlags,
                  uint32_t resArenaSize);
bool QvEngineOpen(const QvEngineOpenArgs* params);
bool QvEngineStart();
bool QvEngineStop();
bool QvEngineClose();
bool QvEngineTerm();

// A slice of size bytes in the globals; its offset from the start of the
// globals, or -1. Only while no engine instance is open.
int32_t QvEngineRegisterPlugin(int32_t size, uint32_t pluginId, QvPluginConstructCB constructCB,
                               QvPluginDestructCB destructCB);
int32_t QvEngineGetPluginOffset(uint32_t pluginId);

// Device queries: opened or started unless said otherwise.
int32_t QvEngineGetNumSubSystems();
QvSubSystemName* QvEngineGetSubSystemInfo(QvSubSystemName* info, int32_t index);
int32_t QvEngineGetCurrentSubSystem();
bool QvEngineSetSubSystem(int32_t index);  // opened only
int32_t QvEngineGetNumVideoModes();
QvVideoMode* QvEngineGetVideoModeInfo(QvVideoMode* modeInfo, int32_t index);
int32_t QvEngineGetCurrentVideoMode();
bool QvEngineSetVideoMode(int32_t index);  // opened only
int32_t QvEngineGetTextureMemorySize();   // started only
int32_t QvEngineGetMaxTextureSize();      // started only
bool QvEngineSetFocus(bool focus);        // started only
QvMetrics* QvEngineGetMetrics();          // started only

// 0x37002: version 3.7.0.2.
uint32_t QvEngineGetVersion();
int32_t _qvGetNumEngineInstances();
