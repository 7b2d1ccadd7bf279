// The character base: placement of its proxy, state flags, team queries,
// the view point cache and its own death; animation events and scripted
// sequences.
#include "tests/modules/sentient/sentientfixture.h"

#include <cmath>
#include <functional>
#include <memory>

#include "common/allocator.h"
#include "graph/graphmanager.h"
#include "modules/sentient/scriptedsequencesm.h"
#include "common/hash.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "framework/toolkits/impactsurface/impactsurfacematrix.h"
#include "pyra/src/pyranames.h"
#include "pyra/src/vfxbyname.h"
#include "tests/support/configuration.h"
#include "tests/support/graphfixtures.h"
#include "tools/streamwriter/ismwriter.h"
#include "tests/support/resourceload.h"
#include "tests/support/pyra/bynamecalls.h"
#include "tools/streamwriter/lebytes.h"

namespace {

using test::SentientTest;
using test::TestCharacter;
using test::Float;
using test::Int;
using test::SendEvent;

TEST_F(SentientTest, FirstLoadMatrixPlacesTheProxyWithTheCharacterFilter) {
    TestCharacter* c = MakeCharacter(1, {3.0f, 1.0f, -2.0f});
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->HasCharacterProxy());
    QvV3d p;
    c->GetCharacterProxy()->GetPosition(p);
    EXPECT_FLOAT_EQ(p.x, 3.0f);
    EXPECT_FLOAT_EQ(p.z, -2.0f);
    const CollisionQueryFilter* f = c->GetCollisionFilter();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->layerMask, 0x4053Eu);
    EXPECT_EQ(f->materialMask, 0x20000u);
    // The proxy's phantoms carry the record's word, a handle, not an address.
    EXPECT_EQ(CollisionFilter::GetQueryFilter(c->GetCollisionFilterWord()), f);
    EXPECT_FLOAT_EQ(c->GetHeight(), 1.8f);
    c->SetCrouched(true);
    EXPECT_FLOAT_EQ(c->GetHeight(), 1.0f);
    EXPECT_FLOAT_EQ(c->GetRadius(), 0.38f);
    // Moving the character moves its proxy.
    c->SetPosition({5.0f, 1.0f, 0.0f});
    c->GetCharacterProxy()->GetPosition(p);
    EXPECT_FLOAT_EQ(p.x, 5.0f);
    EXPECT_EQ(Base::QueryInterface(c, CharacterProxy::s_classId), c->GetCharacterProxy());
}

// Before its first load matrix a character has no proxy: the position
// overrides and bounds act on the entity alone; the first matrix then
// places the proxy and later ones move it.
TEST_F(SentientTest, WithoutAProxyThePlacementActsOnTheEntityAlone) {
    test::AttributePacketBuilder b;
    b.Create("TestCharacter").Instance(Guid(0xE, 0, 0, 9)).CreationFlags(1);
    Create(b);
    auto* c = Find<TestCharacter>(Guid(0xE, 0, 0, 9));
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->HasCharacterProxy());
    QvMatrix m;
    QvMatrixSetIdentity(&m);
    m.pos = {1.0f, 2.0f, 3.0f};
    c->SetMatrixScaled(m);
    c->SetPosition({1.0f, 2.0f, 4.0f});
    c->Translate({1.0f, 0.0f, 0.0f});
    c->AlignUpVector({0.0f, 1.0f, 0.0f});
    EXPECT_FLOAT_EQ(c->GetPosition().x, 2.0f);
    EXPECT_FLOAT_EQ(c->GetPosition().z, 4.0f);
    QvV3d v{9, 9, 9};
    c->GetVelocity(v);
    c->RunTick();  // no proxy step
    EXPECT_FLOAT_EQ(c->GetPosition().y, 2.0f);

    for (const QvV3d& at : {QvV3d{5.0f, 0.0f, 0.0f}, QvV3d{6.0f, 0.0f, 1.0f}}) {
        const std::vector<uint8_t> load = test::LoadMatrix(at);
        test::AttributePacketBuilder update;
        update.Section("CSystemCommands").Command(1, load.data(), uint32_t(load.size()));
        const std::vector<uint8_t> bytes = update.Build();
        c->HandleAttributes(AttributePacket::FromBytes(bytes.data()));
        ASSERT_TRUE(c->HasCharacterProxy());
        QvV3d p;
        c->GetCharacterProxy()->GetPosition(p);
        EXPECT_FLOAT_EQ(p.x, at.x);
        EXPECT_FLOAT_EQ(p.z, at.z);
    }
}

