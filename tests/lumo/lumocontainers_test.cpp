/*
 * Exercises the counted file pointer, the file list, the growing vector and the fixed-size value
 * set, watching reference counts, allocation totals and reported misuse. A file lives as long as
 * some pointer, list node or vector element counts it, so inner scopes are used to make holders go
 * away before the totals are compared. Misuse such as an invalid state or a reversed range is
 * expected to leave the container unchanged and to add one assertion text.
 */
#include "lumo/lumocontainers.h"

#include <gtest/gtest.h>

#include "lumo/lumomemstats.h"
#include "lumo/lumovaluepools.h"
#include "tests/lumo/lumotestvalues.h"

namespace {

class LumoContainersTest : public test::LumoValueTest {};

TEST_F(LumoContainersTest, FilePointersCountTheirFile) {
    // Create adds no count of its own: two pointers bring the count to exactly 2, so the first
    // pointer to take the file becomes its owner.
    LumoFile* file = LumoFile::Create(ZuString("menu"));
    {
        LumoFilePtr a(file);
        LumoFilePtr b(a);
        EXPECT_EQ(file->GetRefCount(), 2);
        LumoFilePtr& same = a;  // through a reference: the self-assignment is the point
        a = same;
        // Both pointers already refer to the same file, so neither assignment may move the count
        // away from 2.
        b = a;
        EXPECT_EQ(file->GetRefCount(), 2);
        EXPECT_EQ(file->GetState(), LumoFile::Requested);
        for (int32_t state = 1; state <= 5; ++state) {
            file->SetState(state);
            EXPECT_EQ(file->GetState(), state);
        }
        // States run up to 5. A value outside the range is reported and the old state stays.
        file->SetState(6);
        EXPECT_EQ(file->GetState(), 5);
        EXPECT_EQ(player.AssertTexts(), test::Reported({"state >= Requested && state <= Attached"}));
        LumoFilePtr empty;
        // Assigning an empty pointer drops b's reference, taking the count from 2 to 1.
        b = empty;
        EXPECT_EQ(file->GetRefCount(), 1);
    }
    // Destroyed with its last pointer; the host check at the end sees the memory back.
}

TEST_F(LumoContainersTest, FileListKeepsOrderAndFreesItsNodes) {
    // Taken outside the inner scope, so that the list's destructor has run by the time allocations
    // and frees are compared.
    const LumoMemStats before = gLumoMemStats;
    {
        LumoFileList list;
        EXPECT_TRUE(list.empty());
        EXPECT_FALSE(list.begin() != list.end());
        LumoFile* files[3];
        const char* names[3] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            files[i] = LumoFile::Create(ZuString(names[i]));
            list.push_back(LumoFilePtr(files[i]));
        }
        std::string order;
        for (LumoFileList::iterator it = list.begin(); it != list.end(); ++it) order += (*it)->GetName().c_str();
        EXPECT_EQ(order, "abc");
        // The temporary pointers are gone, so the list holds the sole reference to this file.
        // After the removal its address may be compared but must not be dereferenced.
        EXPECT_TRUE(list.remove(files[1]));
        EXPECT_FALSE(list.remove(files[1]));
        list.pop_front();
        EXPECT_EQ((*list.begin())->GetName(), "c");
    }
    EXPECT_EQ(gLumoMemStats.mnAllocs - before.mnAllocs, gLumoMemStats.mnFrees - before.mnFrees);
}

using IntVector = LumoFixedVector<int, LumoPoolArrayAllocator>;

TEST_F(LumoContainersTest, FixedVectorGrowsOneTwoFour) {
    IntVector vector;
    vector.push_back(10);
    // The first element is kept inside the vector itself, and the second one moves the contents to
    // allocated storage.
    EXPECT_TRUE(vector.IsLocal());
    EXPECT_EQ(vector.capacity(), 1u);
    vector.push_back(20);
    EXPECT_FALSE(vector.IsLocal());
    EXPECT_EQ(vector.capacity(), 2u);
    vector.push_back(30);
    EXPECT_EQ(vector.capacity(), 4u);
    vector.push_back(40);
    vector.push_back(50);
    // Capacity doubles when it is full: the fifth element does not fit in 4, so it becomes 8.
    EXPECT_EQ(vector.capacity(), 8u);
    EXPECT_EQ(vector[4], 50);
    EXPECT_EQ(*vector.end(), 0);  // the terminator element, after its report
    EXPECT_EQ(player.AssertTexts(), test::Reported({"Trying to dereference an invalid iterator"}));
}

