#pragma once

// The thin layer the effects library is written against: cameras and their
// display lists, entities, the library's random generator, and the graphics
// module's set-up. Main thread only; the glue state is not locked.
//
// Glue_InitModule, Glue_ShutdownModule, Glue_BeginCamera, Glue_EndCamera and
// VFXDebug_FlushText belong to the console back end; until it exists the
// library gives weak empty ones. VFXGlue_AddRenderElement queues on the
// current display list. All are weak, so a program may replace them (the
// tests link a recording double).

#include <cstdint>

#include "rt_math/umatflt.h"

class Entity;
class FXObjectHandle;
struct AnimViewInfo;
struct QvCamera;

namespace TOVU {
struct QpDisplayList;
}

// Display-list render callback: given the element's data, answers 0 on failure.
typedef int32_t (*VFXRenderCallback)(void* data);

// The cameras of the current render, with their display lists.
struct VFXCameraList {
    static constexpr int32_t MAXN = 8;
    int32_t n;
    QvCamera* cameras[MAXN];
    TOVU::QpDisplayList* displayLists[MAXN];
};

// The list the sequencers test against; filled once per render.
VFXCameraList& VFXGlue_GetCameraList();
// Empties the list, then takes each viewport's current camera and its display
// list, at most MAXN (a further viewport is left out, reported once), and
// hooks the effect layers: VFXGlue_LayerBegin before layer 5 and
// VFXGlue_LayerEnd after layer 13, the camera as their data.
void VFXGlue_CollectCameras();
// Around the effect layers of one camera: the camera becomes the current
// render camera, goes to the back end's frame start; at the end the back
// end's frame end, the render hook and the debug-text flush. Both answer 1.
int32_t VFXGlue_LayerBegin(uint32_t layer, void* camera);
int32_t VFXGlue_LayerEnd(uint32_t layer, void* camera);
// The camera between the two hooks, else null.
QvCamera* VFXGlue_GetRenderCamera();
// The display list of the camera being tested, or null outside submission.
TOVU::QpDisplayList* VFXGlue_GetCurrentDisplayList();
void VFXGlue_SetCurrentDisplayList(TOVU::QpDisplayList* list);

// Adds a render element to the current display list.
void VFXGlue_AddRenderElement(VFXRenderCallback callback, void* data, int32_t layer, float sortKey);

// The framework's side of the render pass: the viewports of its camera
// manager (none without one), a camera's display list (or null), the hooks
// around a range of a list's layers, and an element queued on a list.
typedef int32_t (*VFXLayerCallback)(uint32_t layer, void* data);
uint32_t VFXGlue_NumViewports();
QvCamera* VFXGlue_GetViewportCamera(uint32_t viewport);
TOVU::QpDisplayList* VFXGlue_GetCameraDisplayList(QvCamera* camera);
void VFXGlue_HookLayers(TOVU::QpDisplayList* list, uint32_t first, VFXLayerCallback before, uint32_t last,
                        VFXLayerCallback after, void* data);
void VFXGlue_QueueElement(TOVU::QpDisplayList* list, VFXRenderCallback callback, void* data, uint32_t layer,
                          uint32_t priority);

// A loaded resource by its identifier, with its type text, or null.
class Guid;
const void* VFXGlue_FindResource(const Guid& guid, const char** type);

// The safe-pointer part of an entity, and the entity of such a part (both
// null for null), so the library holds entities without their definition.
class SafePtrTarget;
SafePtrTarget* VFXGlue_EntitySafeTarget(Entity* entity);
Entity* VFXGlue_EntityOfSafeTarget(SafePtrTarget* target);