TEST_F(SentientTest, StateFlagsSpan128BitsAndKeepThePreviousTick) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    ASSERT_NE(c, nullptr);
    c->SetStateFlag(100);
    c->SetStateFlag(31);
    EXPECT_TRUE(c->IsStateFlagSet(100));
    EXPECT_TRUE(c->IsStateFlagSet(31));
    EXPECT_FALSE(c->IsStateFlagSet(32));
    EXPECT_FALSE(c->WasStateFlagSet(100));
    c->RunTick();
    EXPECT_TRUE(c->WasStateFlagSet(100));
    c->ResetStateFlag(100);
    EXPECT_FALSE(c->IsStateFlagSet(100));
    EXPECT_TRUE(c->WasStateFlagSet(100));
    c->SetStateFlag(128);  // beyond the set: nothing
    EXPECT_FALSE(c->IsStateFlagSet(128));
    // No root machine: the tick asks the character to make one.
    EXPECT_EQ(c->inits, 1);

    c->SetInterruptable(true);
    c->SetHandToHandDamageOnly(true);
    c->SetHandToHandDamageOnly(false);
    EXPECT_TRUE(c->IsInterruptable());
    EXPECT_FALSE(c->IsHandToHandDamageOnly());
    EXPECT_FALSE(c->IsInScriptedSequence());
}

TEST_F(SentientTest, CountSentientsInRadiusByFilter) {
    TestCharacter* asker = MakeCharacter(1, {0, 0, 0}, 0);
    TestCharacter* friendNear = MakeCharacter(2, {1.0f, 0, 0}, 0);
    TestCharacter* foeNear = MakeCharacter(3, {0, 0, 1.5f}, 1);
    TestCharacter* foeFar = MakeCharacter(4, {0, 0, 2.0f}, 1);  // exactly at the radius: out
    ASSERT_TRUE(asker && friendNear && foeNear && foeFar);
    const struct {
        int32_t filter;
        uint32_t count;
    } cases[] = {{-1, 2}, {0, 1}, {1, 1}, {5, 1}};
    for (const auto& c : cases) EXPECT_EQ(asker->CountSentientsInRadius(2.0f, nullptr, c.filter), c.count) << c.filter;
    const QvV3d far{0, 0, 2.0f};
    EXPECT_EQ(asker->CountSentientsInRadius(0.1f, &far, -1), 1u);
    asker->dead = true;
    EXPECT_EQ(asker->CountSentientsInRadius(100.0f, nullptr, -1), 0u);
}

TEST_F(SentientTest, ViewPointWithoutHeadIsPositionAndFacing) {
    TestCharacter* c = MakeCharacter(1, {2.0f, 0.5f, 0.0f});
    ASSERT_NE(c, nullptr);
    QvV3d pos, dir;
    c->GetViewPoint(&pos, &dir);
    EXPECT_FLOAT_EQ(pos.x, 2.0f);
    EXPECT_FLOAT_EQ(dir.z, 1.0f);
    // Cached for the game millisecond: a move is not seen until time moves
    // on or the tick ends.
    c->SetPosition({7.0f, 0.5f, 0.0f});
    c->GetViewPoint(&pos, nullptr);
    EXPECT_FLOAT_EQ(pos.x, 2.0f);
    g_gameTime.gameMs += 1;
    c->GetViewPoint(&pos, nullptr);
    EXPECT_FLOAT_EQ(pos.x, 7.0f);
}

TEST_F(SentientTest, KillSendsTheWholeHealthAsKillDamageToItself) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    TestCharacter* other = MakeCharacter(2, {1, 0, 0});
    ASSERT_TRUE(c && other);
    c->Kill();
    ASSERT_EQ(c->damage.size(), 1u);
    EXPECT_TRUE(other->damage.empty());
    EXPECT_EQ(c->damage[0].m_damageType, uint32_t{DAMAGE_TYPE_KILL});
    EXPECT_EQ(c->damage[0].m_fDamage, 42.0f);
    EXPECT_EQ(c->damage[0].m_pInstigator.GetPtr(), nullptr);
}

// A damage record that counts its destructions.
class CountedDamage : public DamageData {
public:
    using DamageData::DamageData;
    ~CountedDamage() override { ++destroyed; }
    static inline int destroyed = 0;
};

