// The focus part: its registration as a focus target, its aim point and its
// focus points.
#include "modules/focus/ifocusobject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "modules/targeting/targetingmanager.h"
#include "tests/physics/entityphysicsfixture.h"
#include "tests/support/recording.h"

namespace {

uint32_t OnePoint(Entity* pOwner, QvV3d* pPoints, uint32_t maxPoints) {
    if (maxPoints == 0) return 0;
    pPoints[0] = pOwner->GetPosition();
    return 1;
}

class IFocusObjectTest : public test::EntityPhysicsTest {
protected:
    void SetUp() override {
        test::EntityPhysicsTest::SetUp();
        if (HasFatalFailure()) return;
        targeting = std::make_unique<TargetingManager>(6, 128, 64);
    }
    void TearDown() override {
        targeting.reset();
        test::EntityPhysicsTest::TearDown();
    }
    std::unique_ptr<TargetingManager> targeting;
};

TEST_F(IFocusObjectTest, InitRegistersAFocusTargetAimedAtTheCentreWithoutAChest) {
    Entity* owner = Make(1);
    ASSERT_NE(owner, nullptr);
    {
        IFocusObject focus;
        focus.Init(owner, &OnePoint);
        EXPECT_EQ(focus.GetOwner(), owner);
        QvV3d points[2];
        EXPECT_EQ(focus.GetFocusPoints(points, 2), 1u);
        QvV3d aim{9, 9, 9}, centre{0, 0, 0};
        IFocusObject::FocusTargetPoint(owner, nullptr, 0, &aim);
        owner->GetCentre(centre);
        EXPECT_FLOAT_EQ(aim.x, centre.x);
        EXPECT_FLOAT_EQ(aim.y, centre.y);
        EXPECT_FLOAT_EQ(aim.z, centre.z);
        // Registered under the focus type only; registered again for the
        // destruction to take off.
        EXPECT_FALSE(targeting->RemoveTarget(owner, 0));
        EXPECT_TRUE(targeting->RemoveTarget(owner, IFocusObject::TARGET_TYPE_FOCUS));
        focus.Init(owner, &OnePoint);
    }
    // Destruction took it off again.
    EXPECT_FALSE(targeting->RemoveTarget(owner, IFocusObject::TARGET_TYPE_FOCUS));
}

TEST_F(IFocusObjectTest, WithoutOwnerOrCallbackItAssertsAndAnswersNothing) {
    test::RecordingAssertHandler asserts;
    {
        IFocusObject focus;
        QvV3d points[2];
        EXPECT_EQ(focus.GetFocusPoints(points, 2), 0u);
        focus.Init(nullptr, nullptr);
    }
    EXPECT_EQ(asserts.Expressions(),
              (std::vector<std::string>{"m_focusPointsCallbackFn", "m_pOwner", "m_pOwner"}));
}

}  // namespace