TEST_F(LumoContainersTest, FixedVectorInsertsRanges) {
    IntVector vector;
    for (int v : {1, 2, 3}) vector.push_back(v);
    const int range[] = {7, 8};
    vector.insert(vector.begin(), range, range + 2);
    // Plain pointers are built from the first element plus the size, which avoids dereferencing
    // end().
    std::vector<int> contents(vector.begin().operator->(), vector.begin().operator->() + vector.size());
    EXPECT_EQ(contents, (std::vector<int>{7, 8, 1, 2, 3}));
    // The range's end lies before its start, a length of -1. The insertion is refused and the size
    // stays 5.
    vector.insert(vector.begin() + 2, range + 1, range);
    EXPECT_EQ(vector.size(), 5u);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"Can't pass negative ranges, c&b."}));
    IntVector other;
    other.push_back(1);
    player.ClearRecords();
    EXPECT_EQ(vector.begin() - other.begin(), 0);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"Iterators are not in same range"}));
    EXPECT_EQ(vector.end() - vector.begin(), 5);
}

TEST_F(LumoContainersTest, FixedVectorOfNamesUsesTheGlobalHeap) {
    LumoNamePairVector names;
    for (const char* n : {"one", "two", "three"}) names.push_back(LumoNamePair{ZuString(n), 1});
    EXPECT_EQ(names[2].name, "three");
    LumoFilePtrVector files;
    files.push_back(LumoFilePtr(LumoFile::Create(ZuString("x"))));
    // The argument is an element of the vector being extended, so its value must survive any move
    // of the storage. A count of 2 for two elements also shows that growing leaves no stray
    // reference behind.
    files.push_back(files[0]);
    EXPECT_EQ(files[0]->GetRefCount(), 2);
}

class LumoSetTest : public test::LumoValueTest {
protected:
    // The test keeps one reference of its own, so a value survives its removal from the set and
    // counts can be checked exactly: 1 outside the set, 2 inside.
    LumoValue* Held(int32_t n) {
        LumoValue* v = LumoNewInteger(n);
        v->AddRef();
        return v;
    }
};

TEST_F(LumoSetTest, FillsEverySlotAndReusesAFreedOne) {
    _LumoSet set;
    set.Init(4);
    LumoValue* v[5];
    for (int i = 0; i < 5; ++i) v[i] = Held(i);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(set.Insert(v[i]));
    std::vector<int32_t> slots;
    for (int i = 0; i < 4; ++i) slots.push_back(set.SlotOf(v[i]));
    // Which slot a value gets is not fixed, so the slots are sorted and checked as a whole: four
    // values must fill 0 to 3 without sharing.
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(v[2]->getRefCount(), 2u);
    EXPECT_FALSE(set.Insert(v[4]));  // full: refused, not scanned forever
    EXPECT_EQ(player.AssertTexts(), test::Reported({"mnElements < mnMaxElements"}));
    // Read before the removal, because afterwards the value has no slot. It is then the one free
    // place, so the next insertion must find it.
    const int32_t freed = set.SlotOf(v[1]);
    EXPECT_TRUE(set.Remove(v[1]));
    EXPECT_EQ(v[1]->getRefCount(), 1u);
    EXPECT_FALSE(set.Remove(v[1]));
    EXPECT_TRUE(set.Insert(v[4]));
    EXPECT_EQ(set.SlotOf(v[4]), freed);
    EXPECT_TRUE(set.Contains(v[4]));
    EXPECT_FALSE(set.Contains(v[1]));
    EXPECT_FALSE(set.Insert(v[4]));  // already a member
    EXPECT_EQ(set.GetNumElements(), 4);
    set.Shutdown();
    for (LumoValue* value : v) value->Release();
}

}  // namespace