// Damage goes through the scheduler at delay 0 and arrives at once: a record
// on the sender's stack stays the sender's, a heap record is the
// scheduler's and goes after its delivery; with no target every linked
// receiver gets it.
TEST_F(SentientTest, DamageArrivesAtOnceAndAHeapRecordGoesAfterItsDelivery) {
    EventScheduler scheduler(16);
    TestCharacter* a = MakeCharacter(1, {0, 0, 0});
    TestCharacter* b = MakeCharacter(2, {3, 0, 0});
    ASSERT_TRUE(a && b);
    CountedDamage::destroyed = 0;
    CountedDamage onStack(nullptr, nullptr, 5.0f, DAMAGE_TYPE_GENERIC, nullptr, nullptr, nullptr, nullptr, 0);
    scheduler.SendDelayedMsg(iMsgDamage, a, 0.0f, onStack.AsMsgData(), false);
    ASSERT_EQ(a->damage.size(), 1u);
    EXPECT_TRUE(b->damage.empty());
    EXPECT_EQ(CountedDamage::destroyed, 0);

    auto* heap = new CountedDamage(a, nullptr, 7.0f, DAMAGE_TYPE_BULLET, nullptr, nullptr, nullptr, nullptr, 3);
    scheduler.SendDelayedMsg(iMsgDamage, b, 0.0f, heap->AsMsgData(), true);
    ASSERT_EQ(b->damage.size(), 1u);
    EXPECT_EQ(b->damage[0].m_fDamage, 7.0f);
    EXPECT_EQ(b->damage[0].m_pInstigator.GetPtr(), a);
    EXPECT_EQ(b->damage[0].m_hitPart, 3u);
    EXPECT_EQ(CountedDamage::destroyed, 1);

    heap = new CountedDamage(nullptr, nullptr, 1.0f, DAMAGE_TYPE_GENERIC, nullptr, nullptr, nullptr, nullptr, 0);
    scheduler.SendDelayedMsg(iMsgDamage, nullptr, 0.0f, heap->AsMsgData(), true);
    EXPECT_EQ(a->damage.size(), 2u);
    EXPECT_EQ(b->damage.size(), 2u);
    EXPECT_EQ(CountedDamage::destroyed, 2);

    a->Kill();  // through the scheduler as well, to itself alone
    EXPECT_EQ(a->damage.size(), 3u);
    EXPECT_EQ(b->damage.size(), 2u);
}

const Guid kHitGuid(0x41, 0, 0, 1);

// Effects known by GUID: only kHitGuid, whose effect is "blood".
bool FindHitEffect(const Guid& guid, VFXGuid* pName) {
    if (!(guid == kHitGuid)) return false;
    *pName = VFXName::FromText("blood");
    return true;
}

// The hit effect named by the packet plays, once and at the hit's frame,
// for damage with the bullet or show-hit bit (mask 68) only; an unknown GUID
// leaves none, and a null hand-to-hand GUID makes no unit.
TEST_F(SentientTest, AttributesNameTheHitEffectThatBulletAndShowHitDamagePlay) {
    test::RecordedByNameCalls byNameCalls;
    const Pyra::InitFinder before = Pyra::SetInitFinder(FindHitEffect);
    auto make = [this](uint32_t n, const Guid& effect) {
        test::AttributePacketBuilder b;
        b.Create("TestCharacter").Instance(Guid(0xE, 0, 0, n)).CreationFlags(1);
        b.Section("Sentient").Command(0, test::GuidBytes(effect).data(), 16);
        b.Command(1, test::GuidBytes(Guid()).data(), 16);
        Create(b);
        return Find<TestCharacter>(Guid(0xE, 0, 0, n));
    };
    TestCharacter* c = make(1, kHitGuid);
    test::RecordingAssertHandler warnings;
    TestCharacter* unknown = make(2, Guid(0x41, 0, 0, 2));
    ASSERT_EQ(warnings.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(warnings.reports[0].message.find("cannot find init"), std::string::npos);
    }
    ASSERT_TRUE(c && unknown);
    EXPECT_TRUE(c->HasHitEffect());
    EXPECT_FALSE(unknown->HasHitEffect());
    EXPECT_EQ(c->GetHandToHand(), nullptr);
    const QvV3d at{3, 1, 2}, dir{0, 0, 1}, right{1, 0, 0}, up{0, 1, 0};
    const struct {
        uint32_t type;
        bool plays;
    } cases[] = {{DAMAGE_TYPE_BULLET, true}, {DAMAGE_TYPE_SHOWHIT, true}, {DAMAGE_TYPE_HIT_EFFECT_MASK | 1, true},
                 {DAMAGE_TYPE_GENERIC, false}, {DAMAGE_TYPE_HANDTOHAND, false}, {DAMAGE_TYPE_KILL, false}};
    for (const auto& k : cases) {
        Pyra::GetByNameCalls().clear();
        const DamageData hit(nullptr, nullptr, 1.0f, k.type, &at, &dir, &right, &up, 0);
        c->PlayHitEffect(hit);
        unknown->PlayHitEffect(hit);
        ASSERT_EQ(Pyra::GetByNameCalls().size(), k.plays ? 1u : 0u) << k.type;
        if (!k.plays) continue;
        const Pyra::ByNameCall& call = Pyra::GetByNameCalls()[0];
        EXPECT_STREQ(call.name, "blood");
        EXPECT_EQ(call.owner, nullptr);
        EXPECT_EQ(call.attachIndex, -1);
        EXPECT_EQ(call.pos[0], 3.0f);
        EXPECT_EQ(call.pos[2], 2.0f);
    }
    Pyra::GetByNameCalls().clear();
    Pyra::SetInitFinder(before);
}

