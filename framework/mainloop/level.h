#pragma once

// The level's world membership: thin forwarders to the engine world's own
// calls, with the same arguments and results, so that game code names one
// place for adding and removing atomics, clumps, lights and cameras and for
// rendering the world. Main thread only.

#include <cstdint>

struct QpWorld;
struct QpAtomic;
struct QpClump;
struct QpLight;
struct QvCamera;

class CLevel {
public:
    enum : uint32_t { LEVEL_GEOMETRY_PLUGIN_ID = 2045, LEVEL_GEOMETRY_SIZE = 4 };
    // Per-geometry level data; true when registered with the geometries.
    static bool PluginAttach();

    static QpWorld* WorldAddAtomic(QpWorld* world, QpAtomic* atomic);
    static QpWorld* WorldRemoveAtomic(QpWorld* world, QpAtomic* atomic);
    static QpWorld* WorldAddClump(QpWorld* world, QpClump* clump);
    static QpWorld* WorldRemoveClump(QpWorld* world, QpClump* clump);
    static QpWorld* WorldAddLight(QpWorld* world, QpLight* light);
    static QpWorld* WorldRemoveLight(QpWorld* world, QpLight* light);
    static QpWorld* WorldAddCamera(QpWorld* world, QvCamera* camera);
    static QpWorld* WorldRemoveCamera(QpWorld* world, QvCamera* camera);
    static QpWorld* WorldRender(QpWorld* world);
};
