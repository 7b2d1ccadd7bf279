#pragma once

// Dynamic lighting (engine plug-in 0xC443): for each atomic drawn by the
// framework's pipelines, the lights of its world that reach it, up to four
// ambient lights summed into one colour and up to four others (directional,
// point, spot) with the nearest first; handed to the device as fixed-
// function lights for unskinned atomics and as vertex-shader constants in
// the atomic's own space for skinned ones. A light's world direction is the
// at-vector of its frame's world matrix.
//
// Every light carries a scratch record (priority, always 0 here, and the
// distance of the last selection); selections share it and the lights'
// marks, so two must not interleave. Main thread, render pass.

#include <cstdint>

struct QpAtomic;
struct QpLight;
struct QvRGBAReal;
struct QvV3d;

struct DynamicLightingLightData {
    int32_t priority;
    float distance;
};

enum : uint32_t {
    DYNAMIC_LIGHTING_PLUGIN_ID = 0xC443,
    DYNAMIC_LIGHTING_MAX_LOCAL = 4,
    DYNAMIC_LIGHTING_MAX_AMBIENT = 4,
};

typedef QpLight* (*QpDynamicLightingCallBack)(QpLight* light, void* data);

namespace TOVU {
bool QpDynamicLightingPluginAttach();
// The atomic when every light was visited; counts written only then.
QpAtomic* QpDynamicLightingCollectLights(QpAtomic* atomic, QpLight** local, uint32_t localCapacity,
                                         uint32_t* localCount, QpLight** ambient, uint32_t ambientCapacity,
                                         uint32_t* ambientCount);
// (0, 0, 0, 1) plus every light's colour, all four components.
void QpDynamicLightingSumColors(QpLight* const* lights, uint32_t count, QvRGBAReal* colour);
// The world's global lights, then each local light tied to the atomic's
// sectors once, when its range reaches the atomic's world sphere. Null
// without the geometry's LIGHT flag or when the callback stops the walk.
QpAtomic* QpDynamicLightingForAllLightsAffecting(QpAtomic* atomic, QpDynamicLightingCallBack callback, void* data);
// Stores the light's distance to the atomic's sphere centre.
bool QpDynamicLightingLightAffectsAtomic(QpLight* light, QpAtomic* atomic, float* distance);
bool QpDynamicLightingSphereInCone(const QvV3d* centre, float radius, const QvV3d* apex, const QvV3d* axis,
                                   float range, float angle);
}  // namespace TOVU

// The light's scratch record; null before the extension is registered.
DynamicLightingLightData* QpDynamicLightingGetData(const QpLight* light);
// Sorted insertion keeping the best `capacity` lights; answers the count.
// A light already on the list is reported and the list left unchanged.
uint32_t QpDynamicLightingInsertLightIntoList(QpLight* light, QpLight** list, uint32_t capacity, uint32_t count);

// Lighting callback of the generic and material-effects atomic nodes.
void GenericLightingCallBack(void* object);
// Light-enumeration callback of the skinned nodes.
float* SkinGenericEnumerateLightsCallBack(float* constants, int32_t* numDirectional, int32_t* numPoint,
                                          QpAtomic* atomic);
bool SetFixedFunctionLight(uint32_t slot, QpLight* light);
