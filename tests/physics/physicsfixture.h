#pragma once

// A physics manager for the life of one test, without the framework's
// messages: the kit started on the layer's memory, the game's world and
// filter. Every assertion and kit report lands in `asserts`; a physics object
// left alive when the manager goes fails the test.

#include <gtest/gtest.h>

#include <string>

#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "platform/physics/kitworld.h"
#include "tests/support/recording.h"

namespace test {

class PhysicsManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = PhysicsManager::Create();
        ASSERT_NE(manager, nullptr);
        world = manager->GetWorld();
        filter = static_cast<CollisionFilter*>(world->GetCollisionFilter());
        ASSERT_NE(filter, nullptr);
    }
    void TearDown() override {
        PhysicsManager::Destroy();
        for (const RecordedAssert& a : asserts.reports)
            EXPECT_EQ(a.message.find("still alive"), std::string::npos) << a.message;
    }

    RecordingAssertHandler asserts;
    PhysicsManager* manager = nullptr;
    PhysicsKit::World* world = nullptr;
    CollisionFilter* filter = nullptr;
};

}  // namespace test
