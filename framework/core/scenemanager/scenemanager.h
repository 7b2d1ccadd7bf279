#pragma once

// The scene manager: re-inserts moved clumps into the scene and keeps each
// atomic's links to the nodes it is filed in. Its spatial scene is not built
// yet: a node only keeps the links, moving a clump changes nothing and the
// atomics' frame synchronisation chains straight to the engine's. The game's
// services build the one instance.
//
// Main thread only.

#include <cstdint>

#include "common/singleton.h"
#include "vandre/src/qvframe.h"

struct QpAtomic;
struct QpClump;
class BSPNode;

// One entry of an atomic's node list.
struct KdNodeLink {
    BSPNode* node;
    KdNodeLink* next;
};

class BSPNode {
public:
    // Links the atomic into this node with its insertion flag: a new link at
    // the head of its node list, the flag stored and the atomic marked in
    // the scene. False without the atomic's framework record or memory.
    bool AddAtomic(QpAtomic* atomic, uint8_t insertFlags);
    // Unlinks the atomic from this node and frees the link; the atomic leaves
    // the scene with its last link. False when it was not linked here.
    bool RemoveAtomic(QpAtomic* atomic);
};

class SceneManager : public Singleton<SceneManager> {
public:
    // Marks the clump's atomics for re-insertion after the clump moved.
    void UpdateClump(QpClump* pClump);

    // Every framework atomic's frame synchronisation: the saved default's
    // answer (the object itself while none is saved).
    static QvObjectHasFrame* AtomicSyncCallback(QvObjectHasFrame* object);
    // The synchronisation the first framework atomic carried, saved by the
    // framework atomic extension; null until then.
    static void SetDefaultAtomicSyncCallback(QvObjectHasFrameSyncFunction callback);
    static QvObjectHasFrameSyncFunction GetDefaultAtomicSyncCallback();
};

// Frees every link of the atomic (it leaves the scene).
void SceneManagerUnlinkAtomic(QpAtomic* atomic);
