// The "gameflow" script object over a loaded flow file: its methods as the
// menus call them, and what each ignores or refuses.
#include "system/uigameflowinterface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"
#include "modules/scoring/objectivemanager.h"
#include "system/gameflowdatabase.h"
#include "system/gameflowmanager.h"
#include "tests/lumo_layer/lumolayerfixture.h"
#include "tools/flowwriter/flowwriter.h"
#include "tests/support/configuration.h"

namespace {

// Builds a flow file in memory with two games, "story" with the missions docks and tower, and
// "versus" with arena alone, and calls the script object's methods on it by name.
class GameFlowInterfaceTest : public test::LumoLayerTest {
protected:
    void SetUp() override {
        LumoLayerTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        FlowFileWriter w;
        const auto goal = w.AddEntry(eENTRY_TYPE_OBJECTIVE, "goal");
        w.AddGame("story", 0, {w.AddMission("docks", 0, {goal}), w.AddMission("tower", 1, {goal})});
        w.AddGame("versus", 1, {w.AddMission("arena", 0, {goal})});
        w.SetRootMenu(w.AddMenu("root", {w.AddEntry(eENTRY_TYPE_SCREEN, "title")}));
        bytes = w.Write();
        database = std::make_unique<GameFlowDatabase>();
        // The buffer is a member so that the image handed over outlives the database, which
        // TearDown drops first.
        ASSERT_TRUE(database->LoadImage("flow.flo", bytes.data(), static_cast<uint32_t>(bytes.size())));
        flow = std::make_unique<GameFlowManager>();
        objectives = std::make_unique<ObjectiveManager>();
        // The fixture keeps a plain pointer and never deletes the object; it is registered with
        // the Lumo layer instead.
        gameflow = new UIGameFlowInterface();
        ASSERT_TRUE(LumoRegisterExtObject(gameflow));
    }
    // Goes backwards through SetUp: the managers before the database, and the Lumo layer last.
    void TearDown() override {
        objectives.reset();
        flow.reset();
        database.reset();
        LumoLayerTest::TearDown();
    }
    // Looks the method up as a member by name, as a script does, and runs its native callback with
    // gameflow as the object. A missing method is an EXPECT failure and gives null, because ASSERT
    // cannot be used in a function that returns a value.
    LumoValue* Call(const char* method, const std::vector<LumoValue*>& args = {}) {
        auto* function = static_cast<LumoNativeFunction*>(gameflow->GetMember(method));
        EXPECT_NE(function, nullptr) << method;
        return function != nullptr ? CallNative(function->GetCallback(), gameflow, args) : nullptr;
    }
    static std::string Name(const GameFlowEntry* entry) { return entry != nullptr ? entry->GetName() : "none"; }

    std::vector<uint8_t> bytes;
    std::unique_ptr<GameFlowDatabase> database;
    std::unique_ptr<GameFlowManager> flow;
    std::unique_ptr<ObjectiveManager> objectives;
    UIGameFlowInterface* gameflow = nullptr;
};

TEST_F(GameFlowInterfaceTest, MenusChooseAModeAndAMissionAndReadItsName) {
    EXPECT_STREQ(gameflow->GetName(), "gameflow");
    EXPECT_TRUE(Call("GetMissionName")->isUndefined()) << "no mission selected";

    // Mode names are matched exactly: a different case selects nothing.
    Call("SelectMode", {LumoNewString("Multiplayer")});
    EXPECT_EQ(Name(flow->GetCurrentGame()), "none");
    Call("SelectMode", {LumoNewString("multiplayer")});
    EXPECT_EQ(Name(flow->GetCurrentGame()), "versus");
    // "singleplayer" picks the game added with 0, story, as "multiplayer" picked the one added
    // with 1, versus.
    Call("SelectMode", {LumoNewString("singleplayer")});
    EXPECT_EQ(Name(flow->GetCurrentGame()), "story");

    // Only numbers inside the current game's missions select one.
    Call("SelectMission", {LumoNewInteger(1)});
    EXPECT_EQ(Name(flow->GetCurrentMission()), "tower");
    // Story has missions 0 and 1, so -1 and 2 lie just outside either end, and the text "2.5" is
    // too high whether or not its fraction is dropped. The earlier choice, tower, has to survive
    // all three.
    for (LumoValue* outside : {LumoNewInteger(-1), LumoNewInteger(2), LumoNewString("2.5")}) {
        Call("SelectMission", {outside});
        EXPECT_EQ(Name(flow->GetCurrentMission()), "tower");
    }
    ZuString text;
    LumoValue* name = Call("GetMissionName");
    ASSERT_TRUE(name->isString());
    name->ToText(&text);
    EXPECT_STREQ(text.c_str(), "tower");

    Call("ExecuteMission");
    EXPECT_TRUE(flow->IsExecuting());
    // The message is only evaluated when the check fails, so reports[0] is not touched on an empty
    // list.
    EXPECT_TRUE(asserts.reports.empty()) << asserts.reports[0].message;
}

TEST_F(GameFlowInterfaceTest, AMissionWithoutAGameIsRefusedAndClearScoreResetsThePlayedFlag) {
    // No mode has been selected, so there is no current game to take mission 0 from; the call is
    // reported and selects nothing.
    Call("SelectMission", {LumoNewInteger(0)});
    EXPECT_EQ(asserts.Expressions(), test::Reported({"man.GetCurrentGame()"}));
    EXPECT_EQ(Name(flow->GetCurrentMission()), "none");

    objectives->Start();
    // Gives ClearScore something to clear: a total of 3 kills for player index 0 and the played
    // flag, both checked to be gone afterwards.
    objectives->AddToMetric(eGM_ENEMY_KILLS, 3.0f, 0);
    objectives->SetLevelPlayed();
    EXPECT_TRUE(Call("ClearScore")->isUndefined());
    EXPECT_FALSE(objectives->IsLevelPlayed());
    EXPECT_EQ(objectives->GetMetricTotal(eGM_ENEMY_KILLS, 0), 0.0f);
}

}  // namespace
