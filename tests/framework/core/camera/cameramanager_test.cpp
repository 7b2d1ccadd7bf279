// The camera manager in a running framework: viewports, the tick that writes
// the engine cameras, the director's and the free camera, the debug menu.
#include "framework/core/camera/cameramanager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/allocator.h"
#include "framework/core/camera/camerablender.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/npc/npcmaths.h"
#include "platform/input/pads.h"
#include "system/localplayercount.h"
#include "tests/framework/core/camera/testcameras.h"
#include "tests/framework/core/simmanager/simmanagertest.h"
#include "tests/support/configuration.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "tests/support/debugdrawrecorder.h"

namespace {

using test::TestInfo;
namespace pads = platform::input;

// In radians. The tests expect it for the free and the director's camera, and as the drawn angle
// when a description gives a field of view of 0.
constexpr float kSixtyDegrees = 1.0471976f;

// Runs the camera manager inside the polled framework, with two simulated pads and a render
// camera. Tests set pad states or push descriptions, call Tick for one logic poll, and compare
// what the manager reports with the matrix written into the engine camera of a viewport. The two
// can differ on purpose, as with the director's camera, which changes the reported view but leaves
// the viewport alone. The manager is created by the first call of Manager(), so whatever it should
// find at creation has to be set up before that call.
class CameraManagerTest : public test::SimManagerTest {
protected:
    // Both pads are inserted before the input manager is built, so they are present from its first
    // poll. The frame time stays at 0.016 s and matches the 16 ms that Tick adds.
    void SetUp() override {
        test::SimManagerTest::SetUp();
        if (HasFatalFailure()) return;
        test::g_log.clear();
        g_gameTime.gameMs = 1000;
        g_gameTime.gameDeltaSeconds = 0.016f;
        pads::ResetPads();
        pads::InsertPad(0);
        pads::InsertPad(1);
        input = std::make_unique<InputDeviceManager>(false);
        SetSystemFlag(SYSTEM_FLAG_DEBUG_TEXT, 1);
    }
    // The manager goes first: its blenders refer to the descriptions in infos, and it takes its
    // page out of the debug menu, so both must still exist. The player count and the system flags
    // are global and are put back for the next test.
    void TearDown() override {
        CameraManager::Destroy();
        menus.reset();
        input.reset();
        pads::ResetPads();
        for (CameraInfo* info : infos) delete info;
        LocalPlayerCount::Reset();
        SetSystemFlag(SYSTEM_FLAG_DIRECTORS_CAMERA, 0);
        SetSystemFlag(SYSTEM_FLAG_DEBUG_TEXT, 0);
        ClearDebugDraw();
        test::SimManagerTest::TearDown();
    }
    // Creates the manager on first use, and again after a test has destroyed it. A test can thus
    // remove the render camera or build the debug menu beforehand.
    CameraManager& Manager() {
        if (CameraManager::GetSingletonPtr() == nullptr) CameraManager::Create();
        return CameraManager::GetSingleton();
    }
    TestInfo* Make(const char* name, QvV3d position, QvV3d rotation = {0, 0, 0}, float fov = 1.0f) {
        infos.push_back(new TestInfo(name, position, rotation, fov));
        return static_cast<TestInfo*>(infos.back());
    }
    // Replaces the whole state of the pad, so Pad(1, 0) releases its buttons, sticks and analog
    // inputs together. Listed analog inputs are pressed fully. The state then persists over later
    // ticks until the next call for that port.
    static void Pad(uint32_t port, uint16_t buttons, int16_t lx = 0, int16_t ly = 0, int16_t rx = 0,
                    int16_t ry = 0, std::vector<uint32_t> analog = {}) {
        pads::PadState state;
        state.buttons = buttons;
        for (uint32_t a : analog) state.analog[a] = 255;
        state.thumbLX = lx;
        state.thumbLY = ly;
        state.thumbRX = rx;
        state.thumbRY = ry;
        ASSERT_TRUE(pads::SetPadState(port, state));
    }
    // One logic poll: the pads are read first, the cameras last.
    static void Tick() {
        g_gameTime.gameMs += 16;
        QVS::Logic::Poll();
    }
    // Presses and releases the left stick of a pad over two ticks.
    void ClickLeftStick(uint32_t port) {
        Pad(port, pads::kButtonLeftThumb);
        Tick();
        Pad(port, 0);
        Tick();
    }
    // Returns a reference to the engine's own matrix, not a copy, so it follows later ticks. A
    // test that needs the earlier value has to copy it first.
    static const QvMatrix& FrameOf(QvCamera* camera) { return *QvFrameGetMatrix(QvCameraGetFrame(camera)); }

