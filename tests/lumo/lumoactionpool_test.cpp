/*
 * Exercises a ring of queued action records that can be filled from both ends. The fixture makes
 * three clips and owns one pool; each test sizes the pool with Init, pushes records and checks the
 * order, the count or the messages that result. Queued records hold references to their clips, so
 * the tests also follow the reference counts through pushes, refusals, removal and Reset.
 */
#include "lumo/lumoactionpool.h"

#include <gtest/gtest.h>

#include <string>

#include "lumo/cih.h"
#include "tests/lumo/lumotestglobals.h"

namespace {

class LumoActionPoolTest : public test::LumoGlobalsTest {
protected:
    LumoActionPoolTest() {
        a = stage.MakeClip("a", stage.GetLevel(0), 1);
        b = stage.MakeClip("b", stage.GetLevel(0), 2);
        c = stage.MakeClip("c", stage.GetLevel(0), 3);
    }
    // Runs before the base fixture is torn down, so queued references are released first. Shutdown
    // must also accept a pool already shut down, as the removal test leaves it.
    ~LumoActionPoolTest() override { pool.Shutdown(); }

    // The queue from head to tail: instance names, "f(context)" for functions.
    std::string Order() {
        std::string s;
        for (int32_t i = pool.First(); !pool.IsEnd(i); i = pool.Next(i)) {
            const LumoActionRecord* r = pool.At(i);
            if (!s.empty()) s += " ";
            // The type tells which part of the record to read; for a function only the context is
            // shown.
            if (r->eActionType == LumoActionType_Actions)
                s += static_cast<LumoCIH*>(r->action.pCIH)->mName.c_str();
            else
                s += std::string("f(") + static_cast<LumoCIH*>(r->function.pContext)->mName.c_str() + ")";
        }
        return s;
    }

    LumoActionPool pool;
    LumoCIH* a;
    LumoCIH* b;
    LumoCIH* c;
    const uint8_t stream[4] = {0, 0, 0, 0};
};

TEST_F(LumoActionPoolTest, BothEndsKeepOrderAndAFullRingDropsWithTheMessage) {
    // One slot of the ring stays unused, so four slots take three records.
    ASSERT_TRUE(pool.Init(4));
    const uint32_t refs = a->getRefCount();
    pool.PushBackActions(stream, a, 0, 7);
    pool.PushFrontFunction(b, c, 0, 0, 0);
    pool.PushBackActions(stream, c, 0, 0);
    EXPECT_EQ(pool.Count(), 3);
    EXPECT_EQ(Order(), "f(b) a c");
    EXPECT_EQ(a->getRefCount(), refs + 1);
    EXPECT_EQ(pool.At(pool.Next(pool.First()))->nInputWord, 7u);

    pool.PushFrontActions(stream, a, 0, 0);  // the fourth record of four slots
    pool.PushBackFunction(a, b, 0, 0, 0);
    EXPECT_EQ(Order(), "f(b) a c");
    // A refused push must not keep a reference.
    EXPECT_EQ(a->getRefCount(), refs + 1);
    EXPECT_EQ(player.Printed(), "!!!!!!!!!!!!! LumoAnimationPoolData:  Dequeue is full !!!!!!!!\n"
                                    "!!!!!!!!!!!!! LumoAnimationPoolData:  Dequeue is full !!!!!!!!\n");

    // Read while c is queued twice, so Reset has to bring it down by two.
    const uint32_t refsC = c->getRefCount();
    pool.Reset();
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_EQ(a->getRefCount(), refs);
    EXPECT_EQ(c->getRefCount(), refsC - 2);  // as context's function and as target
    EXPECT_TRUE(player.asserts.empty());
}

TEST_F(LumoActionPoolTest, RemoveActionsOfClosesTheGapOnEitherSideOfTheWrap) {
    struct Case {
        const char* what;
        // Only tested for zero: any other value picks the fixed set-up of two front and two back
        // pushes.
        int32_t frontPushes;  // pushed at the front first, so the head wraps
        const char* remove;
        const char* before;
        const char* after;
    } cases[] = {
        {"unwrapped, middle", 0, "b", "a b c a", "a c a"},
        {"unwrapped, first of two", 0, "a", "a b c a", "b c a"},
        {"wrapped ring, found before the wrap", 2, "b", "c b a b", "c a b"},
        {"wrapped ring, found after the wrap", 2, "a", "c b a b", "c b b"},
        {"wrapped ring, at the head", 2, "c", "c b a b", "b a b"},
        {"absent", 0, "x", "a b c a", "a b c a"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        ASSERT_TRUE(pool.Init(6));
        // If the head starts at slot 0, the front pushes put b in slot 5 and c in slot 4, while a
        // and b follow in slots 0 and 1.
        if (t.frontPushes) {
            pool.PushFrontActions(stream, b, 0, 0);
            pool.PushFrontActions(stream, c, 0, 0);
            pool.PushBackActions(stream, a, 0, 0);
            pool.PushBackActions(stream, b, 0, 0);
        } else {
            for (LumoCIH* h : {a, b, c, a}) pool.PushBackActions(stream, h, 0, 0);
        }
        EXPECT_EQ(Order(), t.before);
        LumoCIH* target = std::string(t.remove) == "a" ? a : std::string(t.remove) == "b" ? b
                                                         : std::string(t.remove) == "c" ? c : nullptr;
        const uint32_t refs = target ? target->getRefCount() : 0;
        // Only the first match from the head goes: removing b from "c b a b" leaves "c a b", and
        // one reference is dropped. A null target finds nothing and returns false.
        EXPECT_EQ(pool.RemoveActionsOf(target), target != nullptr);
        EXPECT_EQ(Order(), t.after);
        if (target) {
            EXPECT_EQ(target->getRefCount(), refs - 1);
        }
        pool.Shutdown();
    }
}

TEST_F(LumoActionPoolTest, RemovingTheOnlyActionEmptiesAndUndefinedTargetsAreRefused) {
    ASSERT_TRUE(pool.Init(256));
    pool.PushBackActions(stream, a, 0, 0);
    EXPECT_TRUE(pool.RemoveActionsOf(a));
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_TRUE(pool.IsEnd(pool.First()));

    b->setIsDefined(false);
    pool.PushBackActions(stream, b, 0, 0);
    // For a function the context is checked: b is undefined here, a is not.
    pool.PushFrontFunction(b, a, 0, 0, 0);
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"pCIH->getIsDefined()", "pContext->getIsDefined()"}));
    b->setIsDefined(true);
    player.ClearRecords();
    // Valid offsets end at 255. The test player records the assert and the test goes on.
    pool.At(256);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"(iOffset >= 0) && (iOffset < m_iActionPoolSize)"}));
}

TEST_F(LumoActionPoolTest, TheDefaultRingTakes255Records) {
    ASSERT_TRUE(pool.Init(256));
    for (int i = 0; i < 255; ++i) pool.PushBackActions(stream, a, 0, 0);
    EXPECT_TRUE(player.Printed().empty());
    // Repeated pushes of one clip are not merged, so the 256th is the first to be refused.
    pool.PushBackActions(stream, a, 0, 0);
    EXPECT_EQ(pool.Count(), 255);
    EXPECT_NE(player.Printed().find("Dequeue is full"), std::string::npos);
}

}  // namespace
