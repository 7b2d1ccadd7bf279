// Music tables made from packets, activated by their messages and ticked:
// which slot wins, when its event fires, and what the table and the
// selection refuse.
#include "modules/gamemusic/gamemusicevents.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/framework/modules/behaviourfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

// Record appends each posted event and a space here, so one string compare checks both the order
// and the number of events. The hooks are plain functions without captures, so this log and the
// flags below are globals, and SetUp must reset them for each test.
std::string g_fired;
// Indexed by slot. Index 0 is never read, because SetUp registers no condition for slot 0.
bool g_holds[GameMusicEvents::NUM_SLOTS];

bool Record(const char* event) {
    g_fired += std::string(event) + " ";
    return true;
}
// A condition takes no argument, so the slot is a template parameter and each slot gets a function
// of its own.
template <int slot>
bool Holds() {
    return g_holds[slot];
}

class GameMusicEventsTest : public test::BehaviourTest {
protected:
    void SetUp() override {
        BehaviourTest::SetUp();
        // A fatal assertion in the base only leaves the base function, so without this check the
        // rest would run on a half-built fixture.
        if (HasFatalFailure()) return;
        CClassFactory::Register("SetGameMusicEvents", CreateFromPacket<SetGameMusicEvents>,
                                sizeof(SetGameMusicEvents));
        g_fired.clear();
        for (bool& h : g_holds) h = false;
        GameMusicEvents::SetMusicEventPost(Record);
        music = std::make_unique<GameMusicEvents>();
        music->SetCondition(1, Holds<1>);
        music->SetCondition(2, Holds<2>);
        music->SetCondition(3, Holds<3>);
        music->SetCondition(4, Holds<4>);
        music->SetCondition(5, Holds<5>);
    }
    // The entities go first and EndTick carries out their deletion while the music object still
    // exists. The post hook is static and would outlast the test if it were not cleared.
    void TearDown() override {
        if (sim != nullptr) sim->DeleteAllEntities();
        EndTick();
        music.reset();
        GameMusicEvents::SetMusicEventPost(nullptr);
        BehaviourTest::TearDown();
    }
    // A table with the messages "On" and "Off" and the given commands.
    SetGameMusicEvents* Table(uint32_t n, const std::function<void(test::AttributePacketBuilder&)>& fill) {
        // Ids 0 and 1 are the two messages and id 2 is slot 0's event. Slot s from 1 to 5 has its
        // event at 2s + 1 and its priority at 2s + 2, so slot 3 uses 7 and 8, and 13 belongs to no
        // slot.
        test::AttributePacketBuilder b = Packet("SetGameMusicEvents", n);
        b.Text(0, "On").Text(1, "Off");
        fill(b);
        return MakeFrom<SetGameMusicEvents>(b, n);
    }
    // What fired during `ticks` running ticks.
    static std::string Ticks(int ticks) {
        g_fired.clear();
        for (int i = 0; i < ticks; ++i) CEventHandler::SendMsg(CMsg(iMsgRunningTick, uintptr_t{0}));
        return g_fired;
    }
    // Joins the sorted slot numbers, so "504" means slot 5, then 0, then 4. One digit per slot is
    // enough for slots 0 to 5.
    static std::string Order(const SetGameMusicEvents& table) {
        std::string order;
        for (uint32_t i = 0; i < table.GetSortedCount(); ++i) order += std::to_string(table.GetSorted()[i].slot);
        return order;
    }

    test::RecordingAssertHandler asserts;
    std::unique_ptr<GameMusicEvents> music;
};

