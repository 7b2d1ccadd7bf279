#pragma once

// Atomics and clumps. An atomic is what the engine draws: one geometry placed
// by one frame, drawn through its render callback and pipeline, with an
// interpolator between two morph targets and a local and a cached world
// bounding sphere. A clump groups atomics, lights and cameras hanging off one
// frame hierarchy; a loaded model is a clump.
//
// Both come from the clump module's pools, which exist while the engine is
// started; closing the module destroys every clump and then every atomic
// still alive. Plug-ins extend both before the engine opens. One thread uses
// the module. Functions given a null or wrong object report and return their
// failure value; lists run newest first, and their walks read the next link
// before each callback, so a callback may take its object out.

#include <cstdint>

#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvframelist.h"
#include "vandre/src/qvresource.h"
#include "vandre/src/qvstream.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qplight.h"

constexpr uint8_t qpATOMICOBJECTTYPE = 1;
constexpr uint8_t qpCLUMPOBJECTTYPE = 2;

enum QpAtomicFlag : uint8_t {
    qpATOMICCOLLISIONTEST = 0x01,
    qpATOMICRENDER = 0x04,
};

// Atomic private flags: the world bounding sphere must be recomputed.
constexpr uint8_t qpATOMICPRIVATEWORLDBOUNDDIRTY = 0x01;

enum QpInterpolatorFlag : int32_t {
    qpINTERPOLATORDIRTYINSTANCE = 0x01,
    qpINTERPOLATORDIRTYSPHERE = 0x02,
    qpINTERPOLATORNOFRAMEDIRTY = 0x04,
};

// QpAtomicSetGeometry: keep the atomic's bounding sphere.
constexpr int32_t qpATOMICSAMEBOUNDINGSPHERE = 0x01;

struct QpInterpolator {
    int32_t flags;
    int16_t startMorphTarget;
    int16_t endMorphTarget;
    float time;       // the interpolation scale
    float recipTime;  // 1 / time
    float position;   // the interpolation value
};

struct QpAtomic;
struct QpClump;

typedef QpAtomic* (*QpAtomicCallBackRender)(QpAtomic* atomic);
typedef QpAtomic* (*QpAtomicCallBack)(QpAtomic* atomic, void* data);
typedef QpClump* (*QpClumpCallBack)(QpClump* clump, void* data);
typedef QpLight* (*QpLightCallBack)(QpLight* light, void* data);
typedef QvCamera* (*QvCameraCallBack)(QvCamera* camera, void* data);

struct QpAtomic {
    QvObjectHasFrame object;  // type 1; parent is the placing frame
    QvResEntry* repEntry;
    QpGeometry* geometry;  // one reference held, or null
    QvSphere boundingSphere;
    QvSphere worldBoundingSphere;
    QpClump* clump;
    QvLink inClumpLink;
    QpAtomicCallBackRender renderCallBack;  // never null
    QpInterpolator interpolator;
    uint16_t renderFrame;
    QvLink worldSectorsInAtomic;
    QxPipeline* pipeline;  // null: the default atomic pipeline
    // The plug-ins' data follows.
};

struct QpClump {
    QvObject object;  // type 2; parent is the root frame
    QvLink atomicList;
    QvLink lightList;
    QvLink cameraList;
    QvLink inWorldLink;
    QpClumpCallBack callback;
    // The plug-ins' data follows.
};

// The clump extension of lights and cameras.
struct QpClumpObjectExt {
    QpClump* clump;
    QvLink inClumpLink;
};

// The module's slice of the engine globals.
struct QpClumpGlobals {
    QvFreeList* atomicFreeList;
    QvFreeList* clumpFreeList;
};

extern QvPluginRegistry atomicTKList;
extern QvPluginRegistry clumpTKList;

// Pool parameters taken at the next open (128 entries per block, 1 block).
void QpAtomicSetFreeListCreateParams(int32_t entriesPerBlock, int32_t blocksAtCreation);
void QpClumpSetFreeListCreateParams(int32_t entriesPerBlock, int32_t blocksAtCreation);

// Plug-ins: registration only while the module is not open.
int32_t QpAtomicRegisterPlugin(int32_t size, uint32_t pluginID, QvPluginConstructCB constructCB,
                               QvPluginDestructCB destructCB, QvPluginCopyCB copyCB);