TEST_F(SentientTest, EventParametersAreCheckedAndABadEventIsDropped) {
    UseToolkitCharacter(0.0f, true);  // with the bones a hand-to-hand unit looks up
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    ASSERT_NE(c, nullptr);
    const ChrCntl_EventParam one = Int(1), f = Float(1.0f), two[2] = {Int(1), Int(1)};
    SendEvent(c, iMsgSetInterruptable, &f, 1);  // wrong type
    EXPECT_FALSE(c->IsInterruptable());
    SendEvent(c, iMsgSetInterruptable, two, 2);  // wrong count
    EXPECT_FALSE(c->IsInterruptable());
    SendEvent(c, iMsgSetInterruptable, nullptr, 1);  // no array
    CEventHandler::SendMsgToEventHandler(CMsg(iMsgSetInterruptable, uintptr_t{0}), c);  // no block
    EXPECT_FALSE(c->IsInterruptable());
    SendEvent(c, iMsgSetInterruptable, &f, 1);  // the same fault again
    SendEvent(c, iMsgSetInterruptable, &one, 1);
    EXPECT_TRUE(c->IsInterruptable());
    // Each event and fault is reported once.
    auto count = [this](const char* text) {
        size_t n = 0;
        for (const test::RecordedReport& r : reports.writes) n += r.text.find(text) != std::string::npos;
        return n;
    };
    EXPECT_EQ(count("\"setinterruptable\" dropped: its parameter has type"), 1u);
    EXPECT_EQ(count("\"setinterruptable\" dropped: it needs exactly one parameter"), 1u);

    // Hand-to-hand events need a unit.
    SendEvent(c, iMsgHTHDamageOnly, &one, 1);
    EXPECT_FALSE(c->IsHandToHandDamageOnly());
    c->AttachHandToHand(new HandToHand());
    SendEvent(c, iMsgHTHDamageOnly, &one, 1);
    EXPECT_TRUE(c->IsHandToHandDamageOnly());
    SendEvent(c, iMsgSetHTHCollision, &one, 1);
    EXPECT_TRUE(c->GetHandToHand()->IsCollisionEnabled());
}

const Guid kDustGuid(0x42, 0, 0, 1);

bool FindDust(const Guid& guid, VFXGuid* pName) {
    if (!(guid == kDustGuid)) return false;
    *pName = VFXName::FromText("dust");
    return true;
}

// "createimpact" starts once, on the character, the effect that the impact
// table gives for its string and the ground under the proxy; a null string,
// an unknown string and a cell without an effect start nothing.
TEST_F(SentientTest, CreateImpactStartsTheTablesEffectForTheGroundOnce) {
    test::RecordedByNameCalls byNameCalls;
    const Pyra::InitFinder before = Pyra::SetInitFinder(FindDust);
    test::RecordingAllocator heap;
    {
        ImpactSurfaceMatrix table(&heap);
        TestCharacter* c = MakeCharacter(1, {3, 0, 0});
        ASSERT_NE(c, nullptr);
        test::IsmTable t;
        t.impactKeys = {CommonHash("step"), CommonHash("scuff")};
        t.surfaceKeys = {c->GetCharacterProxy()->GetGroundMaterial()};
        t.cells = {0, 0xFFFF};
        t.effects = {kDustGuid};
        ASSERT_NE(test::LoadResource(table, test::IsmImage(t), "impacts", "ISM"), nullptr);
        ChrCntl_EventParam p{};
        p.type = CHRCNTL_EVENT_PARAM_STRING;
        const struct {
            const char* text;
            size_t calls;
        } cases[] = {{nullptr, 0}, {"scuff", 0}, {"slide", 0}, {"step", 1}};
        test::RecordingAssertHandler warnings;  // the table warns of the unknown string
        for (const auto& k : cases) {
            Pyra::GetByNameCalls().clear();
            p.value.s = k.text;
            SendEvent(c, iMsgCreateImpact, &p, 1);
            ASSERT_EQ(Pyra::GetByNameCalls().size(), k.calls) << (k.text != nullptr ? k.text : "null");
        }
        EXPECT_EQ(warnings.reports.size(), test::Reported(1));
        const Pyra::ByNameCall& call = Pyra::GetByNameCalls()[0];
        EXPECT_STREQ(call.name, "dust");
        EXPECT_EQ(call.owner, c);
        EXPECT_EQ(call.attachIndex, -1);
        EXPECT_EQ(call.pos[0], 3.0f);
        Pyra::GetByNameCalls().clear();
    }
    Pyra::SetInitFinder(before);
}

