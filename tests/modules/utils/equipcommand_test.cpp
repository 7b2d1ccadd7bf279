// The equip command: sets that stop at the first refusal, the active item
// of players alone, a packet that makes no item, and the run at start.
#include "modules/utils/equipcommand.h"

#include <gtest/gtest.h>

#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/mainloop/mainloop.h"
#include "modules/item/item.h"
#include "tests/modules/sentient/sentientfixture.h"

namespace {

using test::AttributePacketBuilder;
using test::TestCharacter;

// The same id that MakeCharacter(1, ...) gives its character, so a test that passes another number
// there leaves the command with nobody to equip.
const Guid kTarget(0xE, 0, 0, 1);
const Guid kGrenades(0xF, 0, 0, 1);
const Guid kGun(0xF, 0, 0, 2);
const Guid kNoItem(0xF, 0, 0, 3);
const Guid kCommand(0xC, 0, 0, 1);
const Guid kAmmo(0xF, 0, 0, 4);

// An item that characters may pick up.
class PickableItem : public Item {
public:
    explicit PickableItem(const AttributePacket* pPacket) : Item(pPacket) { AddUsageFlags(USAGE_PICKUPABLE); }
};

class EquipCommandTest : public test::SentientTest {
protected:
    void SetUp() override {
        SentientTest::SetUp();
        // A fatal failure in the base SetUp returns from that function only, so without this check
        // the registrations would go on over a half-built fixture.
        if (HasFatalFailure()) return;
        CClassFactory::Register("PickableItem", CreateFromPacket<PickableItem>, sizeof(PickableItem));
        CClassFactory::Register("EquipCommand", CreateFromPacket<EquipCommand>, sizeof(EquipCommand));
        CEventHandler::RegisterMsg(equip, "equip", kBasePtrMsgFormat);
        // Stored, not made at load: grenades of 1 up to 2, a gun, an entity.
        StoreItem(kGrenades, "grenades", 1, 2);
        StoreItem(kGun, "gun", 1, 1);
        StoreItem(kAmmo, "ammo", 1, 9);
        AttributePacketBuilder e;
        // A plain Entity and not an Item, stored like the items above it, so a set can name its
        // packet and spawn something that no inventory takes.
        e.Create("Entity").Instance(kNoItem).CreationFlags(0);
        Create(e);
    }
    void TearDown() override {
        CEventHandler::UnRegisterMsg(equip);
        SentientTest::TearDown();
    }
    // The parameters run amount then maximum, while the packet keeps the amount in field 1 and the
    // maximum in field 2. Grenades of 1 and 2 therefore spawn singly and stack up to two.
    void StoreItem(const Guid& id, const char* name, uint32_t amount, uint32_t max) {
        AttributePacketBuilder b;
        b.Create("PickableItem").Instance(id).CreationFlags(0);
        b.Section("PickupItem").Text(0, name).U32(2, max).U32(1, amount);
        Create(b);
    }
    // Builds the command under a fixed id, so a test calls it once. The target and trigger are
    // written first, and `put` then adds its fields while the "EquipCommand" section is still
    // open, which is why the lambdas name no section. The result is null when the command was not
    // made, hence the ASSERT in each caller.
    EquipCommand* Command(const std::function<void(AttributePacketBuilder&)>& put) {
        AttributePacketBuilder b;
        b.Create("EquipCommand").Instance(kCommand).CreationFlags(1);
        b.Section("EquipCommand").Text(EquipCommand::CMD_TriggerMsg, "equip");
        b.Command(EquipCommand::CMD_Target, &kTarget, sizeof kTarget);
        put(b);
        Create(b);
        return Find<EquipCommand>(kCommand);
    }
    void Trigger() { CEventHandler::SendMsg(CMsg(equip, uintptr_t{0})); }

    CEventId equip;
};

TEST_F(EquipCommandTest, ASetStopsAtTheFirstRefusedItem) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    ASSERT_NE(c, nullptr);
    EquipCommand* e = Command([](AttributePacketBuilder& b) {
        // Five are asked for although a stack holds 2. Had the set run to its end, the spawns
        // would come to 5 + 1 = 6 instead of the 4 expected below.
        b.Command(EquipCommand::CMD_Set1Packet, &kGrenades, sizeof kGrenades).U32(EquipCommand::CMD_Set1Count, 5);
        b.Command(EquipCommand::CMD_Set2Packet, &kGun, sizeof kGun).U32(EquipCommand::CMD_Set2Count, 1);
    });
    ASSERT_NE(e, nullptr);
    // Taken after the character and the command exist, so the difference counts only what the
    // trigger spawns.
    const uint32_t spawnsBefore = sim->GetSpawnCount();
    Trigger();
    // One entry of 2 grenades (the second merged), the third refused and the
    // set ended; then the gun.
    EXPECT_EQ(sim->GetSpawnCount() - spawnsBefore, 4u);
    // One grenade stack and one gun: a refusal ends its own set, and the second set still runs.
    ASSERT_EQ(c->GetInventory().CountItems(), 2u);
    EXPECT_EQ(c->GetActiveItem(), nullptr) << "no active item was asked for";
}

