#include "framework/mainloop/mainloop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/camera/cameramanager.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tests/support/configuration.h"
#include "tests/support/frameworkfixture.h"
#include "tests/support/recording.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvstream.h"

namespace {

class MainLoopTest : public test::FrameworkTest {
protected:
    static void Dispatch(const test::ChunkStreamBuilder& chunks) { test::DispatchChunks(chunks); }

    std::string log;
};

TEST_F(MainLoopTest, TicksCountFromZeroAcrossModesAndFrozenSendsNothing) {
    test::LoggingHandler ticker("t", &log);
    ticker.logData = true;
    for (CEventId* id : {&iMsgRunningPreTick, &iMsgRunningTick, &iMsgRunningPostTick, &iMsgPausedPreTick,
                         &iMsgPausedTick, &iMsgPausedPostTick})
        ticker.Link(*id);
    QVS::Logic::Poll();
    QVS::Logic::Poll();
    MainLoop::Logic::SetPausedMode();
    QVS::Logic::Poll();
    MainLoop::Logic::SetFrozenMode();
    QVS::Logic::Poll();
    MainLoop::Logic::SetRunningMode();
    QVS::Logic::Poll();
    EXPECT_EQ(log,
              "t:iMsgRunningPreTick=0 t:iMsgRunningTick=0 t:iMsgRunningPostTick=0 "
              "t:iMsgRunningPreTick=0 t:iMsgRunningTick=1 t:iMsgRunningPostTick=0 "
              "t:iMsgPausedPreTick=0 t:iMsgPausedTick=2 t:iMsgPausedPostTick=0 "
              "t:iMsgRunningPreTick=0 t:iMsgRunningTick=4 t:iMsgRunningPostTick=0 ");
    EXPECT_EQ(MainLoop::Logic::GetTickCount(), 5u);

    log.clear();
    MainLoop::Logic::SetEnabled(false);
    QVS::Logic::Poll();
    EXPECT_EQ(log, "");
    EXPECT_EQ(MainLoop::Logic::GetTickCount(), 5u) << "a disabled poll does not count";
}

TEST_F(MainLoopTest, SetModeReceiversStillSeeTheOldMessages) {
    test::LoggingHandler watcher("w", &log);
    watcher.Link(iMsgSetPausedMode);
    watcher.Link(iMsgSetFrozenMode);
    watcher.action = [&](const CMsg&) { log += MainLoop::Logic::GetTickMsg().Id->m_pName + std::string(" "); };
    MainLoop::Logic::SetPausedMode();
    EXPECT_EQ(log, "w:iMsgSetPausedMode iMsgRunningTick ");
    EXPECT_EQ(MainLoop::Logic::GetTickMsg().Id, GetMsgId(iMsgPausedTick));
}

TEST_F(MainLoopTest, MarkedHandlersGoAtTheEndOfEveryPollEvenFrozen) {
    for (bool frozen : {false, true}) {
        if (frozen) MainLoop::Logic::SetFrozenMode();
        auto* doomed = new test::LoggingHandler("d", &log);
        doomed->Link(iMsgRunningPostTick);
        doomed->action = [](const CMsg&) {};
        doomed->Delete();
        const int32_t before = CEventHandler::refCountEventHandlersCreated;
        QVS::Logic::Poll();
        EXPECT_EQ(CEventHandler::refCountEventHandlersCreated, before - 1) << frozen;
    }
    EXPECT_EQ(log, "") << "a marked handler receives nothing";
}

TEST_F(MainLoopTest, PollTimingsGoToTheStatisticsTextUnderFlag3) {
    SetSystemFlag(SYSTEM_FLAG_POLL_TIMINGS, 1);
    test::LoggingHandler slow("s", &log);
    slow.Link(iMsgRunningTick);
    slow.action = [](const CMsg&) { AdvanceMs(7); };
    QVS::Logic::Poll();
    QVS::Render::Poll();
    // The statistics text is a development tool: Final keeps none.
    EXPECT_STREQ(DebugScreenGetText(),
                 test::kDevelopmentTools
                     ? "QVS::Logic::Poll msg_MsgPreTick 0\nQVS::Logic::Poll msg_MsgTick 7\n"
                       "QVS::Logic::Poll msg_MsgPostTick 0\nQVS::Render::Poll iMsgDoRender 0\n"
                       "QVS::Render::Poll iMsgPreShowRaster 0\n"
                     : "");
}

TEST_F(MainLoopTest, RenderPollSendsTheFramesMessagesInOrder) {
    test::LoggingHandler renderer("r", &log);
    for (CEventId* id : {&iMsgPreRender, &iMsgDoRender, &iMsgDoRenderFullScreen, &iMsgPreShowRaster})
        renderer.Link(*id);
    QvCamera* seen = nullptr;
    renderer.action = [&](const CMsg& msg) {
        if (msg.Id == GetMsgId(iMsgDoRender)) seen = reinterpret_cast<QvCamera*>(msg.Data);
    };
    const uint32_t frames = MainLoop::Render::GetFrameCount();
    QVS::Render::Poll();
    EXPECT_EQ(log, "r:iMsgPreRender r:iMsgDoRender r:iMsgDoRenderFullScreen r:iMsgPreShowRaster ");
    EXPECT_EQ(seen, screenCamera);
    EXPECT_EQ(MainLoop::Render::GetFrameCount(), frames + 1);

    log.clear();
    MainLoop::Render::SetEnabled(false);
    QVS::Render::Poll();
    EXPECT_EQ(log, "");
    EXPECT_EQ(MainLoop::Render::GetFrameCount(), frames + 1);
}

uint32_t g_slicerCalls = 0;
void CountSlice(uint32_t) { ++g_slicerCalls; }

TEST_F(MainLoopTest, DisabledRenderPollStillRunsTheTimeSlicer) {
    g_slicerCalls = 0;
    const TOVU::Framework::TimeSlicer::Client client(&CountSlice);
    TOVU::Framework::TimeSlicer::GetSingleton().RegisterClient(client);
    MainLoop::Render::SetEnabled(false);
    QVS::Render::Poll();
    MainLoop::Render::SetEnabled(true);
    QVS::Render::Poll();
    EXPECT_EQ(g_slicerCalls, 2u);
    TOVU::Framework::TimeSlicer::GetSingleton().DeRegisterClient(client);
}

TEST_F(MainLoopTest, FrameMarkIsResetAfterTheRasterIsShown) {
    auto& slicer = TOVU::Framework::TimeSlicer::GetSingleton();
    const uint32_t full = TOVU::Framework::TimeSlicer::CYCLES_PER_FRAME;
    struct Case {
        bool enabled;
        bool camera;
        bool marked;
    };
    const Case cases[] = {{true, true, true}, {false, true, true}, {true, false, false}};
    for (const Case& c : cases) {
        MainLoop::Render::SetEnabled(c.enabled);
        MainLoop::Render::SetCamera(c.camera ? screenCamera : nullptr);
        AdvanceMs(5);
        ASSERT_LT(slicer.GetRemainingCycles(), full);
        QVS::Render::Poll();
        EXPECT_EQ(slicer.GetRemainingCycles() == full, c.marked) << c.enabled << c.camera;
        slicer.MarkFrame();
    }
    MainLoop::Render::SetCamera(screenCamera);
}

TEST_F(MainLoopTest, EachViewportCameraIsCurrentDuringItsRender) {
    CameraManager::Create();
    CameraManager& manager = CameraManager::GetSingleton();
    manager.DestroyViewportCameras();
    manager.CreateViewport(0, 0.0f, 0.0f, 0.5f, 1.0f);
    manager.CreateViewport(1, 0.5f, 0.0f, 0.5f, 1.0f);
    manager.SetNumViewports(2);
    QvCamera* left = manager.GetViewportCamera(0);
    QvCamera* right = manager.GetViewportCamera(1);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);

