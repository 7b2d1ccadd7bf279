// Items in the world and in a character's hands, the inventory's order and
// searches, and the ammunition store.
#include "modules/item/item.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "framework/toolkits/animation/animatestatemachine.h"
#include "framework/toolkits/debugtools/debugdraw.h"

#include "modules/item/throwableitem.h"
#include "modules/player/playerdebug.h"
#include "modules/sentient/inventory.h"
#include "tests/modules/sentient/sentientfixture.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/configuration.h"
#include "tests/support/debugdrawrecorder.h"

namespace {

using test::TestCharacter;
using TOVU::StateMachineSys::AnimateStateMachine;

// An item as the equipment classes make one: picked up and dropped freely.
class TestItem : public Item {
public:
    explicit TestItem(const AttributePacket* pPacket) : Item(pPacket) { AddUsageFlags(USAGE_DROPPABLE | USAGE_PICKUPABLE); }
    void SetSortKey(uint32_t key) { m_sortKey = key; }
    FrameQuery GetParentFrameQuery() const { return m_parentFrameQuery; }
    void ClearUsage(uint32_t flags) { m_usageFlags &= ~flags; }
};

// A throwable in the hand: hidden after a throw until it is shown again.
class TestThrowable : public TestItem, public IThrowableItem {
public:
    explicit TestThrowable(const AttributePacket* pPacket) : TestItem(pPacket) {}
    bool QueryInterface(ClassID classId, void** ppInterface) override {
        if (classId != nullptr && std::strcmp(classId, IThrowableItem::s_classId) == 0) {
            *ppInterface = static_cast<IThrowableItem*>(this);
            return true;
        }
        return TestItem::QueryInterface(classId, ppInterface);
    }
    PhysicsKit::RigidBody* GetRigidBody() override { return nullptr; }
    bool OnContact(Entity* pOther, uint32_t word1, uintptr_t word2) override {
        return TestItem::OnContact(pOther, word1, word2);
    }
    bool Launch(const QvV3d&, const QvV3d&, bool) override { return true; }
    float GetThrowDistance() override { return 10.0f; }
    float GetThrowSpeed() override { return 10.0f; }
    bool NeedsReshow() override { return hidden; }
    void Reshow() override {
        hidden = false;
        ++reshows;
    }
    bool hidden = false;
    int reshows = 0;
};

class ItemTest : public test::SentientTest {
protected:
    void SetUp() override {
        test::SentientTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("TestItem", CreateFromPacket<TestItem>, sizeof(TestItem));
        CClassFactory::Register("TestThrowable", CreateFromPacket<TestThrowable>, sizeof(TestThrowable));
        CClassFactory::Register("PickupItem", CreateFromPacket<PickupItem>, sizeof(PickupItem));
        // The game registers no such class; the test makes one to touch it.
        CClassFactory::Register("HandToHandItem", CreateFromPacket<HandToHandItem>, sizeof(HandToHandItem));
    }
    template <class T = TestItem>
    T* MakeItem(uint32_t n, const char* name, uint32_t amount, uint32_t max, float rightScale = 1.0f,
                const char* cls = "TestItem", bool marked = false) {
        test::AttributePacketBuilder b;
        const std::vector<uint8_t> m = test::LoadMatrix({1.0f, 0.0f, 0.0f}, rightScale);
        b.Create(cls).Instance(Guid(0xF, 0, 0, n)).CreationFlags(1);
        if (marked) b.Section("CAttributeHandler").U32(0, 1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        b.Section("PickupItem");
        if (name[0] != '\0') b.Text(0, name);
        b.U32(2, max).U32(1, amount);
        Create(b);
        return Find<T>(Guid(0xF, 0, 0, n));
    }
};

TEST_F(ItemTest, PhantomRadiusFollowsTheRightAxisOnLayerTen) {
    TestItem* big = MakeItem(1, "clip", 1, 1, 2.0f);
    ASSERT_NE(big, nullptr);
    EXPECT_FLOAT_EQ(big->GetPhantomRadius(), 1.0f);
    EXPECT_TRUE(big->IsPhantomInWorld());
    const uint32_t info = big->GetPhantom()->GetCollidable()->GetCollisionFilterInfo();
    EXPECT_EQ(info, CollisionFilter::MakeFilterInfo(10, 31, big->GetCollisionId()));
    TestItem* flat = MakeItem(2, "clip", 1, 1, 0.0f);  // degenerate: the least radius
    ASSERT_NE(flat, nullptr);
    EXPECT_FLOAT_EQ(flat->GetPhantomRadius(), PickupItem::kMinPhantomRadius);
}

// An item its packet marked draws its phantom on every render while the
// phantom lies in the world: a white box as large as the radius.
TEST_F(ItemTest, AMarkedItemDrawsItsPhantomWhileItLiesInTheWorld) {
    TestItem* marked = MakeItem(1, "clip", 1, 1, 2.0f, "TestItem", true);
    TestItem* plain = MakeItem(2, "clip", 1, 1, 2.0f);
    TestCharacter* c = MakeCharacter(1, {5, 0, 0});
    ASSERT_TRUE(marked && plain && c);
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 1);  // debug drawing on
    auto render = [] {
        ClearDebugDraw();
        CEventHandler::SendMsg(CMsg(iMsgDoRender, uintptr_t{0}));
        return QueuedLines();
    };
    const std::vector<DebugDrawRecord> drawn = render();
    const size_t box = test::kDevelopmentTools ? 12 : 0;  // one box, the marked item's; none in Final
    ASSERT_EQ(drawn.size(), box);
    for (const DebugDrawRecord& line : drawn) {
        EXPECT_EQ(line.shape, DebugDrawKind::Line);
        EXPECT_EQ(line.red + line.green + line.blue, 3 * 255);
        const float dx = line.to.x - line.from.x, dy = line.to.y - line.from.y, dz = line.to.z - line.from.z;
        EXPECT_FLOAT_EQ(std::sqrt(dx * dx + dy * dy + dz * dz), 1.0f);  // the radius
        EXPECT_NEAR(0.5f * (line.to.x + line.from.x), 1.0f, 0.51f);  // round the phantom at x = 1
    }
    ASSERT_TRUE(marked->PickUp(c, false));
    EXPECT_TRUE(render().empty());
    marked->Drop();
    EXPECT_EQ(render().size(), box);
    ClearDebugDraw();
}

TEST_F(ItemTest, TouchPicksUpMergesAndRefusesWhenTheLikeItemIsFull) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    TestItem* first = MakeItem(1, "grenades", 2, 3);
    TestItem* second = MakeItem(2, "grenades", 2, 3);
    TestItem* third = MakeItem(3, "grenades", 1, 3);
    PickupItem* plain = MakeItem<PickupItem>(4, "plain", 1, 1, 1.0f, "PickupItem");
    HandToHandItem* held = MakeItem<HandToHandItem>(5, "bottle", 1, 1, 1.0f, "HandToHandItem");
    ASSERT_TRUE(c && first && second && third && plain && held);

