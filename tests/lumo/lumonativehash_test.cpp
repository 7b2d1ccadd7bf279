/*
 * Exercises the member table behind script objects and the keyword tables that turn names into
 * codes. Tests store integers under chosen names, then check lookups, slot order, table size and
 * reference counts, since the table must take and drop exactly one reference for each stored
 * value. Names with equal hashes, found by search, drive the table into full windows and up to its
 * size cap. The keyword test ties sprite event names to the same kind of action flags that the
 * table keeps for handler names.
 */
#include "lumo/lumonativehash.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lumo/lumogc.h"
#include "lumo/lumovaluepools.h"
#include "tests/lumo/lumotestvalues.h"

namespace {

// Values made through Int carry one reference from held, so a count of 2 means the table has one
// too, and 1 means it has let go.
class LumoNativeHashTest : public test::LumoValueTest {
protected:
    // A held integer value; the table adds its own reference.
    LumoValue* Int(int32_t n) {
        LumoValue* v = LumoNewInteger(n);
        v->AddRef();
        held.push_back(v);
        return v;
    }
    // A miss gives -1, which no test stores, so it cannot be taken for a stored 0.
    static int32_t IntOf(LumoValue* v) { return v ? v->AsInteger()->GetValue() : -1; }
    // Tables are locals of the test bodies, so they are gone before the fixture drops its own
    // references here.
    ~LumoNativeHashTest() override {
        for (LumoValue* v : held) v->Release();
        player.Flush();
    }
    std::vector<LumoValue*> held;
};

// The member names in slot order, with the live keys only.
std::vector<std::string> Members(const LumoNativeHash& hash) {
    std::vector<std::string> names;
    for (HashItem* item = hash.FirstEntry(); item; item = hash.NextEntry(item)) names.push_back(item->mKey.c_str());
    return names;
}

// Names whose hashes are all equal, found by search.
std::vector<std::string> EqualHashNames(size_t count) {
    std::map<uint16_t, std::vector<std::string>> byHash;
    // The loop has no bound but must end: there are 65536 possible keys, so some key has gathered
    // count names after at most 65536 * (count - 1) + 1 tries. For 18 names that is 1,114,113 at
    // the very worst.
    for (int i = 0;; ++i) {
        std::string name = "m" + std::to_string(i);
        auto& list = byHash[ZuString::HashText(name.c_str())];
        list.push_back(name);
        if (list.size() == count) return list;
    }
}

TEST_F(LumoNativeHashTest, LinkNamesLiveOutsideTheTableWhateverTheirCase) {
    EXPECT_EQ(ZuString::HashText("prototype"), 1689);
    EXPECT_EQ(ZuString::HashText("__proto__"), 27581);
    {
        LumoNativeHash hash(4);
        const ZuString upper("PROTOTYPE"), proto("__proto__"), protoUpper("__PROTO__"), plain("prototype");
        LumoValue* a = Int(1);
        LumoValue* b = Int(2);
        EXPECT_TRUE(hash.Set(&upper, a));
        EXPECT_TRUE(hash.Set(&proto, b));
        EXPECT_TRUE(hash.IsEmpty());  // no item array for the links
        EXPECT_EQ(hash.Lookup(&plain), a);
        EXPECT_EQ(hash.Lookup(&protoUpper), b);
        EXPECT_EQ(a->getRefCount(), 2u);
        EXPECT_TRUE(hash.Set(&plain, b));  // replaced: a loses its reference
        EXPECT_EQ(a->getRefCount(), 1u);
        EXPECT_TRUE(hash.Set(&protoUpper, nullptr));
        EXPECT_EQ(hash.Lookup(&proto), nullptr);
        // b was held once, then gained a reference from each of the two links; clearing one link
        // leaves 2.
        EXPECT_EQ(b->getRefCount(), 2u);
    }
    EXPECT_EQ(held[1]->getRefCount(), 1u);  // the destructor released the link
    EXPECT_TRUE(player.asserts.empty());
}

TEST_F(LumoNativeHashTest, AFullTableDoublesAndKeepsEveryMember) {
    LumoNativeHash hash(4);
    const std::vector<std::string> names = {"alpha", "beta", "gamma", "delta", "epsilon"};
    for (size_t i = 0; i < names.size(); ++i) {
        const ZuString key(names[i].c_str());
        EXPECT_TRUE(hash.Set(&key, Int(static_cast<int32_t>(i))));
        // Four members fill the table, and the fifth store doubles it from 4 to 8.
        EXPECT_EQ(hash.GetTotalSize(), i < 4 ? 4 : 8) << names[i];
    }
    for (size_t i = 0; i < names.size(); ++i) {
        ZuString key(names[i].c_str());
        key.MakeUpper();  // lookups ignore case
        EXPECT_EQ(IntOf(hash.Lookup(&key)), static_cast<int32_t>(i)) << names[i];
    }
    for (LumoValue* v : held) EXPECT_EQ(v->getRefCount(), 2u);  // one reference each, none leaked by growth
    const ZuString missing("zeta");
    EXPECT_EQ(hash.Lookup(&missing), nullptr);
}

TEST_F(LumoNativeHashTest, ARemovedSlotIsReusedBeforeGrowingAndIterationSkipsIt) {
    LumoNativeHash hash(4);  // one window spans the whole table
    const char* names[] = {"a", "b", "c", "d"};
    for (const char* n : names) {
        const ZuString key(n);
        hash.Set(&key, Int(0));
    }
    // Slot order need not be the order of insertion, so the expected lists are built from the
    // table's own order.
    const std::vector<std::string> before = Members(hash);
    ASSERT_EQ(before.size(), 4u);
    const ZuString removed(before[1].c_str());
    EXPECT_TRUE(hash.Set(&removed, nullptr));
    EXPECT_EQ(hash.Lookup(&removed), nullptr);
    EXPECT_TRUE(hash.Set(&removed, nullptr));  // removing a missing name changes nothing
    std::vector<std::string> expected = before;
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(Members(hash), expected);

    const ZuString added("e");
    EXPECT_TRUE(hash.Set(&added, Int(5)));
    EXPECT_EQ(hash.GetTotalSize(), 4);  // took the deleted slot
    // The new name takes the one free slot, so it appears second, where the removed name stood,
    // and not at the end.
    expected.insert(expected.begin() + 1, "e");
    EXPECT_EQ(Members(hash), expected);
    EXPECT_EQ(IntOf(hash.Lookup(&added)), 5);
}

TEST_F(LumoNativeHashTest, ASizeThatIsNoPowerOfTwoReachesEverySlot) {
    LumoNativeHash hash(11);
    for (int i = 0; i < 11; ++i) {
        const ZuString key(("n" + std::to_string(i)).c_str());
        hash.Set(&key, Int(i));
    }
    EXPECT_EQ(hash.GetTotalSize(), 11);
    EXPECT_EQ(Members(hash).size(), 11u);
    for (int i = 0; i < 11; ++i) {
        const ZuString key(("n" + std::to_string(i)).c_str());
        EXPECT_EQ(IntOf(hash.Lookup(&key)), i);
    }
    // With all 11 slots taken, the twelfth name doubles the table to 22, which is again no power
    // of two.
    const ZuString extra("n11");
    hash.Set(&extra, Int(11));
    EXPECT_EQ(hash.GetTotalSize(), 22);
    EXPECT_EQ(Members(hash).size(), 12u);
}

// A table grows only when a window is full, so small tables are often full
// and a miss meets no never-used slot: it must still find every member, of
// any hash, and nothing else. Two names of one hash sit among the members;
// a third of that hash is never stored; once the first is removed its twin
// is still found past the deleted slot.
TEST_F(LumoNativeHashTest, FullWindowsFindEveryMemberAndNothingElse) {
    // The first two are stored and the third is only looked up: its hash matches stored members,
    // so only comparing the text can tell it apart.
    const std::vector<std::string> twins = EqualHashNames(3);
    for (const int32_t capacity : {4, 8, 16, 64}) {
        LumoNativeHash hash(capacity);
        std::vector<std::string> names = {twins[0], twins[1]};
        // Filler names bring the count, twins included, up to the capacity for 4, 8 and 16; the
        // table of 64 gets 40 names in all, 38 of them fillers.
        for (int i = 0; static_cast<int32_t>(names.size()) < (capacity > 16 ? 40 : capacity); ++i)
            names.push_back("member" + std::to_string(i));
        for (size_t i = 0; i < names.size(); ++i) {
            const ZuString key(names[i].c_str());
            ASSERT_TRUE(hash.Set(&key, Int(static_cast<int32_t>(i))));
        }
        ASSERT_EQ(hash.GetTotalSize(), capacity);  // no growth: the windows are full or nearly
        for (size_t i = 0; i < names.size(); ++i) {
            ZuString key(names[i].c_str());
            key.MakeUpper();
            EXPECT_EQ(IntOf(hash.Lookup(&key)), static_cast<int32_t>(i)) << capacity << " " << names[i];
        }
        for (const std::string& absent : {twins[2], std::string("missing"), std::string("member999")}) {
            const ZuString key(absent.c_str());
            EXPECT_EQ(hash.Lookup(&key), nullptr) << capacity << " " << absent;
        }
        const ZuString first(twins[0].c_str()), second(twins[1].c_str());
        ASSERT_TRUE(hash.Set(&first, nullptr));
        EXPECT_EQ(hash.Lookup(&first), nullptr) << capacity;
        EXPECT_EQ(IntOf(hash.Lookup(&second)), 1) << capacity;
    }
}

TEST_F(LumoNativeHashTest, NamesOfOneHashStopGrowingAtTheCap) {
    const std::vector<std::string> names = EqualHashNames(18);
    LumoNativeHash hash(4);
    // Doubling cannot part names whose hashes are equal, so growth alone does not go on making
    // room for them: 17 are accepted, and the eighteenth is refused with the table at its largest
    // size.
    for (size_t i = 0; i < 17; ++i) {
        const ZuString key(names[i].c_str());
        ASSERT_TRUE(hash.Set(&key, Int(static_cast<int32_t>(i))));
    }
    EXPECT_TRUE(player.asserts.empty());
    const ZuString last(names[17].c_str());
    EXPECT_FALSE(hash.Set(&last, Int(17)));
    EXPECT_EQ(hash.GetTotalSize(), LumoNativeHash::kMaxTotalSize);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"mnTotalSize * 2 <= LumoNativeHash::kMaxTotalSize"}));
    EXPECT_NE(player.Printed().find("Member table full"), std::string::npos);
    EXPECT_EQ(hash.Lookup(&last), nullptr);
    for (size_t i = 0; i < 17; ++i) {
        const ZuString key(names[i].c_str());
        EXPECT_EQ(IntOf(hash.Lookup(&key)), static_cast<int32_t>(i));
    }
    // The refused value gained no reference from the table. Index 17 is the right one because Int
    // appends to held in call order.
    EXPECT_EQ(held[17]->getRefCount(), 1u);
}

