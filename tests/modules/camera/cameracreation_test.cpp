// The on-foot descriptions when memory runs out: each asserts its camera,
// answers null, and the blender goes on without one.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "modules/camera/chasecamera.h"
#include "modules/camera/focuscamera.h"
#include "modules/camera/targetingcamera.h"
#include "modules/camera/wallcovercamera.h"
#include "tests/modules/camera/onfootfixture.h"
#include "tests/support/configuration.h"

namespace {

// Set to refuse the next no-throw allocation of the program.
bool g_refuseNextNoThrow = false;

}  // namespace

// The descriptions allocate their cameras with the no-throw form, which the
// program routes to its heap; here it can be told to fail once.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_refuseNextNoThrow) {
        g_refuseNextNoThrow = false;
        return nullptr;
    }
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

class CameraCreationTest : public test::OnFootCameraTest {};

TEST_F(CameraCreationTest, AFailedAllocationAssertsAndTheBlenderSkipsTheCamera) {
    test::TestPlayer* player = MakePlayer(0.0f, 0.0f, 0.0f);
    ASSERT_NE(player, nullptr);
    struct Case {
        std::function<CameraInfo*()> make;
        std::string expression;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[] { return new ChaseCameraInfo; }, "pChaseCamera", ""},
        {[] { return new TargetingCameraInfo; }, "pTargetingCamera", ""},
        {[] { return new FocusCameraInfo; }, "pCamera", ""},
        {[] { return new FocusLockedCameraInfo; }, "pCamera", ""},
        {[] { return new WallCoverCameraInfo; }, "pCam", "Could not create a new WallCoverCamera, out of memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        CameraInfo* info = Keep(c.make());
        g_refuseNextNoThrow = true;
        EXPECT_EQ(info->CreateCamera(), nullptr);
        EXPECT_FALSE(g_refuseNextNoThrow);
        ASSERT_EQ(asserts.reports.size(), test::Reported(1));
        if constexpr (test::kReportsChecks) {
            EXPECT_EQ(asserts.reports[0].expression, c.expression);
            if (!c.message.empty()) {
                EXPECT_EQ(asserts.reports[0].message, c.message);
            }
        }
        asserts.reports.clear();

        // Pushed while memory is short: the blender asserts the missing
        // camera and carries on; the next push gets one.
        g_refuseNextNoThrow = true;
        Push(info);
        EXPECT_EQ(Live<Camera>(), nullptr);
        Tick();
        asserts.reports.clear();
        CameraInfo* again = Keep(c.make());
        Push(again);
        EXPECT_NE(Live<Camera>(), nullptr);
        asserts.reports.clear();
        CameraManager::GetSingleton().PopCameraInfo(0, again, 0.0f, CAMERA_BLEND_CUT, 1);
        CameraManager::GetSingleton().PopCameraInfo(0, info, 0.0f, CAMERA_BLEND_CUT, 1);
    }
}

}  // namespace