    first->OnContact(c, 2, 0);
    EXPECT_EQ(first->GetOwner(), c);
    EXPECT_FALSE(first->IsPhantomInWorld());
    EXPECT_EQ(c->GetInventory().CountItems(), 1u);
    EXPECT_FALSE(first->PickUp(c, true));  // already owned: refused

    second->OnContact(c, 2, 0);  // merges; the excess is lost
    EXPECT_EQ(first->GetAmount(), 3u);
    EXPECT_EQ(second->GetOwner(), nullptr);
    EXPECT_EQ(c->GetInventory().CountItems(), 1u);

    third->OnContact(c, 2, 0);  // the like item is full: stays in the world
    EXPECT_EQ(third->GetOwner(), nullptr);
    EXPECT_TRUE(third->IsPhantomInWorld());
    EXPECT_EQ(first->GetAmount(), 3u);

    for (PickupItem* p : {plain, static_cast<PickupItem*>(held)}) {  // these cannot be picked up
        p->OnContact(c, 2, 0);
        EXPECT_EQ(p->GetOwner(), nullptr);
        EXPECT_FALSE(p->CanBePickedUp());
        EXPECT_FALSE(p->PickUp(c, true));
    }
    EXPECT_EQ(Base::QueryInterface(held, HandToHandItem::s_classId), held);

    first->Drop();
    EXPECT_EQ(first->GetOwner(), nullptr);
    EXPECT_TRUE(first->IsPhantomInWorld());
    EXPECT_EQ(c->GetInventory().CountItems(), 0u);
    first->Drop();  // unowned: refused, nothing changes
    EXPECT_TRUE(first->IsPhantomInWorld());
}

