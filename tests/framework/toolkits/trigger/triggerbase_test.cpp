// Trigger volumes over a live physics world, event scheduler and entity data
// manager: their phantoms, firing rules, touch tracking and stored state.
#include "framework/toolkits/trigger/triggerbase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/persistence/entitydatamanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/time/gametime.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"
#include "tests/physics/entityphysicsfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/debugdrawrecorder.h"

namespace {

using test::AttributePacketBuilder;

// An entity moving at a set velocity, for the direction test.
class Mover : public Entity {
public:
    explicit Mover(const AttributePacket* pPacket) : Entity(pPacket) {}
    // The trigger's direction test reads the velocity through this override, so a test sets the
    // field directly and needs no rigid body or simulation step.
    void GetVelocity(QvV3d& out) override { out = velocity; }
    QvV3d velocity = {0.0f, 0.0f, 0.0f};
};

// Receives the designer messages and notes which entity each one carried.
class Listener : public CEventHandler {
public:
    void Listen(const char* name) {
        // Each id has its own allocation, so its address stays the same when the vector grows.
        // Messages refer to their id by pointer, as msg.Id shows.
        ids.emplace_back(std::make_unique<CEventId>());
        RegisterAndLinkMsg(*ids.back(), name, "BasePtrMsgData*");
    }
    // Every id is unlinked and unregistered while it still exists; the vector frees the ids only
    // after this body has run.
    ~Listener() override {
        for (auto& id : ids) {
            UnLinkMsg(*id);
            UnRegisterMsg(*id);
        }
    }
    void HandleEvents(const CMsg& msg) override {
        const BasePtrMsgData* data = BasePtrMsgData::FromMsg(msg);
        // The cast holds only while the sender puts an Entity in m_pBase. A message without data,
        // or with an empty pointer, is logged with UID 0 instead of being dropped.
        const auto* who = data != nullptr ? static_cast<const Entity*>(data->m_pBase.Get()) : nullptr;
        log += std::string(CRegisteredMsgsName(msg)) + ":" + std::to_string(who != nullptr ? who->GetUID() : 0) + " ";
    }
    static const char* CRegisteredMsgsName(const CMsg& msg) { return msg.Id != nullptr ? msg.Id->m_pName : "?"; }
    std::vector<std::unique_ptr<CEventId>> ids;
    std::string log;
};

void PutFloat(AttributePacketBuilder& b, uint32_t id, float value) { b.Command(id, &value, sizeof(value)); }

// The defaults give an enabled box with no firing limit, delay or interval, so a test changes only
// the settings it is about. The axes are full lengths, which makes the default half extents 1, 2
// and 3.
struct TriggerSetup {
    uint32_t count = 0;
    uint32_t flags = TriggerBase::FLAG_ENABLED;
    uint32_t touchMode = 0;
    uint32_t volumeType = TriggerBase::VOLUME_BOX;
    float delay = 0.0f;
    float interval = 0.0f;
    bool matrix = true;
    bool reverse = false;
    bool switches = false;
    QvV3d axes = {2.0f, 4.0f, 6.0f};
};

// Builds triggers from attribute packets, the way entities are created, and then calls OnContact
// directly in place of real collisions. Results are read from the listener's log. Time moves only
// when a test sets g_gameTime.gameMs, and delayed or touch-tracked firings also need a Tick.
class TriggerTest : public test::EntityPhysicsTest {
protected:
    void SetUp() override {
        test::EntityPhysicsTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before anything is built on it.
        if (HasFatalFailure()) return;
        CClassFactory::Register("TriggerBase", CreateFromPacket<TriggerBase>, sizeof(TriggerBase));
        CClassFactory::Register("Mover", CreateFromPacket<Mover>, sizeof(Mover));
        scheduler = std::make_unique<EventScheduler>(32);
        data = std::make_unique<EntityDataManager>(32, &dataHeap);
        // Game time is global and intervals and delays are measured against it, so each test has
        // to start from zero.
        g_gameTime.gameMs = 0;
        listener = std::make_unique<Listener>();
        listener->Listen("Fired");
        listener->Listen("Backwards");
        ClearDebugDraw();
    }
    void TearDown() override {
        ClearDebugDraw();
        // The listener goes first and takes its links with it. The data manager and the scheduler
        // follow in reverse of the order SetUp made them, and the base fixture is taken down last.
        listener.reset();
        sim.reset();
        data.reset();
        scheduler.reset();
        test::EntityPhysicsTest::TearDown();
    }
    static AttributePacketBuilder Packet(uint32_t n, const TriggerSetup& s) {
        AttributePacketBuilder b;
        b.Create("TriggerBase").Instance(Guid(0x7, 0, 0, n)).CreationFlags(1);
        if (s.matrix) {
            // The first three rows are the right, up and at axes scaled to their lengths, and the
            // last row is the position (10, 20, 30). The volume takes both its size and its place
            // from this matrix.
            float m[16] = {s.axes.x, 0, 0, 0, 0, s.axes.y, 0, 0, 0, 0, s.axes.z, 0, 10, 20, 30, 0};
            b.Section("CSystemCommands").Command(1, m, sizeof(m));
        }
        b.Section("TriggerBase").U32(3, s.volumeType).Text(4, "Fired");
        // The reverse message is left out of the packet when not wanted, not sent as an empty
        // text; a trigger without it stays silent when an entity moves the wrong way.
        if (s.reverse) b.Text(7, "Backwards");
        if (s.switches) b.Text(0, "Toggle").Text(1, "On").Text(2, "Off");
        PutFloat(b, 5, s.delay);
        b.U32(6, s.count).U32(8, s.flags).U32(9, s.touchMode);
        PutFloat(b, 10, s.interval);
        return b;
    }
    // Gives null when the entity was not created, which the persistence test relies on for an
    // exhausted trigger.
    TriggerBase* MakeTrigger(uint32_t n, const TriggerSetup& s) {
        Create(Packet(n, s));
        return Find<TriggerBase>(Guid(0x7, 0, 0, n));
    }
    Mover* MakeMover(uint32_t n) { return MakeAs<Mover>("Mover", n); }
    static void Tick() { CEventHandler::SendMsg(CMsg(iMsgRunningTick, 0)); }
    // The temporary id shares only its name with the id the trigger registered, and that is enough
    // for the message to arrive. It is unregistered before it goes out of scope.
    static void Send(const char* name) {
        CEventId id;
        CEventHandler::RegisterMsg(id, name, "BasePtrMsgData*");
        CEventHandler::SendMsg(CMsg(id, 0));
        CEventHandler::UnRegisterMsg(id);
    }
    // An exhausted trigger is only marked for deletion and stays findable until this runs, so
    // tests call it before they look the trigger up again.
    static void EndTick() { CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity); }
    // A disabled trigger keeps its phantom but has it outside the world, so both the phantom and
    // its world are checked.
    static bool InWorld(const TriggerBase* t) { return t->GetPhantom() != nullptr && t->GetPhantom()->GetWorld() != nullptr; }
    std::string Fired(const Entity* e) const { return "Fired:" + std::to_string(e->GetUID()) + " "; }