TEST_F(SentientTest, HandToHandDamageGoesToTheCharacterWhoseAnimationFiredIt) {
    UseToolkitCharacter(0.0f, true);
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    TestCharacter* foe = MakeCharacter(2, {1, 0, 0}, 1);
    ASSERT_TRUE(c && foe);
    const ChrCntl_EventParam amount = Float(15.0f);
    SendEvent(c, iMsgHTHDamage, &amount, 1);  // no unit
    c->AttachHandToHand(new HandToHand());
    SendEvent(c, iMsgHTHDamage, &amount, 1);  // no opponent
    EXPECT_TRUE(c->damage.empty());
    foe->AttachHandToHand(new HandToHand());
    c->GetHandToHand()->DefendAgainst(foe->GetHandToHand());
    SendEvent(c, iMsgHTHDamage, &amount, 1);
    ASSERT_EQ(c->damage.size(), 1u);
    EXPECT_TRUE(foe->damage.empty());
    EXPECT_EQ(c->damage[0].m_damageType, uint32_t{DAMAGE_TYPE_HANDTOHAND});
    EXPECT_EQ(c->damage[0].m_fDamage, 15.0f);
    EXPECT_EQ(c->damage[0].m_pInstigator.GetPtr(), foe);
}

TEST_F(SentientTest, ScriptedSequencesStartInterruptAndEnd) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    ASSERT_NE(c, nullptr);
    IScriptedSequenceTarget* target = Base::QueryInterface<IScriptedSequenceTarget>(c, IScriptedSequenceTarget::s_classId);
    ASSERT_EQ(target, static_cast<IScriptedSequenceTarget*>(c));

    constexpr uint32_t kLocked = ScriptedSequence::FLAG_NOT_INTERRUPTIBLE;
    ScriptedSequence* locked = MakeSequence(1, ScriptedSequence::FLAG_SCRIPTED_CONTROL | kLocked);
    ScriptedSequence* open = MakeSequence(2, 0);
    ScriptedSequence* other = MakeSequence(3, kLocked);
    ASSERT_TRUE(locked && open && other);
    EXPECT_TRUE(target->CanStartScriptedSequence(locked));
    target->StartScriptedSequence(locked, false);
    EXPECT_TRUE(target->IsRunningScriptedSequence(nullptr));
    EXPECT_TRUE(target->IsRunningScriptedSequence(locked));
    EXPECT_TRUE(c->IsInScriptedSequence());
    // Not interruptible: a second sequence is refused and nothing changes.
    EXPECT_FALSE(target->CanStartScriptedSequence(other));
    target->StartScriptedSequence(other, false);
    EXPECT_EQ(c->GetScriptedSequence(), locked);
    EXPECT_TRUE(target->CanStartScriptedSequence(locked));
    target->EndScriptedSequence(locked);
    EXPECT_FALSE(c->IsInScriptedSequence());
    EXPECT_FALSE(target->IsRunningScriptedSequence(nullptr));
    EXPECT_TRUE(c->damage.empty());

    // An interruptible one is aborted for the next, and told so: not
    // repeatable, it finishes and goes.
    target->StartScriptedSequence(open, false);
    target->StartScriptedSequence(other, false);
    EXPECT_GE(open->GetLastFinishTime(), 0.0f);
    EXPECT_TRUE(open->IsDeleted());
    EXPECT_EQ(c->GetScriptedSequence(), other);
    target->AbortScriptedSequence(open);  // not the current one: nothing
    EXPECT_EQ(c->GetScriptedSequence(), other);
    target->EndScriptedSequence(other);

    // With flag 4 the proxy moves straight by its velocity, without
    // collision or gravity, while the sequence runs.
    ScriptedSequence* scripted = MakeSequence(4, ScriptedSequence::FLAG_SCRIPTED_MOTION);
    ASSERT_NE(scripted, nullptr);
    CharacterProxy* proxy = c->GetCharacterProxy();
    ASSERT_FALSE(proxy->IsKinematic());
    ASSERT_FALSE(proxy->HasNoGravity());
    target->StartScriptedSequence(scripted, false);
    EXPECT_TRUE(proxy->IsKinematic());
    EXPECT_TRUE(proxy->HasNoGravity());
    EXPECT_FALSE(c->IsInScriptedSequence());  // not 0x20
    target->EndScriptedSequence(scripted);
    EXPECT_FALSE(proxy->IsKinematic());
    EXPECT_FALSE(proxy->HasNoGravity());

    // Kill at the end.
    ScriptedSequence* deadly = MakeSequence(5, ScriptedSequence::FLAG_KILL_AT_END);
    ASSERT_NE(deadly, nullptr);
    target->StartScriptedSequence(deadly, false);
    target->EndScriptedSequence(deadly);
    ASSERT_EQ(c->damage.size(), 1u);
    EXPECT_EQ(c->damage[0].m_damageType, uint32_t{DAMAGE_TYPE_KILL});
}

