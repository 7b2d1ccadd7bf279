// The auto, multi and random triggers: sending on post-spawn and removal for
// good, fan-out order and delays, picking by weight, and the data passed on.
#include "framework/modules/triggers/triggers.h"

#include <gtest/gtest.h>

#include "tests/framework/modules/behaviourfixture.h"
#include "vandre/plugin/random/qprandom.h"

namespace {

// Drives the trigger entities through attribute packets and reads back what they send as text. A
// test builds a packet, makes the entity from it, sets it off with PostSpawn or Send, and moves
// the clock with Advance. The listeners on A to D add "name:id " to a shared log, where the id is
// the last guid word of the entity passed along and 0 means none. Random draws come from a
// supplied list. The log grows until a test clears it, so an expected string covers everything
// since the last clear.
class TriggersTest : public test::BehaviourTest {
protected:
    void SetUp() override {
        BehaviourTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterTriggerClasses();
        for (const char* name : {"A", "B", "C", "D"}) out->Listen(name);
    }
    // Takes the supplied draws back before the base teardown, so a list set by one test does not
    // carry over to the next.
    void TearDown() override {
        QpRandomTest::SupplyNext(nullptr, 0);
        BehaviourTest::TearDown();
    }
    // Attribute 0 is the message, 1 the delay in seconds, 2 the flags. With flagsGiven false the
    // flags stay out of the packet, and the caller's value is just what it expects GetFlags to
    // return.
    test::AttributePacketBuilder AutoPacket(uint32_t n, float delay, bool flagsGiven, uint32_t flags) {
        test::AttributePacketBuilder b = Packet("TriggerAuto", n);
        b.Text(0, "A").F32(1, delay);
        if (flagsGiven) b.U32(2, flags);
        return b;
    }
};

TEST_F(TriggersTest, TriggerAutoSendsOnPostSpawnAndOnceKeepsItFromComingBack) {
    struct Case {
        bool flagsGiven;
        uint32_t flags;
        bool createdAgain;
    };
    uint32_t n = 0;
    for (const Case& c : {Case{true, TriggerAuto::FLAG_ONCE, false}, Case{true, 0, true}, Case{false, 0, true}}) {
        // A new id per case keeps the removal recorded for the first one from blocking the later
        // ones.
        ++n;
        log.clear();
        TriggerAuto* t = MakeFrom<TriggerAuto>(AutoPacket(n, 0.0f, c.flagsGiven, c.flags), n);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetFlags(), c.flags);
        PostSpawn();
        EXPECT_EQ(log, "A:" + std::to_string(n) + " ");
        EndTick();
        EXPECT_EQ(Find<TriggerAuto>(Guid(0xE, 0, 0, n)), nullptr) << "deleted at the end of the tick";
        // The removal record exists exactly for FLAG_ONCE; it is what makes the second creation
        // below come to nothing.
        EXPECT_EQ(data->FindData(Guid(0xE, 0, 0, n), EntityDataManager::kRemovedDataId) != nullptr, !c.createdAgain);
        // The stream loads again: the same creation chunk.
        Create(AutoPacket(n, 0.0f, c.flagsGiven, c.flags));
        EXPECT_EQ(Find<TriggerAuto>(Guid(0xE, 0, 0, n)) != nullptr, c.createdAgain) << n;
        sim->DeleteAllEntities();
    }
}

TEST_F(TriggersTest, TriggerAutoWithADelaySendsLaterAboutItself) {
    ASSERT_NE(MakeFrom<TriggerAuto>(AutoPacket(4, 2.5f, true, TriggerAuto::FLAG_ONCE), 4), nullptr);
    PostSpawn();
    EndTick();
    EXPECT_EQ(log, "");
    // 2.5 s is 2500 ms: nothing at 2499, the message one millisecond later.
    Advance(2499);
    EXPECT_EQ(log, "");
    Advance(1);
    // The trigger is gone by then: the data's pointer went null with it.
    EXPECT_EQ(log, "A:0 ");
    EXPECT_EQ(scheduler->GetNumPending(), 0u);
}

TEST_F(TriggersTest, MultiManagerFansOutInEntryOrderPassingTheActivator) {
    test::AttributePacketBuilder b = Packet("MultiManager", 1);
    // Entries are message and delay pairs from id 1 on: A (1, 2), D (3, 4), B (5, 6), C (7, 8). D
    // is written last yet sent before C, so the ids set the order, not the place in the packet.
    b.Text(0, "Go").Text(1, "A").F32(2, 1.0f).Text(5, "B").F32(6, 1.0f).Text(7, "C").F32(8, -1.0f).Text(3, "D");
    b.F32(4, 0.0f);
    ASSERT_NE(MakeFrom<MultiManager>(b, 1), nullptr);
    Entity* activator = Make(9);
    ASSERT_NE(activator, nullptr);
    Send("Go", activator);
    // Entry 1 (D) and entry 3 (C, negative delay) go at once, in entry order.
    EXPECT_EQ(log, "D:9 C:9 ");
    log.clear();
    Advance(1000);
    EXPECT_EQ(log, "A:9 B:9 ");
    log.clear();
    Send("Go");
    Advance(1000);
    EXPECT_EQ(log, "D:0 C:0 A:0 B:0 ");
}

TEST_F(TriggersTest, TriggerRandomPicksByWeightSkippingEntriesWithoutMessage) {
    // Weights 1, 0, 3 with messages, then 2 on an entry without one.
    test::AttributePacketBuilder b = Packet("TriggerRandom", 1);
    b.Text(0, "Go").F32(1, 1.0f).Text(2, "A").F32(4, 0.0f).Text(5, "B").F32(7, 3.0f).Text(8, "C").F32(9, 0.5f);
    b.F32(10, 2.0f);
    TriggerRandom* t = MakeFrom<TriggerRandom>(b, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetTotalWeight(), 6.0f);
    struct Case {
        float x;
        int32_t picked;
    };
    // The running sums are 1, 1, 4 and 6. A value on a boundary belongs to the next share, so 1.0
    // passes A and the empty share of B and picks entry 2; from 4 on the entry without a message
    // gives -1.
    for (const Case& c : {Case{0.0f, 0}, Case{0.999f, 0}, Case{1.0f, 2}, Case{3.99f, 2}, Case{4.0f, -1}, Case{5.9f, -1}})
        EXPECT_EQ(t->Pick(c.x), c.picked) << c.x;

    // r / 2^31 x 6: 0x15000000 gives 0.98 (A), 0x2AAAAAAB 2 (C, delayed), the top share nothing.
    const uint32_t draws[] = {0x15000000u, 0x2AAAAAABu, 0x7FFFFFFFu};
    QpRandomTest::SupplyNext(draws, 3);
    Entity* activator = Make(9);
    for (int i = 0; i < 3; ++i) Send("Go", activator);
    EXPECT_EQ(log, "A:9 ");
    Advance(500);
    EXPECT_EQ(log, "A:9 C:9 ");
}

TEST_F(TriggersTest, TriggerRandomWithNoWeightNeverSends) {
    test::AttributePacketBuilder b = Packet("TriggerRandom", 1);
    // No weight is given, so the total is 0 and even a draw of 0 falls in no share.
    b.Text(0, "Go").Text(2, "A").Text(5, "B");
    ASSERT_NE(MakeFrom<TriggerRandom>(b, 1), nullptr);
    const uint32_t draws[] = {0, 0x40000000u, 0x7FFFFFFFu};
    QpRandomTest::SupplyNext(draws, 3);
    for (int i = 0; i < 3; ++i) Send("Go");
    EXPECT_EQ(log, "");
}

}  // namespace
