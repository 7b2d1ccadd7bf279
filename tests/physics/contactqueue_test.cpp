#include "physics/contactqueue.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/physics/physicsfixture.h"
#include "tests/platform/physics/kitscene.h"

namespace {

using namespace PhysicsKit;
using test::Point;

// Records what it hears as letters: A added, C confirmed, R removed. It can
// remove its body from the world when it hears of the first contact.
struct GameListener : QueuedCollisionListener {
    void ContactAdded(const QueuedContactEvent& e) override {
        heard += 'A';
        if (removeOnAdded && e.callbackFiredFrom->GetWorld() != nullptr)
            e.callbackFiredFrom->GetWorld()->RemoveEntity(e.callbackFiredFrom);
    }
    void ContactConfirmed(const QueuedContactEvent&) override { heard += 'C'; }
    void ContactRemoved(const QueuedContactEvent&) override { heard += 'R'; }
    std::string heard;
    bool removeOnAdded = false;
};

class ContactQueueTest : public test::PhysicsManagerTest {
protected:
    void SetUp() override {
        PhysicsManagerTest::SetUp();
        ground = test::AddGround(*world);
        ball = test::AddSphere(*world, Point(0, 0.45f, 0), 0.5f);
    }
    void TearDown() override {
        if (ball->GetWorld() != nullptr) world->RemoveEntity(ball);
        world->RemoveEntity(ground);
        PhysicsManagerTest::TearDown();
    }
    RigidBody* ground = nullptr;
    RigidBody* ball = nullptr;
};

TEST_F(ContactQueueTest, DeliveredInOrderAfterTheStep) {
    GameListener listener;
    ball->AddCollisionListener(&listener);
    world->StepDeltaTime(1.0f / 60.0f);  // the kit alone: nothing reaches game code
    EXPECT_EQ(listener.heard, "");
    EXPECT_GT(GetQueuedContactCount(), 0u);
    manager->Step(1.0f / 60.0f);
    ASSERT_GE(listener.heard.size(), 2u);
    EXPECT_EQ(listener.heard.substr(0, 2), "AC");
    EXPECT_EQ(listener.heard.find('R'), std::string::npos);
    EXPECT_EQ(GetQueuedContactCount(), 0u);
    ball->RemoveCollisionListener(&listener);
}

// A callback may remove its body; what that body did afterwards is dropped,
// and the queue holds the body until then.
TEST_F(ContactQueueTest, CallbacksMayRemoveBodiesAndEventsOfWhatIsGoneAreDropped) {
    GameListener listener;
    listener.removeOnAdded = true;
    ball->AddReference();
    ball->AddCollisionListener(&listener);
    manager->Step(1.0f / 60.0f);
    EXPECT_EQ(listener.heard, "A");  // its confirmation came from a body no longer in the world
    EXPECT_EQ(ball->GetWorld(), nullptr);
    manager->Step(1.0f / 60.0f);  // the removal's events: of a body that is gone
    EXPECT_EQ(listener.heard, "A");
    EXPECT_EQ(ball->GetReferenceCount(), 1);
    ball->RemoveCollisionListener(&listener);
    ball->RemoveReference();
    ball = test::AddSphere(*world, Point(0, 9, 0));  // for TearDown
}

TEST_F(ContactQueueTest, DetachedOrDestroyedListenersHearNothing) {
    GameListener detached;
    ball->AddCollisionListener(&detached);
    {
        GameListener destroyed;
        ball->AddCollisionListener(&destroyed);
        world->StepDeltaTime(1.0f / 60.0f);
        ball->RemoveCollisionListener(&destroyed);
    }
    ball->RemoveCollisionListener(&detached);
    manager->Step(1.0f / 60.0f);
    EXPECT_EQ(detached.heard, "");
    EXPECT_EQ(GetQueuedContactCount(), 0u);
}

}  // namespace
