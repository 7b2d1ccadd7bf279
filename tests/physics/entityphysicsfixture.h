#pragma once

// Entities over a live physics manager and its world, for tests of code
// that tags physics objects with entities or queries the world.

#include <gtest/gtest.h>

#include "physics/physicsmanager.h"
#include "tests/framework/core/entity/entityfixture.h"

namespace test {

class EntityPhysicsTest : public EntityTest {
protected:
    void SetUp() override {
        EntityTest::SetUp();
        if (HasFatalFailure()) return;
        manager = PhysicsManager::Create();
        ASSERT_NE(manager, nullptr);
        world = manager->GetWorld();
    }
    void TearDown() override {
        PhysicsManager::Destroy();
        EntityTest::TearDown();
    }
    // An entity whose collision id is not 0, so that it is told from a filter
    // word's entity field, where 0 also stands for no entity.
    Entity* MakeNonZero() {
        Entity* e = Make(1);
        return e != nullptr && e->GetCollisionId() == 0 ? Make(2) : e;
    }

    PhysicsManager* manager = nullptr;
    PhysicsKit::World* world = nullptr;
};

}  // namespace test
