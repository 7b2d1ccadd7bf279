// Destructibles made from packets in the running program: health, the
// meta-model's "health" variable, targeting and destruction; and the
// milestone states their meta-model shows.
#include "modules/destructible/destructible.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/core/resourcemanager/resourcemanager.h"
#include "modules/item/itemutil.h"
#include "modules/metamodel/milestonestate.h"
#include "modules/sentient/damagedata.h"
#include "tests/modules/placedobjectsfixture.h"
#include "tests/support/metamodelwriter.h"

namespace {

using test::MatrixAt;

// Copies the float's bit pattern unchanged, because the predicate operands in the model
// description are raw 32-bit words. For example, 50.0f becomes 0x42480000, while a plain cast
// would store the integer 50 and change the threshold.
uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// SetUp registers the model under this id and MakeDestructible sends the same id in its packet, so
// the two must stay equal for an entity to get its meta-model.
const Guid kModelId(0x3D, 0, 0, 1);

class DestructibleTest : public test::PlacedObjectsTest {
protected:
    // The base fixture is set up first, since the record and the entities made later rely on it.
    // The model must be registered before a test makes a destructible that names it.
    void SetUp() override {
        PlacedObjectsTest::SetUp();
        // "Intact" while health > 50: fx1 on entering, fx2 when left below;
        // "Broken" at 50 and under, without effects.
        test::MMDesc d;
        d.assets = {{"enter", "fx\\enter.vfx", "VFX", {0xEFF, 0, 0, 1}}, {"exit", "fx\\exit.vfx", "VFX", {0xEFF, 0, 0, 2}}};
        d.variables = {{"health", MM_TYPE_FLOAT}};
        d.attributes = {{"OnEnterVfx", MM_TYPE_ASSET, 0}, {"OnBreakVfx", MM_TYPE_ASSET, 1}};
        // Both predicates compare variable 0 with 50, and they complement each other: 50.1 holds
        // for the first alone, 50 for the second alone. The closing {0, 1} lists the attributes
        // the state carries, so "Intact" has both effects and "Broken" has none.
        d.states = {{"Intact", "MilestoneState", {}, {{0, MM_OP_GREATER, FloatBits(50.0f)}}, {0, 1}},
                    {"Broken", "MilestoneState", {}, {{0, MM_OP_LESS_EQUAL, FloatBits(50.0f)}}, {}}};
        // Kept in a member rather than a local because the model is made from these bytes and is
        // used until TearDown.
        block = test::MetaModelBlock(d);
        model = MetaModel::FixupPointers(block.data(), static_cast<uint32_t>(block.size()));
        ASSERT_NE(model, nullptr);
        record = CResourceManager::Add("rock", &kModelId, "MetaModel", model, 0);
    }
    // Order matters: entities go first because their meta-model instances use the model, then the
    // record that refers to it, then the model itself. GoogleTest also runs this after a failed
    // assertion in SetUp, hence the null check.
    void TearDown() override {
        SimManager::GetSingleton().DeleteAllEntities();
        delete record;
        if (model != nullptr) MetaModel::Destroy(model);
        PlacedObjectsTest::TearDown();
    }
    // With deleteWhenDestroyed at -1 the command is left out, so the class default applies; 0 or 1
    // is sent as given. The number n is also the x position, which is why effects of entity 1 are
    // reported at 1,2,3.
    Destructible* MakeDestructible(uint32_t n, float health, int deleteWhenDestroyed = -1, bool withModel = true) {
        return Make<Destructible>(
            "Destructible", n, MatrixAt(float(n), 2, 3),
            [&](test::AttributePacketBuilder& b) {
                b.F32(Destructible::CMD_InitialHealth, health);
                if (deleteWhenDestroyed >= 0) b.U32(Destructible::CMD_DeleteWhenDestroyed, uint32_t(deleteWhenDestroyed));
            },
            [&](test::AttributePacketBuilder& b) {
                if (withModel) b.Command(0, test::GuidBytes(kModelId).data(), 16);
            });
    }
    // Calls the entity's handler directly, so it works whether or not the entity is linked to the
    // damage message. Tests of the link itself use IsLinkedToMsg or a broadcast instead.
    static void Hit(Entity* pEntity, float amount) {
        DamageData damage(nullptr, nullptr, amount, DAMAGE_TYPE_GENERIC, nullptr, nullptr, nullptr, nullptr, 0);
        pEntity->HandleEvents(CMsg(iMsgDamage, damage.AsMsgData()));
    }
    // Starts from -1 so that a variable that is not found cannot pass for a health of 0. The
    // entity must have a meta-model instance.
    static float HealthVariable(Entity* pEntity) {
        float value = -1.0f;
        pEntity->GetMetaModelInstance()->GetFloat(CommonHash("health"), value);
        return value;
    }
    static const char* StateName(Entity* pEntity) {
        const MetaModelState* pState = pEntity->GetMetaModelInstance()->GetState();
        return pState != nullptr ? pState->record.GetName() : "";
    }
    // Broadcast to the linked handlers. A destructible enters the target list here and not at
    // creation, so tests that count targets call this first.
    static void PostSpawn() { CEventHandler::SendMsg(CMsg(iMsgPostSpawnInitialize)); }