// Two characters share the id; the player alone gets the active item, and
// one that merged into a like item is not made active.
TEST_F(EquipCommandTest, OnlyAPlayerGetsTheActiveItem) {
    TestCharacter* npc = MakeCharacter(1, {0, 0, 0});
    ASSERT_NE(npc, nullptr);
    MakeCharacter(1, {3, 0, 0});
    // The second argument continues the search after that entity. Which of the two comes first is
    // not assumed: if nothing follows the npc, the search from the start finds the other one.
    auto* player = static_cast<TestCharacter*>(sim->FindEntity(kTarget, npc));
    if (player == nullptr) player = static_cast<TestCharacter*>(sim->FindEntity(kTarget, nullptr));
    ASSERT_TRUE(player != nullptr && player != npc);
    made = {npc, player};
    // Both characters carry the target id, so this flag is what sets them apart for the command.
    player->player = true;
    EquipCommand* e = Command([](AttributePacketBuilder& b) {
        b.Command(EquipCommand::CMD_Set1Packet, &kGun, sizeof kGun).U32(EquipCommand::CMD_Set1Count, 1);
        // The grenades are in no set. The npc thus ends with the gun alone, 1 entry, and the
        // player with gun and grenades, 2 entries.
        b.Command(EquipCommand::CMD_ActiveItem, &kGrenades, sizeof kGrenades);
    });
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->HasActiveItem());
    Trigger();
    EXPECT_EQ(npc->GetInventory().CountItems(), 1u);
    EXPECT_EQ(npc->GetActiveItem(), nullptr);
    EXPECT_EQ(player->GetInventory().CountItems(), 2u);
    ASSERT_NE(player->GetActiveItem(), nullptr);
    EXPECT_STREQ(player->GetActiveItem()->GetName(), "grenades");
    Item* first = player->GetActiveItem();
    // Cleared so that the null check after the second trigger means something; otherwise the first
    // grenade would still be active from the first run.
    player->SetActiveItem(nullptr);
    Trigger();  // the second grenade merges into the first: not made active
    EXPECT_EQ(player->GetActiveItem(), nullptr);
    EXPECT_EQ(first->GetAmount(), 2u);
}

TEST_F(EquipCommandTest, APacketThatMakesNoItemIsDeletedWithAReport) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    ASSERT_NE(c, nullptr);
    EquipCommand* e = Command([](AttributePacketBuilder& b) {
        // A count of 2 leaves room for a second spawn, which the search past the first entity
        // below shows did not happen.
        b.Command(EquipCommand::CMD_Set1Packet, &kNoItem, sizeof kNoItem).U32(EquipCommand::CMD_Set1Count, 2);
    });
    ASSERT_NE(e, nullptr);
    Trigger();
    // Deletion is only marked at this point, so the entity can still be found and its flags read.
    auto* made = static_cast<Base*>(sim->FindEntity(kNoItem, nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetFlags() & EVENTHANDLER_FLAG_RECEIVES, 0u) << "marked for deletion";
    EXPECT_EQ(sim->FindEntity(kNoItem, made), nullptr) << "the set ended at it";
    EXPECT_TRUE(Reported("spawns no item"));
    EXPECT_EQ(c->GetInventory().CountItems(), 0u);
}

TEST_F(EquipCommandTest, TheRunAtStartHappensOnceBesideEveryTrigger) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    ASSERT_NE(c, nullptr);
    EquipCommand* e = Command([](AttributePacketBuilder& b) {
        b.Command(EquipCommand::CMD_Set1Packet, &kAmmo, sizeof kAmmo).U32(EquipCommand::CMD_Set1Count, 1);
        b.U32(EquipCommand::CMD_RunAtStart, 1);
    });
    ASSERT_NE(e, nullptr);
    // Reads the inventory anew on each call and gives 0 when there is no ammo, so the amount
    // serves as a count of executions.
    auto ammo = [c]() -> uint32_t {
        Item* p = c->GetInventory().FindByName("ammo");
        return p != nullptr ? p->GetAmount() : 0;
    };
    // Two pre-ticks go straight to the command, yet only one unit may arrive. The maximum of 9
    // leaves room for a second, so a full stack cannot hide a repeated run.
    for (int i = 0; i < 2; ++i) CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningPreTick, uintptr_t{0}), e);
    EXPECT_EQ(ammo(), 1u);
    EXPECT_FALSE(e->IsLinkedToMsg(iMsgRunningPreTick));
    Trigger();
    EXPECT_EQ(ammo(), 2u);
    // An id that matches nobody does nothing.
    const Guid nobody(0xE, 0, 0, 99);
    // Built by hand because Command() fixes both the target and the id. It names no trigger
    // message, so the test calls Execute itself.
    AttributePacketBuilder b;
    b.Create("EquipCommand").Instance(Guid(0xC, 0, 0, 2)).CreationFlags(1);
    b.Section("EquipCommand").Command(EquipCommand::CMD_Target, &nobody, sizeof nobody);
    b.Command(EquipCommand::CMD_Set1Packet, &kAmmo, sizeof kAmmo).U32(EquipCommand::CMD_Set1Count, 1);
    Create(b);
    auto* idle = Find<EquipCommand>(Guid(0xC, 0, 0, 2));
    ASSERT_NE(idle, nullptr);
    idle->Execute();
    EXPECT_EQ(ammo(), 2u);
}

}  // namespace
