// The objective tab's texts, scroll and categories, and the score tab's
// four grades with their result objects.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"
#include "modules/ui/uiobjectivescreen.h"
#include "tests/modules/ui/uiscreensfixture.h"
#include "tests/support/configuration.h"

namespace {

class ObjectiveScreenTest : public test::UIScreensTest {
protected:
    static UIObjectiveScreen& Objectives() { return UIObjectiveScreen::GetSingleton(); }
    static UIScoreScreen& Score() { return UIScoreScreen::GetSingleton(); }
    std::string Line(const char* method, LumoValue* arg) { return Text(Script(&Objectives(), method, {arg})); }
    // "points tar score award" of a score method's result.
    std::string Grade(const char* method) {
        // Both a null result and one without a property table read as "no object", so a bad result
        // fails the comparison instead of being dereferenced.
        LumoValue* result = Script(&Score(), method, {});
        LumoNativeHash* table = result != nullptr ? result->GetPropertyTable() : nullptr;
        if (table == nullptr) return "no object";
        std::string out;
        // The order of this list fixes the order of the words in the expected grades.
        for (const char* member : {"points", "tar", "score", "award"}) {
            const ZuString key(member);
            out += (out.empty() ? "" : " ") + Text(table->Lookup(&key));
        }
        return out;
    }
};

TEST_F(ObjectiveScreenTest, DataMembersAreSetForTheMovie) {
    for (const auto& member : UIObjectiveScreen::kDataMembers)
        EXPECT_EQ(Text(Objectives().GetMember(member.name)), member.value) << member.name;
    // The loop compares the members with the table they are set from, so a wrong value in the
    // table would pass there. This literal pins one of them.
    EXPECT_EQ(Text(Objectives().GetMember("tpo")), "10000");
}

TEST_F(ObjectiveScreenTest, TheScrollWrapsTheFourLinesRoundTheObjectives) {
    game.objectives = {"Reach the tower", "Disable the guards"};
    Objectives().Open(nullptr, "_level2");
    Run();
    const auto lines = [&] {
        std::string out;
        // Line numbers count from 1.
        for (int32_t n = 1; n <= 4; ++n) out += Line("GetObjectiveText", LumoNewInteger(n)) + "|";
        return out;
    };
    EXPECT_EQ(lines(), "Reach the tower|Disable the guards|undefined|undefined|");
    Objectives().HandleInput(0, UIScreenManager::BUTTON_UP);
    EXPECT_EQ(Objectives().GetScrollOffset(), -1);
    EXPECT_EQ(lines(), "Disable the guards|undefined|undefined|Reach the tower|");
    Objectives().HandleInput(0, UIScreenManager::BUTTON_DOWN);
    Objectives().HandleInput(0, UIScreenManager::BUTTON_ACCEPT);
    // Accept does not scroll but still counts as the third update.
    EXPECT_EQ(Calls(), "UpdateText() UpdateText() UpdateText() ") << "every button asks for the text again";
    EXPECT_EQ(Line("GetCategoryText", LumoNewInteger(3)), "Inventory");
    Objectives().HandleInput(0, UIScreenManager::BUTTON_UP);
    EXPECT_EQ(Line("GetCategoryText", LumoNewInteger(3)), "Inventory") << "the scroll leaves the categories";
    Objectives().Close(LumoScreen::CLOSE_UNLOAD);
    // The close has to finish before the screen is opened again. It was closed at offset -1, so
    // the 0 below comes from the new opening.
    Run();
    Objectives().Open(nullptr, "_level2");
    EXPECT_EQ(Objectives().GetScrollOffset(), 0) << "each opening starts unscrolled";
}

TEST_F(ObjectiveScreenTest, ArgumentsThatAreNotALineNumberAnswerUndefinedWithAReport) {
    // All four lines have a text, so an "undefined" below can only come from the refused argument.
    game.objectives = {"a", "b", "c", "d"};
    // Line numbers count from 1, so 0 becomes index -1, 5 becomes 4 and -3 becomes -4, and all
    // fail the same check. GetObjectiveText refuses 0 too instead of wrapping it round to the last
    // line.
    const struct {
        const char* method;
        LumoValue* arg;
        const char* report;
    } cases[] = {
        {"GetObjectiveText", LumoNewString("1"), "GetObjectiveText called without an integer argument"},
        {"GetCategoryText", LumoNewString("1"), "GetCategoryText called without an integer argument"},
        {"GetCategoryText", LumoNewInteger(0), "index < 4"},
        {"GetCategoryText", LumoNewInteger(5), "index < 4"},
        {"GetCategoryText", LumoNewInteger(-3), "index < 4"},
        {"GetObjectiveText", LumoNewInteger(0), "index < 4"},
    };
    for (const auto& c : cases) {
        // Clearing here leaves exactly one report for each case to compare.
        asserts.reports.clear();
        EXPECT_EQ(Line(c.method, c.arg), "undefined") << c.method << " " << c.report;
        EXPECT_EQ(Messages(), test::Reported({c.report})) << c.method;
    }
    asserts.reports.clear();
    EXPECT_EQ(Line("GetCategoryText", LumoNewInteger(1)), "Mission");
    EXPECT_EQ(Line("GetCategoryText", LumoNewInteger(4)), "Options");
}

TEST_F(ObjectiveScreenTest, GetTimeReadsTheElapsedSecondsAsMinutesAndSeconds) {
    // Fractions are dropped, so 125.7 is 125 seconds or 2:05. Minutes run on past 59 with no
    // hours, and negative or NaN times read as zero.
    const struct {
        float seconds;
        const char* text;
    } cases[] = {
        {125.7f, "2:05"}, {59.0f, "0:59"}, {3600.0f, "60:00"}, {-4.0f, "0:00"},
        {std::numeric_limits<float>::quiet_NaN(), "0:00"},
    };
    for (const auto& c : cases) {
        game.current[{0, 0}] = c.seconds;
        EXPECT_EQ(Text(Script(&Objectives(), "GetTime", {})), c.text) << c.seconds;
    }
    // 100 current plus 25 banked seconds make 125. Adding client 1's 1000 would give 18:45.
    game.current[{0, 0}] = 100.0f;
    game.banked[{0, 0}] = 25.0f;
    game.current[{0, 1}] = 1000.0f;
    EXPECT_EQ(Text(Script(&Objectives(), "GetTime", {})), "2:05") << "banked time counts, other clients' do not";
}

TEST_F(ObjectiveScreenTest, ScoreMethodsGradeAgainstTheirTargets) {
    // A grade reads value, target, score and award. Time and deaths pass at or below their target,
    // disables at or above it, and meeting it exactly earns the full 10000. The value is cut to a
    // whole number, so 9.9 disables show as 9 and miss the 10.
    const struct {
        const char* method;
        int32_t metric;
        float value;
        const char* grade;
    } cases[] = {
        {"GetTime", 0, 125.0f, "2:05 2:00 0 false"},
        {"GetTime", 0, 120.0f, "2:00 2:00 10000 true"},
        {"GetDisables", 5, 9.9f, "9 10 0 false"},
        {"GetDisables", 5, 10.0f, "10 10 10000 true"},
        {"GetPlayerDeaths", 7, 3.0f, "3 3 10000 true"},
        {"GetPlayerDeaths", 7, 4.0f, "4 3 0 false"},
        {"GetPlayerDeaths", 7, -2.0f, "0 3 10000 true"},
    };
    for (const auto& c : cases) {
        // Removes the previous case's metric, so each method sees only its own value.
        game.current.clear();
        game.current[{c.metric, 0}] = c.value;
        EXPECT_EQ(Grade(c.method), c.grade) << c.method << " " << c.value;
    }
    game.current.clear();
    // With nothing recorded the percentage is 0 rather than a division by zero.
    EXPECT_EQ(Grade("GetAccuracy"), "0% 50% 0 false") << "no rounds fired";
    // Metric 1 holds the rounds and metric 2 the hits, each summed over the clients: 4 + 3 rounds
    // and 3 hits give 42.86, shown as 42%.
    game.current[{1, 0}] = 4.0f;
    game.current[{1, 2}] = 3.0f;
    game.current[{2, 1}] = 3.0f;
    EXPECT_EQ(Grade("GetAccuracy"), "42% 50% 0 false") << "3 hits of 7 rounds over the clients";
    // The half hit makes 3.5 of 7, exactly 50%. Cutting each client's hits to a whole number
    // before summing would leave it at 42%.
    game.current[{2, 0}] = 0.5f;
    EXPECT_EQ(Grade("GetAccuracy"), "50% 50% 10000 true");
    EXPECT_TRUE(asserts.reports.empty());
}

}  // namespace