int32_t QpClumpRegisterPlugin(int32_t size, uint32_t pluginID, QvPluginConstructCB constructCB,
                              QvPluginDestructCB destructCB, QvPluginCopyCB copyCB);
int32_t QpAtomicRegisterPluginStream(uint32_t pluginID, QvPluginReadCB readCB,
                                     QvPluginWriteCB writeCB, QvPluginGetSizeCB getSizeCB);
int32_t QpClumpRegisterPluginStream(uint32_t pluginID, QvPluginReadCB readCB,
                                    QvPluginWriteCB writeCB, QvPluginGetSizeCB getSizeCB);
int32_t QpAtomicSetStreamAlwaysCallBack(uint32_t pluginID, QvPluginAlwaysCB alwaysCB);
int32_t QpClumpSetStreamAlwaysCallBack(uint32_t pluginID, QvPluginAlwaysCB alwaysCB);
int32_t QpAtomicSetStreamRightsCallBack(uint32_t pluginID, QvPluginRightsCB rightsCB);
int32_t QpAtomicGetPluginOffset(uint32_t pluginID);
int32_t QpClumpGetPluginOffset(uint32_t pluginID);
bool QpAtomicValidatePlugins(const QpAtomic* atomic);
bool QpClumpValidatePlugins(const QpClump* clump);

// Atomics. Create gives null, with no error, when the pool is exhausted.
QpAtomic* QpAtomicCreate();
// Does not take the atomic out of its clump. True.
bool QpAtomicDestroy(QpAtomic* atomic);
QpAtomic* QpAtomicSetGeometry(QpAtomic* atomic, QpGeometry* geometry, int32_t flags);
QpGeometry* QpAtomicGetGeometry(const QpAtomic* atomic);
QpClump* QpAtomicGetClump(const QpAtomic* atomic);
QvFrame* QpAtomicGetFrame(const QpAtomic* atomic);
QpAtomic* QpAtomicSetFrame(QpAtomic* atomic, QvFrame* frame);
uint8_t QpAtomicGetFlags(const QpAtomic* atomic);
QpAtomic* QpAtomicSetFlags(QpAtomic* atomic, int32_t flags);
// Null restores the default.
void QpAtomicSetRenderCallBack(QpAtomic* atomic, QpAtomicCallBackRender callback);
QpAtomicCallBackRender QpAtomicGetRenderCallBack(const QpAtomic* atomic);
QpAtomic* QpAtomicRender(QpAtomic* atomic);
// Runs the atomic's pipeline, or the default one.
QpAtomic* AtomicDefaultRenderCallBack(QpAtomic* atomic);
QvSphere* QpAtomicGetBoundingSphere(QpAtomic* atomic);
// The atomic must have a frame.
QvSphere* QpAtomicGetWorldBoundingSphere(QpAtomic* atomic);
QpAtomic* QpAtomicClone(QpAtomic* atomic);
// Renders the atomic once to leave its geometry native. False for a geometry
// of other than one morph target, or when the render fails (the geometry is
// then left as it was).
bool QpAtomicInstance(QpAtomic* atomic);
QpInterpolator* QpAtomicGetInterpolator(QpAtomic* atomic);
void _qpAtomicResyncInterpolatedSphere(QpAtomic* atomic);

int32_t QpInterpolatorGetStartMorphTarget(const QpInterpolator* interpolator);
int32_t QpInterpolatorGetEndMorphTarget(const QpInterpolator* interpolator);
float QpInterpolatorGetValue(const QpInterpolator* interpolator);
float QpInterpolatorGetScale(const QpInterpolator* interpolator);
QpInterpolator* QpInterpolatorSetStartMorphTarget(QpInterpolator* interpolator,
                                                  int32_t morphTarget, QpAtomic* atomic);
QpInterpolator* QpInterpolatorSetEndMorphTarget(QpInterpolator* interpolator,
                                                int32_t morphTarget, QpAtomic* atomic);
QpInterpolator* QpInterpolatorSetValue(QpInterpolator* interpolator, float value,
                                       QpAtomic* atomic);
QpInterpolator* QpInterpolatorSetScale(QpInterpolator* interpolator, float scale,
                                       QpAtomic* atomic);

