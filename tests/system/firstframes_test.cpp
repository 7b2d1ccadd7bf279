// The sample level's first frames: after 120 frames of map demoA the
// viewport shows the zone's prelit boxes ahead of the unplaced camera; the
// same view drawn through the scene manager's pass over the loaded zone
// gives the same picture.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "common/hash.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/modules/controllermanager/controllerdatamanager.h"
#include "framework/modules/controllermanager/controllereditor.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "platform/input/pads.h"
#include "platform/kernel/clock.h"
#include "framework/core/graphics/displaylist.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "framework/toolkits/qvgfxresource/vandreresource.h"
#include "framework/toolkits/world/level.h"
#include "sequa/sequa.h"
#include "system/levels.h"
#include "tests/support/debugkeyboardfeed.h"
#include "tests/support/gfx/golden.h"
#include "tests/support/resourceload.h"
#include "tests/system/shellfixture.h"
#include "tools/make_sample_data/sampledata.h"
#include "tools/streamwriter/controllerconfigwriter.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvimagepath.h"
#include "vandre/world/qpclump.h"

namespace {

class FirstFramesTest : public test::ShellTest {
protected:
    void TearDown() override {
        test::ShellTest::TearDown();
        platform::kernel::SetClockMode(platform::kernel::ClockMode::Real);
    }
    // One frame of a 60 Hz game on the manual clock.
    bool Frame() {
        platform::kernel::AdvanceClock(platform::kernel::kClockUnitsPerSecond / 60);
        loops->manager.Run();
        return true;
    }
    // The sample level from the front end, loaded, its opening cinematic
    // played to its end (the view then stays where the cinematic's camera
    // left it) and run for 120 frames. The cinematic plays on the manual
    // clock, at 60 frames a second, so that it leaves the same view in
    // every run; the real clock runs again after unless `keepManualClock`.
    void PlayDemoA(bool keepManualClock = false) {
    platform::kernel::SetClockMode(platform::kernel::ClockMode::Manual);
    std::string error;
    const std::vector<sampledata::SampleFile> files = sampledata::LevelFiles(&error);
    ASSERT_FALSE(files.empty()) << error;
    for (const sampledata::SampleFile& file : files)
        ASSERT_TRUE(drives.Write('D', file.path, std::string(file.bytes.begin(), file.bytes.end())));
    InitArguments("-mainloop FrontendMainLoop");
    loops->manager.Start(MainLoopManager::IdFromName("InitOnceMainLoop"));
    ASSERT_TRUE(RunUntilLoaded([] {
        return SinglePlayerLevel::GetSingletonPtr() != nullptr &&
               SinglePlayerLevel::GetSingleton().GetState() == Level::LOADED;
    }));
    const auto frameUntil = [&](bool active) {
        for (int i = 0; i < 3000 && Sequa::isCameraSequenceActive() != active; ++i) Frame();
        return Sequa::isCameraSequenceActive() == active;
    };
    ASSERT_TRUE(frameUntil(true));
    ASSERT_TRUE(frameUntil(false));
    for (int frame = 0; frame < 120; ++frame) Frame();
    if (!keepManualClock) platform::kernel::SetClockMode(platform::kernel::ClockMode::Real);
    }
    CVandreResource graphics;
};

TEST_F(FirstFramesTest, TheViewportShowsTheZoneAndTheScenePassDrawsTheSame) {
    Start();
    ASSERT_NO_FATAL_FAILURE(PlayDemoA());
    EXPECT_TRUE(test::MatchesGolden("sample_first_frames", test::CaptureRenderTarget()));

    // The zone loaded with its records bound to the mesh's boxes.
    const char* type = nullptr;
    auto* zone = static_cast<ImportBSPData*>(CResourceManager::Find(&sampledata::kZoneTree, &type, nullptr, nullptr));
    ASSERT_NE(zone, nullptr);
    EXPECT_STREQ(type, "BSP");
    ASSERT_EQ(zone->GetNumWorldAtomics(), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_NE(zone->GetRecords()[i].atomic, nullptr) << i;

    // The viewport's view again, drawn by the scene pass alone.
    QvCamera* viewport = CameraManager::GetSingleton().GetViewportCamera(0);
    ASSERT_NE(viewport, nullptr);
    // As the world entity draws it (the camera in the world, the same clear),
    // but with the scene pass in place of the world's own render.
    QpWorld* world = CLevel::GetLevelWorld();
    ASSERT_NE(world, nullptr);
    CLevel::WorldAddCamera(world, viewport);
    QvRGBA clear = {0, 0, 128, 255};
    QvCameraClear(viewport, &clear, qvCAMERACLEARIMAGE | qvCAMERACLEARZ);
    ASSERT_NE(QvCameraBeginUpdate(viewport), nullptr);
    SceneManager::GetSingleton().Render(viewport);
    TOVU::QpDisplayList* list = QpDisplayListFromCamera(viewport);
    ASSERT_NE(list, nullptr);
    TOVU::QpDisplayListExecuteRange(list, 0, TOVU::QpDisplayListExecuteAllLayers - 1);
    TOVU::QpDisplayListReset(list);
    QvCameraEndUpdate(viewport);
    CLevel::WorldRemoveCamera(world, viewport);
    // The scene pass draws the zone's records; the cube, an entity of the
    // world outside the zone's tree, only the world's own render draws.
    EXPECT_TRUE(test::MatchesGolden("sample_first_frames_scene", test::CaptureRenderTarget()));
    EXPECT_EQ(ReportsWith({"BSP", "ASSERT", "WARNING"}), "");
    for (const test::RecordedAssert& a : asserts.reports) ADD_FAILURE() << a.file << ":" << a.line << " " << a.message;
}

#if !defined(HALDEN_FINAL)
// A Print keystroke on the debug keyboard while demoA runs: the next frame
// writes picture 1 at factor 1 as a 640 x 480 BMP on D:, equal to the
// device's read-back of that frame (the view is still, so the frame after
// it reads back the same picture).
TEST_F(FirstFramesTest, APrintKeystrokeWritesTheFrameAsABmp) {
    test::DebugKeyboardFeed keyboard;
    Start();
    ASSERT_NO_FATAL_FAILURE(PlayDemoA());
    const char* name = "screen_000001_01_00_00.bmp";
    EXPECT_FALSE(drives.Exists('D', name));
    keyboard.Type(0x2A);  // Print
    ASSERT_TRUE(RunUntil([&] { return drives.Exists('D', name); }, 2));
    loops->manager.Run();
    const test::Image frame = test::CaptureRenderTarget();

    QvImage* image = QvImageRead(name);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->width, 640);
    ASSERT_EQ(image->height, 480);
    ASSERT_EQ(image->depth, 32);
    ASSERT_EQ(frame.pixels.size(), 640u * 480u);
    uint32_t differing = 0;
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x) {
            const uint8_t* p = image->cpPixels + static_cast<size_t>(y) * image->stride + 4 * x;
            const uint32_t argb = frame.pixels[static_cast<size_t>(y) * 640 + x];
            differing += p[0] != ((argb >> 16) & 0xFF) || p[1] != ((argb >> 8) & 0xFF) || p[2] != (argb & 0xFF);
        }
    QvImageDestroy(image);
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(ReportsWith({"Snapshot", "ASSERT", "WARNING"}), "");
    for (const test::RecordedAssert& a : asserts.reports) ADD_FAILURE() << a.file << ":" << a.line << " " << a.message;
}

