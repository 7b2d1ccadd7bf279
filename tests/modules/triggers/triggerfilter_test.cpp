// The filtering, box, sphere and hurt triggers, touched directly through
// their contact hook by player, NPC and vehicle doubles.
#include "modules/triggers/triggerfilter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "modules/npc/npcclassid.h"
#include "modules/player/player.h"
#include "modules/sentient/damagedata.h"
#include "tests/framework/toolkits/animation/animatedfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/support/vehicledouble.h"

namespace {

using test::VehicleDouble;

using test::AttributePacketBuilder;

// Entities that answer one class id each, and log the damage they are sent.
class Target : public Entity {
public:
    explicit Target(const AttributePacket* pPacket) : Entity(pPacket) {}
    // The base sees each message first; only damage is then written down, as
    // "hurt:amount/type/instigator/damager". The trailing space keeps entries apart when several
    // land in one log.
    void HandleEvents(const CMsg& msg) override {
        Entity::HandleEvents(msg);
        if (msg.Id != GetMsgId(iMsgDamage)) return;
        const DamageData* d = DamageData::FromMsg(msg);
        char text[96];
        std::snprintf(text, sizeof text, "hurt:%g/%u/%s/%s ", static_cast<double>(d->m_fDamage), d->m_damageType,
                      d->m_pInstigator.Get() == nullptr ? "noone" : "someone",
                      d->m_pDamager.Get() == damager ? "trigger" : "other");
        *log += text;
    }
    // Borrowed from the fixture and null until SetUp assigns it. It must be set before any damage
    // arrives, because HandleEvents writes through it unchecked.
    std::string* log = nullptr;
    // The trigger expected as the source of the damage, compared by address; any other source is
    // logged as "other".
    Base* damager = nullptr;
};

class PlayerDouble : public Target, public BasePlayer {
public:
    explicit PlayerDouble(const AttributePacket* pPacket) : Target(pPacket) {}
    uint32_t GetControllerPort() override { return 0; }
    Entity* GetEntity() override { return this; }
    // The object has two bases, and BasePlayer does not start at the same address as Target. The
    // caller gets back a bare void pointer, so the cast must happen here; storing this unchanged
    // would hand over the wrong part of the object.
    bool QueryInterface(ClassID classId, void** ppInterface) override {
        if (classId == BasePlayer::s_classId) {
            *ppInterface = static_cast<BasePlayer*>(this);
            return true;
        }
        return Target::QueryInterface(classId, ppInterface);
    }
};

// Answers the NPC class id with itself and leaves all other ids to the base, so a query for a
// player fails.
class NpcDouble : public Target {
public:
    explicit NpcDouble(const AttributePacket* pPacket) : Target(pPacket) {}
    bool QueryInterface(ClassID classId, void** ppInterface) override {
        if (classId == g_npcClassId) {
            *ppInterface = this;
            return true;
        }
        return Target::QueryInterface(classId, ppInterface);
    }
};

// Listens for the "Fired" event that MakeTrigger gives to its triggers and adds one "fired:n"
// entry for each, in the same log as the damage. The order of the two can therefore be checked.
class FiredLog : public CEventHandler {
public:
    explicit FiredLog(std::string* log) : m_log(log) { RegisterAndLinkMsg(m_fired, "Fired", kBasePtrMsgFormat); }
    // Undoes the constructor in reverse: the link goes before the registration it depends on.
    ~FiredLog() override {
        UnLinkMsg(m_fired);
        UnRegisterMsg(m_fired);
    }
    void HandleEvents(const CMsg& msg) override {
        const BasePtrMsgData* data = BasePtrMsgData::FromMsg(msg);
        // The tests' triggers send the touching entity as the event's data, which makes this cast
        // valid. Word 3 of its instance id is the number it was made with; missing data or a null
        // entity is logged as 0.
        const auto* who = data != nullptr ? static_cast<const Entity*>(data->m_pBase.Get()) : nullptr;
        *m_log += "fired:" + std::to_string(who != nullptr ? who->InqInstanceId()->GetWord(3) : 0) + " ";
    }

private:
    CEventId m_fired;
    std::string* m_log;
};

class TriggerFilterTest : public test::AnimatedTest {
protected:
    // Registers the damage message and the classes, then makes the four entities that Touches
    // uses. Their numbers 1 to 4 are the digits seen in the log.
    void SetUp() override {
        test::AnimatedTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterDamageMsg();
        CClassFactory::Register("TriggerBox", CreateFromPacket<TriggerBox>, sizeof(TriggerBox));
        CClassFactory::Register("TriggerSphere", CreateFromPacket<TriggerSphere>, sizeof(TriggerSphere));
        CClassFactory::Register("TriggerHurt", CreateFromPacket<TriggerHurt>, sizeof(TriggerHurt));
        CClassFactory::Register("Player", CreateFromPacket<PlayerDouble>, sizeof(PlayerDouble));
        CClassFactory::Register("Npc", CreateFromPacket<NpcDouble>, sizeof(NpcDouble));
        CClassFactory::Register("Car", CreateFromPacket<VehicleDouble>, sizeof(VehicleDouble));
        scheduler = std::make_unique<EventScheduler>(32);
        fired = std::make_unique<FiredLog>(&log);
        // Touches moves this global clock forward, so it starts again from 0 for each test.
        g_gameTime.gameMs = 0;
        player = MakeAs<PlayerDouble>("Player", 1);
        npc = MakeAs<NpcDouble>("Npc", 2);
        car = MakeAs<VehicleDouble>("Car", 3);
        emptyCar = MakeAs<VehicleDouble>("Car", 4);
        ASSERT_TRUE(player && npc && car && emptyCar);
        // The player drives this car, so a trigger that counts drivers logs the car's contact as
        // "fired:1" too. The other car stays without a driver.
        car->SetDriver(player);
        player->log = npc->log = &log;
    }
    // The simulation is reset by hand ahead of the scheduler, so no entity outlives the scheduler
    // it may have used. The damage message goes only once the entities that handle it are gone.
    void TearDown() override {
        fired.reset();
        sim.reset();
        scheduler.reset();
        UnregisterDamageMsg();
        test::AnimatedTest::TearDown();
    }
    // Creates an enabled trigger that sends "Fired" and returns it by its id, so n must differ
    // between the triggers of one test. Whatever fill adds must open its own section first, or it
    // would land in "TriggerBase".
    template <class T>
    T* MakeTrigger(const char* className, uint32_t n, const std::function<void(AttributePacketBuilder&)>& fill) {
        AttributePacketBuilder b;
        b.Create(className).Instance(Guid(0x7, 0, 0, n)).CreationFlags(1);
        b.Section("TriggerBase").Text(4, "Fired").U32(8, TriggerBase::FLAG_ENABLED);
        if (fill) fill(b);
        Create(b);
        return Find<T>(Guid(0x7, 0, 0, n));
    }
    // Makes a box with the given filter flags. A null group sends no group attribute, which is not
    // the same as sending an empty name.
    TriggerBox* Box(uint32_t n, uint32_t flags, const char* group = nullptr) {
        return MakeTrigger<TriggerBox>("TriggerBox", n, [&](AttributePacketBuilder& b) {
            b.Section("TriggerFilter").U32(0, flags);
            if (group != nullptr) b.Text(1, group);
        });
    }
    // Which of player, NPC, driven car and empty car set the trigger off.
    std::string Touches(TriggerBase* trigger) {
        log.clear();
        // The null at the end is a contact with nothing. It must not fire, yet OnContact still
        // returns true, as it does for entities the filter turns away.
        for (Entity* e : std::vector<Entity*>{player, npc, car, emptyCar, nullptr}) {
            EXPECT_TRUE(trigger->OnContact(e, 0, 0));
            g_gameTime.gameMs += 1000;  // past any re-trigger wait
        }
        return log;
    }