TEST_F(ItemTest, SplitWithAndWithoutUnlimitedAmmo) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    TestItem* stack = MakeItem(1, "rounds", 5, 10);
    ASSERT_TRUE(c && stack);
    ASSERT_TRUE(stack->PickUp(c, false));
    EXPECT_EQ(stack->Split(6), nullptr);  // more than the stack
    EXPECT_EQ(stack->GetAmount(), 5u);
    EXPECT_EQ(stack->Split(5), stack);  // the whole stack is the item itself

    Item* part = stack->Split(2);
    ASSERT_NE(part, nullptr);
    ASSERT_NE(part, stack);
    EXPECT_EQ(stack->GetAmount(), 3u);
    EXPECT_EQ(part->GetAmount(), 2u);
    EXPECT_EQ(part->GetOwner(), c);
    EXPECT_EQ(c->GetInventory().CountItems(), 2u);  // a separate entry, not merged
    EXPECT_EQ(part->GetUsageFlags() & Item::USAGE_NO_MERGE, 0u);

    PlayerDebug debug;
    debug.m_flags.Set(PlayerDebug::FLAG_UNLIMITED_AMMO);
    Item* free = stack->Split(3);
    ASSERT_NE(free, nullptr);
    EXPECT_NE(free, stack);  // a copy even for the whole stack
    EXPECT_EQ(stack->GetAmount(), 3u);
}

TEST_F(ItemTest, ActiveItemSelectionAndHand) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    ASSERT_NE(c, nullptr);
    c->SelectNextItem();  // empty inventory
    EXPECT_EQ(c->GetActiveItem(), nullptr);
    EXPECT_FALSE(c->IsStateFlagSet(Sentient::STATE_FLAG_ACTIVE_ITEM));
    TestItem* a = MakeItem(1, "a", 1, 1);
    TestItem* b = MakeItem(2, "b", 1, 1);
    ASSERT_TRUE(a && b && a->PickUp(c, false) && b->PickUp(c, false));
    c->SelectNextItem();
    EXPECT_EQ(c->GetActiveItem(), a);
    EXPECT_TRUE(c->IsStateFlagSet(Sentient::STATE_FLAG_ACTIVE_ITEM));
    c->SelectNextItem();
    EXPECT_EQ(c->GetActiveItem(), b);
    c->SelectNextItem();  // wraps
    EXPECT_EQ(c->GetActiveItem(), a);

    c->ClearActiveItemIf(b);
    EXPECT_EQ(c->GetActiveItem(), a);
    c->ClearActiveItemIf(a);
    EXPECT_EQ(c->GetActiveItem(), nullptr);
    EXPECT_TRUE(c->IsStateFlagSet(Sentient::STATE_FLAG_ACTIVE_ITEM));  // left as it was

    // gun_fire uses the active item.
    g_gameTime.gameMs = 5000;
    c->SetActiveItem(b);
    c->UseActiveItem();
    EXPECT_EQ(b->GetLastUseTime(), 5000u);
    EXPECT_EQ(Base::QueryInterface(c, Inventory::s_classId), &c->GetInventory());
    EXPECT_EQ(Base::QueryInterface(c, AmmoStore::s_classId), &c->GetAmmoStore());
}

// The item events on a character with hands: the gun goes to the hand its
// "switchhand" names, "gun_fire" uses it; an item not held in the hand is
// never bound.
TEST_F(ItemTest, ItemEventsMoveTheGunBetweenHandsAndUseIt) {
    UseToolkitCharacter(0.0f);
    if (HasFatalFailure()) return;
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    TestItem* gun = MakeItem(1, "pistol", 1, 1);
    TestItem* pocket = MakeItem(2, "whistle", 1, 1);
    ASSERT_TRUE(c && gun && pocket);
    gun->AddKindFlags(Item::KIND_GUN);
    pocket->AddKindFlags(Item::KIND_GUN)->AddUsageFlags(Item::USAGE_NOT_IN_HAND);
    ASSERT_TRUE(gun->PickUp(c, false) && pocket->PickUp(c, false));
    FrameQuery right = 0, left = 0;
    c->QueryFrame(right, "r_handTAG");
    c->QueryFrame(left, "l_handTAG");
    ASSERT_NE(right, left);

    c->SetActiveItem(gun);
    EXPECT_EQ(gun->GetBindParent(), c);
    EXPECT_EQ(gun->GetParentFrameQuery(), right);
    const struct {
        int32_t value;
        FrameQuery hand;
    } cases[] = {{0, left}, {1, right}, {0, left}, {-7, right}};
    for (const auto& k : cases) {
        const ChrCntl_EventParam p = test::Int(k.value);
        test::SendEvent(c, iMsgSwitchHand, &p, 1);
        EXPECT_EQ(gun->GetBindParent(), c) << k.value;
        EXPECT_EQ(gun->GetParentFrameQuery(), k.hand) << k.value;
    }
    g_gameTime.gameMs = 7000;
    test::SendEvent(c, iMsgGunFire, nullptr, 0);  // its data is not read
    EXPECT_EQ(gun->GetLastUseTime(), 7000u);

    c->SetActiveItem(pocket);
    EXPECT_EQ(gun->GetBindParent(), nullptr);
    EXPECT_EQ(pocket->GetBindParent(), nullptr);
    EXPECT_TRUE(c->IsStateFlagSet(Sentient::STATE_FLAG_ACTIVE_ITEM));

    // "gun_pullout" shows a throwable again only when it is hidden.
    TestThrowable* grenade = MakeItem<TestThrowable>(3, "grenade", 1, 1, 1.0f, "TestThrowable");
    ASSERT_TRUE(grenade && grenade->PickUp(c, false));
    c->SetActiveItem(grenade);
    test::SendEvent(c, iMsgGunPullout, nullptr, 0);
    EXPECT_EQ(grenade->reshows, 0);
    grenade->hidden = true;
    test::SendEvent(c, iMsgGunPullout, nullptr, 0);
    test::SendEvent(c, iMsgGunPullout, nullptr, 0);
    EXPECT_EQ(grenade->reshows, 1);
}

