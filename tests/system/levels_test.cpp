#include "system/levels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/camera/cameramanager.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/core/streammanager/streammanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/mainloop/mainloopservices.h"
#include "modules/checkpoint/checkpoint.h"
#include "statemachine/statemachine.h"
#include "system/gameservices.h"
#include "system/localplayercount.h"
#include "system/multiplayergame.h"
#include "tests/system/shellfixture.h"

namespace {

class LevelTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        Start();
    }
    void TearDown() override {
        ResetLevelState();
        MultiplayerGame::GetSingleton().m_numPlayers = 1;
        MultiplayerGame::GetSingleton().StopGame();
        Checkpoint::SetStartIndex(0);
        ShellTest::TearDown();
    }
    static std::vector<std::string> Shared(const Level& level) {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < level.GetNumSharedStreams(); ++i)
            names.push_back(StreamManager::GetSingleton().GetStreamName(level.GetSharedStream(i)));
        return names;
    }
    static void StreamsLoaded() { CEventHandler::SendMsg(CMsg(iMsgStreamLoadComplete)); }
    const std::vector<std::string> kSteps = {"loading map", "no checkpoints", "load complete",
                                             "shared streams loaded", "out of range"};
};

TEST_F(LevelTest, SharedStreamsAreQueuedUnderTheMapFolderGlobalFolderFirst) {
    struct Case {
        const char* streams;
        std::vector<std::string> kept;
    } cases[] = {
        {"a.str b.str", {"m\\GlobalFolder.str", "m\\a.str", "m\\b.str"}},
        {"b.str GlobalFolder.str", {"m\\b.str", "m\\GlobalFolder.str"}},
        {nullptr, {"m\\GlobalFolder.str"}},
        {"1.str 2.str 3.str 4.str 5.str", {"m\\GlobalFolder.str", "m\\1.str", "m\\2.str", "m\\3.str"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.streams ? c.streams : "null");
        auto* level = new SinglePlayerLevel("m", c.streams);
        EXPECT_EQ(Shared(*level), c.kept);
        EXPECT_EQ(level->GetState(), Level::LOADING_SHARED);
        EXPECT_FALSE(MainLoop::Logic::IsEnabled());
        EXPECT_FALSE(MainLoop::Render::IsEnabled());
        // Not yet in: the message is ignored.
        StreamsLoaded();
        EXPECT_EQ(level->GetState(), Level::LOADING_SHARED);
        ResetLevelState();
        EXPECT_EQ(SinglePlayerLevel::GetSingletonPtr(), nullptr);
    }
    // Streams past the fourth are queued all the same.
    EXPECT_NE(StreamManager::GetSingleton().FindStream("m\\5.str"), 0u);
    EXPECT_NE(ReportsWith({"loading map"}).find("SinglePlayerLevel::SinglePlayerLevel loading map m\n"),
              std::string::npos);
}

TEST_F(LevelTest, WithoutAMapOrCheckpointsTheLevelLoadsWhenTheStreamsAreIdle) {
    Checkpoint::SetStartIndex(3);
    auto* level = new SinglePlayerLevel(nullptr, nullptr);
    EXPECT_EQ(level->GetNumSharedStreams(), 0u);
    StreamsLoaded();
    EXPECT_EQ(level->GetState(), Level::LOADED);
    EXPECT_TRUE(MainLoop::Logic::IsEnabled());
    EXPECT_TRUE(MainLoop::Render::IsEnabled());
    EXPECT_EQ(ReportsWith(kSteps),
              "Checkpoint index 3 out of range\n|"
              "SinglePlayerLevel::LoadFromCheckpoint - no checkpoints\n|"
              "SinglePlayerLevel load complete\n|"
              "SinglePlayerLevel::HandleEvents 0 shared streams loaded\n|");
    ResetLevelState();
    EXPECT_FALSE(MainLoop::Logic::IsEnabled());
}

// Every change of machine ends one machine and starts another: a machine's
// block serves the next of about its size, and a level's load makes the
// blocks its first machines of every size take, so none asks the heap while
// the level runs.
TEST_F(LevelTest, ALoadedLevelsMachinesTakeNoHeapBlock) {
    using TOVU::StateMachineSys::StateMachine;
    new SinglePlayerLevel(nullptr, nullptr);
    StreamsLoaded();
    ASSERT_EQ(SinglePlayerLevel::GetSingleton().GetState(), Level::LOADED);
    void* machines[9] = {};
    const uint64_t before = GlobalHeapAllocator::RequestCount();
    for (size_t i = 0; i < 9; ++i) machines[i] = StateMachine::Allocate(120 + 110 * i);
    for (void* machine : machines) {
        EXPECT_NE(machine, nullptr);
        StateMachine::Free(machine);
    }
    // Ended, a block is the next machine's: here a smaller one of its size.
    EXPECT_EQ(StateMachine::Allocate(100), machines[0]);
    StateMachine::Free(machines[0]);
    // A soldier's fight holds eight machines of a size at once beyond those
    // alive at the load (its preparing and reloading ones).
    void* fight[8] = {};
    for (void*& machine : fight) EXPECT_NE(machine = StateMachine::Allocate(200), nullptr);
    for (void* machine : fight) StateMachine::Free(machine);
    EXPECT_EQ(GlobalHeapAllocator::RequestCount() - before, 0u);
}

TEST_F(LevelTest, AMultiplayerLevelSetsThePlayersAndStartsTheGameAtOnce) {
    MultiplayerGame::GetSingleton().m_numPlayers = 2;
    // The count follows the game only while the cameras can be told.
    LocalPlayerCount::Reset();
    CameraManager::Create();
    auto* level = new MultiplayerLevel(nullptr, nullptr);
    EXPECT_EQ(LocalPlayerCount::GetCount(), 2u);
    EXPECT_EQ(CameraManager::GetSingletonPtr()->GetLocalPlayerCount(), 2u);
    CameraManager::Destroy();
    StreamsLoaded();
    EXPECT_EQ(level->GetState(), Level::LOADED);
    EXPECT_FALSE(MultiplayerGame::GetSingleton().IsStopped());
    EXPECT_EQ(ReportsWith(kSteps),
              "MultiplayerLevel load complete\n|MultiplayerLevel::HandleEvents 0 shared streams loaded\n|");
}

}  // namespace