// Clumps. Create gives null, with no error, when the pool is exhausted.
QpClump* QpClumpCreate();
// Destroys the clump's atomics, lights, cameras and frame hierarchy. True.
bool QpClumpDestroy(QpClump* clump);
QpClump* QpClumpAddAtomic(QpClump* clump, QpAtomic* atomic);
QpClump* QpClumpRemoveAtomic(QpClump* clump, QpAtomic* atomic);
QpClump* QpClumpAddLight(QpClump* clump, QpLight* light);
QpClump* QpClumpRemoveLight(QpClump* clump, QpLight* light);
QpClump* QpClumpAddCamera(QpClump* clump, QvCamera* camera);
QpClump* QpClumpRemoveCamera(QpClump* clump, QvCamera* camera);
QpClump* QpLightGetClump(const QpLight* light);
QpClump* QvCameraGetClump(const QvCamera* camera);
QpClump* QpClumpForAllAtomics(QpClump* clump, QpAtomicCallBack callback, void* data);
QpClump* QpClumpForAllLights(QpClump* clump, QpLightCallBack callback, void* data);
QpClump* QpClumpForAllCameras(QpClump* clump, QvCameraCallBack callback, void* data);
int32_t QpClumpGetNumAtomics(QpClump* clump);
int32_t QpClumpGetNumLights(QpClump* clump);
int32_t QpClumpGetNumCameras(QpClump* clump);
// Renders every atomic with the render flag; a failed one makes the result
// null but the rest are still rendered.
QpClump* QpClumpRender(QpClump* clump);
QpClump* QpClumpSetFrame(QpClump* clump, QvFrame* frame);
QvFrame* QpClumpGetFrame(const QpClump* clump);
// Null restores the default, which Get answers as null.
QpClump* QpClumpSetCallBack(QpClump* clump, QpClumpCallBack callback);
QpClumpCallBack QpClumpGetCallBack(const QpClump* clump);
// Lights and cameras are not cloned.
QpClump* QpClumpClone(QpClump* clump);
QpClump* QpClumpCreateSpace(const QvV3d* position, float radius);

// The CLUMP and ATOMIC chunks. Writers give the whole chunk, header included;
// readers start just behind the chunk's header and give an object the caller
// owns, or null with nothing of it left behind.
QpClump* QpClumpStreamRead(QvStream* stream);
const QpClump* QpClumpStreamWrite(QpClump* clump, QvStream* stream);
uint32_t QpClumpStreamGetSize(QpClump* clump);
QpAtomic* QpAtomicStreamRead(QvStream* stream);
const QpAtomic* QpAtomicStreamWrite(QpAtomic* atomic, QvStream* stream);
uint32_t QpAtomicStreamGetSize(QpAtomic* atomic);

// The STRUCT record of a CLUMP chunk.
struct QpClumpChunkInfo {
    int32_t numAtomics;
    int32_t numLights;
    int32_t numCameras;
};
constexpr uint32_t qpCLUMPCHUNKINFOSIZE = 12;
constexpr uint32_t qpATOMICCHUNKINFOSIZE = 16;
QpClumpChunkInfo* _qpClumpChunkInfoRead(QvStream* stream, QpClumpChunkInfo* clumpChunkInfo,
                                        int32_t* bytesRead);

// The right-to-render extension of atomics (0x1F): the pipeline's
// {pluginId, pluginData}, written only for a pipeline with a plug-in id. The
// read id is handed to that plug-in's rights callback after the atomic's
// EXTENSION chunk.
QvStream* _qpReadAtomicRights(QvStream* stream, int32_t length, void* atomic, int32_t offset,
                              int32_t size);
QvStream* _qpWriteAtomicRights(QvStream* stream, int32_t length, const void* atomic,
                               int32_t offset, int32_t size);
int32_t _qpSizeAtomicRights(const void* atomic, int32_t offset, int32_t size);

// The clump extension of lights and cameras; false when a registration failed.
bool _qpClumpRegisterExtensions();

// The module as an engine plug-in (its slice is a QpClumpGlobals).
void* _qpClumpOpen(void* instance, int32_t offset, int32_t size);
void* _qpClumpClose(void* instance, int32_t offset, int32_t size);
// Internal to the clump files: true while the module is open.
bool _qpClumpModuleOpen();
