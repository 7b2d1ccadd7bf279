#include "framework/mainloop/mainloopservices.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/core/streammanager/streammanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/mainloop/mainloopmanager.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/toolkits/debugtools/displaydebugtools.h"
#include "framework/toolkits/debugtools/timingsystem.h"
#include "framework/toolkits/time/gftime.h"
#include "platform/kernel/clock.h"
#include "system/gameservices.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tests/support/configuration.h"
#include "tests/support/frameworkfixture.h"
#include "tests/support/recording.h"
#include "tests/support/fontfiles.h"
#include "tests/vandre/qvstartedengine.h"
#include "tests/vandre/qzfsfixture.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvstream.h"
#include "vandre/tool/2d/qz2d.h"

namespace {

void Dispatch(const test::ChunkStreamBuilder& chunks) { test::DispatchChunks(chunks); }

// Deletes itself through the level reset, as a level does.
class LevelObject : public CEventHandler {
public:
    explicit LevelObject(int* deleted) : m_deleted(deleted) { LinkMsg(iMsgDeleteEventHandler, nullptr, EVENT_PRIORITY_DEFAULT); }
    ~LevelObject() override { ++*m_deleted; }
    void HandleEvents(const CMsg&) override {}

private:
    int* m_deleted;
};

class ReinitLoop : public IMainLoop {
public:
    ReinitLoop() : IMainLoop(0) {}
    void Enter(uint32_t) override {}
    void Exit() override {}
    int32_t Update() override { return MAINLOOP_STAY; }
    uint32_t GetNext() override { return m_nextId; }
    void SetNext(uint32_t id) override { m_nextId = id; }
    const char* GetMapName() override { return nullptr; }
    const char* GetStartStream() override { return nullptr; }
    void Init(void* data, uint32_t size) override {
        uint8_t payload[3] = {};
        if (QvStreamRead(static_cast<QvStream*>(data), payload, sizeof payload) == sizeof payload)
            received.assign(payload, payload + sizeof payload);
        this->size = size;
    }
    std::vector<uint8_t> received;
    uint32_t size = 0;
};

// Stands in for the shell's game services: notes whether the framework's
// services were all up when each step ran.
struct GameServicesProbe {
    int created = 0;
    int destroyed = 0;
    bool upAtCreate = false;
    bool upAtDestroy = false;
};
GameServicesProbe g_probe;

bool FrameworkServicesUp() {
#if !defined(HALDEN_FINAL)
    const bool debugTools = DisplayDebugTools::GetInstance() != nullptr;
#else
    const bool debugTools = true;  // Final has no debug display
#endif
    return GetScreenCamera() != nullptr && StreamManager::GetSingletonPtr() != nullptr && debugTools &&
           Qz2dDeviceGetCamera() == GetScreenCamera();
}
void ProbeCreate() {
    ++g_probe.created;
    g_probe.upAtCreate = FrameworkServicesUp();
}
void ProbeDestroy() {
    ++g_probe.destroyed;
    g_probe.upAtDestroy = FrameworkServicesUp();
}

class MainLoopServicesTest : public test::StartedEngineTest {
protected:
    void SetUp() override {
        StartedEngineTest::SetUp();
        if (HasFatalFailure()) return;
        // The game services load their fonts from the data root.
        ASSERT_TRUE(test::WriteStartupFonts(fontRoot));
        consoleFs.emplace();
        platform::kernel::SetClockMode(platform::kernel::ClockMode::Manual);
        SetGameServicesSteps(CreateGameServices, DestroyGameServices);
        // The program starts the clock before the main loop; the debug
        // display reads it at every tick.
        GFTime::Init();
        InitMainLoop(320, 240, 16);
        m_started = true;
    }
    void TearDown() override {
        if (m_started) ShutdownMainLoop();
        if (GFTime::IsInited()) GFTime::Shutdown();
        MainLoop::ResetPolls();
        for (uint32_t i = 0; i < NUM_SYSTEM_FLAGS; ++i) SetSystemFlag(i, 0);
        platform::kernel::SetClockMode(platform::kernel::ClockMode::Real);
        consoleFs.reset();
        StartedEngineTest::TearDown();
        for (const test::RecordedAssert& a : asserts.reports)
            if (!expectAsserts && !test::IsEffectsBufferMismatch(a))
                ADD_FAILURE() << "assertion " << a.expression << ": " << a.message;
    }