TEST_F(SentientTest, FacingASequenceIsStrictlyInsideItsCone) {
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});  // facing +z
    ASSERT_NE(c, nullptr);
    const struct {
        QvV3d pos;
        float degrees;
        bool facing;
    } cases[] = {
        {{0, 0, 5}, 60.0f, true},
        {{0, 0, -5}, 60.0f, false},
        {{0, 0, 5}, 0.0f, false},  // on the cone's edge: strict
        {{5, 0, 5}, 44.0f, false},
        {{5, 0, 5}, 46.0f, true},
    };
    uint32_t n = 10;
    for (const auto& k : cases) {
        ScriptedSequence* s = MakeSequence(n++, 0, k.pos, [&k](test::AttributePacketBuilder& b) {
            b.F32(ScriptedSequence::CMD_FacingAngle, k.degrees);
        });
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(c->IsFacingSequence(s), k.facing) << k.pos.x << " " << k.pos.z << " " << k.degrees;
    }
}

}  // namespace

// --- Caches ------------------------------------------------------------------

namespace {

using test::SentientTest;
using test::TestCharacter;

// A character moves by its animation alone: a walk played with its root
// taken gives the proxy the walk's speed; an animation played without (an
// idle, a flinch) moves it no more, instead of leaving the walk's speed on
// the proxy to slide it on.
TEST_F(SentientTest, RootMotionGivesTheProxyItsVelocityAndNoneStopsIt) {
    UseToolkitCharacter(0.1f, false, {}, 2);
    if (HasFatalFailure()) return;
    TestCharacter* c = MakeCharacter(1, {0.0f, 0.0f, 0.0f});
    ASSERT_NE(c, nullptr);
    const auto speedAfter = [c](const char* anim, bool takeRoot) {
        EXPECT_TRUE(c->SetAnimation(anim, false, takeRoot)) << anim;
        for (int i = 0; i < 3; ++i) {
            Tick(c);
            c->ApplyRootMotion();
        }
        QvV3d v{9, 9, 9};
        c->GetCharacterProxy()->GetVelocity(v);
        return std::hypot(v.x, v.z);
    };
    EXPECT_GT(speedAfter("walk", true), 1.0f);
    EXPECT_EQ(speedAfter("idle", false), 0.0f);
    EXPECT_GT(speedAfter("walk", true), 1.0f);
    EXPECT_EQ(speedAfter("idle", true), 0.0f);
}

// The head's frame, 1.7 above the character and turned a quarter round.
TEST_F(SentientTest, ViewPointFollowsTheHeadOncePerMillisecondAndTick) {
    UseToolkitCharacter(0.0f);
    if (HasFatalFailure()) return;
    TestCharacter* c = MakeCharacter(1, {2.0f, 0.0f, 0.0f});
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->HasFrame("m_head"));
    Tick(c);
    QvV3d pos, dir;
    c->GetViewPoint(&pos, &dir);
    EXPECT_NEAR(pos.x, 2.0f, 1e-4f);
    EXPECT_NEAR(pos.y, c->GetPosition().y + 1.7f, 1e-3f);  // the proxy falls a little in the tick
    EXPECT_NEAR(dir.x, 1.0f, 1e-4f);
    EXPECT_NEAR(dir.z, 0.0f, 1e-4f);
    // Within the millisecond the head is not asked again; the tick's end
    // forgets it even at the same time.
    c->SetPosition({4.0f, 0.0f, 0.0f});
    c->GetViewPoint(&pos, nullptr);
    EXPECT_NEAR(pos.x, 2.0f, 1e-4f);
    Tick(c);
    c->GetViewPoint(&pos, nullptr);
    EXPECT_NEAR(pos.x, 4.0f, 1e-4f);
    c->SetPosition({6.0f, 0.0f, 0.0f});
    c->GetViewPoint(nullptr, &dir);
    g_gameTime.gameMs += 1;
    c->GetViewPoint(&pos, nullptr);
    EXPECT_NEAR(pos.x, 6.0f, 1e-4f);
}

