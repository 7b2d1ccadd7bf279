/*
 * Ties a test to the UI screens through two global hooks: the host that the screens query and the
 * recorder that receives their script calls. Both hooks are installed in BeforeStart, and SetUp
 * creates the screens once the base fixture is up. A test then sets the host's public fields,
 * drives input and ticks, and reads the results from the host's log, the recorded calls or the
 * open children. BeforeStop goes the other way: it finishes pending loads, destroys the screens,
 * checks that their sequences are empty, and removes the hooks last.
 */
#pragma once

// The game's screens over a started player: a game host double whose
// answers a test sets and whose requests it logs, a sink that logs every
// script call the screens make as "<function>(<text>)", and the screens
// made by CreateScreens and taken down by DestroyScreens before the player
// stops, as the game services do. Movies never load here: Run() stands in
// for each load report, so the open steps go on.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/mainloop/mainloop.h"
#include "modules/hud/display2dmanager.h"
#include "modules/hud/hudelement.h"
#include "modules/sentient/inventory.h"
#include "modules/ui/uigamehost.h"
#include "modules/ui/uiscreenmanager.h"
#include "modules/ui/uiscriptcall.h"
#include "tests/lumo_layer/lumoscreenfixture.h"

namespace test {

// Answers come straight from the public fields, which a test may change between ticks. Requests
// are appended to the log, each with a trailing space, and nothing here clears it.
class FakeGameHost : public UIGameHost {
public:
    struct FakeItem {
        std::string name;
        uint32_t flags;
    };

    // Indexing the map creates a missing entry as 0, so a metric the test never set reads as 0.
    float GetMetric(int32_t metric, int32_t client) override { return current[{metric, client}]; }
    float GetMetricTotal(int32_t metric, int32_t client) override {
        return current[{metric, client}] + banked[{metric, client}];
    }
    float GetMetricTotalAllClients(int32_t metric) override {
        // Metric 0 is not summed over clients: client 0 speaks for all. For any other metric,
        // totals of 3 and 4 for clients 0 and 1 give 7.
        if (metric == 0) return GetMetricTotal(0, 0);
        float sum = 0.0f;
        for (int32_t c = 0; c < 4; ++c) sum += GetMetricTotal(metric, c);
        return sum;
    }
    float GetMetricRatioTotalAllClients(int32_t numerator, int32_t denominator) override {
        const float below = GetMetricTotalAllClients(denominator);
        // A zero total below the line answers -1 in place of a division by zero; 3 over 4 gives
        // 0.75.
        return below == 0.0f ? -1.0f : GetMetricTotalAllClients(numerator) / below;
    }
    bool IsLevelPlayed() override { return levelPlayed; }
    uint32_t GetNumObjectives() override { return static_cast<uint32_t>(objectives.size()); }
    // The pointer belongs to the string in the vector, so it is good only until the test changes
    // the objectives.
    const char* GetObjectiveText(uint32_t i) override { return i < objectives.size() ? objectives[i].c_str() : nullptr; }

    int32_t GetTournamentPoints(int32_t p) override { return p >= 0 && p < 4 ? points[p] : 0; }
    int32_t GetUpgradePoints(int32_t p) override { return p >= 0 && p < 4 ? money[p] : 0; }
    bool IsLastGameOfTournament() override { return lastGame; }
    // The caller keeps p within 0 to 3 and slot within 0 to 2. An empty slot holds 0 and so reads
    // as "-".
    const char* GetHeldUpgradeName(int32_t p, uint32_t slot) override { return kUpgrades[held[p][slot]].name; }
    // The multiplayer game's rule: not held, and affordable.
    void BuyUpgrade(int32_t p, uint32_t u) override {
        // Logged before the checks, so a refused purchase shows in the log too.
        log += "buy:" + std::to_string(p) + "/" + std::to_string(u) + " ";
        for (uint32_t h : held[p])
            if (h == u) return;
        // A player with exactly the cost can still buy.
        if (money[p] < kUpgrades[u].cost) return;
        money[p] -= kUpgrades[u].cost;
        // The slots shift down and the oldest upgrade drops out. With 20 points and {0, 0, 1}
        // held, buying upgrade 2 for 15 leaves 5 points and {0, 1, 2}.
        held[p][0] = held[p][1];
        held[p][1] = held[p][2];
        held[p][2] = u;
    }
    const char* GetUpgradeName(uint32_t u) override { return u < 6 ? kUpgrades[u].name : ""; }
    int32_t GetUpgradeCost(uint32_t u) override { return u < 6 ? kUpgrades[u].cost : 0; }