    std::vector<uint8_t> block;
    MetaModel* model = nullptr;
    CResource* record = nullptr;
};

TEST_F(DestructibleTest, DamageDestroysAtZeroDrivingTheMilestoneEffects) {
    Destructible* rock = MakeDestructible(1, 80.0f);
    ASSERT_NE(rock, nullptr);
    ASSERT_NE(rock->GetMetaModelInstance(), nullptr);
    EXPECT_EQ(rock->GetMaxHealth(), 80.0f);
    // The variable holds a percentage of the maximum, not the health itself: 80 of 80 gives 100.
    EXPECT_FLOAT_EQ(HealthVariable(rock), 100.0f);
    EXPECT_STREQ(StateName(rock), "Intact");
    EXPECT_EQ(Effects(), (std::vector<std::string>{"fx1 1,2,3"}));
    // A target of type 0 once spawned.
    const uint32_t targetsBefore = TargetingManager::GetSingleton().GetTargetCount();
    PostSpawn();
    EXPECT_EQ(TargetingManager::GetSingleton().GetTargetCount(), targetsBefore + 1);

    // A hit that leaves health above 0 changes only the health.
    Hit(rock, 79.5f);
    EXPECT_FLOAT_EQ(rock->GetHealth(), 0.5f);
    // The variable is not refreshed by a hit that does not destroy. With 0.5 of 80 left the
    // percentage would be 0.625 and the state would already be "Broken".
    EXPECT_FLOAT_EQ(HealthVariable(rock), 100.0f);
    EXPECT_FALSE(IsMarkedForDeletion(*rock));

    // Takes 10 from the remaining 0.5; health stops at 0 instead of going to -9.5. The variable
    // then drops to 0, which makes "Intact" give way to "Broken" and play its exit effect.
    Hit(rock, 10.0f);
    EXPECT_EQ(rock->GetHealth(), 0.0f);
    EXPECT_EQ(HealthVariable(rock), 0.0f);
    EXPECT_STREQ(StateName(rock), "Broken");
    EXPECT_EQ(Effects(), (std::vector<std::string>{"fx1 1,2,3", "fx2 1,2,3"}));
    EXPECT_EQ(TargetingManager::GetSingleton().GetTargetCount(), targetsBefore);
    EXPECT_FALSE(rock->IsLinkedToMsg(iMsgDamage));
    // No delete command was sent, so this is the default behaviour.
    EXPECT_TRUE(IsMarkedForDeletion(*rock));
}

TEST_F(DestructibleTest, KeptDestroyedItStaysWithoutTargetOrDamage) {
    // Made without a model, so destruction is also exercised for an entity that has no meta-model
    // instance to update.
    Destructible* crate = MakeDestructible(2, 20.0f, 0, false);
    ASSERT_NE(crate, nullptr);
    PostSpawn();
    const uint32_t targets = TargetingManager::GetSingleton().GetTargetCount();
    Hit(crate, 25.0f);
    EXPECT_EQ(crate->GetHealth(), 0.0f);
    EXPECT_FALSE(IsMarkedForDeletion(*crate));
    EXPECT_EQ(TargetingManager::GetSingleton().GetTargetCount(), targets - 1);
    // Further damage is not received.
    CEventHandler::SendMsg(CMsg(iMsgDamage, uintptr_t{0}));
    // The broadcast reaches linked handlers, and destruction has unlinked the crate.
    EXPECT_EQ(crate->GetHealth(), 0.0f);
    // Destruction takes nothing more off.
    Delete(2);
    // The target was already removed when the crate was destroyed, so deleting the entity must not
    // lower the count a second time.
    EXPECT_EQ(TargetingManager::GetSingleton().GetTargetCount(), targets - 1);
}

TEST_F(DestructibleTest, ZeroOrNegativeInitialHealthDiesAtTheFirstDamage) {
    Destructible* zero = MakeDestructible(3, 0.0f, 0);
    Destructible* negative = MakeDestructible(4, -5.0f, 0);
    ASSERT_NE(zero, nullptr);
    ASSERT_NE(negative, nullptr);
    // One report, from the -5 door of the pair: 0 satisfies the condition. The negative value is
    // then treated as 0.
    EXPECT_EQ(Asserted("m_initialHealth >= 0"), test::Reported(1));
    EXPECT_EQ(negative->GetMaxHealth(), 0.0f);
    for (Destructible* d : {zero, negative}) {
        // With a maximum of 0 there is no meaningful percentage, and the variable is 0, so both
        // start in "Broken".
        EXPECT_EQ(HealthVariable(d), 0.0f);
        EXPECT_STREQ(StateName(d), "Broken");
        // A hit of 0 is enough, because the destruction check follows the damage message and
        // health is already 0.
        Hit(d, 0.0f);
        EXPECT_FALSE(d->IsLinkedToMsg(iMsgDamage));
    }
    // The damage message without data counts as no damage.
    Destructible* healthy = MakeDestructible(5, 10.0f, 0, false);
    healthy->HandleEvents(CMsg(iMsgDamage, uintptr_t{0}));
    EXPECT_EQ(healthy->GetHealth(), 10.0f);
}

TEST_F(DestructibleTest, AStateLeftHealthyPlaysNoExitEffect) {
    ASSERT_NE(MakeDestructible(6, 100.0f), nullptr);
    EXPECT_EQ(Effects().size(), 1u);
    // Deleted at full health: "Intact" is left while its predicate holds.
    Delete(6);
    // Still just the entering effect. In the damage test the exit effect played because health had
    // fallen to 0 before the state was left.
    EXPECT_EQ(Effects().size(), 1u);
}

// An owner whose entity has gone.
struct GoneOwner : IMetaModelOwner {
    Entity* GetEntity() override { return nullptr; }
    IEntityCallback* Create(const MM_Part&, QvFrame*) override { return nullptr; }
};

TEST_F(DestructibleTest, AMilestoneStateWithoutItsEntityPlaysNothing) {
    GoneOwner owner;
    // State 0 is "Intact", which carries both effects, so the silence below comes from the absent
    // entity and not from absent attributes.
    MetaModelState* pState = MilestoneState::Create(model->GetState(0), &owner);
    ASSERT_NE(pState, nullptr);
    pState->OnEnter(nullptr);
    pState->OnExit(nullptr);
    delete pState;
    EXPECT_TRUE(Effects().empty());
    // Entering and leaving together give one report.
    EXPECT_EQ(Asserted("pEntity"), test::Reported(1));
}

TEST(MilestoneStateTest, PredicateOperators) {
    struct Case {
        // The value 6 in the last row matches no known operator; it must yield false and raise the
        // assertion.
        uint16_t op;
        float a, b;
        bool holds;
    } cases[] = {
        {MM_OP_GREATER, 2, 1, true},        {MM_OP_GREATER, 1, 1, false},  {MM_OP_LESS, 1, 2, true},
        {MM_OP_GREATER_EQUAL, 1, 1, true},  {MM_OP_LESS_EQUAL, 1, 1, true}, {MM_OP_LESS_EQUAL, 2, 1, false},
        {MM_OP_EQUAL, 1, 1, true},          {MM_OP_NOT_EQUAL, 1, 1, false}, {6, 1, 1, false},
    };
    test::RecordingAssertHandler asserts;
    for (const Case& c : cases) EXPECT_EQ(EvaluatePredicate(c.op, c.a, c.b), c.holds) << c.op << " " << c.a << " " << c.b;
    // The known operators pass silently, so the single report belongs to the last row.
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    for (const test::RecordedAssert& a : asserts.reports) EXPECT_EQ(a.message, "Unknown predicate operator!");
    EXPECT_EQ(MilestoneState::GetClassId(), CommonHash("MilestoneState"));
}

}  // namespace