    std::string log;
    std::unique_ptr<EventScheduler> scheduler;
    std::unique_ptr<FiredLog> fired;
    PlayerDouble* player = nullptr;
    NpcDouble* npc = nullptr;
    VehicleDouble* car = nullptr;
    VehicleDouble* emptyCar = nullptr;
};

TEST_F(TriggerFilterTest, FilterFlagsChoosePlayersNpcsAndDrivers) {
    struct Case {
        uint32_t flags;
        const char* fires;
    };
    // Without flags only players fire. 4 adds NPCs, 2 takes players out and 8 lets a car stand for
    // its driver. So 2 | 8 gives nothing, as the only driver is a player, and 1, 16 and 32 change
    // nothing here.
    const Case cases[] = {
        {0, "fired:1 "},
        {4, "fired:1 fired:2 "},
        {6, "fired:2 "},
        {8, "fired:1 fired:1 "},  // the driven car counts as its driver; the empty one never fires
        {2 | 8, ""},
        {1 | 16 | 32, "fired:1 "},
    };
    uint32_t n = 10;
    for (const Case& c : cases) {
        // Names the flags in a failure message, as all cases share the same checks.
        SCOPED_TRACE(c.flags);
        TriggerBox* box = Box(++n, c.flags);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(Touches(box), c.fires);
    }
}

TEST_F(TriggerFilterTest, TheGroupIsTestedOnTheTouchingEntityItself) {
    // The flags let the player, the NPC and the driven car through, so whatever stays silent below
    // is held back by the group.
    TriggerBox* box = Box(1, 4 | 8, "Squad");
    // The trigger was given "Squad"; finding it as "squad" shows that group names ignore case.
    const int32_t squad = groups->GetGroupHandleFromGroupName("squad");
    ASSERT_NE(squad, GroupManager::GROUPHANDLE_BOGUS);  // made by the trigger
    EXPECT_EQ(box->GetGroupFilter(), squad);
    EXPECT_EQ(Touches(box), "");
    groups->AddToGroup(player, squad);
    EXPECT_EQ(Touches(box), "fired:1 ");  // the car's driver is a member, the car is not
    groups->AddToGroup(car, squad);
    groups->AddToGroup(emptyCar, squad);
    // The empty car is a member now but has no driver to count as, so it stays silent. The NPC
    // passes the flags and is stopped by the group.
    EXPECT_EQ(Touches(box), "fired:1 fired:1 ");
    // An empty name clears the condition.
    box->HandleAttributes(test::AsPacket(AttributePacketBuilder().Section("TriggerFilter").Text(1, "").Build()));
    EXPECT_EQ(box->GetGroupFilter(), GroupManager::GROUPHANDLE_BOGUS);
}

TEST_F(TriggerFilterTest, AGroupThatCannotBeMadeLeavesNoGroupCondition) {
    {
        // Takes any reports made while the table fills up. Its scope ends before the next handler
        // starts, so that one sees only what the trigger causes.
        test::RecordingAssertHandler silent;
        for (int i = groups->GetNumGroups(); i < GroupManager::MAX_NUM_GROUPS; ++i)
            groups->RegisterGroup(("g" + std::to_string(i)).c_str());
    }
    test::RecordingAssertHandler asserts;
    TriggerBox* box = Box(1, 0, "OneTooMany");
    // A report is expected exactly in the builds that report checks; the others must drop the
    // group silently.
    ASSERT_EQ(asserts.reports.empty(), !test::kReportsChecks);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports.back().message, "Ran out of groups, trying to create OneTooMany");
    }
    EXPECT_EQ(box->GetGroupFilter(), GroupManager::GROUPHANDLE_BOGUS);
    // The player still fires, so a failed group leaves the filter open and does not shut everyone
    // out.
    EXPECT_EQ(Touches(box), "fired:1 ");
}