TEST_F(LumoNativeHashTest, HandlerNamesSetAndClearActionFlagsExceptOnInstances) {
    LumoNativeHash hash(4);
    const ZuString enter("onEnterFrame"), wheel("onMouseWheel"), focus("onSetFocus"), lower("onenterframe");
    hash.UpdateActionFlag(nullptr, &enter, false);
    hash.UpdateActionFlag(nullptr, &wheel, false);
    hash.UpdateActionFlag(nullptr, &focus, false);  // no bit
    hash.UpdateActionFlag(nullptr, &lower, false);  // keywords match case-sensitively
    // onEnterFrame gives 0x2 and onMouseWheel 0x80000, while the other two add nothing, so
    // clearing the first leaves 0x80000.
    EXPECT_EQ(hash.GetActionFlags(), 0x80002u);
    hash.UpdateActionFlag(nullptr, &enter, true);
    EXPECT_EQ(hash.GetActionFlags(), 0x80000u);

    // The owner matters: with a sprite instance passed in, the same name leaves the flags at 0,
    // whereas with a null owner it set its bit.
    test::TestPrimitive instance(LumoVFT_CharSpriteInst);
    LumoNativeHash instanceHash(4);
    instanceHash.UpdateActionFlag(&instance, &enter, false);
    EXPECT_EQ(instanceHash.GetActionFlags(), 0u);
}

