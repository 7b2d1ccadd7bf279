#pragma once

// The ground a benchmark of cars stands on, built first and taken down last:
// the started engine, a sim manager, groups, a scene manager and skid marks,
// the physics manager and, in its world, the storage track (12 cells of
// 12 m a side, material type 7) with the cars' material flags. The cars are
// made and destroyed by the scene built on it. Main thread only.

#include <cstdint>
#include <vector>

#include "bench/startedengine.h"
#include "common/allocator.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/modules/skid/skidmanager.h"
#include "framework/toolkits/animation/animated.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "physics/physicsmanager.h"
#include "tests/support/storagetrack.h"

namespace bench {

struct CarTrackScene {
    explicit CarTrackScene(int32_t materialFlags) {
        Animated::RegisterEventMessages();
        track = test::AddStorageTrack(world, 12, 12.0f, 7, materialFlags);
    }
    ~CarTrackScene() {
        world->RemoveEntity(track);
        track->RemoveReference();
        PhysicsManager::Destroy();
        Animated::UnregisterEventMessages();
    }
    CarTrackScene(const CarTrackScene&) = delete;
    CarTrackScene& operator=(const CarTrackScene&) = delete;

    StartedEngine engine;
    SimManager sim{256, 256, GetDefaultAllocator()};
    GroupManager groups{512, 5};
    SceneManager scenes;
    SkidManager skids{64, 64, 64, 64, 10.0f};
    PhysicsManager* manager = PhysicsManager::Create();
    PhysicsKit::World* world = manager->GetWorld();
    PhysicsKit::RigidBody* track = nullptr;
    // The cars' packets, which they read for as long as they live.
    std::vector<std::vector<uint8_t>> packets;
};

}  // namespace bench