    uint32_t GetLocalPlayerCount() override { return localPlayers; }
    int32_t GetPlayerController(uint32_t p) override { return p < controllers.size() ? controllers[p] : -1; }
    Inventory* GetPlayerInventory() override { return hasPlayer ? kInventory : nullptr; }
    void FindItems(Inventory*, uint32_t mask, uint32_t value, InventorySearchResults* results) override {
        // The masked bits must equal the value exactly: with mask 3 and value 1, flags 5 match and
        // flags 3 do not. What is appended is the item's index, which GetItem takes.
        for (uint32_t i = 0; i < items.size(); ++i)
            if ((items[i].flags & mask) == value) results->Append(i);
    }
    Item* GetItem(Inventory*, uint32_t index) override {
        // The Item pointer is really a FakeItem's address, so only this double's methods may use
        // it, and it goes stale when the items vector reallocates.
        return index < items.size() ? reinterpret_cast<Item*>(&items[index]) : nullptr;
    }
    const char* GetItemName(Item* item) override { return reinterpret_cast<FakeItem*>(item)->name.c_str(); }
    bool SetPlayerActiveItem(Item* item) override {
        if (!hasPlayer) return false;
        log += "equip:" + reinterpret_cast<FakeItem*>(item)->name + " ";
        return true;
    }
    void SetPlayerModel(int32_t model) override {
        if (hasPlayer) log += "model:" + std::to_string(model) + " ";
    }
    void ReleaseDeadPlayer(int32_t p) override { log += "release:" + std::to_string(p) + " "; }
    bool GetViewportOffset(int32_t p, int32_t* x, int32_t* y, int32_t* w, int32_t* h) override {
        // On failure the four outputs are left untouched.
        if (p < 0 || p >= 4 || !viewports) return false;
        *x = viewport[p][0];
        *y = viewport[p][1];
        *w = viewport[p][2];
        *h = viewport[p][3];
        return true;
    }

    struct Upgrade {
        const char* name;
        int32_t cost;
    };
    static constexpr Upgrade kUpgrades[6] = {{"-", 0},          {"Damage +10%", 5}, {"Damage +20%", 15},
                                             {"Focus charge +20%", 20}, {"Armor +10%", 5}, {"Armor +20%", 10}};
    // Never read through: the double answers for it.
    inline static Inventory* const kInventory = reinterpret_cast<Inventory*>(uintptr_t{0x1000});

