/*
 * Checks the manager's two registries, of state tables and of create functions, and the machines
 * made from them. The tests follow an entry from adding and overwriting to removal, and watch the
 * count of machines that use a table. That count decides whether a table may be removed, and the
 * ownership flag given on adding decides whether its block is freed with it. Serial numbers,
 * refused allocations and full registries are covered as well.
 */
#include "statemachine/statemachinemanager.h"

#include <cstring>

#include "tests/support/configuration.h"
#include "tests/statemachine/smfixture.h"

namespace smtest {
namespace {

using ManagerTest = StateMachineTest;

// The smallest table that can be registered, for tests in which no machine needs to run.
const std::vector<test::SMStateSpec> kOneState = {{"idle", {}, {}, {}, {}, {}, false}};

TEST_F(ManagerTest, TableIdsAreTheLowerCaseHashAndLookupsAddNothing) {
    EXPECT_EQ(StateMachineManager::GetStateTableIDFromName("CoverST"),
              StateMachineManager::GetStateTableIDFromName("coverst"));
    EXPECT_NE(StateMachineManager::GetStateTableIDFromName("CoverST"), 0u);
    EXPECT_EQ(StateMachineManager::GetStateTableIDFromName(""), 0u);
    // An unknown id gives null and not a new empty entry.
    EXPECT_EQ(manager->GetStateTableFromID(1234), nullptr);
    EXPECT_EQ(manager->FindCreateFunction(1234), nullptr);
}

// Each registry holds exactly its capacity (a small one and the game's);
// lookups and overwrites take no node, and the refused entry leaves the
// registry as it was.
TEST(ManagerCapacityTest, ARegistryPastItsCapacityRefusesWithThePoolsReport) {
    for (uint32_t capacity : {2u, StateMachineManager::kGameCapacity}) {
        test::RecordingDebugMonitor monitor;
        test::RecordingAssertHandler asserts;
        test::RecordingAllocator allocator;
        // Declared after the allocator and the recorders, so it is destroyed before them.
        StateMachineManager manager(capacity, capacity, &allocator);
        // If a failed lookup took a node, ten of them would fill the small registry before the
        // first entry is added.
        for (uint32_t id = 10000; id < 10010; ++id) EXPECT_EQ(manager.GetStateTableFromID(id), nullptr);
        for (uint32_t id = 1; id <= capacity; ++id) {
            ASSERT_TRUE(manager.AddStateTable(id, 7, nullptr, "table", false)) << id;
            ASSERT_TRUE(manager.RegisterStateMachineType(id, &StateMachine::Create<LogA>)) << id;
        }
        // The registry is full here, but an existing id is overwritten in place and needs no new
        // node.
        EXPECT_TRUE(manager.AddStateTable(capacity, 8, nullptr, "again", false));
        EXPECT_TRUE(asserts.reports.empty());

        // With a capacity of 2, ids 1 and 2 are in and id 3 is refused.
        EXPECT_FALSE(manager.AddStateTable(capacity + 1, 7, nullptr, "one too many", false));
        EXPECT_EQ(manager.GetStateTableFromID(capacity + 1), nullptr);
        EXPECT_STREQ(manager.GetStateTableFromID(capacity)->m_pMachineName, "again");
        EXPECT_FALSE(manager.RegisterStateMachineType(capacity + 1, &StateMachine::Create<LogA>));
        EXPECT_EQ(manager.FindCreateFunction(capacity + 1), nullptr);
        // One report from each registry, for the two refused entries.
        ASSERT_EQ(asserts.reports.size(), test::Reported(2));
        for (const test::RecordedAssert& report : asserts.reports)
            EXPECT_EQ(report.message, "ERROR: out of memory in Pool::Allocate\n");
        EXPECT_TRUE(allocator.sizes.empty()) << "the registries took memory from the machine allocator";
    }
}

TEST_F(ManagerTest, SerialsCountAcrossTypesAndFailuresUseNone) {
    const uint32_t a = Table("TableA", kOneState);
    const uint32_t b = Table("TableB", kOneState, true);
    std::vector<StateMachine*> made;
    made.push_back(manager->CreateStateMachine(0x1001, a, nullptr));
    made.push_back(manager->CreateStateMachine(0x1002, b, nullptr));
    // Three failures in a row: an unknown class, an unknown table and a refused allocation. None
    // of them may use up a number, so the next machine gets 2.
    EXPECT_EQ(manager->CreateStateMachine(0x9999, a, nullptr), nullptr);
    EXPECT_EQ(manager->CreateStateMachineForTable(0x9999, nullptr), nullptr);
    allocator.refuse = true;
    EXPECT_EQ(manager->CreateStateMachineForTable(a, nullptr), nullptr);
    allocator.refuse = false;
    made.push_back(manager->CreateStateMachineForTable(a, nullptr));
    for (uint32_t i = 0; i < made.size(); ++i) {
        ASSERT_NE(made[i], nullptr);
        EXPECT_EQ(made[i]->GetSerialNumber(), i);
        delete made[i];
    }
    // Only the unknown class and the unknown table assert; the refused allocation adds nothing
    // here.
    EXPECT_EQ(AssertTexts(), test::Reported({"fn", "pST"}));
}

TEST_F(ManagerTest, ATableMakesItsOwnClassWithItsOwnIdWhenTypesAreShared) {
    // Both tables register class 0x1002 with the same create function, so the machine has to get
    // its table id from the call and not from the class.
    const uint32_t first = Table("First", kOneState, true);
    const uint32_t second = Table("Second", kOneState, true);
    StateMachine* pFirst = manager->CreateStateMachineForTable(first, nullptr);
    StateMachine* pSecond = manager->CreateStateMachineForTable(second, nullptr);
    EXPECT_EQ(pFirst->GetClassID(), 0x1002u);
    EXPECT_EQ(pFirst->GetTableID(), first);
    EXPECT_EQ(pSecond->GetTableID(), second);
    EXPECT_STREQ(pSecond->GetMachineName(), "Second");
    // The count belongs to the table, so the machine of the second table does not show up in it.
    EXPECT_EQ(manager->GetStateTableFromID(first)->m_refCount, 1);
    delete pFirst;
    delete pSecond;
    EXPECT_EQ(manager->GetStateTableFromID(first)->m_refCount, 0);
}

TEST_F(ManagerTest, ReAddingATableResetsItsCount) {
    const uint32_t id = Table("Cover", kOneState);
    StateMachine* pMachine = manager->CreateStateMachineForTable(id, nullptr);
    StateTable* pST = manager->GetStateTableFromID(id);
    // Overwrites the entry in place with the block it already holds, so pST stays valid while its
    // count drops from 1 to 0.
    EXPECT_TRUE(manager->AddStateTable(id, 0x1001, pST->m_pStateArr, "Cover", true));
    EXPECT_EQ(pST->m_refCount, 0);
    // The machine built before goes without taking the count below zero.
    delete pMachine;
    // The count stays at 0 and the attempt to lower it asserts.
    EXPECT_EQ(pST->m_refCount, 0);
    EXPECT_EQ(AssertTexts(), test::Reported({"m_refCount > 0"}));
}

TEST_F(ManagerTest, RemovingATableFreesOnlyOwnedBlocksAndRefusesOneInUse) {
    const uint32_t builtTable = Table("Built", kOneState);
    AllocParam noParams;
    void* pForeign = allocator.Alloc(64, &noParams);
    std::memset(pForeign, 0, 64);
    // Added as not owned, so the manager uses the block but leaves freeing it to the test.
    ASSERT_TRUE(manager->AddStateTable(77, 0x1001, static_cast<StateArray>(pForeign), "Foreign", false));

    StateMachine* pUser = manager->CreateStateMachineForTable(builtTable, nullptr);
    // One machine still uses the table, so the removal is refused with an assertion and the entry
    // stays.
    EXPECT_FALSE(manager->RemoveStateTable(builtTable));
    EXPECT_NE(manager->GetStateTableFromID(builtTable), nullptr);
    delete pUser;
    EXPECT_TRUE(manager->RemoveStateTable(builtTable));
    EXPECT_EQ(manager->GetStateTableFromID(builtTable), nullptr);
    EXPECT_EQ(allocator.live.size(), 1u);  // the builder's block went with its record

    EXPECT_TRUE(manager->RemoveStateTable(77));
    EXPECT_EQ(allocator.live.count(pForeign), 1u);
    // The entry is already gone, which gives false and the second assertion.
    EXPECT_FALSE(manager->RemoveStateTable(77));
    EXPECT_EQ(AssertTexts(), test::Reported({"!iterST->second.IsReferenced()",
                                                       "iterST != m_pTableContainer->end()"}));
    // The test took this block itself and has to return it, or the fixture finds it left behind.
    allocator.Free(pForeign, 64);
}

}  // namespace
}  // namespace smtest
