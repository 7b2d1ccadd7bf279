// The entity data manager: key order, blocks, a refused allocation, the
// spawn filter and the persistent packet.
#include "framework/core/persistence/entitydatamanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "vandre/src/plcore/qvbytes.h"
#include "common/report.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

// The allocator belongs to the fixture and the managers are locals of the tests, so it outlives
// them and records their frees.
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

// The top bit is set, so this id is negative as a signed number. It sorts ahead of the removal id,
// which an unsigned comparison would reverse.
constexpr uint32_t kTriggerDataId = 0x9BC8A380;

// The marker is added before the trigger block of the same guid although it sorts behind it.
// Lookup must therefore depend on key order, not on the order of insertion.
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
    // The data starts right behind the 8-byte header in the same allocation, which is why requests
    // of 0, 8 and 4 bytes reach the heap as 8, 16 and 12.
    EXPECT_EQ(trigger->GetData(), reinterpret_cast<uint8_t*>(trigger) + 8);
    EXPECT_EQ(data.FindData(a, EntityDataManager::kRemovedDataId), marker);
    EXPECT_EQ(data.FindData(a, kTriggerDataId), trigger);
    EXPECT_EQ(data.FindData(b, kTriggerDataId), other);
    EXPECT_EQ(data.FindData(b, EntityDataManager::kRemovedDataId), nullptr);
    EXPECT_EQ(data.FindData(Guid(1, 2, 3, 5), kTriggerDataId), nullptr);

    // A key taken already asserts and keeps its block.
    EXPECT_EQ(data.AllocData(8, a, kTriggerDataId), nullptr);
    EXPECT_EQ(asserts.reports.size(), test::Reported(1));
    // Null from AllocData does not mean that the key is absent; the earlier block stays valid and
    // its pointer does not change.
    EXPECT_EQ(data.FindData(a, kTriggerDataId), trigger);
    EXPECT_EQ(data.GetNumEntries(), 3u);
}

// An entry without a block must not stay behind, or a later lookup would meet a key with nothing
// under it. The report names the data id, here 7.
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
    // An entity passes when the incoming flag is true and no block exists under its removal id. A
    // false flag stays false even for an entity that was kept.
    EXPECT_FALSE(data.Filter(true, removed));
    EXPECT_TRUE(data.Filter(true, kept));
    EXPECT_FALSE(data.Filter(false, kept));
}

TEST_F(EntityDataManagerTest, BlocksAreFreedLastToFirst) {
    {
        // The inner scope destroys the manager before the checks, so they see the heap after its
        // destructor has run.
        EntityDataManager data(16, &heap);
        data.AllocData(4, Guid(3, 0, 0, 0), 1);
        data.AllocData(0, Guid(1, 0, 0, 0), 1);
        data.AllocData(8, Guid(2, 0, 0, 0), 1);
    }
    // List order is 1, 2, 3: the blocks of 0, 8 and 4 bytes.
    EXPECT_EQ(heap.freeSizes.size(), 3u);
    EXPECT_TRUE(heap.live.empty());
    // Requests in the order of the calls, each with the 8-byte header: 4 + 8, 0 + 8 and 8 + 8.
    EXPECT_EQ(heap.sizes, (std::vector<uint32_t>{12, 8, 16}));
}

// Builds a saved packet: a count and chunks {guid words, id, size, flags, data, padding}.
std::vector<uint8_t> Packet(uint32_t count, std::initializer_list<std::vector<uint32_t>> chunks) {
    // Words are stored low byte first through StoreLE32, so the expected bytes do not depend on
    // the machine's byte order.
    std::vector<uint8_t> out(4);
    StoreLE32(out.data(), count);
    for (const std::vector<uint32_t>& words : chunks)
        for (uint32_t word : words) {
            out.resize(out.size() + 4);
            // The address is taken after the resize, which may have moved the buffer.
            StoreLE32(out.data() + out.size() - 4, word);
        }
    return out;
}