    // Declared before data, so it is destroyed after the manager that was given its address.
    test::RecordingAllocator dataHeap;
    std::unique_ptr<EventScheduler> scheduler;
    std::unique_ptr<EntityDataManager> data;
    std::unique_ptr<Listener> listener;
};

TEST_F(TriggerTest, UnsetSettingsStartAtZeroAndNoMatrixGivesNoVolume) {
    AttributePacketBuilder b;
    b.Create("TriggerBase").Instance(Guid(0x7, 0, 0, 1)).CreationFlags(1);
    Create(b);
    TriggerBase* t = Find<TriggerBase>(Guid(0x7, 0, 0, 1));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetPhantom(), nullptr);
    EXPECT_EQ(t->GetPersistentData().count, 0);
    EXPECT_EQ(t->GetPersistentData().flags, 0u);
    EXPECT_EQ(t->GetDelay(), 0.0f);
    EXPECT_EQ(t->GetTouchMode(), 0u);
    EXPECT_EQ(t->GetRetriggerInterval(), 0.0f);
    EXPECT_EQ(t->GetTouchRecord(), nullptr);
}

// Box half extents are half the axis lengths; a sphere's radius is half the
// right axis; the phantom is in the world only while enabled.
TEST_F(TriggerTest, VolumesAreBoxOrSpherePhantomsOnLayerThreeMaterial31) {
    struct Case {
        uint32_t type;
        uint32_t flags;
    };
    uint32_t n = 10;
    for (const Case& c : {Case{TriggerBase::VOLUME_BOX, TriggerBase::FLAG_ENABLED}, Case{TriggerBase::VOLUME_SPHERE, 0}}) {
        TriggerSetup s;
        s.volumeType = c.type;
        s.flags = c.flags;
        TriggerBase* t = MakeTrigger(++n, s);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->GetPhantom(), nullptr);
        EXPECT_EQ(InWorld(t), c.flags != 0) << c.type;
        const PhysicsKit::Collidable* col = t->GetPhantom()->GetCollidable();
        // The layer sits in the low five bits and the material starts at bit 5: 3 + 31 * 32 = 995.
        EXPECT_EQ(col->GetCollisionFilterInfo(), (3u | (31u << 5)));
        EXPECT_EQ(PhysicsProperty::GetEntityFromCollidable(col), t);
        const PhysicsKit::Transform placed = t->GetPhantom()->GetTransform();
        EXPECT_EQ(placed.translation.x, 10.0f);
        EXPECT_EQ(placed.translation.z, 30.0f);
        if (c.type == TriggerBase::VOLUME_BOX) {
            ASSERT_EQ(col->GetShape()->GetType(), PhysicsKit::kShapeBox);
            const auto* box = static_cast<const PhysicsKit::BoxShape*>(col->GetShape());
            EXPECT_EQ(box->GetHalfExtents().x, 1.0f);
            EXPECT_EQ(box->GetHalfExtents().y, 2.0f);
            EXPECT_EQ(box->GetHalfExtents().z, 3.0f);
            EXPECT_EQ(box->GetRadius(), 0.05f);
        } else {
            ASSERT_EQ(col->GetShape()->GetType(), PhysicsKit::kShapeSphere);
            EXPECT_EQ(static_cast<const PhysicsKit::SphereShape*>(col->GetShape())->GetRadius(), 1.0f);
        }
    }
}

