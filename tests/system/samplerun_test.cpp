// The sample data's level comes to life: from the front end into map demoA,
// its world active with the cube drawn in it, its waypoint placed, and the
// flow's exit message taking the game back to the front end.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "audio/game/sys/amusicmanager.h"
#include "common/hash.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/debug/asserthandler.h"
#include "framework/core/entity/entity.h"
#include "framework/core/graphics/displaylist.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/graphics/qpshader.h"
#include "framework/core/memory/fastpool.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/core/streammanager/streammanager.h"
#include "framework/mainloop/mainloop.h"
#if !defined(HALDEN_FINAL)
#include "framework/modules/console/consolewindow.h"
#endif
#include "framework/modules/occlusion/occludermgr.h"
#include "framework/modules/waypoint/waypoint.h"
#include "framework/toolkits/qvgfxresource/vandreresource.h"
#include "framework/toolkits/world/level.h"
#include "platform/input/pads.h"
#include "platform/kernel/clock.h"
#include "sequa/sequa.h"
#include "sequa/sequacamera.h"
#include "sequa/sequence.h"
#include "sequa/sequencebin.h"
#include "system/levels.h"
#include "tests/system/samplecinematic.h"
#include "tests/system/shellfixture.h"
#include "tools/make_sample_data/sampledata.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tools/streamwriter/streamfilewriter.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpwrldobj.h"

namespace {

class SampleRunTest : public test::ShellTest {
protected:
    // The sample files on D:, then demoA loaded by the launch words: by
    // default the front end's road into it.
    void LoadDemoA(const char* words = "-mainloop FrontendMainLoop") {
        Start();
        std::string error;
        const std::vector<sampledata::SampleFile> files = sampledata::LevelFiles(&error);
        ASSERT_FALSE(files.empty()) << error;
        for (const sampledata::SampleFile& file : files)
            ASSERT_TRUE(drives.Write('D', file.path, std::string(file.bytes.begin(), file.bytes.end())));
        InitArguments(words);
        loops->manager.Start(MainLoopManager::IdFromName("InitOnceMainLoop"));
        ASSERT_TRUE(RunUntilLoaded([&] { return LevelLoaded(); }));
    }

    // The program's own instance is linked only into the program.
    CVandreResource graphics;
};

TEST_F(SampleRunTest, TheFrontEndLoadsDemoAAndItsObjectsComeToLife) {
    LoadDemoA();
    if (HasFatalFailure()) return;
    EXPECT_EQ(Current(), &loops->game);

    // The world entity made the level's world active.
    const char* type = nullptr;
    void* world = CResourceManager::Find(&sampledata::kWorldResource, &type, nullptr, nullptr);
    ASSERT_NE(world, nullptr);
    EXPECT_STREQ(type, "qvID_WORLD");
    EXPECT_EQ(CLevel::GetLevelWorld(), world);
    EXPECT_NE(SimManager::GetSingleton().FindEntity(sampledata::kWorldEntity, nullptr), nullptr);

    // The level's occluder table is registered with the occluder manager.
    ASSERT_NE(CResourceManager::Find(&sampledata::kOccluderTable, &type, nullptr, nullptr), nullptr);
    EXPECT_STREQ(type, "OCC");
    const Guid32 wall(sampledata::kWallOccluder);
    EXPECT_NE(OccluderMgr::GetSingleton().FindOccluder(&wall), nullptr);

    // The entity draws its own copy of the cube in that world, half a unit up.
    auto* cube = dynamic_cast<Entity*>(SimManager::GetSingleton().FindEntity(sampledata::kCubeEntity, nullptr));
    ASSERT_NE(cube, nullptr);
    auto* mesh = static_cast<TOVU::Mesh*>(CResourceManager::Find(&sampledata::kCubeResource, &type, nullptr, nullptr));
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(cube->GetClump(), nullptr);
    EXPECT_NE(cube->GetClump(), mesh->GetClump());
    EXPECT_EQ(QpClumpGetWorld(cube->GetClump()), world);
    EXPECT_EQ(cube->GetPosition().y, 0.5f);

    // The screen and viewport cameras carry the standard list, the cube the
    // generic pipeline; the world entity executes and empties the viewport's
    // list every frame, so nothing is held or piles up over 600 frames.
    // (The unplaced viewport camera stands inside the cube: no camera entity
    // places it yet, so the cube is culled rather than queued.)
    TOVU::QpDisplayList* screenList = QpDisplayListFromCamera(MainLoop::Render::GetCamera());
    ASSERT_NE(screenList, nullptr);
    EXPECT_EQ(screenList->numLayers, 15u);
    QvCamera* viewport = CameraManager::GetSingleton().GetViewportCamera(0);
    ASSERT_NE(viewport, nullptr);
    TOVU::QpDisplayList* list = QpDisplayListFromCamera(viewport);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->numLayers, 15u);
    QpAtomic* cubeAtomic = nullptr;
    QpClumpForAllAtomics(cube->GetClump(), [](QpAtomic* a, void* out) { return *static_cast<QpAtomic**>(out) = a, a; },
                         &cubeAtomic);
    ASSERT_NE(cubeAtomic, nullptr);
    QxPipeline* pipeline = nullptr;
    QpAtomicGetPipeline(cubeAtomic, &pipeline);
    EXPECT_EQ(pipeline, TOVU::QpShaderGetGenericPipeline());
    for (int frame = 0; frame < 600; ++frame) loops->manager.Run();
    for (uint32_t layer = 0; layer < list->numLayers; ++layer) EXPECT_TRUE(list->pLayers[layer].elements.empty()) << layer;
    EXPECT_EQ(TOVU::QpDisplayListGetElementPool()->GetNumUsed(), 0u);
    EXPECT_EQ(GetDisplayListFailureHandler().GetOverflowCount(), 0u);