TEST_F(TriggerFilterTest, ASphereHasNoFilter) {
    auto* sphere = MakeTrigger<TriggerSphere>("TriggerSphere", 1, [](AttributePacketBuilder& b) {
        b.Section("TriggerFilter").U32(0, 2);  // not its section: ignored
    });
    // Both cars fire under their own numbers, 3 and 4, and not under a driver's. Only the null
    // contact leaves no entry.
    EXPECT_EQ(Touches(sphere), "fired:1 fired:2 fired:3 fired:4 ");
}

TEST_F(TriggerFilterTest, AHurtTriggerSendsEachFiringEntityOneOwnedDamageRecord) {
    auto* hurt = MakeTrigger<TriggerHurt>("TriggerHurt", 1, [](AttributePacketBuilder& b) {
        // Flag 4 lets in the player and the NPC. Both cars stay out, since drivers count only with
        // flag 8.
        b.Section("TriggerFilter").U32(0, 4);
        b.Section("TriggerHurt").F32(0, 10.0f).U32(1, 4);
    });
    player->damager = npc->damager = hurt;
    // In each pair the damage comes before the event. The record names the trigger as its damager
    // and leaves the instigator empty.
    EXPECT_EQ(Touches(hurt), "hurt:10/4/noone/trigger fired:1 hurt:10/4/noone/trigger fired:2 ");
    // Made without sections of its own, to show the defaults: no damage, type 0, no flags and no
    // group.
    auto* plain = MakeTrigger<TriggerHurt>("TriggerHurt", 2, nullptr);
    EXPECT_EQ(plain->GetDamage(), 0.0f);
    EXPECT_EQ(plain->GetDamageType(), 0u);
    EXPECT_EQ(plain->GetFilterFlags(), 0u);
    EXPECT_EQ(plain->GetGroupFilter(), GroupManager::GROUPHANDLE_BOGUS);

    log.clear();
    test::RecordingAssertHandler asserts;
    // A trigger message with no data at all fails the check on pMsgData, which is reported only in
    // builds that report checks.
    hurt->HandleEvents(CMsg(iMsgTrigger, uintptr_t{0}));
    EXPECT_EQ(asserts.Expressions(), test::Reported({"pMsgData"}));
    // Here the data exists but names no entity, a different case from the one above.
    BasePtrMsgData nobody(nullptr);
    hurt->HandleEvents(CMsg(iMsgTrigger, nobody.AsMsgData()));
    EXPECT_EQ(log, "fired:0 fired:0 ");  // the base still passes both on, without damage
}

}  // namespace