    // Keyed by {metric, client}; a total is the current value plus the banked one.
    std::map<std::pair<int32_t, int32_t>, float> current, banked;
    bool levelPlayed = false;
    std::vector<std::string> objectives;
    int32_t points[4] = {};
    int32_t money[4] = {};
    // Indices into kUpgrades for each player, oldest first; 0 marks an empty slot.
    uint32_t held[4][3] = {};
    bool lastGame = false;
    uint32_t localPlayers = 0;
    std::vector<int32_t> controllers;
    bool hasPlayer = true;
    std::vector<FakeItem> items;
    bool viewports = false;
    // x, y, width and height for each player, given out only while viewports is true.
    int32_t viewport[4][4] = {};
    std::string log;
};

class UIScreensTest : public LumoScreenTest {
protected:
    void BeforeStart() override {
        LumoScreenTest::BeforeStart();
        s_calls = &calls;
        UIScriptCall::Install(Record);
        UIGameHost::Install(&game);
    }
    void SetUp() override {
        LumoScreenTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so it has to be
        // checked here before any screen is made.
        if (HasFatalFailure()) return;
        UIScreenManager::CreateScreens();
        ASSERT_NE(UIScreenManager::GetSingletonPtr(), nullptr);
    }
    void BeforeStop() override {
        // The loads a test left pending report now, as the game's loader would.
        Run();
        UIScreenManager::DestroyScreens();
        // The list is read after the screens were destroyed: a step still queued then would never
        // run, and whatever it owns would not be released.
        const Array<LumoScreen*>& all = LumoScreen::GetAllScreens();
        for (uint32_t i = 0; i < all.Size(); ++i) EXPECT_TRUE(all[i]->GetSequence().IsClear()) << all[i]->GetName();
        LumoScreenTest::BeforeStop();
        // The hooks go only after the base has finished, so calls made during its shutdown still
        // reach the double and the recorder.
        UIGameHost::Install(nullptr);
        UIScriptCall::Install(nullptr);
        s_calls = nullptr;
    }

    static UIScreenManager& Manager() { return UIScreenManager::GetSingleton(); }
    // Ticks, each movie load reported as soon as it is asked for.
    static void Run(int32_t ticks = 8) {
        // Stalled sequences are released before the tick, so a load asked for in one tick is
        // reported at the start of the next. Screens that load one after another therefore need
        // several ticks, which the default of 8 leaves room for.
        for (int32_t i = 0; i < ticks; ++i) {
            const Array<LumoScreen*>& all = LumoScreen::GetAllScreens();
            for (uint32_t s = 0; s < all.Size(); ++s)
                if (all[s]->GetSequence().IsStalled()) all[s]->GetSequence().Unstall();
            Tick();
        }
    }
    static void RunningTick() { CEventHandler::SendMsgIfLinked(CMsg(iMsgRunningTick)); }
    // The manager's open children's movies (or names), in order, "|"-joined.
    static std::string Children(LumoScreen* parent = nullptr) {
        // Null stands for the manager; pass a screen to list its own children, such as a menu's
        // tabs.
        if (parent == nullptr) parent = &Manager();
        std::string out;
        for (LumoScreen* child : parent->GetChildren()) {
            if (!out.empty()) out += "|";
            out += child->GetMovieName()[0] != '\0' ? child->GetMovieName() : child->GetName();
        }
        return out;
    }
    // The script calls since the last call, space-joined.
    std::string Calls() {
        std::string out;
        for (const std::string& call : calls) out += call + " ";
        // Clearing here makes each call answer only for what happened since the one before, unlike
        // CallsOf, which keeps the record.
        calls.clear();
        return out;
    }
    // Script calls of functions that start with `prefix`, space-joined.
    std::string CallsOf(const std::string& prefix) {
        std::string out;
        for (const std::string& call : calls)
            if (call.compare(0, prefix.size(), prefix) == 0) out += call + " ";
        return out;
    }
    static std::string Text(LumoValue* value) {
        // A null pointer and an undefined value read the same.
        if (value == nullptr || !value->getIsDefined()) return "undefined";
        ZuString text;
        value->ToText(&text);
        return text.c_str();
    }

    FakeGameHost game;
    std::vector<std::string> calls;

private:
    static void Record(const char* function, const char*, const char* text) {
        // The middle argument is dropped and a null text is written as empty, giving "Name()".
        if (s_calls != nullptr) s_calls->push_back(std::string(function) + "(" + (text != nullptr ? text : "") + ")");
    }
    // Static because the hook takes a plain function, which has no fixture to write to; it points
    // at the running test's calls and is null between tests.
    inline static std::vector<std::string>* s_calls = nullptr;
};

}  // namespace test
