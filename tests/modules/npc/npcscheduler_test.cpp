// The NPC scheduler: slot assignment, and which knowledge thinks on a tick.
#include "modules/npc/npcscheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/mainloop/mainloop.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/npc.h"
#include "tests/modules/sentient/sentientfixture.h"
#include "tests/support/recording.h"
#include "tests/support/configuration.h"

namespace {

// A knowledge that writes what the scheduler asks of it into a shared log.
class LogKnowledge : public Knowledge {
public:
    LogKnowledge(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void Update(float now) override {
        Knowledge::Update(now);
        m_log->push_back(m_name + " Update " + std::to_string(now));
    }
    void RevealAllEnemies(float) override {}
    bool IsRecentlySensed(Entity*) override { return false; }
    void UpdateSituations() override { m_log->push_back(m_name + " UpdateSituations"); }

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

std::vector<std::string> g_log;

// An NPC with a logging knowledge, named by the instance's last GUID word;
// from 9 on it has none.
class TestNPC : public NPC {
public:
    explicit TestNPC(const AttributePacket* pPacket) : NPC(pPacket) {
        const uint32_t n = pPacket->GetInstanceId().GetWord(3);
        if (n < 9) {
            m_own = std::make_unique<LogKnowledge>(&g_log, "npc" + std::to_string(n));
            m_pKnowledge = m_own.get();
        }
    }

private:
    std::unique_ptr<LogKnowledge> m_own;
};

class NPCSchedulerTest : public test::SentientTest {
protected:
    void SetUp() override {
        test::SentientTest::SetUp();
        if (HasFatalFailure()) return;
        g_log.clear();
        CClassFactory::Register("TestNPC", CreateFromPacket<TestNPC>, sizeof(TestNPC));
        scheduler = std::make_unique<NPCScheduler>(2);
    }
    // The scheduler's link goes while the message system lives.
    void TearDown() override {
        scheduler.reset();
        test::SentientTest::TearDown();
    }
    void Tick() {
        g_log.clear();
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), scheduler.get());
    }
    TestNPC* MakeNPC(uint32_t n) { return MakeAs<TestNPC>("TestNPC", n); }

    std::unique_ptr<NPCScheduler> scheduler;
};

TEST_F(NPCSchedulerTest, RegistrationTakesTheLeastFilledSlotLowestOnTies) {
    NPCScheduler& s = *scheduler;
    std::vector<std::string> log;
    LogKnowledge a(&log, "a");
    LogKnowledge b(&log, "b");
    auto c = std::make_unique<LogKnowledge>(&log, "c");
    EXPECT_EQ(a.GetSchedulerSlot(), 0u);
    EXPECT_EQ(b.GetSchedulerSlot(), 1u);
    EXPECT_EQ(c->GetSchedulerSlot(), 0u);
    EXPECT_EQ(a.GetLastUpdateTime(), -1.0f);
    // Slot 1 now has fewer: the next goes there; after that the tie goes low.
    LogKnowledge d(&log, "d");
    EXPECT_EQ(d.GetSchedulerSlot(), 1u);
    c.reset();
    EXPECT_EQ(s.GetSlotCount(0), 1u);
    LogKnowledge e(&log, "e");
    EXPECT_EQ(e.GetSchedulerSlot(), 0u);
    EXPECT_EQ(s.GetSlotCount(0), 2u);
    EXPECT_EQ(s.GetSlotCount(1), 2u);
}

TEST_F(NPCSchedulerTest, CountersStopAtZeroAndOutlivingTheSchedulerIsHarmless) {
    std::vector<std::string> log;
    scheduler.reset();
    scheduler = std::make_unique<NPCScheduler>(3);
    auto early = std::make_unique<LogKnowledge>(&log, "early");
    // A second unregistering finds its counter at 0 and leaves it there.
    scheduler->Unregister(*early);
    scheduler->Unregister(*early);
    EXPECT_EQ(scheduler->GetSlotCount(0), 0u);
    LogKnowledge other(&log, "other");
    EXPECT_EQ(other.GetSchedulerSlot(), 0u);
    scheduler.reset();
    early.reset();  // its scheduler is gone: nothing to give back
    {
        NPCScheduler fresh(2);
        EXPECT_EQ(fresh.GetSlotCount(0), 0u);
    }
    // Zero slots run as one.
    scheduler = std::make_unique<NPCScheduler>(0);
    EXPECT_EQ(scheduler->GetNumSlots(), 1u);
    LogKnowledge k(&log, "k");
    EXPECT_EQ(k.GetSchedulerSlot(), 0u);
    Tick();
    EXPECT_EQ(scheduler->GetCurrentSlot(), 0u);
}

TEST_F(NPCSchedulerTest, LinksTheTickAtTheHighestPriority) {
    EXPECT_TRUE(scheduler->IsLinkedToMsg(iMsgRunningTick));
    EXPECT_EQ(scheduler->GetLinkPriority(iMsgRunningTick), 0xFFFFu);
}

TEST_F(NPCSchedulerTest, EachTickUpdatesTheCurrentSlotInGameSecondsThenAdvances) {
    Tick();  // no NPCs yet: the slot still moves on
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(scheduler->GetCurrentSlot(), 1u);
    Tick();
    ASSERT_EQ(scheduler->GetCurrentSlot(), 0u);

    ASSERT_NE(MakeNPC(1), nullptr);  // slot 0
    ASSERT_NE(MakeNPC(2), nullptr);  // slot 1
    TestNPC* third = MakeNPC(3);     // slot 0
    ASSERT_NE(third, nullptr);
    TestNPC* bare = MakeNPC(9);  // no knowledge: skipped
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(Base::QueryInterface(third, Knowledge::s_classId), third->GetKnowledge());
    EXPECT_EQ(Base::QueryInterface(bare, Knowledge::s_classId), nullptr);

    g_gameTime.gameMs = 2500;
    Tick();
    // The group lists its newest member first.
    EXPECT_EQ(g_log, (std::vector<std::string>{"npc3 Update 2.500000", "npc3 UpdateSituations",
                                               "npc1 Update 2.500000", "npc1 UpdateSituations"}));
    EXPECT_EQ(third->GetKnowledge()->GetLastUpdateTime(), 2.5f);
    Tick();
    EXPECT_EQ(g_log, (std::vector<std::string>{"npc2 Update 2.500000", "npc2 UpdateSituations"}));
    EXPECT_EQ(scheduler->GetCurrentSlot(), 0u);
}

TEST_F(NPCSchedulerTest, AMemberOfTheNPCGroupThatIsNoNPCIsReportedAndSkipped) {
    ASSERT_NE(MakeNPC(1), nullptr);
    Entity* stranger = Make(7);
    ASSERT_NE(stranger, nullptr);
    groups->AddToGroup(stranger, NPC::GROUP_NPCS);
    test::RecordingAssertHandler asserts;
    Tick();
    EXPECT_EQ(asserts.Expressions(), test::Reported({"pNPC != nullptr"}));
    EXPECT_EQ(g_log, (std::vector<std::string>{"npc1 Update 1.000000", "npc1 UpdateSituations"}));
    groups->RemoveFromGroup(stranger, NPC::GROUP_NPCS);
}

}  // namespace
