#pragma once

// Car brains on a road grid: the brain fixture with the graph manager, the
// road network and a 3 x 3 grid of two-lane roads 100 m apart, and a way to
// run one table's machine as a brain's root.

#include <functional>
#include <memory>

#include "graph/graphmanager.h"
#include "graph/pathsearcher.h"
#include "modules/vehicleai/roadnetwork.h"
#include "tests/modules/vehicleai/brainfixture.h"

namespace test {

class DrivingTest : public BrainTest {
protected:
    static constexpr float kDt = 0.1f;
    static constexpr float kSpacing = 100.0f;
    static constexpr uint32_t kWallId = 0xFFE;

    void SetUp() override {
        BrainTest::SetUp();
        if (HasFatalFailure()) return;
        graphs = std::make_unique<GraphManager>(&allocator, 100);
        roads = std::make_unique<RoadNetwork>(&allocator);
        searcher = std::make_unique<PathSearcher>(&allocator, 10, 10, 4, 1000, 50);
        g_gameTime.gameDeltaSeconds = kDt;
    }
    void TearDown() override {
        for (CarBrain* b : brains) delete b;
        brains.clear();
        RemoveWalls();
        searcher.reset();
        roads.reset();
        graphs.reset();
        BrainTest::TearDown();
    }
    NavGraph* AddGrid() {
        GraphImageBuilder g = RoadGrid(3, kSpacing, RoadShape(2, 2, 16.0f, 4.0f, 0.0f));
        g.guid = Guid(0x6A, 0, 0, 1);
        g.RTreeOver(4);
        return LoadGraph(*graphs, g);
    }
    template <class Machine>
    Machine* Run(CarBrain* brain, const char* table, const std::function<void(Machine&)>& configure = nullptr) {
        return RunAsRoot<Machine>(brain, table, kDt, configure);
    }
    // A wall with no entity, on the layer the sphere tests see, with an id
    // no entity of the test has (so excluding an entity never excludes it).
    void AddWall(const QvV3d& at, const PhysicsKit::Vector4& halfExtents) {
        auto* box = new PhysicsKit::BoxShape(halfExtents);
        PhysicsKit::RigidBodyCinfo info;
        info.shape = box;
        info.motionType = PhysicsKit::MOTION_FIXED;
        info.position = {at.x, at.y, at.z, 1.0f};
        info.collisionFilterInfo = CollisionFilter::MakeFilterInfo(kWallLayer, 0, kWallId);
        PhysicsKit::RigidBody* body = PhysicsKit::RigidBody::Create(info);
        box->RemoveReference();
        world->AddEntity(body);
        walls.push_back(body);
        world->StepDeltaTime(1.0f / 60.0f);
    }
    void RemoveWalls() {
        for (PhysicsKit::RigidBody* w : walls) {
            world->RemoveEntity(w);
            w->RemoveReference();
        }
        walls.clear();
    }
    static void Frame(CarBrain* brain) { Tick(brain, GetGameTimeMs() + 100); }
    static bool Runs(CarBrain* brain, const KnownMachine& m) { return m.IsRootOf(brain); }

    DefaultIAllocator allocator;
    std::unique_ptr<GraphManager> graphs;
    std::unique_ptr<RoadNetwork> roads;
    std::unique_ptr<PathSearcher> searcher;
    std::vector<PhysicsKit::RigidBody*> walls;
};

}  // namespace test