// Graph one has nodes at x = 0 and 5; graph two, loaded after the first
// search, a nearer one at x = 1.2 that a new search would take.
TEST_F(SentientTest, TheNavNodeIsSearchedOncePerMillisecondAndMove) {
    DefaultIAllocator heap;
    GraphManager graphs(&heap, 100);
    test::GraphImageBuilder one;
    one.guid = Guid(0x6, 0, 0, 1);
    one.nodes = {{0, 0, 0}, {5, 0, 0}};
    one.RTreeOver(2);
    ASSERT_NE(test::LoadGraph(graphs, one, "one"), nullptr);
    TestCharacter* c = MakeCharacter(1, {0, 0, 0});
    ASSERT_NE(c, nullptr);
    auto nodeX = [c] {
        GraphNodeHandle node;
        QvV3d p{-1, -1, -1};
        return c->GetCurrentNavNode(node).GetPosition(&p) ? p.x : -1.0f;
    };
    // Standing where the lookup starts, the first ask still searches.
    EXPECT_EQ(nodeX(), 0.0f);
    c->SetPosition({1.0f, 0, 0});
    EXPECT_EQ(nodeX(), 0.0f);  // same millisecond: the stored node
    test::GraphImageBuilder two;
    two.guid = Guid(0x6, 0, 0, 2);
    two.nodes = {{1.2f, 0, 0}};
    two.RTreeOver(2);
    ASSERT_NE(test::LoadGraph(graphs, two, "two"), nullptr);
    g_gameTime.gameMs += 1;
    EXPECT_EQ(nodeX(), 1.2f);  // moved and later: searched
    const struct {
        float x;
        uint32_t advance;
        float node;
    } cases[] = {
        {1.00005f, 1, 1.2f},  // a move within the tolerance
        {1.0f, 5, 1.2f},      // standing still while time goes on
        {0.1f, 1, 0.0f},      // a move, later: searched
        {1.0f, 0, 0.0f},      // back, within that search's millisecond
        {1.0f, 1, 1.2f},      // and in the next
    };
    for (const auto& k : cases) {
        c->SetPosition({k.x, 0, 0});
        g_gameTime.gameMs += k.advance;
        EXPECT_EQ(nodeX(), k.node) << k.x << " +" << k.advance;
    }
}

// --- The tree's evaluation ---------------------------------------------------

using namespace TOVU::StateMachineSys;

constexpr uint32_t kHookUpdate = 10;
std::function<void()> g_onUpdate;

// A machine whose every update runs the test's hook.
template <class Base>
class HookSM : public Base {
public:
    explicit HookSM(uint32_t tableID) : Base(tableID) {}
    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override {
        if (messageID != kHookUpdate) return Base::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
        if (g_onUpdate) g_onUpdate();
        return true;
    }
};

// The sequence machine, its every update running the test's hook.
class HookSSM : public ScriptedSequenceSM {
public:
    HookSSM(uint32_t tableID, const TypedPtrData* pParams) : ScriptedSequenceSM(tableID, pParams) {}
    static StateMachine* Create(uint32_t tableID, void* pInitData) {
        void* pMemory = Allocate(sizeof(HookSSM));
        return pMemory != nullptr ? new (pMemory) HookSSM(tableID, static_cast<const TypedPtrData*>(pInitData))
                                  : nullptr;
    }
    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override {
        if (messageID != kHookUpdate)
            return ScriptedSequenceSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
        if (g_onUpdate) g_onUpdate();
        return true;
    }
};

