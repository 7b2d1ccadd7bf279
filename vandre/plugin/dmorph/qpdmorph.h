#pragma once

// Delta morphing: blend shapes of geometry, called delta-morph targets, and
// per-atomic weights. A target keeps, for the vertices that differ from the
// base geometry only, the difference of position, normal, pre-light colour
// and first texture-coordinate set, with a run table saying which vertices
// those are. An atomic carries one weight per target of its geometry, and
// an optional interpolator that plays weight sequences over time; rendering
// folds weight changes into the shared geometry's own arrays (the processor
// build), or hands the atomic to the console pipeline of its delta-morph
// type.
//
// Run table: one byte a run, bit 7 set for a run of changed vertices (each
// has the next entry of every delta array), bits 0-6 its length (1..127;
// a run of length 0 is skipped). The lengths cover the geometry's vertices;
// the changed ones add up to numPoints.
//
// Main thread only. Failures return null (0 for counts) and record an engine
// error under the plug-in's id for memory; a target chunk that does not
// describe the geometry it is read onto fails the read with a report.

#include <cstdint>

#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvvector.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"

constexpr uint32_t qpDMORPHPLUGINID = 0x122;
// The longest run of the run table.
constexpr uint32_t qpDMORPHMAXRUN = 127;
constexpr int32_t qpDMORPHNULLFRAME = -1;

enum QpDMorphType : int32_t {
    qpNADMORPHTYPE = 0,
    qpDMORPHTYPEGENERIC = 1,
};

struct QpDMorphRLE {
    uint8_t* runs;       // owned; numRuns bytes
    uint32_t numRuns;
    uint32_t numPoints;  // changed vertices
    void* data;          // owned; every delta array
};

struct QpDMorphTarget {
    QpGeometry* geometry;
    char* name;          // owned, or null
    uint32_t flags;      // qpGEOMETRYPOSITIONS, TEXTURED, PRELIT, NORMALS
    uint32_t lockMode;   // the geometry lock applying it needs
    QpDMorphRLE rle;
    QvV3d* vertices;     // numPoints each, in data; null without the flag
    QvV3d* normals;
    QvRGBA* preLightColors;
    QvTexCoords* texCoords;
    QvSphere boundingSphere;
};

struct QpDMorphGeometryData {
    uint32_t numDMorphTargets;
    QpDMorphTarget* dMorphTargets;  // the slots, then appliedValues, in one block
    float* appliedValues;           // the weights folded into the geometry now
    QvXbVertexBuffer* staticVertexBuffer;  // the console pipeline's
    uint32_t staticStride;
    uint32_t staticFlags;
};

// One step of a weight sequence.
struct QpDMorphFrame {
    float startValue;
    float endValue;
    float duration;
    float recipDuration;
    int32_t nextFrame;  // in the same sequence, or qpDMORPHNULLFRAME
};

struct QpDMorphFrameSequence {
    uint32_t numFrames;
    QpDMorphFrame* frames;
};

// Caller-owned; the plug-in only reads it.
struct QpDMorphAnimation {
    uint32_t numDMorphTargets;
    QpDMorphFrameSequence* frameSequences;
};

typedef QpAtomic* (*QpDMorphAtomicCallBack)(QpAtomic* atomic, void* data);

struct QpDMorphInterpolator {
    QpDMorphAnimation* animation;
    float animTime;
    QpDMorphFrame** currFrames;  // per target, or null
    float* currTimes;
    QpDMorphAtomicCallBack loopCallBack;
    void* loopCallBackData;
    uint32_t numTargets;  // entries of the two arrays
};

struct QpDMorphAtomicData {
    float* values;  // one weight per target, or null until first needed
    QpDMorphInterpolator* interpolator;
    QpAtomicCallBackRender savedRenderCallBack;  // while the processor build is installed
    uint32_t numValues;                          // entries of values
};

// Engine attachment: the module, the geometry and atomic extensions.
bool QpDMorphPluginAttach();
bool _qpDMorphGeometryPluginAttach();
bool _qpDMorphAtomicPluginAttach();

// Targets of a geometry.
QpGeometry* QpDMorphGeometryCreateDMorphTargets(QpGeometry* geometry, uint32_t number);
QpGeometry* QpDMorphGeometryDestroyDMorphTargets(QpGeometry* geometry);
// The full target shape: one entry per vertex of each array the flags name.
// Null when the flags name an array the geometry lacks or memory is short.
QpGeometry* QpDMorphGeometryAddDMorphTarget(QpGeometry* geometry, uint32_t index,
                                            const QvV3d* vertices, const QvV3d* normals,
                                            const QvRGBA* preLightColors,
                                            const QvTexCoords* texCoords, uint32_t flags);
QpGeometry* QpDMorphGeometryRemoveDMorphTarget(QpGeometry* geometry, uint32_t index);
QpDMorphTarget* QpDMorphGeometryGetDMorphTarget(const QpGeometry* geometry, uint32_t index);
uint32_t QpDMorphGeometryGetNumDMorphTargets(const QpGeometry* geometry);
// Position and normal deltas as directions, after the base geometry moved.
QpGeometry* QpDMorphGeometryTransformDMorphTargets(QpGeometry* geometry, const QvMatrix* matrix);
// The geometry's record, or null.
QpDMorphGeometryData* _qpDMorphGeometryGetData(const QpGeometry* geometry);

QvSphere* QpDMorphTargetGetBoundingSphere(QpDMorphTarget* target);
QpDMorphTarget* QpDMorphTargetSetName(QpDMorphTarget* target, const char* name);
const char* QpDMorphTargetGetName(const QpDMorphTarget* target);
uint32_t QpDMorphTargetGetFlags(const QpDMorphTarget* target);

// Atomics.
QpAtomic* QpDMorphAtomicInitialize(QpAtomic* atomic);
QpAtomic* QpDMorphAtomicSetType(QpAtomic* atomic, int32_t type);
int32_t QpDMorphAtomicGetType(QpAtomic* atomic);
float* QpDMorphAtomicGetDMorphValues(QpAtomic* atomic);
QpAtomic* QpDMorphAtomicSetAnimation(QpAtomic* atomic, QpDMorphAnimation* animation);
QpDMorphAnimation* QpDMorphAtomicGetAnimation(QpAtomic* atomic);
QpAtomic* QpDMorphAtomicAddTime(QpAtomic* atomic, float deltaTime);
float QpDMorphAtomicGetAnimTime(QpAtomic* atomic);
QpAtomic* QpDMorphAtomicSetAnimLoopCallBack(QpAtomic* atomic, QpDMorphAtomicCallBack callBack,
                                            void* data);
QpDMorphAtomicCallBack QpDMorphAtomicGetAnimLoopCallBack(QpAtomic* atomic, void** data);
QpAtomic* QpDMorphAtomicSetAnimFrame(QpAtomic* atomic, uint32_t dMorphTargetIndex,
                                     int32_t frameIndex);
int32_t QpDMorphAtomicGetAnimFrame(QpAtomic* atomic, uint32_t dMorphTargetIndex);
QpAtomic* QpDMorphAtomicSetAnimFrameTime(QpAtomic* atomic, uint32_t dMorphTargetIndex, float time);
float QpDMorphAtomicGetAnimFrameTime(QpAtomic* atomic, uint32_t dMorphTargetIndex);
// The atomic's extension record.
QpDMorphAtomicData* _qpDMorphAtomicGetData(QpAtomic* atomic);