TEST_F(TriggerTest, SwitchMessagesMoveThePhantomAndRepeatsChangeNothing) {
    TriggerSetup s;
    s.switches = true;
    TriggerBase* t = MakeTrigger(1, s);
    ASSERT_NE(t, nullptr);
    struct Step {
        const char* msg;
        bool enabled;
    };
    // The trigger is made enabled, so the first On, the second Off and the On after the first
    // Toggle are repeats. The two Toggles start from opposite states and so cover both directions.
    for (const Step& step : {Step{"On", true}, Step{"Off", false}, Step{"Off", false}, Step{"Toggle", true},
                             Step{"On", true}, Step{"Toggle", false}}) {
        Send(step.msg);
        EXPECT_EQ((t->GetPersistentData().flags & TriggerBase::FLAG_ENABLED) != 0, step.enabled) << step.msg;
        EXPECT_EQ(InWorld(t), step.enabled) << step.msg;
    }
}

// The count limits the firings (either message), then the trigger goes at
// the end of the tick; 0 never exhausts.
TEST_F(TriggerTest, CountExhaustsAndDeletesTheTrigger) {
    TriggerSetup s;
    s.count = 3;
    TriggerBase* t = MakeTrigger(1, s);
    Mover* a = MakeMover(2);
    ASSERT_NE(t, nullptr);
    // With no interval set, contacts at 0, 100 and 200 ms all fire, and the third one uses up the
    // count of 3.
    for (uint32_t ms = 0; ms < 3; ++ms) {
        g_gameTime.gameMs = ms * 100;
        EXPECT_TRUE(t->OnContact(a, 0, 0));
    }
    EXPECT_EQ(listener->log, Fired(a) + Fired(a) + Fired(a));
    EndTick();
    EXPECT_EQ(Find<TriggerBase>(Guid(0x7, 0, 0, 1)), nullptr);

    TriggerSetup forever;
    TriggerBase* u = MakeTrigger(3, forever);
    for (uint32_t ms = 0; ms < 5; ++ms) {
        g_gameTime.gameMs = 1000 + ms;
        u->OnContact(a, 0, 0);
    }
    EndTick();
    EXPECT_EQ(Find<TriggerBase>(Guid(0x7, 0, 0, 3)), u);
    // An unlimited trigger has to leave its count at 0; counting down from there would turn it
    // into a limited or negative one.
    EXPECT_EQ(u->GetPersistentData().count, 0);
}