TEST_F(GameMusicEventsTest, TheWinningSlotFiresOnceEachTimeItChanges) {
    SetGameMusicEvents* table = Table(1, [](test::AttributePacketBuilder& b) {
        b.Text(2, "calm").Text(7, "allclear").F32(8, 5.0f);
    });
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Ticks(2), "") << "nothing plays before the activate message";
    Send("On");
    EXPECT_EQ(music->GetTarget(), table);
    EXPECT_EQ(Ticks(3), "calm ") << "slot 0 fires once and not again while it wins";
    // Slot 3 has priority 5 and sorts before slot 0, so it wins as soon as its condition holds.
    g_holds[3] = true;
    EXPECT_EQ(Ticks(2), "allclear ");
    g_holds[3] = false;
    EXPECT_EQ(Ticks(2), "calm ");

    // Stopped, the table stays chosen; a new activation fires its winner again.
    Send("Off");
    EXPECT_EQ(Ticks(2), "");
    EXPECT_EQ(music->GetTarget(), table);
    Send("On");
    EXPECT_EQ(Ticks(2), "calm ");

    // A deleted table stops the selection through the safe pointer.
    sim->DeleteAllEntities();
    EndTick();
    EXPECT_EQ(music->GetTarget(), nullptr);
    EXPECT_EQ(Ticks(2), "");
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(GameMusicEventsTest, SlotsAreSortedByPriorityAndEqualPrioritiesKeepSlotOrder) {
    // The flags in holds are the condition results by slot, and entries left out are false. The
    // last two fields are the expected sort order and what two ticks post.
    struct Case {
        const char* what;
        std::function<void(test::AttributePacketBuilder&)> fill;
        bool holds[GameMusicEvents::NUM_SLOTS];
        const char* order;
        const char* fired;
    };
    const Case cases[] = {
        {"equal priorities: slot 1 before slot 2",
         [](auto& b) { b.Text(3, "one").F32(4, 2.0f).Text(5, "two").F32(6, 2.0f); },
         {false, true, true}, "12", "one "},
        {"negative priorities come after slot 0",
         [](auto& b) { b.Text(9, "four").F32(10, -1.0f).Text(2, "zero").Text(11, "five").F32(12, 3.0f); },
         {false, false, false, false, true, false}, "504", "zero "},
        {"without slot 0 a negative slot can win",
         [](auto& b) { b.Text(9, "four").F32(10, -1.0f); },
         {false, false, false, false, true}, "4", "four "},
        {"an empty slot 0 text leaves it unconfigured",
         [](auto& b) { b.Text(2, "").Text(3, "one").F32(4, 1.0f); },
         {}, "1", ""},
        {"a priority alone configures nothing; unknown ids are ignored",
         [](auto& b) { b.F32(4, 9.0f).Text(13, "thirteen").Text(5, "two").F32(6, 1.0f); },
         {false, true, true}, "2", "two "},
        {"a later command replaces a slot's event",
         [](auto& b) { b.Text(2, "first").Text(2, "second"); },
         {}, "0", "second "},
    };
    uint32_t n = 1;
    for (const Case& c : cases) {
        for (uint32_t s = 0; s < GameMusicEvents::NUM_SLOTS; ++s) g_holds[s] = c.holds[s];
        SetGameMusicEvents* table = Table(n, c.fill);
        ASSERT_NE(table, nullptr) << c.what;
        // Until activation the table either still waits for its sort or has nothing sorted. The
        // activate message does the sorting and clears the dirty state.
        EXPECT_TRUE(table->IsDirty() || Order(*table).empty()) << c.what;
        Send("On");
        EXPECT_FALSE(table->IsDirty()) << c.what;
        EXPECT_EQ(Order(*table), c.order) << c.what;
        EXPECT_EQ(Ticks(2), c.fired) << c.what;
        // Every table here listens to "On", so this one must be gone before the next pass sends it
        // again.
        sim->DeleteAllEntities();
        EndTick();
        ++n;
    }
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(GameMusicEventsTest, OutOfRangeSlotsAreRefusedWithAReport) {
    music->SetCondition(6, Holds<1>);
    EXPECT_EQ(music->GetCondition(6), nullptr);
    EXPECT_EQ(music->GetCondition(1), &Holds<1>) << "the registered slots stay";
    SetGameMusicEvents* table = Table(1, [](auto&) {});
    ASSERT_NE(table, nullptr);
    // Slot 5 is the last valid one. Both calls must leave the table untouched, and with
    // SetCondition above they make three reports.
    table->SetEventName(6, "six");
    table->SetPriority(7, 1.0f);
    EXPECT_FALSE(table->IsDirty());
    ASSERT_EQ(asserts.reports.size(), test::Reported(3));
    // Without reported checks the list is empty, and reading its first element would be out of
    // bounds.
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "GameMusicEvents::SetCondition slot 6 out of range");
    }
}

}  // namespace
