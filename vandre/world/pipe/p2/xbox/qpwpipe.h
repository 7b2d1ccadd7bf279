#pragma once

// Which pipeline renders a world object: a material's, an atomic's, a
// world's or a world sector's own pipeline, null meaning the default pipeline
// of its kind; the defaults themselves, which fall back to the device's own
// pipelines when cleared; the check that a geometry keeps each material to
// its own vertex range, which the pipelines' instanced data relies on, and
// the copy that makes it so; the world pipelines module with the device's
// extensions of geometry and world sectors, and their native data.
//
// Main thread. Per-object getters answer the object's own field, never the
// default it stands for.

#include "vandre/src/pipe/p2/qxpipeline.h"

struct QpMaterial;
struct QpAtomic;
struct QpGeometry;
struct QpWorld;
struct QpWorldSector;
struct QvStream;

QpMaterial* QpMaterialSetPipeline(QpMaterial* material, QxPipeline* pipeline);
// Stores the material's own field (possibly null); never resolves the default.
QpMaterial* QpMaterialGetPipeline(QpMaterial* material, QxPipeline** pipeline);

// Null restores the default atomic pipeline.
QpAtomic* QpAtomicSetPipeline(QpAtomic* atomic, QxPipeline* pipeline);
// The atomic's own field (possibly null).
QpAtomic* QpAtomicGetPipeline(QpAtomic* atomic, QxPipeline** pipeline);
// Null installs the device's atomic pipeline (null itself between the
// module's close and open). Answers what was installed.
QxPipeline* QpAtomicSetDefaultPipeline(QxPipeline* pipeline);
// The engine's current default atomic pipeline; null while none is installed.
QxPipeline* QpAtomicGetDefaultPipeline();
// The same for materials; the device makes no material pipeline, so the
// default stays null unless the application installs one.
QxPipeline* QpMaterialSetDefaultPipeline(QxPipeline* pipeline);
QxPipeline* QpMaterialGetDefaultPipeline();

// sorted receives true when no two materials' vertex ranges overlap (native
// geometries always pass). Null when scratch memory ran out or a triangle's
// material index is past the material list.
const QpGeometry* QpGeometryIsCorrectlySorted(const QpGeometry* geometry, bool* sorted);

// Called with (source, copy, remap, new vertex count): remap[i] is the
// source vertex that new vertex i copies.
typedef void (*QpGeometrySortByMaterialCallBack)(QpGeometry* source, QpGeometry* sorted,
                                                 uint16_t* remap, uint16_t numVertices);
// A copy of a geometry whose vertices are duplicated and ordered so that
// every material owns one contiguous range: a vertex that several materials
// share is copied once per material. Null, with the source unchanged and
// nothing left allocated, when memory runs out, the copy would need more
// than 65535 vertices, or the source is native or has a triangle whose
// material is past the list.
QpGeometry* QpGeometrySortByMaterial(QpGeometry* source, QpGeometrySortByMaterialCallBack remap);

// A world's sector pipeline, used for its sectors without one of their own.
QpWorld* QpWorldSetSectorPipeline(QpWorld* world, QxPipeline* pipeline);
QpWorld* QpWorldGetSectorPipeline(QpWorld* world, QxPipeline** pipeline);
QpWorldSector* QpWorldSectorSetPipeline(QpWorldSector* sector, QxPipeline* pipeline);
QpWorldSector* QpWorldSectorGetPipeline(QpWorldSector* sector, QxPipeline** pipeline);
QxPipeline* QpWorldSetDefaultSectorPipeline(QxPipeline* pipeline);
// The engine's current default world-sector pipeline; null while none is
// installed.
QxPipeline* QpWorldGetDefaultSectorPipeline();

// The world pipelines module: attached with the world layer, opened and
// closed with the world module. Open makes the device's pipelines and
// installs them as the defaults; on failure it reports, closes again and
// answers false. Close destroys them and leaves no default and no hardware
// light enabled.
bool _qpWorldPipeAttach();
bool _qpWorldPipelineOpen();
void _qpWorldPipelineClose();
// The device's side of open and close: creations answer false when a
// pipeline cannot be made (nothing is left of it).
bool _qpCreatePlatformMaterialPipelines();
bool _qpCreatePlatformAtomicPipelines();
bool _qpCreatePlatformWorldSectorPipelines();
void _qpDestroyPlatformWorldSectorPipelines();
void _qpDestroyPlatformAtomicPipelines();
void _qpDestroyPlatformMaterialPipelines();
// The device's extensions of geometry and world sectors. True.
bool _qxWorldDevicePluginAttach();

// Native data of a geometry or world sector, the payload of extension 0x510:
// written only for a native object with a block (size 0 otherwise). A read
// checks the whole block against the object's meshes and the chunk; on any
// failure it reports, leaves the object without a block and answers null.
QvStream* _qpGeometryNativeRead(QvStream* stream, QpGeometry* geometry);
QvStream* _qpGeometryNativeWrite(QvStream* stream, const QpGeometry* geometry);
int32_t _qpGeometryNativeSize(const QpGeometry* geometry);
QvStream* _qpWorldSectorNativeRead(QvStream* stream, QpWorldSector* sector);
QvStream* _qpWorldSectorNativeWrite(QvStream* stream, const QpWorldSector* sector);
int32_t _qpWorldSectorNativeSize(const QpWorldSector* sector);
