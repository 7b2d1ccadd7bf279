#pragma once

// 2D scenes and pick regions. A scene holds other objects (shapes, object
// strings, pick regions, scenes): locked it keeps pointers to them and takes
// new children; unlocked it keeps the child records themselves with a depth
// map, draws them by increasing depth under its own transform and colour
// transform, and streams itself as one chunk in which every shape
// representation of the tree is written once, in a resource pool. A pick
// region is an invisible object with a closed path that answers whether a
// point of 2D space lies inside it.
//
// Single-threaded. Drawing and updating need a bound camera and push one CTM
// level per nesting level.

#include <cstdint>

#include "vandre/src/qvcolor.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvvector.h"
#include "vandre/tool/2d/qz2d.h"

struct Qz2dObject;
struct Qz2dPath;
struct qz2dShapeRep;

constexpr uint32_t qz2dSCENECHUNK = 0x1A5;
constexpr uint32_t qz2dPICKREGIONCHUNK = 0x1A6;
// A streamed scene nests at most this many scenes deep: drawing takes one
// CTM level per scene above the base level.
constexpr int32_t qz2dSCENEMAXDEPTH = qz2dCTMSTACKDEPTH - 1;

struct qz2dDepthPair {
    Qz2dObject* child;
    int32_t depth;
};

// Each distinct shape representation of a tree once, in order of first use;
// one reference on each. depth counts the scenes being read.
struct qz2dSceneResourcePool {
    qz2dShapeRep** reps;
    int32_t count;
    int32_t depth;
};

typedef Qz2dObject* (*Qz2dSceneCallBack)(Qz2dObject* child, Qz2dObject* scene, void* data);

Qz2dObject* Qz2dSceneCreate();
Qz2dObject* _qz2dSceneInit(Qz2dObject* scene, int32_t count);
bool Qz2dSceneDestroy(Qz2dObject* scene);
bool _qz2dSceneDestruct(Qz2dObject* scene);
Qz2dObject* _qz2dSceneCopy(Qz2dObject* dst, const Qz2dObject* src);
// The scene owns the object from now on.
Qz2dObject* Qz2dSceneAddChild(Qz2dObject* scene, Qz2dObject* object);
Qz2dObject* _qz2dSceneGetNewChild(Qz2dObject* scene, int32_t type);
Qz2dObject* Qz2dSceneGetNewChildScene(Qz2dObject* scene);
Qz2dObject* Qz2dSceneGetNewChildShape(Qz2dObject* scene);
Qz2dObject* Qz2dSceneGetNewChildPickRegion(Qz2dObject* scene);
Qz2dObject* Qz2dSceneGetNewChildObjectString(Qz2dObject* scene, const char* text,
                                             const char* fontName);
int32_t Qz2dSceneGetChildCount(const Qz2dObject* scene);
// Null for an index out of range.
Qz2dObject* Qz2dSceneGetChildByIndex(Qz2dObject* scene, int32_t index);
Qz2dObject* Qz2dSceneLock(Qz2dObject* scene);
Qz2dObject* Qz2dSceneUnlock(Qz2dObject* scene);
Qz2dObject* Qz2dSceneForAllChildren(Qz2dObject* scene, Qz2dSceneCallBack callback, void* data);
Qz2dObject* Qz2dSceneSetDepthDirty(Qz2dObject* scene);
Qz2dObject* Qz2dSceneRender(Qz2dObject* scene);
// multiplier, and offset on the 0..1 scale, inherited from the parents.
Qz2dObject* _qz2dSceneRenderChild(Qz2dObject* scene, const QvRGBAReal* multiplier,
                                  const QvRGBAReal* offset);
// Brings every LTM of the tree (and the pick regions' hit-test transforms)
// up to date; leaves the CTM stack as it found it.
Qz2dObject* Qz2dSceneUpdateLTM(Qz2dObject* scene);
// Sorts the depth map by increasing depth.
void qz2dSceneDepthSort(Qz2dObject* scene);

// The scene chunk's payload, the chunk, and a scene from a stream whose
// chunk header was read (unlocked).
uint32_t Qz2dSceneStreamGetSize(const Qz2dObject* scene);
const Qz2dObject* Qz2dSceneStreamWrite(const Qz2dObject* scene, QvStream* stream);
Qz2dObject* Qz2dSceneStreamRead(QvStream* stream);
uint32_t _qz2dSceneStreamGetSize(const Qz2dObject* scene, const qz2dSceneResourcePool* pool);
const Qz2dObject* _qz2dSceneStreamWrite(const Qz2dObject* scene, QvStream* stream,
                                        const qz2dSceneResourcePool* pool);
Qz2dObject* _qz2dSceneStreamReadTo(Qz2dObject* scene, QvStream* stream,
                                   qz2dSceneResourcePool* pool);

// The pool of a scene tree.
qz2dSceneResourcePool* _qz2dSceneResourcePoolInit(qz2dSceneResourcePool* pool,
                                                  const Qz2dObject* scene);
bool _qz2dSceneResourcePoolFindShapeRep(const qz2dSceneResourcePool* pool,
                                        const qz2dShapeRep* rep, int32_t* index);
void _qz2dSceneResourcePoolDestruct(qz2dSceneResourcePool* pool);
uint32_t _qz2dSceneResourcePoolStreamGetSize(const qz2dSceneResourcePool* pool);
const qz2dSceneResourcePool* _qz2dSceneResourcePoolStreamWrite(const qz2dSceneResourcePool* pool,
                                                               QvStream* stream);
qz2dSceneResourcePool* _qz2dSceneResourcePoolStreamReadTo(qz2dSceneResourcePool* pool,
                                                          QvStream* stream);

// Pick regions.
Qz2dObject* Qz2dPickRegionCreate();
Qz2dObject* _qz2dPickRegionInit(Qz2dObject* pickRegion);
bool Qz2dPickRegionDestroy(Qz2dObject* pickRegion);
bool _qz2dPickRegionDestruct(Qz2dObject* pickRegion);
Qz2dPath* Qz2dPickRegionGetPath(Qz2dObject* pickRegion);
// FALSE for an invisible region; the point goes through the inverse of the
// region's local transform.
bool Qz2dPickRegionIsPointIn(const Qz2dObject* pickRegion, const QvV2d* point);
// Draws nothing: brings a visible region's hit-test transform up to date.
Qz2dObject* _qz2dPickRegionRender(Qz2dObject* object);
uint32_t Qz2dPickRegionStreamGetSize(const Qz2dObject* pickRegion);
const Qz2dObject* Qz2dPickRegionStreamWrite(const Qz2dObject* pickRegion, QvStream* stream);
Qz2dObject* Qz2dPickRegionStreamRead(QvStream* stream);
uint32_t _qz2dPickRegionStreamGetSize(const Qz2dObject* pickRegion);
const Qz2dObject* _qz2dPickRegionStreamWrite(const Qz2dObject* pickRegion, QvStream* stream);
Qz2dObject* _qz2dPickRegionStreamReadTo(Qz2dObject* pickRegion, QvStream* stream);
