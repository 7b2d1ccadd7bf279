// The entity data manager: key order, blocks, a refused allocation and the
// spawn filter.
#include "framework/core/persistence/entitydatamanager.h"

#include <gtest/gtest.h>

#include "common/report.h"
#include "tests/support/recording.h"

namespace {

class EntityDataManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReportInit();
        ReportAddTarget(0, &reports);
    }
    void TearDown() override { ReportInit(); }

    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget reports;
    test::RecordingAllocator heap;
};

constexpr uint32_t kTriggerDataId = 0x9BC8A380;

TEST_F(EntityDataManagerTest, BlocksAreFoundByKeyWithDataIdsOrderedAsSigned) {
    EntityDataManager data(16, &heap);
    const Guid a(1, 2, 3, 4);
    const Guid b(0x80000000u, 0, 0, 0);
    EntityDataManager::DataBlock* marker = data.AllocData(0, a, EntityDataManager::kRemovedDataId);
    EntityDataManager::DataBlock* trigger = data.AllocData(8, a, kTriggerDataId);
    EntityDataManager::DataBlock* other = data.AllocData(4, b, kTriggerDataId);
    ASSERT_NE(marker, nullptr);
    ASSERT_NE(trigger, nullptr);
    ASSERT_NE(other, nullptr);
    // A removal marker is the 8-byte header alone.
    EXPECT_EQ(heap.sizes, (std::vector<uint32_t>{8, 16, 12}));
    EXPECT_EQ(marker->GetSize(), 0u);
    EXPECT_EQ(trigger->GetSize(), 8u);
    EXPECT_FALSE(trigger->IsPersistent());
    EXPECT_EQ(trigger->GetData(), reinterpret_cast<uint8_t*>(trigger) + 8);
    EXPECT_EQ(data.FindData(a, EntityDataManager::kRemovedDataId), marker);
    EXPECT_EQ(data.FindData(a, kTriggerDataId), trigger);
    EXPECT_EQ(data.FindData(b, kTriggerDataId), other);
    EXPECT_EQ(data.FindData(b, EntityDataManager::kRemovedDataId), nullptr);
    EXPECT_EQ(data.FindData(Guid(1, 2, 3, 5), kTriggerDataId), nullptr);

    // A key taken already asserts and keeps its block.
    EXPECT_EQ(data.AllocData(8, a, kTriggerDataId), nullptr);
    EXPECT_EQ(asserts.reports.size(), 1u);
    EXPECT_EQ(data.FindData(a, kTriggerDataId), trigger);
    EXPECT_EQ(data.GetNumEntries(), 3u);
}

TEST_F(EntityDataManagerTest, ARefusedBlockIsReportedAndLeavesNoEntry) {
    EntityDataManager data(16, &heap);
    heap.refuse = true;
    EXPECT_EQ(data.AllocData(8, Guid(1, 2, 3, 4), 7), nullptr);
    EXPECT_EQ(data.GetNumEntries(), 0u);
    ASSERT_EQ(reports.writes.size(), 1u);
    EXPECT_NE(std::string(reports.writes[0].text).find("is requesting persistent data space"), std::string::npos);
    EXPECT_NE(std::string(reports.writes[0].text).find("(7)"), std::string::npos);
}

TEST_F(EntityDataManagerTest, TheFilterRefusesOnlyEntitiesMarkedRemoved) {
    EntityDataManager data(16, &heap);
    const Guid removed(1, 0, 0, 0);
    const Guid kept(2, 0, 0, 0);
    data.AllocData(0, removed, EntityDataManager::kRemovedDataId);
    data.AllocData(8, kept, kTriggerDataId);
    EXPECT_FALSE(data.Filter(true, removed));
    EXPECT_TRUE(data.Filter(true, kept));
    EXPECT_FALSE(data.Filter(false, kept));
}

}  // namespace