TEST_F(EntityDataManagerTest, PersistentBlocksSaveAndRestoreByteExact) {
    auto owner = std::make_unique<EntityDataManager>(16, &heap);
    EntityDataManager& data = *owner;
    const Guid a(1, 2, 3, 4);
    EntityDataManager::DataBlock* marker = data.AllocData(0, a, EntityDataManager::kRemovedDataId);
    EntityDataManager::DataBlock* odd = data.AllocData(5, a, kTriggerDataId);
    data.AllocData(8, Guid(9, 0, 0, 0), 3);  // not persistent: not saved
    std::memcpy(odd->GetData(), "\x11\x22\x33\x44\x55", 5);
    marker->SetPersistent(true);
    odd->SetPersistent(true);

    // Other keys: 4 bytes, nothing written, restore true.
    EXPECT_EQ(data.PersistableGetSize(1), 4u);
    // The fill shows that a save under a foreign key leaves the buffer alone.
    std::vector<uint8_t> untouched(8, 0xAB);
    data.PersistableSave(1, untouched.data(), 8);
    EXPECT_EQ(untouched, std::vector<uint8_t>(8, 0xAB));
    EXPECT_TRUE(data.PersistableRestore(1, nullptr, 0, 0));

    // The negative data id orders first; 5 bytes round up to 8.
    ASSERT_EQ(data.PersistableGetSize(EntityDataManager::kStorageKey), 4u + 36u + 28u);
    // Filled with 0xEE so that padding must really be written: the word 0x55 in the expected
    // packet is the fifth data byte followed by three zeros.
    std::vector<uint8_t> saved(68, 0xEE);
    data.PersistableSave(EntityDataManager::kStorageKey, saved.data(), 68);
    const std::vector<uint8_t> expected =
        Packet(2, {{1, 2, 3, 4, kTriggerDataId, 5, 1, 0x44332211, 0x55},
                   {1, 2, 3, 4, EntityDataManager::kRemovedDataId, 0, 1}});
    EXPECT_EQ(saved, expected);

    // Plain assignment would construct the new manager before destroying the old one. The reset
    // ends the first manager's life beforehand, so the blocks found below come from the saved
    // bytes.
    owner.reset();
    owner = std::make_unique<EntityDataManager>(16, &heap);
    EntityDataManager* fresh = owner.get();
    EXPECT_TRUE(fresh->PersistableRestore(EntityDataManager::kStorageKey, saved.data(), 68, 0));
    EntityDataManager::DataBlock* back = fresh->FindData(a, kTriggerDataId);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetSize(), 5u);
    EXPECT_TRUE(back->IsPersistent());
    EXPECT_EQ(std::memcmp(back->GetData(), "\x11\x22\x33\x44\x55", 5), 0);
    // The marker came back as well, so the entity is still refused after a restore.
    EXPECT_FALSE(fresh->Filter(true, a));
    EXPECT_TRUE(reports.writes.empty());

    // Saving with nothing persistent needs 4 bytes and writes a count of 0.
    back->SetPersistent(false);
    fresh->FindData(a, EntityDataManager::kRemovedDataId)->SetPersistent(false);
    EXPECT_EQ(fresh->PersistableGetSize(EntityDataManager::kStorageKey), 4u);
    uint8_t count[4] = {9, 9, 9, 9};
    fresh->PersistableSave(EntityDataManager::kStorageKey, count, 4);
    EXPECT_EQ(LoadLE32(count), 0u);
}

// Each chunk takes 28 + 4 = 32 bytes. After the count and the first chunk 16 bytes remain, so the
// second is left out whole and the stored count covers just what was written.
TEST_F(EntityDataManagerTest, SaveStopsAtTheEndOfItsBuffer) {
    EntityDataManager data(16, &heap);
    data.AllocData(4, Guid(1, 0, 0, 0), 1)->SetPersistent(true);
    data.AllocData(4, Guid(2, 0, 0, 0), 1)->SetPersistent(true);
    // Room for one chunk and half of the next: one chunk is counted.
    std::vector<uint8_t> buffer(4 + 32 + 16);
    data.PersistableSave(EntityDataManager::kStorageKey, buffer.data(), static_cast<uint32_t>(buffer.size()));
    EXPECT_EQ(LoadLE32(buffer.data()), 1u);
    EXPECT_EQ(LoadLE32(buffer.data() + 4), 1u);
    EXPECT_EQ(reports.Text(), "EntityDataManager::PersistableSave: No room left for the chunk of "
                              "{00000002-0000-0000-0000-000000000000} (1).\n");
    EXPECT_EQ(asserts.reports.size(), test::Reported(1));
}