// A firing at time 0 starts the interval; another entity in the same
// millisecond still fires.
TEST_F(TriggerTest, RetriggerIntervalLetsOtherEntitiesOfTheSameMillisecondFire) {
    TriggerSetup s;
    s.interval = 1.0f;
    TriggerBase* t = MakeTrigger(1, s);
    Mover* a = MakeMover(2);
    Mover* b = MakeMover(3);
    struct Touch {
        uint32_t ms;
        Mover* who;
        bool fires;
    };
    // The interval is 1000 ms. At 0 a fires, its repeat is refused, and b still fires. At 500 and
    // 999 the interval is running for both of them, and at 1000 it has just ended, so the bound is
    // inclusive.
    for (const Touch& touch : {Touch{0, a, true}, Touch{0, a, false}, Touch{0, b, true}, Touch{500, a, false},
                               Touch{999, b, false}, Touch{1000, a, true}}) {
        listener->log.clear();
        g_gameTime.gameMs = touch.ms;
        t->OnContact(touch.who, 0, 0);
        EXPECT_EQ(listener->log, touch.fires ? Fired(touch.who) : "") << touch.ms;
    }
}

TEST_F(TriggerTest, DirectionTestFiresForwardOrInReverse) {
    TriggerSetup one;
    one.flags = TriggerBase::FLAG_ENABLED | TriggerBase::FLAG_DIRECTION;
    // The long interval makes a wrongly started one visible: the contact at 5 ms can fire only if
    // the refused contact at 0 ms left the interval alone.
    one.interval = 10.0f;
    TriggerBase* plain = MakeTrigger(1, one);
    one.reverse = true;
    TriggerBase* withReverse = MakeTrigger(2, one);
    Mover* a = MakeMover(3);
    a->velocity = {0.0f, 0.0f, -1.0f};
    // Against the at axis with no reverse message: nothing, and the interval
    // does not start.
    plain->OnContact(a, 0, 0);
    EXPECT_EQ(listener->log, "");
    a->velocity = {0.0f, 0.0f, 1.0f};
    g_gameTime.gameMs = 5;
    plain->OnContact(a, 0, 0);
    EXPECT_EQ(listener->log, Fired(a));

    listener->log.clear();
    a->velocity = {0.0f, 0.0f, -1.0f};
    // The two triggers keep separate intervals, so this one can fire at 5 ms although plain has
    // just fired.
    withReverse->OnContact(a, 0, 0);
    EXPECT_EQ(listener->log, "Backwards:" + std::to_string(a->GetUID()) + " ");
}

// With touch mode 1 an entity fires in the tick after it stops touching;
// the trigger stops ticking once nobody touches it.
TEST_F(TriggerTest, TouchModeOneFiresAfterLeavingAndUnlinksWhenEmpty) {
    TriggerSetup s;
    s.touchMode = 1;
    TriggerBase* t = MakeTrigger(1, s);
    Mover* a = MakeMover(2);
    ASSERT_NE(t->GetTouchRecord(), nullptr);
    EXPECT_FALSE(t->IsLinkedToMsg(iMsgRunningTick));
    t->OnContact(a, 0, 0);
    // A second contact in the same tick must not add the entity again, so the record still holds
    // one entry below.
    t->OnContact(a, 0, 0);
    EXPECT_TRUE(t->IsLinkedToMsg(iMsgRunningTick));
    EXPECT_EQ(t->GetTouchRecord()->m_numCurEnts, 1u);
    // Contacts are gathered between ticks. The first two ticks each follow a new contact, so a
    // still counts as touching and nothing fires; the third has none before it.
    Tick();
    t->OnContact(a, 0, 0);
    Tick();
    EXPECT_EQ(listener->log, "");
    Tick();  // a has left: it fires, and nobody is left to watch
    EXPECT_EQ(listener->log, Fired(a));
    EXPECT_FALSE(t->IsLinkedToMsg(iMsgRunningTick));
    // Emptying the record does not retire the trigger: the next contact links it to the tick
    // again.
    t->OnContact(a, 0, 0);
    EXPECT_TRUE(t->IsLinkedToMsg(iMsgRunningTick));
}