// A hook table and the scripted-sequence table, over the sequence machine,
// each one state that sends the hook's update.
class SentientMachineTest : public SentientTest {
protected:
    void SetUp() override {
        SentientTest::SetUp();
        if (HasFatalFailure()) return;
        UseMachines();
        OneStateTable("TestHookTable", 0x7E57A001, &StateMachine::Create<HookSM<StateMachine>>, kHookUpdate);
        OneStateTable(ScriptedSequenceSM::kTableName, ScriptedSequenceSM::kClassID,
                      &HookSSM::Create, kHookUpdate);
    }
    void TearDown() override {
        g_onUpdate = nullptr;
        SentientTest::TearDown();
    }
    // A character whose first tick roots the hook machine.
    TestCharacter* Make(uint32_t n) {
        TestCharacter* c = MakeCharacter(n, {0, 0, 0});
        if (c == nullptr) return nullptr;
        RootOnFirstTick(c, "TestHookTable");
        c->RunTick();
        return c;
    }
};

// Started from inside the evaluation, a sequence's machine and its skip
// wait for the tick's pending step; ended there with kill-at-end, the
// character's death and removal wait likewise, once each, in that order.
TEST_F(SentientMachineTest, ChangesMadeDuringEvaluationWaitForThePendingStep) {
    TestCharacter* c = Make(1);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->GetRootStateMachine(), nullptr);
    ScriptedSequence* deadly = MakeSequence(1, ScriptedSequence::FLAG_KILL_AT_END);
    ASSERT_NE(deadly, nullptr);
    uint32_t stateDuring = 0;
    bool busyDuring = false;
    StateMachine* machineDuring = nullptr;
    g_onUpdate = [&] {
        busyDuring = c->IsStateMachineBusy();
        c->StartScriptedSequence(deadly, true);
        stateDuring = c->GetScriptedSequenceState();
        machineDuring = c->GetStateMachineTree().FindByClassID(ScriptedSequenceSM::kClassID);
        g_onUpdate = nullptr;
    };
    c->RunTick();
    EXPECT_TRUE(busyDuring);
    EXPECT_EQ(stateDuring, uint32_t{Sentient::SS_RUNNING | Sentient::SS_INSERT_PENDING | Sentient::SS_SKIP_PENDING});
    EXPECT_EQ(machineDuring, nullptr);
    auto* sm = static_cast<ScriptedSequenceSM*>(c->GetRootStateMachine());
    ASSERT_NE(sm, nullptr);
    ASSERT_EQ(sm->GetClassID(), ScriptedSequenceSM::kClassID);
    EXPECT_EQ(sm->GetScriptedSequence(), deadly);
    EXPECT_TRUE(sm->GetFlags() & ScriptedSequenceSM::FLAG_BEGIN);
    EXPECT_EQ(c->GetScriptedSequenceState(), uint32_t{Sentient::SS_RUNNING});
    // Starting the sequence that already drives it only applies the skip.
    c->StartScriptedSequence(deadly, true);
    EXPECT_EQ(c->GetRootStateMachine(), sm);
    EXPECT_TRUE(sm->GetFlags() & ScriptedSequenceSM::FLAG_BEGIN);

    size_t damageDuring = 99, removalsDuring = 99;
    g_onUpdate = [&] {
        c->EndScriptedSequence(deadly);
        damageDuring = c->damage.size();
        removalsDuring = c->removals.size();
        g_onUpdate = nullptr;
    };
    c->RunTick();
    EXPECT_EQ(damageDuring, 0u);
    EXPECT_EQ(removalsDuring, 0u);
    ASSERT_EQ(c->damage.size(), 1u);
    EXPECT_EQ(c->damage[0].m_damageType, uint32_t{DAMAGE_TYPE_KILL});
    EXPECT_EQ(c->removals, std::vector<size_t>{1});  // after the kill
    EXPECT_EQ(c->GetRootStateMachine(), sm);  // left for its own exit
    c->RunTick();
    EXPECT_EQ(c->damage.size(), 1u);
}

// A sequence started and ended within one evaluation leaves no machine to
// insert for it.
TEST_F(SentientMachineTest, ASequenceEndedBeforeItsMachineWasInsertedGetsNone) {
    TestCharacter* c = Make(1);
    ASSERT_NE(c, nullptr);
    StateMachine* hook = c->GetRootStateMachine();
    ScriptedSequence* brief = MakeSequence(2, 0);
    ASSERT_NE(brief, nullptr);
    g_onUpdate = [&] {
        c->StartScriptedSequence(brief, true);
        c->EndScriptedSequence(brief);
        g_onUpdate = nullptr;
    };
    c->RunTick();
    EXPECT_EQ(c->GetRootStateMachine(), hook);
    EXPECT_EQ(c->GetScriptedSequenceState(), 0u);
}

}  // namespace