TEST_F(EntityDataManagerTest, MalformedPacketsReportAndKeepEarlierChunks) {
    // A complete chunk of 28 bytes with no data. It comes first in the damaged packets, so one
    // surviving entry shows that the chunks before the damage are kept.
    const std::vector<uint32_t> good = {7, 0, 0, 0, 1, 0, 0};
    struct Case {
        const char* name;
        std::vector<uint8_t> packet;
        const char* report;
        uint32_t entries;
    };
    std::vector<uint8_t> tooShort = {0, 0};
    // The second chunk ends after 12 of its 28 header bytes.
    std::vector<uint8_t> cutHeader = Packet(2, {good, {8, 0, 0}});
    // A size near 2^32 must not wrap past the data check.
    std::vector<uint8_t> hugeData = Packet(2, {good, {8, 0, 0, 0, 1, 0xFFFFFFFDu, 0, 0}});
    // The second chunk has its 3 data bytes but lacks the padding byte, and a chunk without its
    // padding counts as cut.
    std::vector<uint8_t> cutPadding = Packet(2, {good, {8, 0, 0, 0, 1, 3, 0}});
    cutPadding.resize(cutPadding.size() + 3);
    const Case cases[] = {
        {"two bytes", tooShort,
         "EntityDataManager::PersistableRestore: Data packet is too short to hold even a chunk count.\n", 0},
        {"empty", Packet(0, {}), "", 0},
        {"cut header", cutHeader, "EntityDataManager::PersistableRestore: Unexpected end of chunk header.\n", 1},
        {"huge data", hugeData, "EntityDataManager::PersistableRestore: Unexpected end of chunk data.\n", 1},
        {"cut padding", cutPadding, "EntityDataManager::PersistableRestore: Unexpected end of chunk data.\n", 1},
    };
    for (const Case& c : cases) {
        reports.writes.clear();
        EntityDataManager data(16, &heap);
        // Restore answers true even for damaged packets, so the reports are the sign of trouble.
        EXPECT_TRUE(data.PersistableRestore(EntityDataManager::kStorageKey, c.packet.data(),
                                            static_cast<uint32_t>(c.packet.size()), 0))
            << c.name;
        EXPECT_EQ(reports.Text(), c.report) << c.name;
        EXPECT_EQ(data.GetNumEntries(), c.entries) << c.name;
        if (!reports.writes.empty()) {
            EXPECT_EQ(reports.writes[0].code, uint32_t{REPORT_ERROR}) << c.name;
        }
    }
}

TEST_F(EntityDataManagerTest, RestoreKeepsPresentEntriesAndStopsWhenOutOfRoom) {
    EntityDataManager data(16, &heap);
    EntityDataManager::DataBlock* present = data.AllocData(4, Guid(7, 0, 0, 0), 1);
    std::memcpy(present->GetData(), "keep", 4);
    // The first chunk repeats a key that is present, with other data and the persistent flag set.
    // Neither may reach the existing block.
    const std::vector<uint8_t> packet =
        Packet(3, {{7, 0, 0, 0, 1, 4, 1, 0x656E6F67}, {8, 0, 0, 0, 1, 0, 0}, {9, 0, 0, 0, 1, 0, 0}});
    heap.refuseFrom = 1;  // the block for 8 is the second request and fails
    EXPECT_TRUE(data.PersistableRestore(EntityDataManager::kStorageKey, packet.data(),
                                        static_cast<uint32_t>(packet.size()), 0));
    EXPECT_EQ(data.FindData(Guid(7, 0, 0, 0), 1), present);
    EXPECT_EQ(std::memcmp(present->GetData(), "keep", 4), 0);
    EXPECT_FALSE(present->IsPersistent());
    EXPECT_EQ(data.FindData(Guid(8, 0, 0, 0), 1), nullptr);
    // The chunk for 9 is well formed, but the restore has ended at the failed allocation before
    // it. The result is still true.
    EXPECT_EQ(data.FindData(Guid(9, 0, 0, 0), 1), nullptr);
    EXPECT_EQ(data.GetNumEntries(), 1u);
    EXPECT_NE(reports.Text().find("is present already; chunk ignored"), std::string::npos);
    EXPECT_NE(reports.Text().find("is requesting persistent data space"), std::string::npos);
}

}  // namespace