TEST_F(ItemTest, ReadyToUseAfterTheDelayAcrossClockWrap) {
    TestItem* item = MakeItem(1, "gun", 1, 1);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->IsReadyToUse());
    const struct {
        uint32_t used, now;
        bool ready;
    } cases[] = {{1000, 1050, false}, {1000, 1150, true}, {0xFFFFFFF0u, 0x30u, false}, {0xFFFFFFF0u, 0x80u, true}};
    for (const auto& k : cases) {
        g_gameTime.gameMs = k.used;
        item->Use(0);
        g_gameTime.gameMs = k.now;
        EXPECT_EQ(item->IsReadyToUse(), k.ready) << k.used << " " << k.now;
    }
}

TEST_F(ItemTest, InventoryOrderSearchesAndTeardown) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    ASSERT_NE(c, nullptr);
    Inventory& inv = c->GetInventory();
    std::vector<TestItem*> items;
    for (uint32_t i = 0; i < 40; ++i) {
        TestItem* it = MakeItem(10 + i, "", 1, 1);
        ASSERT_NE(it, nullptr);
        it->AddKindFlags(Item::KIND_GUN);
        items.push_back(it);
    }
    // Equal keys keep arrival order; a lower key goes in front, an equal one
    // behind its equals.
    items[0]->SetSortKey(5);
    items[1]->SetSortKey(5);
    items[2]->SetSortKey(1);
    for (int i = 0; i < 3; ++i) inv.Add(items[i]);
    EXPECT_EQ(inv.GetItem(0), items[2]);
    EXPECT_EQ(inv.GetItem(1), items[0]);
    EXPECT_EQ(inv.GetItem(2), items[1]);
    EXPECT_EQ(inv.IndexOf(items[5]), Inventory::NO_INDEX);
    EXPECT_EQ(inv.FindByName(""), nullptr);  // even though the items' names are empty
    EXPECT_EQ(inv.FindByName(nullptr), nullptr);
    for (uint32_t i = 3; i < 40; ++i) inv.Add(items[i]);
    InventorySearchResults results;
    inv.FindWithFlags(&results, 1, 1);
    EXPECT_EQ(results.GetCount(), 31u);
    EXPECT_EQ(inv.CountWithFlags(1, 1), 40u);
    // None of these is owned, so deleting them leaves their entries behind:
    // DropAll still ends, with nothing left.
    inv.DropAll();
    EXPECT_EQ(inv.CountItems(), 0u);
}

TEST_F(ItemTest, DeleteAllDeletesCarriedItemsOnce) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    TestItem* a = MakeItem(1, "a", 1, 1);
    TestItem* b = MakeItem(2, "b", 1, 1);
    ASSERT_TRUE(c && a && b && a->PickUp(c, false) && b->PickUp(c, false));
    b->ClearUsage(Item::USAGE_DROPPABLE);
    c->GetInventory().DropAll();  // a is dropped, b deleted
    EXPECT_EQ(c->GetInventory().CountItems(), 0u);
    EXPECT_EQ(a->GetOwner(), nullptr);
    EXPECT_EQ(Find<TestItem>(Guid(0xF, 0, 0, 2)), nullptr);
    ASSERT_TRUE(a->PickUp(c, false));
    c->GetInventory().DeleteAll();
    EXPECT_EQ(Find<TestItem>(Guid(0xF, 0, 0, 1)), nullptr);
}