TEST_F(LumoNativeHashTest, VisitsTheLinksThenTheMembersUnderTheirNames) {
    LumoNativeHash hash(8);
    const ZuString proto("__proto__"), name("x");
    hash.Set(&proto, Int(1));
    hash.Set(&name, Int(2));
    // Static storage lets the lambda below use the list without a capture; clearing it keeps a
    // repeated run from seeing old entries.
    static std::vector<std::string> seen;
    seen.clear();
    gpReferenceVisitor = [](LumoValue*, LumoValue* v, const char* n) {
        seen.push_back(std::string(n) + "=" + std::to_string(v->AsInteger()->GetValue()));
    };
    hash.VisitReferences(nullptr);
    hash.VisitReferencesWithPrefix(nullptr, "p::");
    gpReferenceVisitor = nullptr;
    // The prefix goes on member names only: the link keeps its plain name on both passes.
    EXPECT_EQ(seen, (std::vector<std::string>{"__proto__=1", "x=2", "__proto__=1", "p::x=2"}));
}

TEST(LumoKeywordsTest, TablesGiveTheirCodesExactly) {
    struct Case {
        const LumoKeywordTable* table;
        const char* name;
        int32_t code;  // 0: not a keyword
    };
    // Several rows are near misses that must give 0: another case, as boolean for Boolean, or only
    // the start of a keyword, as scale for scaleMode.
    const Case cases[] = {
        {&gLumoSpriteKeywords, "_x", 1},           {&gLumoSpriteKeywords, "_ymouse", 22},
        {&gLumoSpriteKeywords, "Boolean", 29},     {&gLumoSpriteKeywords, "duplicateMovieClip", 101},
        {&gLumoSpriteKeywords, "localToGlobal", 127}, {&gLumoSpriteKeywords, "onMouseWheel", 218},
        {&gLumoSpriteKeywords, "createEmptyMovieClip", 116}, {&gLumoSpriteKeywords, "boolean", 0},
        {&gLumoSpriteKeywords, "_X", 0},           {&gLumoSpriteKeywords, "", 0},
        {&gLumoTextFieldKeywords, "mouseWheelEnabled", 21}, {&gLumoTextFieldKeywords, "_width", 20},
        {&gLumoTextFieldKeywords, "Text", 0},      {&gLumoStageKeywords, "removeListener", 101},
        {&gLumoStageKeywords, "scaleMode", 4},     {&gLumoStageKeywords, "scale", 0},
        {&gLumoDateKeywords, "UTC", 37},           {&gLumoDateKeywords, "getUTCMilliseconds", 15},
        {&gLumoDateKeywords, "toString", 36},      {&gLumoDateKeywords, "getdate", 0},
    };
    for (const Case& c : cases) {
        const LumoKeyword* k = c.table->Lookup(c.name);
        EXPECT_EQ(k ? k->code : 0, c.code) << c.name;
    }
    EXPECT_EQ(gLumoSpriteKeywords.Count(), 76u);
    EXPECT_EQ(gLumoTextFieldKeywords.Count(), 21u);
    EXPECT_EQ(gLumoStageKeywords.Count(), 6u);
    EXPECT_EQ(gLumoDateKeywords.Count(), 37u);
    // Every event name maps to its bit through its code.
    const LumoKeyword* release = gLumoSpriteKeywords.Lookup("onReleaseOutside");
    // The flag table is indexed by the keyword's code less the event base, so the codes and the
    // order of the flags must change together.
    EXPECT_EQ(aSpriteGperfToActionFlag[release->code - kSpriteEventCodeBase], 0x1000);
    EXPECT_EQ(aSpriteGperfToActionFlag[gLumoSpriteKeywords.Lookup("onLoad")->code - kSpriteEventCodeBase], 0x1);
}

}  // namespace
