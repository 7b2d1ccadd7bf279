// The glue's entities: spawned from FX objects, placed, read and deleted, and
// the animation view of an animated owner.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "framework/core/graphics/geometryrenderdata.h"
#include "framework/core/graphics/objecthandle.h"
#include "framework/core/graphics/wrinklemap.h"
#include "vandre/plugin/userdata/qpuserdata.h"
#include "framework/modules/vfx/vfxbehaviours.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/types/teffectparticlesystem.h"
#include "pyra/src/vfxmanager.h"
#include "tests/framework/modules/behaviourfixture.h"
#include "tests/pyra/src/pyrafixture.h"
#include "tests/support/pyra/prtdata.h"
#include "tools/streamwriter/lebytes.h"
#include "vandre/world/qpclump.h"

namespace {

// An entity that answers the animated interface, as the animation toolkit's does.
class AnimatedProbe : public Entity {
public:
    explicit AnimatedProbe(const AttributePacket* pPacket) : Entity(pPacket) {}
    // Ids are compared as text, not by address. Any id other than "Animated" goes to the base
    // class, so the probe otherwise answers as a plain entity does.
    bool QueryInterface(ClassID classId, void** ppInterface) override {
        if (std::strcmp(classId, "Animated") == 0) {
            *ppInterface = this;
            return true;
        }
        return Entity::QueryInterface(classId, ppInterface);
    }
};

// Stacks the effect library's fixture on the behaviour one, so a test can create objects from
// packets and run effects against the same simulation.
class GlueEntityTest : public test::PyraTestOn<test::BehaviourTest> {
protected:
    void RegisterExtensions() override {
        BehaviourTest::RegisterExtensions();
        ASSERT_TRUE(GeometryRenderDataPluginAttach());
        ASSERT_TRUE(QpUserDataPluginAttach());
    }
    void SetUp() override {
        PyraTestOn::SetUp();
        // A fatal assertion leaves only the function it is in, so a failure in the base set-up has
        // to be looked for here before going on.
        if (HasFatalFailure()) return;
        RegisterVFXBehaviourClasses();
        // Registered under the name that a creation packet gives, which is how the animated test
        // gets its probe from a packet.
        CClassFactory::Register("AnimatedProbe", CreateFromPacket<AnimatedProbe>, sizeof(AnimatedProbe));
        Pyra::StartVFXManagerState();
    }
    void TearDown() override {
        // Entities go first, while the manager state set up after the base fixture still stands;
        // the rest is then undone in the reverse order of SetUp.
        sim->DeleteAllEntities();
        Pyra::StopVFXManagerState();
        PyraTestOn::TearDown();
    }
    // A handle named "rock" whose creation packet is the one stored under `object`.
    FXObjectHandle* Handle(uint32_t n, const Guid& object) {
        test::AttributePacketBuilder b = Packet("FXObjectHandle", n);
        b.Text(0, "rock");
        // Attribute 0 carries the name and attribute 1 the sixteen bytes of the stored packet's
        // id. Nothing here checks that such a packet exists, which lets a test build a handle that
        // leads nowhere.
        b.Command(1, test::GuidBytes(object).data(), 16);
        return MakeFrom<FXObjectHandle>(b, n);
    }
    static mat44flt At(float x, float y, float z) {
        mat44flt m;
        mat44flt_Identity(&m);
        // The translation sits in the fourth row, elements 12 to 14, with element 15 left at 1 by
        // the identity.
        m.m[12] = x, m.m[13] = y, m.m[14] = z;
        return m;
    }
};

TEST_F(GlueEntityTest, AnFXObjectSpawnsItsEntityWhereTheEffectSays) {
    // Stored, not made on arrival: only a spawn makes it.
    test::AttributePacketBuilder stored;
    // Creation flags of 0 keep the packet without making the entity; the animated test passes 1
    // and finds its entity at once.
    stored.Create("Entity").Instance(Guid(0xE, 0, 0, 7)).CreationFlags(0);
    Create(stored);
    FXObjectHandle* handle = Handle(1, Guid(0xE, 0, 0, 7));
    FXObjectHandle* nothingStored = Handle(2, Guid(0xE, 0, 0, 8));
    ASSERT_TRUE(handle != nullptr && nothingStored != nullptr);
    const mat44flt here = At(1, 2, 3);
    // Neither a null handle nor one whose id has no stored packet spawns an entity; both give
    // null.
    EXPECT_EQ(VFXGlue_SpawnEntity(nullptr, &here), nullptr);
    EXPECT_EQ(VFXGlue_SpawnEntity(nothingStored, &here), nullptr);

    // Counted after both handles exist, so the difference below is the spawned entity alone.
    const uint32_t before = sim->GetNumEntities();
    Entity* e = VFXGlue_SpawnEntity(handle, &here);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(sim->GetNumEntities(), before + 1);
    vec4flt p;
    VFXGlue_GetEntityPosition(e, &p);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(p.z, 3.0f);
    EXPECT_EQ(p.w, 1.0f);

    const mat44flt there = At(-4, 5, 6);
    VFXGlue_SetEntityMatrix(e, &there);
    // A null entity is accepted and changes nothing: the matrix read back next is still the one
    // set on the line before.
    VFXGlue_SetEntityMatrix(nullptr, &there);
    mat44flt m;
    VFXGlue_GetEntityMatrix(e, &m);
    EXPECT_EQ(m.m[12], -4.0f);
    EXPECT_EQ(m.m[15], 1.0f);
    EXPECT_EQ(VFXGlue_GetAnimViewInfo(e), nullptr);  // not animated

    VFXGlue_DeleteEntity(e);
    VFXGlue_DeleteEntity(nullptr);
    // The entity leaves the count at once, and deleting null takes nothing more away.
    EXPECT_EQ(sim->GetNumEntities(), before);
}

// Walks through each state in turn: no model, no entity, a model without a view, a model with one,
// and a view that has been released. Only the fourth gives an answer.
TEST_F(GlueEntityTest, AnAnimatedEntityAnswersTheViewItsModelIsDrawnWith) {
    test::AttributePacketBuilder b;
    b.Create("AnimatedProbe").Instance(Guid(0xE, 0, 0, 9)).CreationFlags(1);
    Create(b);
    auto* animated = Find<AnimatedProbe>(Guid(0xE, 0, 0, 9));
    ASSERT_NE(animated, nullptr);
    EXPECT_EQ(VFXGlue_GetAnimViewInfo(animated), nullptr);  // no model yet
    EXPECT_EQ(VFXGlue_GetAnimViewInfo(nullptr), nullptr);

    QpClump* clump = QpClumpCreate();
    QpAtomic* atomic = QpAtomicCreate();
    QpGeometry* geometry = QpGeometryCreate(3, 1, 0);
    QpAtomicSetGeometry(atomic, geometry, 0);
    // Drops the creator's reference only. The atomic holds its own, which is why the geometry can
    // still be fetched from it further down.
    QpGeometryDestroy(geometry);
    QpClumpAddAtomic(clump, atomic);
    ASSERT_TRUE(animated->SetClump(clump));
    EXPECT_EQ(VFXGlue_GetAnimViewInfo(animated), nullptr);  // a model without a view
    // The test needs only a distinct address to compare, so no real animation view is built.
    int viewStandIn = 0;
    auto* view = reinterpret_cast<AnimViewInfo*>(&viewStandIn);
    // A negative result would mean that the view was not added.
    ASSERT_GE(QpGeometryAddAnimViewInfo(QpAtomicGetGeometry(atomic), view, clump), 0);
    EXPECT_EQ(VFXGlue_GetAnimViewInfo(animated), view);
    // Nothing is removed from the geometry by hand: releasing the object behind the view is enough
    // for the geometry to stop answering with it.
    ObjectHandleRelease(view);
    EXPECT_EQ(VFXGlue_GetAnimViewInfo(animated), nullptr);  // the view has gone
}

// An entity particle system: each particle is an entity of the FX object,
// moved with its particle and deleted when it dies.
TEST_F(GlueEntityTest, EntityParticlesAreSpawnedMovedAndDeleted) {
    test::AttributePacketBuilder stored;
    stored.Create("Entity").Instance(Guid(0xE, 0, 0, 7)).CreationFlags(0);
    Create(stored);
    // The handle itself is not kept, because the effect looks it up by the name "rock" in its
    // data.
    ASSERT_NE(Handle(1, Guid(0xE, 0, 0, 7)), nullptr);
    ParticleSystem_PostLoad();  // the manager's library has the type open
    // A fixed seed makes the random values drawn by the particles the same on each run.
    VFXGlue_SeedRandom(1);

    using namespace PrtLayout;
    // Room for 16 particles and a burst of 2; the interval of -1 means that the burst is not
    // repeated, so the live count can only fall after the first update.
    test::PrtData d = test::FastPrt(16, 2, -1.0f, "rock");
    d.A(TFastParticleInitPartA::particleType, uint8_t{kParticleType_Entity})
        .A(TFastParticleInitPartA::lifetime, 0.5f)
        .A(TFastParticleInitPartA::speed, 2.0f);
    test::InitWriter w;
    // The data must know its own place in the block: 48 bytes, then one event of 16, then 16 more,
    // so 80.
    const std::vector<uint8_t> bytes = d.Bytes(48 + 16 + 16);
    w.Name("rocks").Event(w.Effect(VFXTypeId(".prt"), 5, 0, static_cast<uint32_t>(bytes.size()), bytes.data()), 0, 0.0f);
    TFXSequencer* seq = TFXSequencer::Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)), nullptr, 0, {nullptr, -1});
    ASSERT_NE(seq, nullptr);
    VFXEvent& e = seq->Events()[0];
    // The test creates the effect and stores it in its event itself, then steps it by hand, so
    // each update below is exactly 0.1 s.
    e.pEffectInstance = TEffect::Create(seq, &e, 0);
    auto* s = static_cast<TEffectParticleSystem*>(e.pEffectInstance);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->target, nullptr) << "the FX object found by name";

    const uint32_t before = sim->GetNumEntities();
    s->FstPart_Update(0.1f);
    ASSERT_EQ(s->LiveCount(), 2);
    EXPECT_EQ(sim->GetNumEntities(), before + 2);
    // Object 0 belongs to the first particle of packet 0, so its position can be compared with
    // birth[0] after the next update.
    Entity* rock = s->Objects()[0].entity;
    ASSERT_NE(rock, nullptr);
    s->FstPart_Update(0.1f);
    vec4flt p;
    VFXGlue_GetEntityPosition(rock, &p);
    EXPECT_FLOAT_EQ(p.x, s->Packets()[0]->birth[0].pos[0]);
    EXPECT_FLOAT_EQ(p.z, s->Packets()[0]->birth[0].pos[2]);
    // At speed 2 a step of 0.1 s covers 0.2, and the sum of the absolute components is never less
    // than the distance, so 0.1 leaves a margin whatever the direction.
    EXPECT_GT(std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z), 0.1f) << "moved off the emitter";

    // Together with the two updates above this makes 0.7 s, past the lifetime of 0.5 s.
    for (int i = 0; i < 5; ++i) s->FstPart_Update(0.1f);
    EXPECT_EQ(s->LiveCount(), 0);
    // The slot is cleared when the particle dies, so it no longer points to the deleted entity;
    // the local pointer rock must not be used from here on.
    EXPECT_EQ(s->Objects()[0].entity, nullptr);
    TFXSequencer::Destroy(seq);
    VFXPurgeDeadLists();
    VFXPurgeDeadLists();
}

}  // namespace