TEST_F(TriggerTest, SeventhEntityInATickIsReportedAndIgnored) {
    TriggerSetup s;
    s.touchMode = 1;
    TriggerBase* t = MakeTrigger(1, s);
    std::vector<Mover*> movers;
    for (uint32_t n = 0; n < 7; ++n) movers.push_back(MakeMover(10 + n));
    // Created after the trigger and movers, so it records only what the contacts report.
    test::RecordingAssertHandler asserts;
    for (Mover* m : movers) t->OnContact(m, 0, 0);
    // The record has room for six entities, so the seventh leaves the count at 6 and is not
    // tracked as touching.
    EXPECT_EQ(t->GetTouchRecord()->m_numCurEnts, 6u);
    EXPECT_FALSE(t->IsTouching(movers[6]));
    // Reported gives the number of reports expected in this build configuration, and the text is
    // compared only where checks are reported.
    ASSERT_EQ(asserts.Expressions().size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.Expressions()[0], "m_pTouchRecord->m_numCurEnts < TouchRecord::MAX_ENTS");
    }
}

// The delayed firing waits in the scheduler; a trigger destroyed first takes
// it (and its data) with it.
TEST_F(TriggerTest, DelayedFiringOfADestroyedTriggerIsDropped) {
    TriggerSetup s;
    s.delay = 0.5f;
    TriggerBase* t = MakeTrigger(1, s);
    Mover* a = MakeMover(2);
    t->OnContact(a, 0, 0);
    EXPECT_EQ(scheduler->GetNumPending(), 1u);
    EXPECT_EQ(listener->log, "");
    delete static_cast<Base*>(t);
    EXPECT_EQ(scheduler->GetNumPending(), 0u);
    // This is well past the 500 ms at which the firing was due, so the tick would deliver it if it
    // were still pending.
    g_gameTime.gameMs = 1000;
    Tick();
    EXPECT_EQ(listener->log, "");
}

// Every trigger registers the two shared ids while it lives: one going
// leaves them registered for the others, the last takes them down.
TEST_F(TriggerTest, TheSharedTriggerIdsStayRegisteredWhileAnyTriggerLives) {
    EXPECT_FALSE(iMsgTrigger.IsRegistered());
    TriggerSetup s;
    // The delay keeps u's firing waiting for a later tick, so the test also shows that a firing
    // still arrives after another trigger has gone.
    s.delay = 0.5f;
    TriggerBase* t = MakeTrigger(1, s);
    TriggerBase* u = MakeTrigger(3, s);
    Mover* a = MakeMover(2);
    ASSERT_TRUE(t != nullptr && u != nullptr);
    delete static_cast<Base*>(t);
    EXPECT_STREQ(iMsgTrigger.GetName(), "iMsgTrigger");
    EXPECT_STREQ(iMsgReverseTrigger.GetName(), "iMsgReverseTrigger");
    u->OnContact(a, 0, 0);
    g_gameTime.gameMs = 500;
    Tick();
    EXPECT_EQ(listener->log, Fired(a));
    delete static_cast<Base*>(u);
    EXPECT_FALSE(iMsgTrigger.IsRegistered());
    EXPECT_FALSE(iMsgReverseTrigger.IsRegistered());
}

TEST_F(TriggerTest, DelayedFiringArrivesOnTheTickAtItsTime) {
    TriggerSetup s;
    s.delay = 0.5f;
    TriggerBase* t = MakeTrigger(1, s);
    Mover* a = MakeMover(2);
    t->OnContact(a, 0, 0);
    // The delay of 0.5 s makes the firing due at exactly 500 ms: one millisecond earlier it stays
    // pending, and at 500 it is delivered.
    g_gameTime.gameMs = 499;
    Tick();
    EXPECT_EQ(listener->log, "");
    g_gameTime.gameMs = 500;
    Tick();
    EXPECT_EQ(listener->log, Fired(a));
}