    // The waypoint "start" stands at (0, 0, -5).
    const WayPoint* start = WaypointSystem::GetSingleton().FindByID(WaypointSystem::NameToID("start"));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->position.z, -5.0f);

    EXPECT_EQ(ReportsWith({"SinglePlayerLevel"}),
              "SinglePlayerLevel::SinglePlayerLevel loading map maps\\demoA\n|"
              "SinglePlayerLevel::LoadFromCheckpoint - no checkpoints\n|"
              "SinglePlayerLevel load complete\n|"
              "SinglePlayerLevel::HandleEvents 2 shared streams loaded\n|");
    EXPECT_EQ(ReportsWith({"missing model", "no world", "Unable to locate", "couldn't find handler", "UpLoad Failed",
                           "ERROR Loading Stream", "already linked"}),
              "");

    // The flow's settings named the exit message: sending it ends the game.
    const test::StreamFileImage done =
        test::StreamFileWriter()
            .AddStored(test::ChunkStreamBuilder().ChunkText(SEND_MESSAGE_CHUNK_ID, "FlowLevelDone").Bytes())
            .Build();
    ASSERT_TRUE(drives.Write('D', "maps/demoA/done.str", std::string(done.bytes.begin(), done.bytes.end())));
    StreamManager::GetSingleton().QueueStream("maps\\demoA\\done.str");
    ASSERT_TRUE(RunUntilLoaded([&] { return Current() == &loops->frontend; }));
    EXPECT_EQ(SinglePlayerLevel::GetSingletonPtr(), nullptr);
    for (const test::RecordedAssert& a : asserts.reports) ADD_FAILURE() << a.file << ":" << a.line << " " << a.message;
}

// demoA named on the command line, on the manual clock: 60 frames a second.
class SampleCinematicTest : public SampleRunTest {
protected:
    void SetUp() override {
        SampleRunTest::SetUp();
        platform::kernel::SetClockMode(platform::kernel::ClockMode::Manual);
    }
    void TearDown() override {
        SampleRunTest::TearDown();
        platform::kernel::SetClockMode(platform::kernel::ClockMode::Real);
    }
    void Frame() {
        platform::kernel::AdvanceClock(platform::kernel::kClockUnitsPerSecond / 60);
        loops->manager.Run();
    }
    // demoA by name; the clock stands still while it streams in.
    static constexpr const char* kDemoAWords = "-stream maps\\demoA demoA.str";
};

// The level opens on its cinematic: the automatic trigger's message starts
// the sequence instance as soon as the level's objects exist, its camera
// takes the view along its track, and when the bin ends the game's camera
// comes back.
TEST_F(SampleCinematicTest, TheLevelOpensOnItsCinematicWhoseCameraTakesTheView) {
    ASSERT_NO_FATAL_FAILURE(LoadDemoA(kDemoAWords));
    ASSERT_NE(Sequa::findSequenceBin(sampledata::kCinematicBinName), nullptr);
    Frame();
    Sequence* cinematic = test::RunningSampleCinematic();
    ASSERT_NE(cinematic, nullptr);
    EXPECT_TRUE(cinematic->hasCamera());
    ASSERT_NE(SequaCamera::spCustomCameraInfo, nullptr);

    // The view follows the track, looking along +z over the cube.
    Frame();
    const QvV3d* at = CameraManager::GetSingleton().GetCameraPosition(0);
    ASSERT_NE(at, nullptr);
    const float* from = sampledata::kCinematicFrom;
    const float* to = sampledata::kCinematicTo;
    EXPECT_NEAR(at->x, from[0], 0.05f);
    EXPECT_NEAR(at->y, from[1], 0.05f);
    EXPECT_NEAR(at->z, from[2], 0.1f);
    QvCamera* viewport = CameraManager::GetSingleton().GetViewportCamera(0);
    ASSERT_NE(viewport, nullptr);
    const QvMatrix* view = QvFrameGetMatrix(QvCameraGetFrame(viewport));
    EXPECT_GT(view->at.z, 0.99f);
    EXPECT_NEAR(view->pos.z, from[2], 0.1f);
    const int half = int(sampledata::kCinematicMoveSeconds * 60.0f / 2.0f);
    for (int i = 0; i < half; ++i) Frame();
    EXPECT_NEAR(at->x, (from[0] + to[0]) / 2.0f, 0.1f);
    EXPECT_NEAR(at->z, (from[2] + to[2]) / 2.0f, 0.2f);
    EXPECT_EQ(test::RunningSampleCinematic(), cinematic);
    // It rests on its last key until the bin ends.
    const int hold = int(sampledata::kCinematicSeconds * 60.0f) - half - 5;
    for (int i = 0; i < hold; ++i) Frame();
    EXPECT_EQ(at->x, to[0]);
    EXPECT_EQ(at->y, to[1]);
    EXPECT_EQ(at->z, to[2]);

    // The bin waits for the bars to go out, then ends and hands the view back.
    const int rest = int(sampledata::kCinematicSeconds * 60.0f) - half - hold + 10;
    for (int i = 0; i < rest; ++i) Frame();
    EXPECT_EQ(test::RunningSampleCinematic(), nullptr);
    EXPECT_EQ(SequaCamera::spCustomCameraInfo, nullptr);
    EXPECT_EQ(ReportsWith({"Sequa", "Sequence", "ERROR", "WARNING"}), "");
    for (const test::RecordedAssert& a : asserts.reports) ADD_FAILURE() << a.file << ":" << a.line << " " << a.message;
}

