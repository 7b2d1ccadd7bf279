#pragma once

// Normal maps: a material may carry a tangent-space normal map and an
// optional environment map that the normal map perturbs; atomics and world
// sectors drawn by the plug-in's pipelines are lit per pixel by one chosen
// light. This unit owns the registration, the material and world
// extensions with their streams, the stream rights that give loaded
// atomics and sectors their pipelines, and the module's open and close
// (which build the pipelines and shaders once for all engine instances).
//
// Main thread only. Attach before the engine opens. Every object argument
// must be non-null (checked; the call then does nothing and answers null,
// FALSE or 0).

#include <cstdint>

#include "vandre/src/qvframe.h"
#include "vandre/src/qvtexture.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpworldsector.h"

struct QxPipeline;

constexpr uint32_t qpNORMMAPPLUGINID = 0x133;

// The only atomic pipeline, and the extra data of a normal-mapped atomic's
// stream rights.
constexpr uint32_t qpNORMMAPATOMICSTATICPIPELINE = 1;

// The material stream's flags.
enum : uint32_t {
    NORMALMAP_ENABLED = 0x01,
    NORMALMAP_ENVMAP = 0x10,
    NORMALMAP_MODULATEENVMAP = 0x20,
};

struct QpNormMapMaterialData {
    QvTexture* normalMap;  // referenced; the material is normal-mapped when set
    QvTexture* envMap;     // referenced
    float envMapCoefficient;
    QvFrame* envMapFrame;  // not referenced; null follows the camera
    uint32_t envMapModulated;
};

struct QpNormMapWorldData {
    uint32_t enabled;
};

bool QpNormMapPluginAttach();

QpMaterial* QpNormMapMaterialSetNormMapTexture(QpMaterial* material, QvTexture* texture);
QvTexture* QpNormMapMaterialGetNormMapTexture(const QpMaterial* material);
QpMaterial* QpNormMapMaterialSetEnvMapTexture(QpMaterial* material, QvTexture* texture);
QvTexture* QpNormMapMaterialGetEnvMapTexture(const QpMaterial* material);
QpMaterial* QpNormMapMaterialSetEnvMapCoefficient(QpMaterial* material, float coefficient);
float QpNormMapMaterialGetEnvMapCoefficient(const QpMaterial* material);
QpMaterial* QpNormMapMaterialSetEnvMapFrame(QpMaterial* material, QvFrame* frame);
QvFrame* QpNormMapMaterialGetEnvMapFrame(const QpMaterial* material);
QpMaterial* QpNormMapMaterialModulateEnvMap(QpMaterial* material, bool modulate);
bool QpNormMapMaterialIsEnvMapModulated(const QpMaterial* material);

// Switches binormals and tangents on in the world's vertex format (for its
// last coordinate set) and marks it enabled; once.
void QpNormMapWorldEnable(QpWorld* world);
bool QpNormMapWorldIsEnabled(const QpWorld* world);

void QpNormMapAtomicInitialize(QpAtomic* atomic, uint32_t pipeline);
bool QpNormMapAtomicIsInitialized(QpAtomic* atomic);
// A sector of a world that is not enabled is left unchanged.
void QpNormMapWorldSectorInitialize(QpWorldSector* worldsector);
bool QpNormMapWorldSectorIsInitialized(QpWorldSector* worldsector);

QxPipeline* QpNormMapGetAtomicPipeline();
QxPipeline* QpNormMapGetWorldSectorPipeline();

// The main and ambient lights the lighting callbacks start from.
void QpNormMapSetActiveLights(QpLight* mainLight, QpLight* ambientLight);

// The material's extension record.
QpNormMapMaterialData* _qpNormMapMaterialGetData(const QpMaterial* material);