// A character on a floor walks into an item by its walk's root motion, which
// its animate machine applies every tick, picks the item up by touch and is
// then killed.
TEST_F(ItemTest, ACharacterWalksOverAnItemByRootMotionAndIsKilled) {
    UseToolkitCharacter(0.05f);
    if (HasFatalFailure()) return;
    UseMachines();
    OneStateTable("TestWalkTable", AnimateStateMachine::kStateMachine_AnimateStateMachine, &AnimateStateMachine::Create,
                  TOVU::StateMachineSys::SM_MSG_APPLY_ROOT_MOTION);
    test::AddGround(*world, CollisionFilter::MakeFilterInfo(1, 0, 0));
    TestCharacter* c = MakeCharacter(1, {0.0f, 0.05f, 0.0f});
    TestItem* item = MakeItem(1, "medkit", 1, 1);  // at (1, 0, 0)
    ASSERT_TRUE(c && item);
    const TOVU::StateMachineSys::TypedPtrData onCharacter = {AnimateStateMachine::kStateMachine_AnimateStateMachine,
                                                             static_cast<Animated*>(c)};
    RootOnFirstTick(c, "TestWalkTable", &onCharacter);
    ASSERT_TRUE(c->SetAnimation("walk", false, true));  // its root taken
    float fastest = 0.0f;
    for (int frame = 0; frame < 60 && item->GetOwner() == nullptr; ++frame) {
        g_gameTime.gameMs += 33;
        Tick(c);
        QvV3d v;
        c->GetCharacterProxy()->GetVelocity(v);
        fastest = std::max(fastest, v.x);
    }
    // Walking only by its root: 0.05 a frame of the clip is 3 m/s.
    EXPECT_NEAR(fastest, 0.05f * 59.94f, 0.3f);
    EXPECT_EQ(item->GetOwner(), c);
    EXPECT_EQ(c->GetInventory().IndexOf(item), 0u);
    EXPECT_GT(c->GetPosition().x, 0.05f);  // the entity follows its proxy
    c->Kill();
    ASSERT_EQ(c->damage.size(), 1u);
    EXPECT_EQ(c->damage[0].m_damageType, uint32_t{DAMAGE_TYPE_KILL});
}

TEST(PlayerDebug, OptionsAreOffWithoutAnInstance) {
    EXPECT_FALSE(PlayerDebug::IsFlagSet(PlayerDebug::FLAG_UNLIMITED_AMMO));
    {
        PlayerDebug debug;
        debug.m_flags.Set(PlayerDebug::FLAG_EQUIP_UPGRADE_AMMO | PlayerDebug::FLAG_TARGETING_TRACES);
        EXPECT_TRUE(PlayerDebug::IsFlagSet(PlayerDebug::FLAG_EQUIP_UPGRADE_AMMO));
        EXPECT_TRUE(PlayerDebug::IsFlagSet(PlayerDebug::FLAG_TARGETING_TRACES));
        EXPECT_FALSE(PlayerDebug::IsFlagSet(PlayerDebug::FLAG_UNLIMITED_AMMO));
    }
    EXPECT_FALSE(PlayerDebug::IsFlagSet(PlayerDebug::FLAG_EQUIP_UPGRADE_AMMO));
}

TEST(AmmoStore, FirstMaximumAndDamageStayAndCountsClamp) {
    AmmoStore store;
    EXPECT_EQ(store.GetCount(3), 0u);
    EXPECT_EQ(store.Add(3, 20.0f, 50, 100), 50u);
    EXPECT_EQ(store.Add(3, 0.0f, 80, 0), 100u);  // max kept, clamped
    EXPECT_EQ(store.GetDamage(3), 20.0f);
    EXPECT_EQ(store.Add(3, 35.0f, 0, 500), 100u);  // neither replaced
    EXPECT_EQ(store.GetMax(3), 100u);
    EXPECT_EQ(store.GetDamage(3), 20.0f);
    EXPECT_EQ(store.Remove(3, 120), 0u);
    EXPECT_EQ(store.Add(9, 1.0f, 10, 0), 0u);  // never given a maximum
    EXPECT_EQ(store.Remove(7, 1), 0u);
    // Types stay in order whatever their arrival, found by bisection.
    for (uint32_t t : {40u, 2u, 17u, 5u, 99u, 1u}) store.Add(t, 0.0f, t, 1000);
    for (uint32_t t : {40u, 2u, 17u, 5u, 99u, 1u}) EXPECT_EQ(store.GetCount(t), t);
    EXPECT_EQ(store.AddEntry(17), nullptr);
    EXPECT_EQ(store.GetCount(4), 0u);
}

}  // namespace