// Count and flags survive a reload; an exhausted trigger leaves the marker
// that keeps it from being made again.
TEST_F(TriggerTest, PersistentStateSurvivesRecreationAndExhaustionIsFinal) {
    TriggerSetup s;
    s.count = 2;
    s.flags = TriggerBase::FLAG_PERSISTENT;  // stored disabled
    TriggerBase* t = MakeTrigger(1, s);
    Mover* a = MakeMover(2);
    // The direct call fires even though the trigger is disabled and its phantom is out of the
    // world. It takes the count from 2 to 1.
    t->OnContact(a, 0, 0);
    delete static_cast<Base*>(t);
    EntityDataManager::DataBlock* block = data->FindData(Guid(0x7, 0, 0, 1), TriggerBase::PERSISTENT_DATA_ID);
    ASSERT_NE(block, nullptr);
    // The stored block is eight bytes: the count and the flags word.
    EXPECT_EQ(block->GetSize(), 8u);

    // The stored state wins over the packet: the count comes back as 1, not 2, and the trigger
    // stays disabled although the packet enables it.
    s.flags = TriggerBase::FLAG_PERSISTENT | TriggerBase::FLAG_ENABLED;  // the packet says enabled
    t = MakeTrigger(1, s);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetPersistentData().count, 1);
    EXPECT_EQ(t->GetPersistentData().flags, uint32_t{TriggerBase::FLAG_PERSISTENT});
    EXPECT_FALSE(InWorld(t));
    g_gameTime.gameMs = 10;
    // This takes the last firing, so the count reaches 0 and the trigger is marked for deletion.
    t->OnContact(a, 0, 0);
    EndTick();
    EXPECT_EQ(Find<TriggerBase>(Guid(0x7, 0, 0, 1)), nullptr);
    EXPECT_NE(data->FindData(Guid(0x7, 0, 0, 1), EntityDataManager::kRemovedDataId), nullptr);
    EXPECT_EQ(MakeTrigger(1, s), nullptr);
}

TEST_F(TriggerTest, DebugDrawIsRedWhenEnabledBlueWhenNotAndUnlinksWithoutTheBit) {
    TriggerSetup s;
    s.flags = TriggerBase::FLAG_ENABLED | TriggerBase::FLAG_DEBUG_DRAW;
    s.switches = true;
    // This system flag is global, so it is set before the trigger is made and cleared again after
    // the drawing checks.
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 1);  // debug drawing on
    TriggerBase* t = MakeTrigger(1, s);
    ASSERT_TRUE(t->IsLinkedToMsg(iMsgDoRender));
    CEventHandler::SendMsg(CMsg(iMsgDoRender, 0));
    const std::vector<DebugDrawRecord> drawn = QueuedLines();
    // Twelve edges, three axes; Final draws no debug shapes.
    ASSERT_EQ(drawn.size(), test::kDevelopmentTools ? 15u : 0u);
    if constexpr (test::kDevelopmentTools) {
        EXPECT_EQ(drawn[0].red, 160);
        // The box spans the full extents around the centre.
        float minX = 1e9f, maxX = -1e9f;
        // The first twelve lines are the box edges; the axis lines come after them and are left
        // out. With the centre at x = 10 and an axis length of 2, the edges run from 9 to 11.
        for (size_t i = 0; i < 12; ++i) {
            minX = std::min({minX, drawn[i].from.x, drawn[i].to.x});
            maxX = std::max({maxX, drawn[i].from.x, drawn[i].to.x});
        }
        EXPECT_FLOAT_EQ(minX, 9.0f);
        EXPECT_FLOAT_EQ(maxX, 11.0f);
    }
    // Clearing the queue makes the first line afterwards one drawn in the disabled state.
    ClearDebugDraw();
    Send("Off");
    CEventHandler::SendMsg(CMsg(iMsgDoRender, 0));
    ASSERT_EQ(QueuedLines().empty(), !test::kDevelopmentTools);
    if constexpr (test::kDevelopmentTools) { EXPECT_EQ(QueuedLines()[0].blue, 128); }
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 0);


    TriggerSetup quiet;
    TriggerBase* u = MakeTrigger(2, quiet);
    // Linked by hand without FLAG_DEBUG_DRAW: the trigger drops the link itself when the render
    // message reaches it.
    u->LinkMsg(iMsgDoRender, nullptr);
    CEventHandler::SendMsg(CMsg(iMsgDoRender, 0));
    EXPECT_FALSE(u->IsLinkedToMsg(iMsgDoRender));
}

}  // namespace