// Map demoA started by itself, as a run with no launch words plays it: its
// music's stream starts on a mix channel the mixer knows, so its start and
// every frame's volume report nothing (before, the front end's channel,
// which this run never loads, was missing: "AMusicManager::InitStream
// UpdateVolume FAIL").
TEST_F(SampleCinematicTest, TheLevelsMusicStartsOnItsOwnMixChannelWithoutAReport) {
    ASSERT_NO_FATAL_FAILURE(LoadDemoA(kDemoAWords));
    for (int i = 0; i < 30; ++i) Frame();
    AMusicManager* music = AMusicManager::GetSingletonPtr();
    ASSERT_NE(music, nullptr);
    ASSERT_TRUE(music->IsStreamActive());
    EXPECT_EQ(music->GetStreamMixChannel(), CommonHash(sampledata::kLevelMusicChannel));
    EXPECT_TRUE(music->UpdateVolume()) << "every stream's channel is known";
    EXPECT_EQ(ReportsWith({"AMusicManager", "FAIL", "Could not", "ERROR"}), "");
}

#if !defined(HALDEN_FINAL)
// Raises one formatted assertion on each running tick while it fires.
class TickAssert final : public CEventHandler {
public:
    TickAssert() { LinkMsg(iMsgRunningTick, nullptr, EVENT_PRIORITY_DEFAULT); }
    ~TickAssert() override { UnLinkMsg(iMsgRunningTick); }
    void HandleEvents(const CMsg&) override {
        ++ticks;
        if (fire) ZU_ASSERT_MSG(ticks < 0, "forced in frame %d", ticks);
    }
    int ticks = 0;
    bool fire = false;
};

// Nobody at the pads: an assertion inside a level frame draws the dialog
// once, reaches the message-log console and is answered continue (the site
// stays on), and the level runs on.
TEST_F(SampleRunTest, AnAssertionInALevelFrameIsShownOnceAnsweredContinueAndTheLevelRunsOn) {
    LoadDemoA();
    if (HasFatalFailure()) return;
    MessageLogConsole* console = MessageLogConsole::GetSingletonPtr();
    ASSERT_NE(console, nullptr);
    ASSERT_FALSE(platform::input::IsInputAttached());

    AssertHandler handler;
    IAssertHandler* previous = SetAssertHandler(&handler);
    SetAssertDialogAnswer(false, 0);
    TickAssert site;
    site.fire = true;
    ASSERT_TRUE(RunUntil([&] { return site.ticks >= 2; }, 2));
    site.fire = false;
    EXPECT_EQ(GetAssertDialogPasses(), 1u);
    std::string log(console->GetLogSize() + 1, '\0');
    console->CopyLogText(log.data(), static_cast<uint32_t>(log.size()));
    size_t shown = 0;
    for (size_t at = log.find("ASSERT: [ticks < 0] forced in frame"); at != std::string::npos;
         at = log.find("ASSERT: [ticks < 0] forced in frame", at + 1))
        ++shown;
    EXPECT_EQ(shown, 2u) << log;
    EXPECT_NE(log.find("samplerun_test.cpp("), std::string::npos);

    const int ticks = site.ticks;
    ASSERT_TRUE(RunUntil([&] { return site.ticks >= ticks + 10; }, 10));
    EXPECT_TRUE(LevelLoaded());
    SetAssertHandler(previous);
}

#endif  // the assert path and the consoles are development tools

}  // namespace
