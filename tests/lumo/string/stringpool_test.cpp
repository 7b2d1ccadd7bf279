/*
 * Checks a pool that offers constant strings by index or by text and shares interned strings by
 * counting their uses. Each Intern is meant to be paired with a Release, and the tests follow the
 * entry, reference and saved-memory counters up and back to their start. The fixture opens the
 * pool for each test and closes it unless the test has done so.
 */
#include "lumo/string/stringpool.h"

#include <gtest/gtest.h>

#include "lumo/lumostring.h"
#include "tests/lumo/lumotestvalues.h"

namespace {

class StringPoolTest : public test::LumoValueTest {
protected:
    StringPoolTest() { StringPool::Init(16); }
    ~StringPoolTest() override {
        // A bucket count of 0 marks a pool that a test has already shut down.
        if (StringPool::GetBucketCount() != 0) StringPool::Shutdown();
        player.Flush();
    }
};

TEST_F(StringPoolTest, ConstantsAreSortedAndFoundIgnoringCase) {
    EXPECT_TRUE(StringPool::CheckContent());
    struct Case {
        int32_t index;
        const char* text;
    };
    // The plain 0 and 120 pin the numbering: a constant added in sorted order before "prototype"
    // would move it.
    for (const Case& c : {Case{SC___proto__, "__proto__"}, Case{SC_prototype, "prototype"}, Case{0, "__proto__"},
                          Case{120, "prototype"}, Case{SC_Array, "Array"}, Case{SC_yMin, "yMin"},
                          Case{SC_undefKey, "undefKey"}}) {
        EXPECT_EQ(StringPool::GetString(c.index), c.text) << c.index;
    }
    EXPECT_EQ(StringPool::GetString(SC_prototype).GetLength(), 9u);
    EXPECT_EQ(StringPool::FindConstant("ARRAY"), &StringPool::GetString(SC_Array));
    EXPECT_EQ(StringPool::FindConstant("nodename"), &StringPool::GetString(SC_NodeName));
    EXPECT_EQ(StringPool::FindConstant("Arra"), nullptr);
    EXPECT_EQ(StringPool::FindConstant(""), nullptr);
    EXPECT_TRUE(player.asserts.empty());
}

TEST_F(StringPoolTest, InterningIsCaseSensitiveAndSharesEqualTexts) {
    LumoString* upper = StringPool::Intern("ARRAY");
    LumoString* plain = StringPool::Intern("Array");
    EXPECT_NE(upper, plain);
    // The hash ignores case, so only comparing the texts keeps these two entries apart.
    EXPECT_EQ(upper->GetText().GetHashValue(), plain->GetText().GetHashValue());  // one bucket
    EXPECT_EQ(StringPool::Intern("Array"), plain);
    // Uses are counted in the GC root count, here two for "Array", while the reference count stays
    // at 1.
    EXPECT_EQ(plain->getGCRoot(), 2u);
    EXPECT_EQ(plain->getRefCount(), 1u);  // the pool's own reference
    EXPECT_EQ(StringPool::GetNumEntries(), 2);
    // Two uses of "Array" and one of "ARRAY".
    EXPECT_EQ(StringPool::GetNumReferences(), 3);
    StringPool::Release(plain);
    StringPool::Release(plain);
    StringPool::Release(upper);
    EXPECT_EQ(StringPool::GetNumEntries(), 0);
    EXPECT_EQ(StringPool::GetPeakEntries(), 2);
    EXPECT_EQ(StringPool::GetNumReferences(), 0);
    EXPECT_EQ(StringPool::GetCurrentMemorySaved(), 0);
    EXPECT_TRUE(player.asserts.empty());
}

TEST_F(StringPoolTest, SavedMemoryFollowsEachUseAndReturnsToItsStart) {
    // The first use costs the overhead and each later one saves a copy: 0, -8, then 16. The two
    // releases go back through -8 to 0, and the peak stays at 16.
    const int32_t copy = StringPool::CopySize(6), overhead = StringPool::EntryOverhead(6);
    EXPECT_EQ(copy, 24);
    EXPECT_EQ(overhead, -8);
    EXPECT_EQ(StringPool::EntryOverhead(8), -12);
    LumoString* entry = StringPool::Intern("button");
    EXPECT_EQ(StringPool::GetCurrentMemorySaved(), overhead);
    StringPool::Intern("button");
    EXPECT_EQ(StringPool::GetCurrentMemorySaved(), overhead + copy);
    StringPool::Release(entry);
    StringPool::Release(entry);
    EXPECT_EQ(StringPool::GetCurrentMemorySaved(), 0);
    EXPECT_EQ(StringPool::GetPeakMemorySaved(), overhead + copy);
}

TEST_F(StringPoolTest, ACountSaturatedAt127KeepsTheEntryUntilShutdown) {
    LumoString* entry = nullptr;
    // The count stops at its maximum, so the true number of uses is lost. Releases can then no
    // longer tell which is the last, and the entry has to stay.
    for (int i = 0; i < 200; ++i) entry = StringPool::Intern("looping");
    EXPECT_EQ(entry->getGCRoot(), static_cast<uint32_t>(MAX_GCROOT));
    for (int i = 0; i < 200; ++i) StringPool::Release(entry);
    EXPECT_EQ(StringPool::GetNumEntries(), 1);
    EXPECT_EQ(StringPool::Intern("looping"), entry);
    StringPool::Release(entry);
    player.Flush();
    StringPool::Shutdown();
    // Shutdown also takes back what the stuck entry had added to the counters.
    EXPECT_EQ(StringPool::GetCurrentMemorySaved(), 0);
    EXPECT_EQ(StringPool::GetNumEntries(), 0);
    EXPECT_TRUE(player.asserts.empty());
}

TEST_F(StringPoolTest, ReleasingAStrangerIsReportedAndChangesNothing) {
    // Made outside the pool, so the lookup fails and the reference total stays at 0 instead of
    // going negative.
    LumoString* stranger = static_cast<LumoString*>(LumoNewString("stranger"));
    StringPool::Release(stranger);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"bFound"}));
    EXPECT_EQ(StringPool::GetNumReferences(), 0);
}

}  // namespace