// -1 outside, 0 crossing a plane, 1 inside.
int32_t VFXGlue_SphereInFrustum(QvCamera* camera, const vec4flt* centre, float radius);
float VFXGlue_GetNearClip(QvCamera* camera);
float VFXGlue_GetFieldOfView(QvCamera* camera);
float VFXGlue_GetViewWindowX(QvCamera* camera);
// 1 / sqrt(x^2 + 1), x the view window's x.
float VFXGlue_GetCosHalfFov(QvCamera* camera);
// The inverse of the camera's world matrix.
void VFXGlue_GetCameraViewMatrix(QvCamera* camera, mat44flt* out);
// The camera's world position, w = 1.
void VFXGlue_GetCameraPosition(QvCamera* camera, vec4flt* out);
// The device projection of the camera (perspective or parallel).
void VFXGlue_GetProjectionMatrix(QvCamera* camera, mat44flt* out);

// Debug drawing in immediate mode. Polylines of more than 32 points are drawn
// in runs that share their end points; a sphere of more than 160 vertices
// ((segments / 2 + 1) x segments x 4) is drawn with the most segments that fit.
void VFXGlue_DrawAxes(const mat44flt* matrix);
void VFXGlue_DrawPolyline3D(const vec4flt* points, int32_t n, const vec4flt* colour, const mat44flt* matrix);
// Screen points (two floats each) at depth 0, alpha blended, without depth
// test or write; runs as for the 3D polyline.
void VFXGlue_DrawPolyline2D(const float* points, int32_t n, const vec4flt* colour);
void VFXGlue_DrawSphere(const vec4flt* centre, float radius, const vec4flt* colour, int32_t segments);
int32_t VFXGlue_SphereSegmentsThatFit(int32_t segments);
// Test seam: sees every batch the debug drawing sends (answers the previous).
struct QvIm3DVertex;
typedef void (*VFXDebugDrawObserver)(const QvIm3DVertex* vertices, int32_t n, int32_t primType);
VFXDebugDrawObserver VFXGlue_SetDebugDrawObserver(VFXDebugDrawObserver observer);
struct QvIm2DVertex;
typedef void (*VFXDebugDraw2DObserver)(const QvIm2DVertex* vertices, int32_t n);
VFXDebugDraw2DObserver VFXGlue_SetDebugDraw2DObserver(VFXDebugDraw2DObserver observer);

// The texture of that name in the loaded dictionaries (the current one
// first), or null; a packed effect name of all zeros gives null.
struct QvTexture;
QvTexture* VFXGlue_FindTexture(const char* name);
QvTexture* VFXGlue_FindPackedTexture(const void* packedName);

// The FX object registered under a 16-byte packed name, or null.
FXObjectHandle* VFXGlue_FindFXObject(const void* packedName);

// Fixed-size pools over one aligned region of the library's allocator. An
// exhausted pool answers null: callers check.
struct VFXPool;
VFXPool* VFXGlue_CreatePool(uint32_t count, uint32_t entrySize, uint32_t alignment);
void VFXGlue_DestroyPool(VFXPool* pool);
void* VFXGlue_PoolAlloc(VFXPool* pool);
void VFXGlue_PoolFree(VFXPool* pool, void* block);
uint32_t VFXGlue_PoolNumFree(VFXPool* pool);
void VFXGlue_GetCameraMatrix(QvCamera* camera, mat44flt* out);

// Entities of the spawner effects. Spawn makes an entity from the FX
// object's creation packet and places it (null for no FX object or when the
// sim manager makes none); set and delete do nothing for null.
Entity* VFXGlue_SpawnEntity(FXObjectHandle* fxObject, const mat44flt* matrix);
void VFXGlue_SetEntityMatrix(Entity* entity, const mat44flt* matrix);
void VFXGlue_DeleteEntity(Entity* entity);
void VFXGlue_GetEntityMatrix(Entity* entity, mat44flt* out);
// The entity's position, w = 1.
void VFXGlue_GetEntityPosition(Entity* entity, vec4flt* out);
// The animation view info of an animated entity, else null.
AnimViewInfo* VFXGlue_GetAnimViewInfo(Entity* entity);
// The view's locator table (its model's bones): their count (0 without a
// skeleton), a locator's parent (-1 for a root or outside the table), the
// locator with that name hash (-1 when none) and its current bone matrix
// (false without matrices or outside the model).
int32_t VFXGlue_GetLocatorCount(const AnimViewInfo* info);
int32_t VFXGlue_GetLocatorParent(const AnimViewInfo* info, int32_t locator);
int32_t VFXGlue_FindLocatorByHash(const AnimViewInfo* info, uint32_t hash);
bool VFXGlue_GetBoneMatrix(const AnimViewInfo* info, int32_t locator, mat44flt* out);