    test::RecordingAssertHandler asserts;
    std::unique_ptr<InputDeviceManager> input;
    std::unique_ptr<DebugMenuManager> menus;
    std::vector<CameraInfo*> infos;
};

// Compares component by component. A NaN makes its comparison false, so a broken vector never
// counts as near.
bool Near(const QvV3d& a, const QvV3d& b, float eps = 1e-5f) {
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}

TEST_F(CameraManagerTest, ViewportsAreSubRastersOfTheRenderCameraFromTruncatedFractions) {
    CameraManager& manager = Manager();
    EXPECT_EQ(manager.GetNumViewports(), 1u);
    EXPECT_EQ(manager.GetLinkPriority(iMsgRunningTick), 0x1000u);
    EXPECT_EQ(manager.GetLinkPriority(iMsgPausedTick), 0x1000u);
    EXPECT_EQ(manager.GetLinkPriority(iMsgDoRender), 0x1000u);

    QvCamera* full = manager.GetViewportCamera(0);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(QvRasterGetWidth(QvCameraGetRaster(full)), 640);
    EXPECT_EQ(QvRasterGetHeight(QvCameraGetRaster(full)), 480);
    // The viewport draws into a part of the screen camera's raster and has no separate image
    // memory of its own to show.
    EXPECT_EQ(QvRasterGetParent(QvCameraGetRaster(full)), QvCameraGetRaster(screenCamera));

    // 0.3333 of 640 is 213.3 and of 480 is 159.98: both are cut, not rounded.
    manager.CreateViewport(2, 0.3333f, 0.3333f, 0.3333f, 0.5f);
    QvCamera* third = manager.GetViewportCamera(2);
    ASSERT_NE(third, nullptr);
    int16_t dx = 0, dy = 0;
    QvRasterGetOffset(QvCameraGetRaster(third), &dx, &dy);
    EXPECT_EQ(dx, 213);
    EXPECT_EQ(dy, 159);
    EXPECT_EQ(QvRasterGetWidth(QvCameraGetRaster(third)), 213);
    EXPECT_EQ(QvRasterGetHeight(QvCameraGetRaster(third)), 240);
    // The reverse lookup finds the camera by its pointer and returns its viewport index.
    EXPECT_EQ(manager.GetViewportFromCamera(third), 2u);
    EXPECT_EQ(manager.GetNumViewports(), 1u) << "creating a viewport does not put it in use";

    // Out of range, taken, unknown or missing: asserted, nothing changed.
    QvCamera* stranger = QvCameraCreate();
    manager.CreateViewport(2, 0, 0, 1, 1);
    manager.CreateViewport(4, 0, 0, 1, 1);
    EXPECT_EQ(manager.SetViewportCamera(4, stranger), nullptr);
    EXPECT_EQ(manager.GetViewportFromCamera(stranger), 0u);
    EXPECT_EQ(manager.GetViewportCamera(3), nullptr);
    EXPECT_EQ(manager.GetViewportCamera(4), nullptr);
    EXPECT_EQ(manager.GetViewportCamera(2), third);
    // The rejected SetViewportCamera call did not take the camera over, so the test still has to
    // destroy it.
    QvCameraDestroy(stranger);
    EXPECT_EQ(asserts.Expressions(),
              test::Reported({"!m_viewportCameraList[viewportID]", "viewportID >= 0 && viewportID < m_maxViewports",
                        "viewportID < MAX_VIEWPORTS", "0", "m_viewportCameraList[viewportID]",
                        "viewportID < m_maxViewports"}));

    manager.DestroyViewportCameras();
    asserts.reports.clear();
    EXPECT_EQ(manager.GetViewportCamera(0), nullptr);
    EXPECT_EQ(manager.GetViewportCamera(2), nullptr);
}

TEST_F(CameraManagerTest, AViewportWithoutAnEngineCameraIsSkipped) {
    // The viewport camera is derived from the render camera when the manager is created. Taking
    // that away for just this call leaves viewport 0 without an engine camera, and it is put back
    // before anything is polled.
    MainLoop::Render::SetCamera(nullptr);
    CameraManager& manager = Manager();
    MainLoop::Render::SetCamera(screenCamera);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"main_camera"}));
    manager.PushCameraInfo(0, Make("A", {1, 2, 3}), 0.0f, CAMERA_BLEND_CUT);
    Tick();
    // The blender still runs and reports its position; just the step that writes the engine camera
    // is left out.
    EXPECT_TRUE(Near(*manager.GetCameraPosition(0), {1, 2, 3}));
    EXPECT_EQ(manager.GetViewportCamera(0), nullptr);
}