// F2 opens the debug console over the running sample level; "help" and
// Enter list the commands in its log.
TEST_F(FirstFramesTest, F2ThenHelpShowsTheCommandsInTheDebugConsole) {
    test::DebugKeyboardFeed keyboard;
    // The sample data's "debug" font in place of the start-up stand-in, so
    // that the text shows.
    for (const char* file : {"tsa16.met", "tsa16.png"}) {
        std::ifstream in(std::string(HALDEN_SAMPLE_FONTS_DIR) + "/" + file, std::ios::binary);
        ASSERT_TRUE(in) << file;
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(drives.Write('D', std::string("fonts/") + file, bytes));
    }
    Start();
    // The console's cursor blinks on game time: typed on the manual clock,
    // a frame a tick, the picture is the same however fast the run goes.
    ASSERT_NO_FATAL_FAILURE(PlayDemoA(true));
    // A key is read on one tick and handed on at a later one.
    const auto type = [&](uint8_t virtualKey) {
        keyboard.Type(virtualKey);
        for (int frame = 0; frame < 3; ++frame) Frame();
    };
    type(0x71);  // F2
    for (uint8_t key : {uint8_t{'H'}, uint8_t{'E'}, uint8_t{'L'}, uint8_t{'P'}, uint8_t{0x0D}}) type(key);
    // The golden: demoA's boxes as the first frames show them, dimmed under
    // the console, whose log lists the commands above its input line.
    EXPECT_TRUE(test::MatchesGolden("sample_debug_console_help", test::CaptureRenderTarget()));
    EXPECT_EQ(ReportsWith({"ASSERT", "WARNING"}), "");
    for (const test::RecordedAssert& a : asserts.reports) ADD_FAILURE() << a.file << ":" << a.line << " " << a.message;
}

