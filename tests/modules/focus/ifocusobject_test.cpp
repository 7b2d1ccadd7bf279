// The focus part: its registration as a focus target, its aim point and its
// focus points.
#include "modules/focus/ifocusobject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "modules/targeting/targetingmanager.h"
#include "tests/physics/entityphysicsfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

// Refuses a buffer with no room before touching pPoints. Its one fixed point lets a test tell by z
// = 3 that this function answered.
uint32_t OnePoint(QvV3d* pPoints, uint32_t maxPoints) {
    if (maxPoints == 0) return 0;
    pPoints[0] = {1, 2, 3};
    return 1;
}

// An owner's member function: its own points, as many as it has.
struct PointSource {
    // With count 3, a request for 2 points yields 2 and a request for 4 yields 3. Point i has x =
    // i, so the caller can check which entries were written.
    uint32_t Points(QvV3d* pPoints, uint32_t maxPoints) {
        ++calls;
        const uint32_t n = maxPoints < count ? maxPoints : count;
        for (uint32_t i = 0; i < n; ++i) pPoints[i] = {float(i), 5, 5};
        return n;
    }
    uint32_t count = 3;
    int calls = 0;
};

class IFocusObjectTest : public test::EntityPhysicsTest {
protected:
    void SetUp() override {
        test::EntityPhysicsTest::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so the failure has to be
        // looked at here before building on it.
        if (HasFatalFailure()) return;
        targeting = std::make_unique<TargetingManager>(6, 128, 64);
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp, while the base fixture still stands.
        targeting.reset();
        test::EntityPhysicsTest::TearDown();
    }
    std::unique_ptr<TargetingManager> targeting;
};

TEST_F(IFocusObjectTest, InitRegistersAFocusTargetAimedAtTheCentreWithoutAChest) {
    Entity* owner = Make(1);
    ASSERT_NE(owner, nullptr);
    {
        // The inner scope ends this object's life while owner and targeting still exist, so the
        // check after it sees what the destructor did.
        IFocusObject focus;
        focus.Init(owner, &OnePoint);
        EXPECT_EQ(focus.GetOwner(), owner);
        QvV3d points[2];
        EXPECT_EQ(focus.GetFocusPoints(points, 2), 1u);
        // The two start out different, so a call that wrote nothing could not pass by comparing
        // equal initial values.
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

TEST_F(IFocusObjectTest, TheCallbackCallsTheMemberFunctionFormOrThePlainOne) {
    Entity* owner = Make(1);
    ASSERT_NE(owner, nullptr);
    PointSource source;
    IFocusObject focus;
    focus.Init(owner, IFocusObject::FocusPointsFn(&source, &PointSource::Points));
    // One entry more than the source has points, so the second query is limited by the source and
    // not by the buffer.
    QvV3d points[4] = {};
    EXPECT_EQ(focus.GetFocusPoints(points, 2), 2u) << "never more than asked for";
    EXPECT_EQ(focus.GetFocusPoints(points, 4), 3u);
    EXPECT_EQ(source.calls, 2);
    EXPECT_FLOAT_EQ(points[2].x, 2.0f);
    // Initialised again with a plain function, which then answers alone.
    EXPECT_TRUE(targeting->RemoveTarget(owner, IFocusObject::TARGET_TYPE_FOCUS));
    focus.Init(owner, &OnePoint);
    EXPECT_EQ(focus.GetFocusPoints(points, 4), 1u);
    EXPECT_FLOAT_EQ(points[0].z, 3.0f);
    // Still the two calls counted before the second Init, so the member function was not asked
    // again.
    EXPECT_EQ(source.calls, 2);
}

TEST_F(IFocusObjectTest, WithoutOwnerOrCallbackItAssertsAndAnswersNothing) {
    test::RecordingAssertHandler asserts;
    {
        // The scope closes before the reports are compared, so anything the destructor reports
        // counts too.
        IFocusObject focus;
        QvV3d points[2];
        EXPECT_EQ(focus.GetFocusPoints(points, 2), 0u);
        focus.Init(nullptr, IFocusObject::FocusPointsFn(nullptr));
        EXPECT_EQ(focus.GetFocusPoints(points, 2), 0u) << "a null function leaves the callback empty";
        // A member-function form without its object is empty too.
        focus.Init(nullptr, IFocusObject::FocusPointsFn(static_cast<PointSource*>(nullptr), &PointSource::Points));
        EXPECT_EQ(focus.GetFocusPoints(points, 2), 0u);
    }
    // The callback and owner expressions alternate three times, matching the three queries above
    // in number.
    EXPECT_EQ(asserts.Expressions(), test::Reported({"m_focusPointsCallbackFn", "m_pOwner", "m_focusPointsCallbackFn",
                                                     "m_pOwner", "m_focusPointsCallbackFn", "m_pOwner"}));
}

}  // namespace