TEST_F(CameraManagerTest, TheRunningTickWritesTheBlendedViewIntoTheViewportCamera) {
    CameraManager& manager = Manager();
    // Creating viewport 1 does not raise the number in use, so the view pushed for it below must
    // not reach its frame.
    manager.CreateViewport(1, 0.5f, 0, 0.5f, 1);  // beyond the viewports in use
    // Yaw then roll: the order of the rotations shows in the at row.
    const float yaw = 0.5f, roll = 0.4f;
    TestInfo* a = Make("A", {1, 2, 3}, {0, yaw, roll}, 0.0f);
    manager.PushCameraInfo(0, a, 0.0f, CAMERA_BLEND_CUT);
    manager.PushCameraInfo(1, a, 0.0f, CAMERA_BLEND_CUT);
    Tick();

    const QvMatrix& m = FrameOf(manager.GetViewportCamera(0));
    EXPECT_TRUE(Near(m.pos, {1, 2, 3}));
    // A point turns about X, then Y, then Z: +Z goes to (sin yaw, 0, cos yaw),
    // then the roll about Z lifts it.
    // (The engine's rotation works in degrees with its own sines: near, not exact.)
    constexpr float kEngine = 2e-4f;
    // With these angles the row is about (0.442, 0.187, 0.878). The y part gives the order away:
    // rolling first would leave +Z where it is, and the yaw after it would keep y at 0.
    EXPECT_TRUE(Near(m.at, {std::sin(yaw) * std::cos(roll), std::sin(yaw) * std::sin(roll), std::cos(yaw)}, kEngine))
        << m.at.x << " " << m.at.y << " " << m.at.z;
    // A field of view of 0 is drawn at 60 degrees and reported as it is.
    EXPECT_NEAR(QvCameraGetViewWindow(manager.GetViewportCamera(0))->x, std::tan(kSixtyDegrees / 2), 1e-6f);
    EXPECT_EQ(manager.GetFieldOfView(0), 0.0f);
    // The viewport out of use keeps its identity frame.
    EXPECT_TRUE(Near(FrameOf(manager.GetViewportCamera(1)).pos, {0, 0, 0}));

    // Without roll the view matches the shared orientation convention.
    a->rotation = {0.3f, 1.2f, 0.0f};
    a->fov = 1.2f;
    // The fields were written directly, with no attribute packet to raise the flag, so the live
    // camera would otherwise keep its old settings.
    manager.SetSettingsChanged();
    Tick();
    QvMatrix expected{};
    EulerToMatrix(&expected, &a->rotation);
    const QvMatrix& n = FrameOf(manager.GetViewportCamera(0));
    EXPECT_TRUE(Near(n.right, expected.right, kEngine));
    EXPECT_TRUE(Near(n.up, expected.up, kEngine));
    EXPECT_TRUE(Near(n.at, expected.at, kEngine));
    EXPECT_NEAR(QvCameraGetViewWindow(manager.GetViewportCamera(0))->x, std::tan(0.6f), 1e-6f);
    EXPECT_FLOAT_EQ(manager.GetFieldOfView(0), 1.2f);
}

