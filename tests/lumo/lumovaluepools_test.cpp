/*
 * Covers how value records are recycled, how the release-at-end list behaves when it is full, and
 * what the factory returns. Destroyed numbers, booleans and strings go to a pool of their kind,
 * and the LumoNew functions take the last one pooled before they allocate. A flush works from the
 * newest list entry to the oldest, so the oldest value of a kind is the first to be handed out
 * again. Many checks compare addresses and depend on that order.
 */
#include "lumo/lumovaluepools.h"

#include <gtest/gtest.h>

#include "lumo/lumomemstats.h"
#include "lumo/lumostring.h"
#include "tests/lumo/lumotestvalues.h"

namespace {

class LumoPoolsTest : public test::LumoValueTest {};

TEST_F(LumoPoolsTest, NumbersAreRecycledNewestFirst) {
    LumoValue* a = LumoNewInteger(1);
    LumoValue* b = LumoNewInteger(2);
    LumoValue* f = LumoNewFloat(1.5f);
    LumoValue* t = LumoNewBoolean(true);
    player.Flush();  // all four go to their pools, the list's newest first
    // Taken after the flush, so the comparison below covers just the four reuses.
    const LumoMemStats before = gLumoMemStats;
    LumoValue* c = LumoNewInteger(3);
    // The flush pooled b before a, so a lies on top and comes back first, then b.
    EXPECT_EQ(c, a);  // the last one pooled
    EXPECT_EQ(c->AsInteger()->GetValue(), 3);
    EXPECT_EQ(c->getRefCount(), 0u);
    EXPECT_TRUE(c->IsReleaseAtEnd());
    EXPECT_EQ(LumoNewInteger(4), b);
    EXPECT_EQ(LumoNewFloat(2.5f), f);
    EXPECT_EQ(LumoNewBoolean(false), t);
    EXPECT_FALSE(t->AsBoolean()->GetValue());
    EXPECT_EQ(gLumoMemStats, before);  // no allocator touched
    // Two integers were pooled and both are in use again, so a third needs a record of its own.
    EXPECT_NE(LumoNewInteger(5), b);  // the pool is empty again: a new record
    EXPECT_TRUE(player.asserts.empty());
}

TEST_F(LumoPoolsTest, StringValuesKeepOnlySmallBuffersWhenPooled) {
    LumoString* small = static_cast<LumoString*>(LumoNewString("short"));
    const char* buffer = small->GetText().c_str();
    LumoString* large = static_cast<LumoString*>(LumoNewString(std::string(40, 'x').c_str()));
    player.Flush();  // the newer is pooled first
    // The 40-character buffer was given up on pooling, while the short one stays with its record.
    EXPECT_TRUE(large->GetText().IsEmpty());
    LumoString* reused = static_cast<LumoString*>(LumoNewString("again"));
    EXPECT_EQ(reused, small);
    // "again" is as long as "short", so it fits the kept buffer and the address does not change.
    EXPECT_EQ(reused->GetText().c_str(), buffer);  // same buffer, new text
    EXPECT_EQ(reused->GetText(), "again");
    EXPECT_EQ(LumoNewString(), large);
}

TEST_F(LumoPoolsTest, AFullReleaseListLeavesValuesUnlisted) {
    while (!gpReleaseAtEndVector->IsFull()) LumoNewInteger(0);
    // With no room on the list this value starts unlisted, and a flush will not find it. It lives
    // until a release to 0 or a direct Destroy.
    LumoValue* late = LumoNewString("late");
    EXPECT_FALSE(late->IsReleaseAtEnd());
    EXPECT_EQ(gpReleaseAtEndVector->GetNumValues(), player.parms.iNewValueListSize);
    EXPECT_EQ(gpReleaseAtEndVector->GetPeakNum(), static_cast<uint32_t>(player.parms.iNewValueListSize));
    late->AddRef();
    late->Release();  // the list is still full: destroyed (pooled) at once
    LumoValue* again = LumoNewString();
    EXPECT_EQ(again, late);
    EXPECT_FALSE(again->IsReleaseAtEnd());
    // The reused record is unlisted as well, so the test must destroy it by hand.
    again->Destroy();
}

TEST_F(LumoPoolsTest, ReleaseAllDestroysUnreferencedAndUnflagsTheRest) {
    LumoValue* kept = LumoNewInteger(1);
    LumoValue* dropped = LumoNewInteger(2);
    kept->AddRef();
    gpReleaseAtEndVector->ReleaseAll();
    EXPECT_EQ(gpReleaseAtEndVector->GetNumValues(), 0);
    EXPECT_FALSE(kept->IsReleaseAtEnd());
    // The unreferenced integer is now the head of the free list; the referenced one just lost its
    // list flag.
    EXPECT_EQ(spFreeIntegers, dropped);
    kept->Release();
}

class LumoValueVectorTest : public test::LumoValueTest {
protected:
    // Three unreferenced values held by a private vector.
    void Fill(LumoValueVector& vector) {
        for (int i = 0; i < 3; ++i) {
            values[i] = new test::TestPrimitive(LumoVFT_Register);
            // The flag is set by hand because these values stand in a vector of the test's own,
            // not on the global list.
            values[i]->setReleaseAtEnd();
            vector.Add(values[i]);
        }
    }
    // Empties the vector before destroying the values, so it never holds pointers to dead ones.
    // RemoveAt does not destroy what it takes out, so all three values are destroyed here.
    void Drop(LumoValueVector& vector) {
        while (vector.GetNumValues() > 0) vector.Pop();
        for (LumoValue* v : values) DestroyNow(v);
    }
    LumoValue* values[3] = {};
};

TEST_F(LumoValueVectorTest, RemoveAtMovesLaterEntriesDown) {
    LumoValueVector* vector = new LumoValueVector(4);
    Fill(*vector);
    // From v0, v1, v2, removing position 2 leaves v0, v1; removing position 0 then moves v1 down
    // to the front.
    vector->RemoveAt(2);
    EXPECT_EQ(vector->GetNumValues(), 2);
    vector->RemoveAt(0);
    EXPECT_EQ(vector->GetNumValues(), 1);
    EXPECT_EQ(vector->Get(0), values[1]);
    EXPECT_TRUE(player.asserts.empty());
    // One entry is left, so position 1 is just past the end. The call is reported and the count
    // stays 1; Get(-1) fails the same check and returns null.
    vector->RemoveAt(1);
    EXPECT_EQ(vector->Get(-1), nullptr);
    EXPECT_EQ(vector->GetNumValues(), 1);
    EXPECT_EQ(player.AssertTexts(), test::Reported(std::vector<std::string>(2, "iPos >= 0 && iPos < mCurrentNum")));
    Drop(*vector);
    delete vector;
}

TEST_F(LumoValueVectorTest, PopOfAnEmptyVectorIsRefused) {
    LumoValueVector* vector = new LumoValueVector(2);
    // An empty vector gives null and a report, so its count does not drop below 0.
    EXPECT_EQ(vector->Pop(), nullptr);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"mCurrentNum > 0"}));
    delete vector;
}

TEST_F(LumoPoolsTest, FactoryMakesValuesOfEachKind) {
    EXPECT_EQ(LumoValueFactory::CreateString("abc")->AsString()->GetText(), "abc");
    EXPECT_EQ(LumoValueFactory::CreateInteger(9)->AsInteger()->GetValue(), 9);
    EXPECT_EQ(LumoValueFactory::CreateFloat(0.25f)->AsFloat()->GetValue(), 0.25f);
    EXPECT_TRUE(LumoValueFactory::CreateBoolean(true)->AsBoolean()->GetValue());
    EXPECT_EQ(LumoValueFactory::CreateFormattedString("%d", 42)->AsString()->GetText(), "42");
    // The format follows printf: width 5 with leading zeros and one decimal turns 2.5 into
    // "002.5".
    EXPECT_EQ(LumoValueFactory::CreateFormattedString("%s-%05.1f", "x", 2.5)->AsString()->GetText(), "x-002.5");
    // A null text gives a null value and a report, not an empty string.
    EXPECT_EQ(LumoValueFactory::CreateString(nullptr), nullptr);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"szValue != NULL"}));
}

}  // namespace