// F1 while demoA runs shows the controller events editor on port 0's
// "onfoot" configuration; cycling the required Cross of "jump" to ignored
// makes the next match take "jump" with no button held; Escape hides the
// editor and gives the keyboard back to the dispatcher.
TEST_F(FirstFramesTest, TheF1EditorChangesTheNextMatchAndEscapeGivesTheKeyboardBack) {
    test::DebugKeyboardFeed keyboard;
    platform::input::InsertPad(0);
    Start();
    ASSERT_NO_FATAL_FAILURE(PlayDemoA());
    ControllerDataManager& data = ControllerDataManager::GetSingleton();
    ControllerManager& controllers = ControllerManager::GetSingleton();
    const std::vector<uint8_t> bytes = test::OnFootConfig();
    auto* config = static_cast<ControllerEventConfig*>(test::LoadResource(data, bytes, "onfoot.cec", "CEC"));
    ASSERT_NE(config, nullptr);
    ASSERT_TRUE(controllers.PushEventConfig(0, "onfoot"));
    ControllerEditor& editor = ControllerEditor::GetSingleton();
    ASSERT_EQ(editor.GetConfig(), config);
    const uint32_t jump = CommonHash("jump");
    loops->manager.Run();
    EXPECT_FALSE(controllers.IsEventHappening(0, jump));

    const auto type = [&](uint8_t virtualKey) {
        keyboard.Type(virtualKey);
        for (int frame = 0; frame < 3; ++frame) loops->manager.Run();
    };
    type(0x70);  // F1
    ASSERT_TRUE(editor.IsActive());
    EXPECT_TRUE(editor.IsRenderLinked());
    for (int row = 0; row < 11; ++row) type(0x28);  // Down to "Cross"
    type(0x20);  // Space: "Yes" to "ign"
    EXPECT_EQ(config->GetEventDesc(0)->m_Sequence[0].m_ButtonsRequired, 0);
    loops->manager.Run();
    EXPECT_TRUE(controllers.IsEventHappening(0, jump));
    type(0x1B);  // Escape
    EXPECT_FALSE(editor.IsActive());
    EXPECT_FALSE(editor.IsRenderLinked());
    // The dispatcher hands the next typed key to the tools again: F1 shows
    // the editor once more, where it was left.
    type(0x70);
    EXPECT_TRUE(editor.IsActive());
    EXPECT_EQ(editor.GetCurrentRow(), 11);
    type(0x1B);
    EXPECT_FALSE(editor.IsActive());

    ASSERT_TRUE(controllers.PopEventConfig(0, "onfoot"));
    EXPECT_TRUE(data.Unload("CEC", config));
    platform::input::ResetPads();
    EXPECT_EQ(ReportsWith({"ASSERT", "WARNING"}), "");
    for (const test::RecordedAssert& a : asserts.reports) ADD_FAILURE() << a.file << ":" << a.line << " " << a.message;
}
#endif  // !HALDEN_FINAL

}  // namespace
