#pragma once

// The scene manager: re-inserts moved clumps into the scene. Its spatial
// scene is not built yet, so marking a clump changes nothing; callers already
// tell it of every move. The game's services build the one instance.
//
// Main thread only.

#include "common/singleton.h"

struct QpClump;

class SceneManager : public Singleton<SceneManager> {
public:
    // Marks the clump's atomics for re-insertion after the clump moved.
    void UpdateClump(QpClump* pClump);
};