    test::LoggingHandler renderer("r", &log);
    renderer.Link(iMsgDoRender);
    renderer.Link(iMsgDoRenderFullScreen);
    std::vector<QvCamera*> data, current;
    renderer.action = [&](const CMsg& msg) {
        data.push_back(reinterpret_cast<QvCamera*>(msg.Data));
        current.push_back(MainLoop::Render::GetCamera());
    };
    QVS::Render::Poll();
    CameraManager::Destroy();
    EXPECT_EQ(CameraManager::GetSingletonPtr(), nullptr);

    EXPECT_EQ(log, "r:iMsgDoRender r:iMsgDoRender r:iMsgDoRenderFullScreen ");
    EXPECT_EQ(data, (std::vector<QvCamera*>{left, right, screenCamera}));
    EXPECT_EQ(current, data);
}

TEST_F(MainLoopTest, DirectorsCameraReplacesTheRenderMessages) {
    test::LoggingHandler renderer("r", &log);
    renderer.Link(iMsgDoRender);
    renderer.Link(iMsgDoRenderFullScreen);
    renderer.Link(iMsg_SetEnableDirectorsCamera);
    renderer.Link(iMsg_SetDisableDirectorsCamera);
    Dispatch(test::ChunkStreamBuilder().Chunk(ENABLE_DIRECTORS_CAMERA_CHUNK_ID, {}));
    EXPECT_EQ(GetSystemFlag(SYSTEM_FLAG_DIRECTORS_CAMERA), 1);
    QVS::Render::Poll();  // nobody on the directors camera: the plain render stands in
    EXPECT_EQ(log, "r:iMsg_SetEnableDirectorsCamera r:iMsgDoRender ");

    log.clear();
    test::LoggingHandler director("d", &log);
    director.Link(iMsgDoRenderDirectorsCamera);
    QVS::Render::Poll();
    EXPECT_EQ(log, "d:iMsgDoRenderDirectorsCamera ");

    log.clear();
    Dispatch(test::ChunkStreamBuilder().Chunk(DISABLE_DIRECTORS_CAMERA_CHUNK_ID, {}));
    QVS::Render::Poll();
    EXPECT_EQ(log, "r:iMsg_SetDisableDirectorsCamera r:iMsgDoRender r:iMsgDoRenderFullScreen ");
}

