#pragma once

// The level's engine worlds: the active world placed objects go into, the
// level world (rewritten with the active one every time it is set) and an
// alternative world that nothing sets. Every geometry carries a world hint
// (extension 2045, pointer-sized, not streamed): the address of the level
// world pointer (hint 0), of the alternative world pointer (hint 1), or null
// (hint 2). An atomic goes to the world its geometry's hint points at when
// that is not null, else to the active world; a clump goes where its first
// atomic would. The World* calls are thin forwarders to the engine world's
// own, with the same arguments and results.
//
// Without a world nothing is added: a clump reports an error, an atomic and
// a light assert. Main thread only.

#include <cstdint>

struct QpWorld;
struct QpAtomic;
struct QpClump;
struct QpLight;
struct QvCamera;

class CLevel {
public:
    enum : uint32_t {
        LEVEL_GEOMETRY_PLUGIN_ID = 2045,
        HINT_LEVEL_WORLD = 0,
        HINT_ALTERNATIVE_WORLD = 1,
        HINT_NONE = 2,
    };

    // Registers the geometry hint; true when the engine gave an offset above 0.
    static bool PluginAttach();

    static void SetActiveWorld(QpWorld* pWorld);
    static QpWorld* GetActiveWorld() { return sm_pActiveWorld; }
    static QpWorld* GetLevelWorld();

    // Hints other than 0-2 report "Unknown HINT type." and change nothing.
    static void SetAtomicHint(QpAtomic* pAtomic, uint32_t hint);
    static void SetClumpHint(QpClump* pClump, uint32_t hint);
    static uint32_t GetAtomicHint(const QpAtomic* pAtomic);
    static uint32_t GetClumpHint(QpClump* pClump);
    static QpWorld* GetAtomicWorld(const QpAtomic* pAtomic);
    static QpWorld* GetClumpWorld(QpClump* pClump);

    static void AddAtomic(QpAtomic* pAtomic, uint8_t unused = 0);
    static void AddClump(QpClump* pClump);
    static void AddLight(QpLight* pLight);

    static QpWorld* WorldAddAtomic(QpWorld* world, QpAtomic* atomic);
    static QpWorld* WorldRemoveAtomic(QpWorld* world, QpAtomic* atomic);
    static QpWorld* WorldAddClump(QpWorld* world, QpClump* clump);
    static QpWorld* WorldRemoveClump(QpWorld* world, QpClump* clump);
    static QpWorld* WorldAddLight(QpWorld* world, QpLight* light);
    static QpWorld* WorldRemoveLight(QpWorld* world, QpLight* light);
    static QpWorld* WorldAddCamera(QpWorld* world, QvCamera* camera);
    static QpWorld* WorldRemoveCamera(QpWorld* world, QvCamera* camera);
    static QpWorld* WorldRender(QpWorld* world);

    static QpWorld* sm_pActiveWorld;
    static int32_t iCLevelGeometryPlugin_Offset;
};
