// The character data manager over real streams, images and animated
// entities: loads and refusals, the bank reaching its character's instances
// only, instance grouping, and unloads.
#include "framework/toolkits/animation/cctdatamanager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/framework/toolkits/animation/animatedfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/resourceload.h"

namespace {

using test::AnimatedTest;
using test::CctAnimDesc;
using test::CctCharacterDesc;
using test::LoadResource;
using test::TestAnimated;

// Overwrites four bytes in place, lowest byte first: 0x8001 becomes 01 80 00 00. The vector must
// already reach `at` + 4, as the indexing does not check.
void PutLE32(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

std::vector<uint8_t> CharacterFile(uint32_t id) {
    CctCharacterDesc desc;
    desc.skeletons.push_back(test::CctChainSkeleton(2));
    std::vector<uint8_t> bytes = test::BuildCctCharacter(desc);
    // The builder has no part in the id; it is patched into the finished image at the offset the
    // manager reads it from.
    PutLE32(bytes, CCTDataManager::kCharacterIdOffset, id);
    return bytes;
}

// Makes a bank with the single animation "run". The id shares its offset with the one in a
// character file. Just the header's count of node values is patched, so a test can claim 40 or
// 0x8001 values without the bank holding more data.
std::vector<uint8_t> BankFile(uint32_t characterId, uint32_t nodeValues) {
    std::vector<uint8_t> bytes = test::BuildCctMotionBank({{"run"}, {CctAnimDesc{"run"}}});
    PutLE32(bytes, CCTDataManager::kCharacterIdOffset, characterId);
    PutLE32(bytes, CCTDataManager::kBankNodeValuesOffset, nodeValues);
    return bytes;
}

class CCTDataManagerTest : public AnimatedTest {
protected:
    void SetUp() override {
        AnimatedTest::SetUp();
        ReportAddTarget(0, &reports);
        // The second argument is the number of characters the manager can hold; the capacity test
        // makes its own manager with 2.
        manager = std::make_unique<CCTDataManager>(&dataHeap, 64);
    }
    // The simulation goes first, while the characters are still loaded. The loads are then undone
    // newest first, so a bank goes before the character it was loaded for. With the manager gone
    // too, the heap must have no live block and no reference left, which makes every test here a
    // leak check.
    void TearDown() override {
        sim.reset();
        for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) manager->Unload(it->second, it->first);
        manager.reset();
        EXPECT_TRUE(dataHeap.live.empty());
        EXPECT_EQ(dataHeap.refs, 0u);
        ReportRemoveTarget(0);
        AnimatedTest::TearDown();
    }
    // A refused load gives null and is not listed, so TearDown unloads just what was really
    // loaded. The type is kept as a bare pointer and must outlive the test body; string literals
    // do.
    void* Load(const std::vector<uint8_t>& bytes, const char* type, int64_t size = -1) {
        void* object = LoadResource(*manager, bytes, "hero", type, size);
        if (object != nullptr) loaded.emplace_back(object, type);
        return object;
    }
    void Unload(void* object) {
        for (auto it = loaded.begin(); it != loaded.end(); ++it) {
            if (it->first != object) continue;
            EXPECT_TRUE(manager->Unload(it->second, object));
            // Taking the entry out keeps TearDown from unloading the object a second time. The
            // erase invalidates the iterator, hence the return right after it.
            loaded.erase(it);
            return;
        }
        ADD_FAILURE() << "not loaded";
    }
    // An animated entity of a character the manager loaded.
    TestAnimated* AnimatedOf(ChrCntl_Character* character, uint32_t n) {
        // MakeAnimated takes no character argument, so the global is switched around the call and
        // put back for whatever uses the fixture's own character afterwards.
        ChrCntl_Character* fixtures = test::g_character;
        test::g_character = character;
        TestAnimated* animated = MakeAnimated(n);
        test::g_character = fixtures;
        return animated;
    }
    static int32_t NodeRoom(const TestAnimated* animated) {
        return animated->GetAnimViewInfo()->nodeValues->capacity;
    }

    // Declared ahead of the manager, so it is still there when the manager is destroyed.
    test::RecordingAllocator dataHeap;
    test::RecordingReportTarget reports;
    std::unique_ptr<CCTDataManager> manager;
    std::vector<std::pair<void*, const char*>> loaded;
};

TEST_F(CCTDataManagerTest, ABankStreamedInReachesExactlyItsCharactersInstancesAndUnloadingTheCharacterDropsThem) {
    auto* hero = static_cast<ChrCntl_Character*>(Load(CharacterFile(7), "RCB"));
    auto* other = static_cast<ChrCntl_Character*>(Load(CharacterFile(9), "RCB"));
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(other, nullptr);
    const uint32_t id = 7;
    EXPECT_EQ(manager->FindCharacter(&id), hero);
    TestAnimated* first = AnimatedOf(hero, 1);
    // The stranger is made between the hero's two instances, so the bank has to reach both of them
    // without touching the one in the middle.
    TestAnimated* stranger = AnimatedOf(other, 2);
    TestAnimated* second = AnimatedOf(hero, 3);
    ASSERT_NE(second->GetAnimViewInfo(), nullptr);
    // Taken before the bank is loaded, to show that the stranger's room does not change at all.
    const int32_t before = NodeRoom(stranger);

    ASSERT_NE(Load(BankFile(7, 40), "BNK"), nullptr);
    EXPECT_GE(NodeRoom(first), 40);
    EXPECT_GE(NodeRoom(second), 40);
    EXPECT_EQ(NodeRoom(stranger), before);
    // Bound once, on the definition both instances share.
    EXPECT_NE(ChrCntl_FindAnimByKey(hero, ChrCntl_NameHash("run")), nullptr);
    EXPECT_EQ(ChrCntl_FindAnimByKey(other, ChrCntl_NameHash("run")), nullptr);

    // The hero goes while its bank stays loaded. Both of its instances leave the manager's list,
    // and the stranger's is the one left.
    Unload(hero);
    EXPECT_EQ(manager->FindCharacter(&id), nullptr);
    const std::list<AnimViewInfo*> left{stranger->GetAnimViewInfo()};
    EXPECT_EQ(manager->GetInstances(), left);
    EXPECT_EQ(manager->GetCharacterCount(), 1u);
}

// Made after the bank arrived, an instance has the bank's room at once, in
// its own values and in every state history record.
TEST_F(CCTDataManagerTest, AnInstanceMadeAfterItsCharactersBankHasTheBanksRoom) {
    auto* hero = static_cast<ChrCntl_Character*>(Load(CharacterFile(7), "RCB"));
    auto* other = static_cast<ChrCntl_Character*>(Load(CharacterFile(9), "RCB"));
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(other, nullptr);
    // The order is the reverse of the test above: the bank is loaded first and the instances are
    // made afterwards, so the room must come from what the character already has bound.
    ASSERT_NE(Load(BankFile(7, 40), "BNK"), nullptr);
    TestAnimated* late = AnimatedOf(hero, 1);
    TestAnimated* stranger = AnimatedOf(other, 2);
    ASSERT_NE(late->GetAnimViewInfo(), nullptr);
    EXPECT_GE(NodeRoom(late), 40);
    for (const ChrCntl_StateHistory& record : late->GetAnimViewInfo()->stateHistory) {
        ASSERT_NE(record.nodeValues, nullptr);
        EXPECT_GE(record.nodeValues->capacity, 40);
    }
    EXPECT_LT(NodeRoom(stranger), 40) << "another character's bank";
    // Its secondary views (a layered pain or reload) have it too.
    late->CreateSecondaryAnimViewInfo(2);
    int32_t views = 0;
    // The walk begins at nextViewInfo, so the main view, checked above, is left out of the count.
    for (const AnimViewInfo* v = late->GetAnimViewInfo()->nextViewInfo; v != nullptr; v = v->nextViewInfo, ++views) {
        EXPECT_GE(v->nodeValues->capacity, 40);
        for (const ChrCntl_StateHistory& record : v->stateHistory) EXPECT_GE(record.nodeValues->capacity, 40);
    }
    EXPECT_EQ(views, 2);
    // Late's main view, its two secondary views and the stranger's main view: secondary views are
    // listed as instances as well.
    EXPECT_EQ(manager->GetInstances().size(), 4u);
}

TEST_F(CCTDataManagerTest, InstancesStandGroupedByCharacterANewCharacterLast) {
    auto* a = static_cast<ChrCntl_Character*>(Load(CharacterFile(1), "RCB"));
    auto* b = static_cast<ChrCntl_Character*>(Load(CharacterFile(2), "RCB"));
    auto* c = static_cast<ChrCntl_Character*>(Load(CharacterFile(3), "RCB"));
    // Zeroed views with nothing but the character pointer set, which is enough for the grouping.
    AnimViewInfo a1{}, b1{}, a2{}, c1{}, b2{};
    a1.character = a2.character = a;
    b1.character = b2.character = b;
    c1.character = c;
    for (AnimViewInfo* v : {&a1, &b1, &a2, &c1, &b2}) manager->AddInstance(v);
    // A view goes in front of its character's group, or to the end if the character has none yet.
    // Step by step: a1; a1 b1; a2 a1 b1; a2 a1 b1 c1; a2 a1 b2 b1 c1.
    EXPECT_EQ(manager->GetInstances(), (std::list<AnimViewInfo*>{&a2, &a1, &b2, &b1, &c1}));
    manager->RemoveInstance(&b2);
    Unload(a);
    EXPECT_EQ(manager->GetInstances(), (std::list<AnimViewInfo*>{&b1, &c1}));
    // The views live on this function's stack, so the remaining ones must leave the list before
    // the manager outlives them.
    manager->RemoveInstance(&b1);
    manager->RemoveInstance(&c1);
}

TEST_F(CCTDataManagerTest, RefusedFilesReturnTheirMemoryAndBindOrListNothing) {
    // Gives the banks for id 5 a character to belong to, so their refusals have other causes. The
    // bank for id 8 has none.
    ASSERT_NE(Load(CharacterFile(5), "RCB"), nullptr);
    std::vector<uint8_t> badTable = CharacterFile(6);
    // Moves the table offset in the first word to 64 bytes beyond the end of the file.
    PutLE32(badTable, 0, uint32_t(badTable.size()) + 64);
    std::vector<uint8_t> oldCharacter = CharacterFile(6);
    PutLE32(oldCharacter, CCTDataManager::kVersionOffset, 19);
    std::vector<uint8_t> oldBank = BankFile(5, 4);
    PutLE32(oldBank, CCTDataManager::kVersionOffset, 6);
    std::vector<uint8_t> badBank = BankFile(5, 4);
    PutLE32(badBank, 0, 2);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* type;
        // -1 is the default of Load; 11 and 31 are shorter than the headers, and 100000 is more
        // than the stream holds.
        int64_t size;
        const char* report;
    } cases[] = {
        {"wrong character version", oldCharacter, "RCB", -1, "the version is not 20"},
        {"wrong bank version", oldBank, "BNK", -1, "the version is not 7"},
        {"character shorter than its header", CharacterFile(6), "RCB", 11, "shorter than its header"},
        {"bank shorter than its header", BankFile(5, 4), "BNK", 31, "shorter than its header"},
        {"fix-up refused", badTable, "RCB", -1, "fix-up table outside the file"},
        {"bank fix-up refused", badBank, "BNK", -1, "BNK \"hero\": "},
        {"size past the stream", CharacterFile(6), "RCB", 100000, "larger than its stream"},
        {"too many node values", BankFile(5, 0x8001), "BNK", -1, "above 32768"},
        {"bank without character", BankFile(8, 4), "BNK", -1, "trying to load bank without character."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::RecordingAssertHandler asserts;
        // Emptied per case, so the text searched below cannot come from an earlier refusal.
        reports.writes.clear();
        const size_t live = dataHeap.live.size();
        EXPECT_EQ(Load(c.bytes, c.type, c.size), nullptr);
        // An unchanged number of live blocks shows that whatever the load allocated before
        // refusing has been returned.
        EXPECT_EQ(dataHeap.live.size(), live);
        EXPECT_NE(reports.Text().find(c.report), std::string::npos) << reports.Text();
        EXPECT_EQ(manager->GetCharacterCount(), 1u);
    }
    const uint32_t id = 5;
    // Four of the refused banks name character 5 and hold "run", so finding it here would mean one
    // was bound before it was refused.
    EXPECT_EQ(ChrCntl_FindAnimByKey(manager->FindCharacter(&id), ChrCntl_NameHash("run")), nullptr);
}

TEST_F(CCTDataManagerTest, ACharacterPastTheCapacityIsRefusedAndTheArrayNeverGrows) {
    // The first manager is destroyed before its successor is made; nothing has been loaded yet, so
    // no object is left behind with it.
    manager.reset();
    manager = std::make_unique<CCTDataManager>(&dataHeap, 2);
    ASSERT_NE(Load(CharacterFile(1), "RCB"), nullptr);
    ASSERT_NE(Load(CharacterFile(2), "RCB"), nullptr);
    test::RecordingAssertHandler asserts;
    const size_t live = dataHeap.live.size();
    EXPECT_EQ(Load(CharacterFile(3), "RCB"), nullptr);
    ASSERT_EQ(asserts.Expressions(), test::Reported({"!full"}));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "m_characterArray.capacity() == capacity");
    }
    // The third file is refused for lack of a slot, and its memory goes back to the heap like that
    // of a malformed one.
    EXPECT_EQ(dataHeap.live.size(), live);
    EXPECT_EQ(manager->GetCharacterCount(), 2u);
}

TEST_F(CCTDataManagerTest, UnloadsFreeTheirDataWhateverIsStillLoaded) {
    void* character = Load(CharacterFile(4), "RCB");
    void* bank = Load(BankFile(4, 2), "BNK");
    ASSERT_NE(bank, nullptr);
    // The character goes before its bank, the opposite of the order TearDown uses.
    Unload(character);
    // The bank's character has gone: only its memory is freed.
    Unload(bank);
    EXPECT_TRUE(dataHeap.live.empty());

    test::RecordingAssertHandler asserts;
    // LoadResource is called directly because nothing is to be listed for TearDown. A type that is
    // neither bank nor character asserts once on load, which gives null, and once on unload, which
    // still answers true.
    EXPECT_EQ(LoadResource(*manager, CharacterFile(4), "hero", "TXT"), nullptr);
    EXPECT_TRUE(manager->Unload("TXT", &asserts));
    EXPECT_EQ(asserts.Expressions(), test::Reported({"isBank || isCharacter", "isBank || isCharacter"}));
}

}  // namespace