// Force waves: every entity whose collision body overlaps the sphere, each
// once (nothing without a physics world or for a radius not above 0);
// whether an entity is a player; an impulse on a dynamic object (false, and
// nothing applied, for any other entity).
typedef void (*VFXEntityCallback)(Entity* entity, void* data);
void VFXGlue_ForEntitiesInSphere(const vec4flt* centre, float radius, VFXEntityCallback callback, void* data);
bool VFXGlue_IsPlayer(Entity* entity);
bool VFXGlue_PushEntity(Entity* entity, const vec4flt* linear, const vec4flt* angular);

// Lights of the light effects: at most four at a time (a fifth is refused
// with null, as is one the engine cannot make). A new light has an identity
// frame, white colour, a cone of pi / 4, radius 100 and the given flags, and
// joins the current level. Destroy takes null; the setters of the placement
// do nothing for a light without a frame.
struct QpLight;
QpLight* VFXGlue_CreateLight(int32_t lightType, int32_t flags);
void VFXGlue_DestroyLight(QpLight* light);
int32_t VFXGlue_NumEffectLights();
void VFXGlue_SetLightMatrix(QpLight* light, const mat44flt* matrix);
void VFXGlue_SetLightPosition(QpLight* light, const vec4flt* position);
void VFXGlue_SetLightRadius(QpLight* light, float radius);
void VFXGlue_SetLightColour(QpLight* light, const vec4flt* colour);

// Sounds of the sound effects, through the game's sound façade with its
// default play parameters. The audio-script resource of an identifier (type
// "EMX") or null; its sound name, null for none; play answers the handle, 0
// when nothing plays (a null name plays nothing); position and stop do
// nothing for a handle that no longer plays. All weak (tests record).
class AudioScriptAsset;
struct VFXGuid;
const AudioScriptAsset* VFXGlue_FindAudioScript(const VFXGuid& id);
const char* VFXGlue_AudioScriptData(const AudioScriptAsset* script);
uint32_t VFXGlue_PlaySound(const char* name);
void VFXGlue_SetSoundPosition(uint32_t handle, const vec4flt* position);
void VFXGlue_StopSound(uint32_t handle);

void VFXGlue_SeedRandom(uint32_t seed);
uint32_t VFXGlue_Random();
uint32_t VFXGlue_Rand31();
// A random word as a float in [0, 1): its low 23 bits under the exponent of
// 1.0, minus 1.
inline float VFXRandomToFloat(uint32_t word) {
    const uint32_t bits = (word & 0x7FFFFFu) | 0x3F800000u;
    float f;
    __builtin_memcpy(&f, &bits, sizeof f);
    return f - 1.0f;
}
// The next random word as a float in [0, 1).
inline float VFXRand01() { return VFXRandomToFloat(VFXGlue_Random()); }

// The graphics module's set-up and tear-down, after the types' Open and
// after their Close.
void Glue_InitModule();
void Glue_ShutdownModule();
// The back end's work before and after the effect layers of a camera, and
// the flush of the effect debug text gathered during the frame.
void Glue_BeginCamera(QvCamera* camera);
void Glue_EndCamera(QvCamera* camera);
void VFXDebug_FlushText();

struct QvMatrix;
// Engine matrices and float matrices: rows right, up, at, position; the
// float matrix's fourth column is 0, 0, 0, 1.
void VFXGlue_MatrixToMat44(mat44flt* out, QvMatrix* matrix);
void VFXGlue_Mat44ToMatrix(QvMatrix* out, const mat44flt* matrix);