// The development cameras and the debug menu are not in the Final build:
// there the toggle, the director's flag and the visualiser leave the view to
// the blenders.
TEST_F(CameraManagerTest, OnlyTheDevelopmentBuildsHaveTheFreeAndTheDirectorsCameras) {
    CameraManager& manager = Manager();
    manager.PushCameraInfo(0, Make("A", {1, 2, 3}, {0, 0, 0}, 0.7f), 0.0f, CAMERA_BLEND_CUT);
    // Two clicks switch the free camera on and off again in a development build and do nothing in
    // the other, so both builds reach the next step in the same state.
    ClickLeftStick(1);
    EXPECT_EQ(manager.IsFreeCameraActive(), test::kDevelopmentTools);
    ClickLeftStick(1);
    ASSERT_FALSE(manager.IsFreeCameraActive());

    SetSystemFlag(SYSTEM_FLAG_DIRECTORS_CAMERA, 1);
    // The director's camera shows its own field of view.
    EXPECT_FLOAT_EQ(manager.GetFieldOfView(0), test::kDevelopmentTools ? kSixtyDegrees : 0.7f);
    SetSystemFlag(SYSTEM_FLAG_DIRECTORS_CAMERA, 0);

    CEventId visualizer;
    CEventHandler::RegisterMsg(visualizer, "SwitchToVisualizerMode", "QvUInt32");
    // The message carries a pointer to six floats, position first and then the angles. The array
    // lives on the stack, which is enough because the test sends the message and checks the
    // resulting mode while the array is in scope.
    float view[6] = {4, 5, 6, 0.1f, 0.2f, 0.0f};
    CEventHandler::SendMsg(CMsg(visualizer, view));
    CEventHandler::UnRegisterMsg(visualizer);
    EXPECT_EQ(manager.IsVisualizerMode(), test::kDevelopmentTools);
    if constexpr (!test::kDevelopmentTools) {
        Tick();
        EXPECT_TRUE(Near(*manager.GetCameraPosition(0), {1, 2, 3}));
        EXPECT_TRUE(Near(FrameOf(manager.GetViewportCamera(0)).pos, {1, 2, 3}));
    }
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(CameraManagerTest, TheDirectorsCameraReportsTheRenderCameraAndWritesNoViewport) {
    TEST_NEEDS_DEVELOPMENT_TOOLS();
    CameraManager& manager = Manager();
    manager.PushCameraInfo(0, Make("A", {1, 2, 3}), 0.0f, CAMERA_BLEND_CUT);
    ClickLeftStick(1);  // the free camera on as well
    ASSERT_TRUE(manager.IsFreeCameraActive());
    // A copy, not a reference, as the check at the end compares the frame with its state before
    // the tick.
    const QvMatrix before = FrameOf(manager.GetViewportCamera(0));

    QvMatrix editor{};
    const QvV3d place{7, 8, 9};
    const QvV3d yAxis{0, 1, 0};
    // The rotation replaces the matrix and the translation is applied after it, so the position
    // stays exactly (7, 8, 9). In the opposite order the turn would swing the position about the
    // origin.
    QvMatrixRotate(&editor, &yAxis, 90.0f, qvCOMBINE_REPLACE);
    QvMatrixTranslate(&editor, &place, qvCOMBINE_POST);
    QvFrameTransform(QvCameraGetFrame(screenCamera), &editor, qvCOMBINE_REPLACE);
    SetSystemFlag(SYSTEM_FLAG_DIRECTORS_CAMERA, 1);
    // A full stick deflection with the free camera switched on: if the director's camera did not
    // take precedence, the reported position would move away from the editor's.
    Pad(1, 0, 0, -32768);  // the free camera would move
    Tick();

    EXPECT_TRUE(Near(*manager.GetCameraPosition(0), place));
    EXPECT_NEAR(std::fabs(manager.GetCameraAt(0)->y), 1.5707964f, 1e-5f);
    EXPECT_EQ(manager.GetFieldOfView(0), kSixtyDegrees);
    EXPECT_TRUE(Near(FrameOf(manager.GetViewportCamera(0)).pos, before.pos));
}

TEST_F(CameraManagerTest, TheFreeCameraFliesWithTheSecondPadAlsoWhilePaused) {
    TEST_NEEDS_DEVELOPMENT_TOOLS();
    CameraManager& manager = Manager();
    TestInfo* a = Make("A", {1, 2, 3}, {0, 0, 0}, 0.7f);
    manager.PushCameraInfo(0, a, 0.0f, CAMERA_BLEND_CUT);
    ClickLeftStick(0);  // the first pad does not toggle it
    EXPECT_FALSE(manager.IsFreeCameraActive());
    ClickLeftStick(1);
    ASSERT_TRUE(manager.IsFreeCameraActive());
    // Switching on copies the current position, so the picture does not jump. The field of view is
    // not copied: A's 0.7 gives way to 60 degrees.
    EXPECT_TRUE(Near(*manager.GetCameraPosition(0), {1, 2, 3})) << "starts from the blended view";
    EXPECT_EQ(manager.GetFieldOfView(0), kSixtyDegrees);

    struct Case {
        const char* what;
        std::vector<uint32_t> analog;
        int16_t ly;
        QvV3d move;
    };
    // Speeds 0.5, 1.875 with the right trigger, 0.05 with the left (which wins);
    // Y climbs by speed x 0.2 / 1.3; a full stick forward moves speed / 4 along +Z.
    const Case cases[] = {
        {"climb", {pads::kAnalogY}, 0, {0, 0.5f * 0.2f / 1.3f, 0}},
        {"fast descent", {pads::kAnalogA, pads::kAnalogRightTrigger}, 0, {0, -1.875f * 0.2f / 1.3f, 0}},
        {"slow wins", {pads::kAnalogY, pads::kAnalogRightTrigger, pads::kAnalogLeftTrigger}, 0,
         {0, 0.05f * 0.2f / 1.3f, 0}},
        {"forward", {}, 32767, {0, 0, 0.125f}},
        {"dead zone", {}, 10000, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The camera keeps what earlier cases moved, so each case measures from where the last one
        // ended and not from the start.
        const QvV3d from = *manager.GetCameraPosition(0);
        Pad(1, 0, 0, c.ly, 0, 0, c.analog);
        Tick();
        const QvV3d to = *manager.GetCameraPosition(0);
        EXPECT_TRUE(Near({to.x - from.x, to.y - from.y, to.z - from.z}, c.move, 1e-4f)) << c.what;
        EXPECT_TRUE(Near(FrameOf(manager.GetViewportCamera(0)).pos, to)) << c.what << ": overrides viewport 0";
    }

    // Paused: the free camera still flies; the blenders stand still.
    Pad(1, 0, 0, 0, 32767, 0);
    MainLoop::Logic::SetPausedMode();
    test::g_log.clear();
    const float yaw = manager.GetCameraAt(0)->y;
    Tick();
    EXPECT_NEAR(manager.GetCameraAt(0)->y, yaw - 0.5f * 0.035f, 1e-5f);
    EXPECT_TRUE(test::g_log.empty()) << "no camera updated while paused";
    MainLoop::Logic::SetRunningMode();

    // Off again: the next running tick shows the blended view.
    Pad(1, 0);
    ClickLeftStick(1);
    EXPECT_FALSE(manager.IsFreeCameraActive());
    EXPECT_TRUE(Near(FrameOf(manager.GetViewportCamera(0)).pos, {1, 2, 3}));
    EXPECT_FLOAT_EQ(manager.GetFieldOfView(0), 0.7f);
}

TEST_F(CameraManagerTest, SplitScreenSwitchesTheFreeCameraOffAndIgnoresTheToggle) {
    TEST_NEEDS_DEVELOPMENT_TOOLS();
    CameraManager& manager = Manager();
    ClickLeftStick(1);
    ASSERT_TRUE(manager.IsFreeCameraActive());
    // The change of the count does nothing by itself; the manager notices it in the next tick and
    // switches the camera off. TearDown resets the count, which would otherwise leak into later
    // tests.
    LocalPlayerCount::SetCount(2);
    EXPECT_EQ(manager.GetLocalPlayerCount(), 2u);
    EXPECT_TRUE(LocalPlayerCount::IsMultiplayer());
    Tick();
    EXPECT_FALSE(manager.IsFreeCameraActive());
    ClickLeftStick(1);
    EXPECT_FALSE(manager.IsFreeCameraActive());
}

TEST_F(CameraManagerTest, VisualizerModeTakesTheFreeCameraOnThePadZero) {
    TEST_NEEDS_DEVELOPMENT_TOOLS();
    CameraManager& manager = Manager();
    CEventId visualizer;
    CEventHandler::RegisterMsg(visualizer, "SwitchToVisualizerMode", "QvUInt32");
    // A message with a null payload must be refused before the view is read through it.
    CEventHandler::SendMsg(CMsg(visualizer, uintptr_t{0}));  // no data: ignored
    EXPECT_FALSE(manager.IsFreeCameraActive());

    float view[6] = {4, 5, 6, 0.1f, 0.2f, 0.0f};
    CEventHandler::SendMsg(CMsg(visualizer, view));
    CEventHandler::UnRegisterMsg(visualizer);
    EXPECT_TRUE(manager.IsVisualizerMode());
    EXPECT_TRUE(Near(*manager.GetCameraPosition(0), {4, 5, 6}));
    EXPECT_TRUE(Near(*manager.GetCameraAt(0), {0.1f, 0.2f, 0.0f}));

    ClickLeftStick(1);  // no toggle in visualiser mode
    EXPECT_TRUE(manager.IsFreeCameraActive());
    // The same input is tried on both pads in turn. Pad 1 is released before pad 0 is pressed, so
    // the climb measured at the end can come from pad 0 alone.
    Pad(1, 0, 0, 0, 0, 0, {pads::kAnalogY});
    Tick();
    EXPECT_NEAR(manager.GetCameraPosition(0)->y, 5.0f, 1e-6f) << "pad 1 no longer flies it";
    Pad(1, 0);
    Pad(0, 0, 0, 0, 0, 0, {pads::kAnalogY});
    Tick();
    // The climb adds 0.0769 to y although the view is pitched by 0.1, so it goes along the world's
    // Y axis and not the camera's own up axis.
    EXPECT_NEAR(manager.GetCameraPosition(0)->y, 5.0f + 0.5f * 0.2f / 1.3f, 1e-5f);
}

TEST_F(CameraManagerTest, TheCameraMenuShowsTheStackOnRenderAndGoesWithTheManager) {
    TEST_NEEDS_DEVELOPMENT_TOOLS();
    // The menu has to exist, with its top page, before the manager is created, because that is
    // when the manager adds its own page.
    menus = std::make_unique<DebugMenuManager>(GetDefaultAllocator());
    menus->SetTopMenu(new DebugMenu("Main"));
    CameraManager& manager = Manager();
    manager.PushCameraInfo(0, Make("Stacked", {0, 0, 0}), 0.0f, CAMERA_BLEND_CUT);
    DebugMenu* page = menus->FindSubMenu("Camera");
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->GetNumItems(), 1u);
    DebugMenuItem* item = page->GetItem(0);
    EXPECT_STREQ(item->GetName().c_str(), "Display camera stack info");
    EXPECT_EQ(item->GetPriority(), 2);
    EXPECT_EQ(menus->GetTopMenu()->FindItem("Camera")->GetPriority(), 2);

    // Rendering prints nothing until the item is selected; after that the stack appears on the
    // next render poll, not on the selection itself.
    QVS::Render::Poll();
    EXPECT_EQ(GetDebugScreenText(), "");
    item->Select();
    QVS::Render::Poll();
    EXPECT_NE(GetDebugScreenText().find("Camera Stack\n0 Stacked\n"), std::string::npos) << GetDebugScreenText();

    CameraManager::Destroy();
    EXPECT_EQ(menus->FindSubMenu("Camera"), nullptr);

    // A "Camera" page that exists already is left as it is.
    DebugMenu* own = new DebugMenu("Camera");
    menus->GetTopMenu()->AddItem(new DebugMenuItemSubMenu(own, 5));
    // The manager destroyed above is created anew here and finds the name already taken. It adds
    // neither a second page nor an item to the existing one.
    Manager();
    EXPECT_EQ(menus->FindSubMenu("Camera"), own);
    EXPECT_EQ(own->GetNumItems(), 0u);
}

}  // namespace