TEST_F(MainLoopTest, RunModeChunksSwitchTheMode) {
    test::LoggingHandler watcher("w", &log);
    watcher.Link(iMsgSetFrozenMode);
    watcher.Link(iMsgSetRunningMode);
    Dispatch(test::ChunkStreamBuilder().ChunkU32(SET_FROZEN_MODE_CHUNK_ID, 99));
    EXPECT_EQ(MainLoop::Logic::GetTickMsg().Id, nullptr);
    Dispatch(test::ChunkStreamBuilder().Chunk(SET_RUNNING_MODE_CHUNK_ID, {}));
    EXPECT_EQ(MainLoop::Logic::GetTickMsg().Id, GetMsgId(iMsgRunningTick));
    EXPECT_EQ(log, "w:iMsgSetFrozenMode w:iMsgSetRunningMode ");
}

std::vector<uint8_t> CameraPayload(const float (&words)[17]) {
    std::vector<uint8_t> bytes(68);
    std::memcpy(bytes.data(), words, 68);
    return bytes;
}

TEST_F(MainLoopTest, CameraMatrixChunkMovesTheCameraAndSetsItsViewWindow) {
    // Rotated a quarter turn about y, with a stretched axis, an untidy flags
    // word and pads.
    const float words[17] = {0, 0, -2, 12345.0f, 0, 1, 0, 7, 1, 0, 0, 7, 10, 20, 30, 1, 1.0f};
    Dispatch(test::ChunkStreamBuilder().Chunk(NEW_CAMERA_MATRIX_CHUNK_ID, CameraPayload(words)).ChunkU32(0x706, 0));
    const QvMatrix* ltm = QvFrameGetLTM(QvCameraGetFrame(screenCamera));
    EXPECT_NEAR(ltm->right.z, -1.0f, 1e-3f);
    EXPECT_NEAR(ltm->at.x, 1.0f, 1e-3f);
    EXPECT_FLOAT_EQ(ltm->pos.y, 20.0f);
    const float half = std::tan(0.5f);
    EXPECT_FLOAT_EQ(QvCameraGetViewWindow(screenCamera)->x, half);
    EXPECT_FLOAT_EQ(QvCameraGetViewWindow(screenCamera)->y, half * 0.75f);
    EXPECT_EQ(MainLoop::Logic::GetTickMsg().Id, nullptr) << "the next chunk was read in step";
}

TEST_F(MainLoopTest, CameraMatrixChunkWithoutCameraOrShortIsSkipped) {
    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget reports;
    ReportAddTarget(2, &reports);
    const float words[17] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 5, 5, 1, 1.0f};
    std::vector<uint8_t> shortPayload = CameraPayload(words);
    shortPayload.resize(64);
    Dispatch(test::ChunkStreamBuilder().Chunk(NEW_CAMERA_MATRIX_CHUNK_ID, shortPayload).ChunkU32(0x706, 0));
    EXPECT_EQ(MainLoop::Logic::GetTickMsg().Id, nullptr) << "the payload was skipped exactly";
    EXPECT_FLOAT_EQ(QvFrameGetLTM(QvCameraGetFrame(screenCamera))->pos.x, 0.0f);

    MainLoop::Render::SetCamera(nullptr);
    Dispatch(test::ChunkStreamBuilder().Chunk(NEW_CAMERA_MATRIX_CHUNK_ID, CameraPayload(words)).ChunkU32(0x707, 0));
    MainLoop::Render::SetCamera(screenCamera);
    EXPECT_EQ(MainLoop::Logic::GetTickMsg().Id, GetMsgId(iMsgRunningTick));
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "MainLoop::Render::GetCamera()");
        EXPECT_EQ(asserts.reports[0].message,
                  "NewCameraMatrix MainLoop::Render::GetCamera()==0. Either no cameras in scene or not yet created.");
    }
    ASSERT_EQ(reports.writes.size(), 2u);
    EXPECT_NE(reports.writes[0].text.find("short of 68"), std::string::npos);
    EXPECT_NE(reports.writes[1].text.find("without a current camera"), std::string::npos);
    ReportRemoveTarget(2);
}

TEST_F(MainLoopTest, SystemTickGoesOutOncePerFrame) {
    test::LoggingHandler system("s", &log);
    system.Link(iMsgSystemTick);
    system.Link(iMsgRunningTick);
    RunFrame();
    RunFrame();
    EXPECT_EQ(log, "s:iMsgSystemTick s:iMsgRunningTick s:iMsgSystemTick s:iMsgRunningTick ");
}

}  // namespace
