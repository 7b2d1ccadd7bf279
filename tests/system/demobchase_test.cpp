// Map demoB's chase camera as a player meets it: the stick held back from
// the level's start walks the player towards the camera, which gives way
// until a wall pins it, and the player stays in its view all the while.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "framework/core/camera/cameramanager.h"
#include "modules/camera/chasecamera.h"
#include "modules/player/player.h"
#include "platform/input/pads.h"
#include "tests/support/gfx/golden.h"
#include "tests/system/demobfixture.h"
#include "tools/make_sample_data/sampledata.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"

namespace {

class DemoBChaseTest : public test::DemoBTest {
protected:
    // Where a world point falls in the viewport camera's picture: -1..1
    // across and up inside the view window, and its depth along the view.
    struct Placed {
        float across = 0.0f, up = 0.0f, depth = 0.0f;
        bool InView() const { return depth > 0.0f && std::fabs(across) <= 1.0f && std::fabs(up) <= 1.0f; }
    };
    static Placed InPicture(const QvV3d& point) {
        QvCamera* camera = CameraManager::GetSingleton().GetViewportCamera(0);
        const QvMatrix* view = QvFrameGetLTM(QvCameraGetFrame(camera));
        const QvV2d* window = QvCameraGetViewWindow(camera);
        const QvV3d d = QvV3dDifference(point, view->pos);
        Placed p;
        p.depth = QvV3dDot(d, view->at);
        if (p.depth <= 0.0f) return p;
        p.across = QvV3dDot(d, view->right) / p.depth / window->x;
        p.up = QvV3dDot(d, view->up) / p.depth / window->y;
        return p;
    }
    // The player's blue in the frame (its model's colour, shaded); the sky
    // is a darker blue with no green, the ground green, the walls grey.
    static int PlayerPixels(const test::Image& shot) {
        int n = 0;
        for (uint32_t p : shot.pixels) {
            const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
            n += g >= 20 && b > r + 40 && b > g + 40;
        }
        return n;
    }
};

// The stick held back from the start: the player turns and walks towards
// the camera, which backs away before it until the arena's corner at
// (20, -20) stops it (about 4 s in), and the player walks on into it. Each
// pass of the 7 s the player's chest, the point the camera looks at, is in
// the picture and the frame shows the player: pinned, the camera looks down
// at the player in place of over its head at the ground.
TEST_F(DemoBChaseTest, TheStickHeldBackKeepsThePlayerInTheChaseCamerasView) {
    platform::input::InsertPad(0);
    ASSERT_NO_FATAL_FAILURE(LoadDemoB());
    auto* player = Find<Player>(sampledata::kDemoBPlayer);
    ASSERT_NE(player, nullptr);
    platform::input::PadState back;
    back.thumbLY = -32767;
    platform::input::SetPadState(0, back);
    int lost = 0, unseen = 0, fewest = 1 << 30;
    float nearest = 1e9f;
    for (int pass = 0; pass < 420; ++pass) {
        Frame();
        QvV3d chest = player->GetPosition();
        chest.y += ChaseCamera::kLookAtHeight;
        const Placed placed = InPicture(chest);
        const int pixels = PlayerPixels(test::CaptureRenderTarget());
        fewest = std::min(fewest, pixels);
        if (!placed.InView() && lost++ < 5)
            ADD_FAILURE() << "pass " << pass << ": the player's chest at (" << placed.across << ", " << placed.up
                          << ") depth " << placed.depth << " is out of the picture";
        if (pixels < 1000 && unseen++ < 5)
            ADD_FAILURE() << "pass " << pass << ": the frame shows " << pixels << " pixels of the player";
        const QvV3d* eye = CameraManager::GetSingleton().GetCameraPosition(0);
        nearest = std::min(nearest, std::fmax(20.0f - eye->x, eye->z + 20.0f));
    }
    platform::input::SetPadState(0, platform::input::PadState{});
    // It did walk the camera into the corner.
    EXPECT_LT(nearest, 0.2f) << "the camera never reached the corner";
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(unseen, 0);
    std::printf("the frame showed the player in %d pixels or more each pass\n", fewest);
    ExpectNoFaultReports();
}

}  // namespace
