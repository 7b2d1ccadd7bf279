/*
 * Drives the flow manager by hand, one Update at a time, and checks which entries are entered
 * after each pass. Load starts the services, gives the database a written flow and makes the front
 * end the current loop; a test then calls Start, Execute and Update in that order. Progress shows
 * in the entry stack and in the map the front end is asked for. The last test instead feeds the
 * manager an attribute packet and sends the messages it names, with first the front end and then
 * the game loop current.
 */
#include "system/gameflowmanager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/simmanager/simmanager.h"
#include "system/gameflowdatabase.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "tests/system/shellfixture.h"
#include "tools/flowwriter/flowwriter.h"
#include "tests/support/configuration.h"

namespace {

class GameFlowManagerTest : public test::ShellTest {
protected:
    void Load(const FlowFileWriter& writer) {
        // The services must be up before the database singleton can be used below.
        Start();
        // The bytes are held in the fixture, so the image handed to the database stays allocated
        // after this helper returns.
        bytes = writer.Write();
        ASSERT_TRUE(GameFlowDatabase::GetSingleton().LoadImage("flow.flo", bytes.data(),
                                                               static_cast<uint32_t>(bytes.size())));
        loops->manager.SetCurrent(&loops->frontend);
    }
    GameFlowManager& Flow() { return GameFlowManager::GetSingleton(); }
    // The names of the entered entries, outermost first.
    std::string Stack() {
        std::string names;
        // Every name is followed by a space, the last one included, so root with title inside
        // reads "root title ".
        for (const GameFlowEntry* entry : Flow().GetEntryStack()) names += std::string(entry->GetName()) + " ";
        return names;
    }
    std::string Map() {
        const char* map = loops->frontend.GetMapName();
        return map != nullptr ? map : "";
    }
    std::vector<uint8_t> bytes;
};

TEST_F(GameFlowManagerTest, ARootMenuRunsItsEntriesOneByOne) {
    FlowFileWriter w;
    const auto screen = w.AddEntry(eENTRY_TYPE_SCREEN, "title");
    const auto a = w.AddMap("A", "maps\\a", "a.str");
    const auto b = w.AddMap("B", "maps\\b", "b.str");
    w.SetRootMenu(w.AddMenu("root", {screen, a, b}));
    Load(w);

    // Start only picks what to run and Execute sets it going; the entries are entered by the
    // Update calls after that.
    ASSERT_TRUE(Flow().Start());
    Flow().Execute();
    Flow().Update();  // the menu and its first entry in one pass
    EXPECT_EQ(Stack(), "root title ");
    EXPECT_FALSE(loops->frontend.IsMapRequested());
    Flow().Update();  // the screen finishes at its first update...
    EXPECT_EQ(Stack(), "root title ");
    Flow().Update();  // ...and its commands run in the next: map A is entered
    EXPECT_EQ(Stack(), "root A ");
    EXPECT_TRUE(loops->frontend.IsMapRequested());
    EXPECT_EQ(Map(), "maps\\a");
    EXPECT_STREQ(loops->frontend.GetStartStream(), "a.str");
    Flow().Update();  // back from the game: A finishes, B is entered
    Flow().Update();
    EXPECT_EQ(Stack(), "root B ");
    EXPECT_EQ(Map(), "maps\\b");
    EXPECT_TRUE(Flow().IsExecuting());
    // B takes the same two passes as A, one to finish and one to run its commands. With no entry
    // left, the menu itself stays on the stack while execution ends.
    Flow().Update();
    Flow().Update();
    EXPECT_EQ(Stack(), "root ");
    EXPECT_FALSE(Flow().IsExecuting());
    EXPECT_EQ(asserts.Expressions(), std::vector<std::string>{});
}

TEST_F(GameFlowManagerTest, WithoutARootMenuGameZeroAndItsFirstMissionRun) {
    FlowFileWriter w;
    const auto goal = w.AddEntry(eENTRY_TYPE_OBJECTIVE, "goal");
    const auto map = w.AddMap("M", "maps\\m", "");
    const auto first = w.AddMission("first", 0, {goal, map});
    w.AddGame("story", 0, {first});
    Load(w);

    ASSERT_TRUE(Flow().Start());
    // Start has already chosen the mission, before anything is executed or entered.
    EXPECT_STREQ(Flow().GetCurrentMission()->GetName(), "first");
    Flow().Execute();
    Flow().Update();
    EXPECT_EQ(Stack(), "story first goal ");
    // The objective finishes in one update and the map is entered in the next, just as the screen
    // does under a root menu.
    Flow().Update();
    Flow().Update();
    EXPECT_EQ(Stack(), "story first M ");
    Flow().Update();
    Flow().Update();
    // The last entry done: the mission stays entered and the front end loads.
    EXPECT_EQ(Stack(), "story first ");
    EXPECT_FALSE(Flow().IsExecuting());
}

TEST_F(GameFlowManagerTest, NothingToRunAndAFullQueueAreReported) {
    FlowFileWriter w;
    // This flow has no root menu and its one game has no missions, so Start has nothing to choose.
    w.AddGame("versus", 1);
    Load(w);
    EXPECT_FALSE(Flow().Start());
    Flow().Execute();
    EXPECT_FALSE(Flow().IsExecuting());
    EXPECT_NE(Reports().find("No active menu or mission to execute"), std::string::npos);

    // No Update runs between the nine selections, so their commands pile up in the queue until it
    // is full. One assertion is expected from the whole loop.
    for (int i = 0; i < 9; ++i) Flow().SelectGame(1);  // an exit and an enter each
    EXPECT_EQ(asserts.Expressions(), test::Reported({"m_size < m_maxsize"}));
}

TEST_F(GameFlowManagerTest, ThePacketNamesTheMessagesThatEndOrRestartTheGame) {
    FlowFileWriter w;
    w.SetRootMenu(w.AddMenu("root", {w.AddEntry(eENTRY_TYPE_SCREEN, "s")}));
    Load(w);
    // Four characters with no terminating zero, so a reader that looked for the end of the text
    // would run past the command.
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    const std::vector<uint8_t> packet = test::AttributePacketBuilder()
                                            .Section("GameFlowManager")
                                            .Text(0, "LevelExit")
                                            .Text(1, "LevelRestart")
                                            .Text(5, "Other")
                                            .Command(0, unterminated, 4)
                                            .Build();
    // Attribute 0 arrives twice, first as "LevelExit" and then as the unterminated text. LevelExit
    // still ends the game further down, so the malformed command has not replaced it. The unknown
    // attribute 5 does not stop the reading either, since the command after it is reported too.
    GameFlowManager::HandlePacket("GameFlowManager", Guid(), 0,
                                  reinterpret_cast<const AttributePacket*>(packet.data()));
    EXPECT_NE(Reports().find("Unknown attribute type"), std::string::npos);
    EXPECT_NE(Reports().find("does not end inside its command"), std::string::npos);

    CEventId exit;
    CEventHandler::RegisterMsg(exit, "LevelExit", nullptr);
    // The front end is current: asserted and ignored.
    CEventHandler::SendEventIfLinked(exit);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"loop == mm.GetCurrent()"}));

    loops->manager.SetCurrent(&loops->game);
    // The same message that was ignored a moment ago now works, because the game loop is current.
    // It only sets the next loop; the switch is what the following Update returns.
    CEventHandler::SendEventIfLinked(exit);
    EXPECT_EQ(loops->game.GetNext(), MainLoopManager::IdFromName("DebugFEMainLoop"));
    EXPECT_EQ(loops->game.Update(), MAINLOOP_SWITCH);
    CEventId restart;
    CEventHandler::RegisterMsg(restart, "LevelRestart", nullptr);
    CEventHandler::SendEventIfLinked(restart);
    EXPECT_EQ(loops->game.GetNext(), MainLoopManager::IdFromName("GameMainLoop"));
    // Both ids are locals, so they are unregistered before they go out of scope.
    CEventHandler::UnRegisterMsg(restart);
    CEventHandler::UnRegisterMsg(exit);
}

}  // namespace