    // The root's children in the last frame's tree, each with its calls;
    // nothing in Final, which has no timing system.
    std::string PhaseNames() const {
#if !defined(HALDEN_FINAL)
        const TimingSystem& timing = TimingSystem::GetSingleton();
        std::string names;
        for (const TimingElement* e = timing.GetRoot()->m_pFirstChild; e != nullptr; e = e->m_pNext)
            names += std::string(e->m_pName) + (e->m_NumCalls == 1 ? " " : "(calls) ");
        return names;
#else
        return TimingSystem::GetSingletonPtr() == nullptr ? "" : "a timing system in Final";
#endif
    }

    test::RecordingAssertHandler asserts;
    bool expectAsserts = false;
    test::TempDrives fontRoot;
    std::optional<test::ConsoleFileSystem> consoleFs;
    bool m_started = false;
};

TEST_F(MainLoopServicesTest, ServicesComeUpAtTheModeSize) {
    QvCamera* camera = GetScreenCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(MainLoop::Render::GetCamera(), camera);
    EXPECT_EQ(QvRasterGetWidth(QvCameraGetRaster(camera)), 320);
    EXPECT_EQ(QvRasterGetHeight(QvCameraGetZRaster(camera)), 240);
    EXPECT_EQ(GetSystemFlag(2), 1);
    ASSERT_NE(DebugMenuManager::GetSingletonPtr(), nullptr);
    EXPECT_STREQ(DebugMenuManager::GetSingleton().GetTopMenu()->GetName().c_str(), "Main");
    // A disc-mode run uses no editor link, fresh start or not.
    EXPECT_FALSE(UsesEditorLink());
    // The 2D toolkit is open on the screen camera with a unit metric; the
    // shutdown unbinds it and gives the camera its own end-update back.
    EXPECT_EQ(Qz2dDeviceGetCamera(), camera);
    float x, y, w, h;
    ASSERT_TRUE(Qz2dDeviceGetMetric(&x, &y, &w, &h));
    EXPECT_EQ(w, 1.0f);
    EXPECT_EQ(h, 1.0f);
    EXPECT_EQ(camera->endUpdate, PS2CameraEndUpdate2d);
    ShutdownMainLoop();
    m_started = false;
    EXPECT_EQ(Qz2dDeviceGetCamera(), nullptr);
    EXPECT_EQ(qz2dToolkitState.hookedCamera, nullptr);
    EXPECT_EQ(qz2dToolkitState.pathFreeList, nullptr);
}

TEST_F(MainLoopServicesTest, AFrameRunsFourPhasesInOrderWhateverThePolls) {
    std::string log;
    test::LoggingHandler logger("h", &log);
    logger.Link(iMsgSystemTick);
    logger.Link(iMsgRunningTick);
    logger.Link(iMsgPreRender);

    RunFrame();
    const std::string phases = test::kDevelopmentTools ? "PreSim Sim Render PostRender " : "";
    EXPECT_EQ(PhaseNames(), phases);
    EXPECT_EQ(log, "h:iMsgSystemTick h:iMsgRunningTick h:iMsgPreRender ");

    log.clear();
    MainLoop::Logic::SetEnabled(false);
    MainLoop::Render::SetEnabled(false);
    const uint32_t frames = GetFramesRun();
    RunFrame();
    EXPECT_EQ(PhaseNames(), phases);
    EXPECT_EQ(log, "h:iMsgSystemTick ");
    EXPECT_EQ(GetFramesRun(), frames + 1);
}

TEST_F(MainLoopServicesTest, StartAndStopCommandsDriveThePollsAndTheEntityCallback) {
    std::string log;
    test::LoggingHandler logger("h", &log);
    logger.Link(iMsgStartSystem);
    logger.Link(iMsgStopSystem);
    MainLoop::Logic::SetEnabled(false);
    MainLoop::Render::SetEnabled(false);

    Dispatch(test::ChunkStreamBuilder().Chunk(START_SYSTEM_CHUNK_ID, {}));
    EXPECT_TRUE(MainLoop::Logic::IsEnabled());
    EXPECT_TRUE(MainLoop::Render::IsEnabled());
    EXPECT_TRUE(IsEditorSystemStarted());
    // The sim manager calls back after every entity it adds.
    ASSERT_NE(EntityAddedCallback, nullptr);
    for (int i = 0; i < 3; ++i) EntityAddedCallback();
    EXPECT_EQ(log, "h:iMsgStartSystem h:iMsgStartSystem h:iMsgStartSystem h:iMsgStartSystem ");

    log.clear();
    Dispatch(test::ChunkStreamBuilder().Chunk(STOP_SYSTEM_CHUNK_ID, {}));
    EntityAddedCallback();
    EXPECT_EQ(log, "h:iMsgStopSystem ");
    EXPECT_FALSE(MainLoop::Logic::IsEnabled());
    EXPECT_FALSE(MainLoop::Render::IsEnabled());
    EXPECT_FALSE(IsEditorSystemStarted());
}

TEST_F(MainLoopServicesTest, ResetDeletesTheLevelsObjects) {
    int deleted = 0;
    new LevelObject(&deleted);
    new LevelObject(&deleted);
    Dispatch(test::ChunkStreamBuilder().Chunk(RESET_CHUNK_ID, {}));
    EXPECT_EQ(deleted, 2);
    ResetLevelState();
    EXPECT_EQ(deleted, 2);
}

TEST_F(MainLoopServicesTest, ReinitialiseGoesToTheCurrentLoop) {
    const test::ChunkStreamBuilder packet =
        test::ChunkStreamBuilder().Chunk(REINIT_MAINLOOP_CHUNK_ID, {7, 8, 9});
    {
        MainLoopManager manager;
        ReinitLoop loop;
        manager.Register(1, &loop);
        manager.Start(1);
        Dispatch(packet);
        EXPECT_EQ(loop.received, (std::vector<uint8_t>{7, 8, 9}));
        EXPECT_EQ(loop.size, 3u);
    }
    // With no loop manager or no current loop: an assertion and nothing else.
    expectAsserts = true;
    std::erase_if(asserts.reports, test::IsEffectsBufferMismatch);
    Dispatch(packet);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"pCurr"}));
}

// The registered steps run once each with the framework up on both sides;
// with none registered the start and stop pass the step over.
TEST_F(MainLoopServicesTest, TheGameServicesStepsRunWithTheFrameworkUp) {
    ShutdownMainLoop();
    m_started = false;
    g_probe = {};
    SetGameServicesSteps(ProbeCreate, ProbeDestroy);
    InitMainLoop(320, 240, 16);
    EXPECT_EQ(g_probe.created, 1);
    EXPECT_EQ(g_probe.destroyed, 0);
    ShutdownMainLoop();
    EXPECT_EQ(g_probe.destroyed, 1);
    EXPECT_TRUE(g_probe.upAtCreate);
    EXPECT_TRUE(g_probe.upAtDestroy);

    SetGameServicesSteps(nullptr, nullptr);
    InitMainLoop(320, 240, 16);
    EXPECT_EQ(DebugMenuManager::GetSingletonPtr(), nullptr);
    ShutdownMainLoop();
    EXPECT_EQ(g_probe.created, 1);
    EXPECT_EQ(g_probe.destroyed, 1);
}

}  // namespace
