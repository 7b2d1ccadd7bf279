// The child-effect spawner and the force wave.
#include "pyra/src/types/teffectvfe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pyra/shapes/shapemanager.h"
#include "pyra/shapes/shapenodeset.h"
#include "tests/support/configuration.h"
#include "tests/support/pyra/shapeblock.h"
#include "pyra/src/types/teffectefe.h"
#include "pyra/src/vfxbyname.h"
#include "tests/pyra/src/pyrafixture.h"
#include "tests/support/pyra/effectmix.h"

namespace {

using test::InitWriter;
using Data = test::EffectData<TEffectVFE::kInitSize>;
using EfeData = test::EffectData<TEffectEFE::kInitSize>;

// The finder lambda in SetUp captures nothing, so the child init has to be reachable from
// namespace scope. SetUp assigns it afresh before each test.
VFXInit* g_child = nullptr;

// A straight rail along +x of length 4: a flat wave.
test::ShapeBlockWriter Rail() { return test::ShapeBlockWriter::Wave("rail", 0.0f, 4.0f, 0.0f, 0.0f); }

// Builds a parent init whose one event spawns the init named "child", then lets the tests drive
// that spawner instance directly. The name finder and the shape manager instance are process-wide,
// so whatever SetUp installs has to be undone in TearDown before another test runs.
class TEffectVFETest : public test::PyraTest {
protected:
    void SetUp() override {
        test::PyraTest::SetUp();
        if (HasFatalFailure()) return;
        SFXHub_Reset();
        ASSERT_TRUE(VFXRegisterEffectType(VFXVFEType()));
        ASSERT_TRUE(VFXRegisterEffectType(VFXEFEType()));
        // The child is a one-shot, and a one-shot without AlwaysUpdate is refused while no camera
        // is listed. These tests list none, so the flag is what lets the child start.
        InitWriter child;
        child.Name("child").Flags(kVFXInitFlag_AlwaysUpdate).Event(child.Effect(test::kTypeA, 0, 0, 4), 0, 0.0f);
        g_child = Patched(child);
        previousFinder = Pyra::SetInitByNameFinder(
            [](const VFXGuid& name) { return name == VFXName::FromText("child") ? g_child : nullptr; });
        ShapeManager::SetInstance(&shapes);
        rail = ShapeManager::CreateResource(railBlock.Data());
        ASSERT_TRUE(shapes.AddResource(rail));
    }
    // The base tears down first, while the finder and the shape manager are still installed. The
    // manager is then uninstalled before the rail resource goes, and the manager object itself
    // lasts until the fixture is destroyed.
    void TearDown() override {
        test::PyraTest::TearDown();
        Pyra::SetInitByNameFinder(previousFinder);
        ShapeManager::SetInstance(nullptr);
        ShapeManager::DestroyResource(rail);
        SFXHub_Reset();
    }
    // Fills the spawner's init data by byte offset: the child's name at 0, flags at 84, lifetime
    // at 88 and the offset (1, 2, 3) from 92 on. Tests that bind a shape add its name at 16, the
    // value name at 32 and the mode at 80.
    static Data Make(const char* child, float lifetime, uint32_t flags = 0) {
        Data d;
        const VFXGuid name = VFXName::FromText(child);
        std::memcpy(d.bytes, name.u.ui8, 16);
        d.Put(84, flags).Put(88, lifetime).Put(92, 1.0f).Put(96, 2.0f).Put(100, 3.0f);
        return d;
    }
    // Containers placed before the first update, keyed by the sequence as its
    // shape effect keys them.
    TFXSequencer* Spawn(const Data& d, const std::vector<mat44flt>& rails = {}) {
        InitWriter w;
        w.Name("parent").Flags(kVFXInitFlag_AlwaysUpdate).Size(2.0f);
        w.Event(w.Effect(VFXTypeId(".vfe"), 0, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
        mat44flt m;
        mat44flt_Identity(&m);
        TFXSequencer* seq = TFXSequencer::Spawn(Patched(w), &m, 0, {nullptr, -1});
        if (seq == nullptr) return nullptr;
        VFXGuid key = VFXName::FromText("rail");
        // The last word of the name is replaced by the sequence's serial, so these containers
        // match this one sequence. The serial exists only once Spawn has returned, which is why
        // they are created between the spawn and the first update.
        key.u.ui32[3] = seq->serial;
        for (const mat44flt& at : rails) shapes.CreateContainer(rail, key, 1.0f, &at, 0.5f, nullptr);
        // The spawner instance is created by this update, when the event at time 0 fires. Until
        // then Vfe would return null.
        TFXSequencer::UpdateAll(0.05f);
        return seq;
    }
    static TEffectVFE* Vfe(TFXSequencer* seq) { return static_cast<TEffectVFE*>(seq->Events()[0].pEffectInstance); }

    Pyra::InitByNameFinder previousFinder = nullptr;
    ShapeManager shapes{25};
    // Lives as long as the fixture, so the bytes handed to CreateResource outlast the resource,
    // which TearDown destroys.
    test::ShapeBlockWriter railBlock = Rail();
    ShapeResource* rail = nullptr;
};

TEST_F(TEffectVFETest, TheChildIsPlacedAndStopsWithTheLifetime) {
    EXPECT_EQ(VFXVFEType()->type, 0x2E766665u);
    EXPECT_EQ(VFXVFEType()->flags, kSFXTypeFlag_NoSubmit);
    EXPECT_EQ(VFXVFEType()->GetInitSize(), 120u);
    TFXSequencer* parent = Spawn(Make("child", 1.5f));
    ASSERT_NE(parent, nullptr);
    TEffectVFE* vfe = Vfe(parent);
    ASSERT_NE(vfe, nullptr);
    ASSERT_NE(vfe->pChild, nullptr);
    TFXSequencer* child = vfe->pChild;
    EXPECT_EQ(child->pInit, g_child);
    // The child holds the address of the spawner's own pointer to it, the same link a handle has
    // with its sequencer.
    EXPECT_EQ(child->ppHandle, &vfe->pChild);
    EXPECT_FLOAT_EQ(child->matrix.m[12], 1.0f);  // the offset replaced the local position
    EXPECT_FLOAT_EQ(child->matrix.m[14], 3.0f);
    // This takes 1.0 of the 1.5 lifetime, and the 0.05 update in Spawn can have taken little more,
    // so the child must still run. The next 0.5 uses up the rest.
    vfe->Update(1.0f);
    EXPECT_EQ(child->flags & kSeqFlag_Stopped, 0u);
    vfe->Update(0.5f);
    EXPECT_NE(vfe->effectFlags & kSFXEffectFlag_Finished, 0u);
    EXPECT_NE(child->flags & kSeqFlag_Stopped, 0u);
    vfe->Restart();
    EXPECT_EQ(child->flags & kSeqFlag_Stopped, 0u);
    EXPECT_FLOAT_EQ(vfe->lifeLeft, 1.5f);
}

TEST_F(TEffectVFETest, WithoutALifetimeTheChildRunsUntilStoppedAndGoesWithTheSpawner) {
    TFXSequencer* parent = Spawn(Make("child", 0.0f, TEffectVFE::kFlag_Detached));
    ASSERT_NE(parent, nullptr);
    TEffectVFE* vfe = Vfe(parent);
    ASSERT_NE(vfe, nullptr);
    TFXSequencer* child = vfe->pChild;
    ASSERT_NE(child, nullptr);
    // A lifetime of 0 sets no limit: ten seconds of updates must not count as running out.
    for (int i = 0; i < 10; ++i) vfe->Update(1.0f);
    EXPECT_EQ(child->flags & kSeqFlag_Stopped, 0u);
    vfe->Stop();
    EXPECT_NE(child->flags & kSeqFlag_Stopped, 0u);
    TFXSequencer::Destroy(parent);
    VFXPurgeDeadLists();
    VFXPurgeDeadLists();
    EXPECT_NE(child->flags & kSeqFlag_Released, 0u);
    // The handle address pointed into the spawner, whose memory the purges give up. A child that
    // kept it would hold a dangling pointer.
    EXPECT_EQ(child->ppHandle, nullptr);
}

TEST_F(TEffectVFETest, AMissingChildOrShapeIsReportedAndTheSpawnerRunsOn) {
    Data d = Make("nobody", 0.0f);
    const VFXGuid shape = VFXName::FromText("gone");
    // The two lookups fail independently: the missing shape does not keep the spawner from trying
    // the child, so reports for both are expected.
    std::memcpy(d.bytes + 16, shape.u.ui8, 16);
    TFXSequencer* parent = Spawn(d);
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(Vfe(parent), nullptr);
    EXPECT_EQ(Vfe(parent)->pChild, nullptr);
    std::vector<std::string> expected = {"Pyra: VFX: Unable to find Shape 'gone'",
                                         "Pyra: SpawnByName: Unable to find init 'nobody'",
                                         "Pyra: VFX: Unable to create 'nobody'"};
    EXPECT_EQ(Warnings(), test::Reported(expected));
}

TEST_F(TEffectVFETest, TheBoundShapeReachesTheChildWithItsValueAndMode) {
    mat44flt far, near;
    mat44flt_Identity(&far);
    mat44flt_Identity(&near);
    // The search point is the offset placed and added again: (2, 4, 6).
    far.m[12] = 50.0f;
    // At (3, 4, 6) this container is 1 away from the search point, while the other is about 48.5
    // away. The far one is created first, so being first in the manager is not enough to be
    // picked.
    near.m[12] = 3.0f;
    near.m[13] = 4.0f;
    near.m[14] = 6.0f;
    Data d = Make("child", 0.0f);
    const VFXGuid shape = VFXName::FromText("rail");
    const VFXGuid value = VFXName::FromText("0.5");
    std::memcpy(d.bytes + 16, shape.u.ui8, 16);
    std::memcpy(d.bytes + 32, value.u.ui8, 16);
    // The mode is stored as an integer and arrives as a float in range[1], next to range[0], which
    // is parsed from the text "0.5".
    d.Put(80, 7u);
    TFXSequencer* parent = Spawn(d, {far, near});
    ASSERT_NE(parent, nullptr);
    TEffectVFE* vfe = Vfe(parent);
    ASSERT_NE(vfe, nullptr);
    ASSERT_EQ(vfe->pShapes->count, 1);
    ShapeNodeSet* set = vfe->pShapes->items[0];
    EXPECT_FLOAT_EQ(set->container->matrix.m[12], 3.0f);  // the one within the search radius
    EXPECT_FLOAT_EQ(set->range[0], 0.5f);
    EXPECT_FLOAT_EQ(set->range[1], 7.0f);
    ASSERT_NE(vfe->pChild, nullptr);
    auto* user = dynamic_cast<VFXShapeUserObject*>(vfe->pChild->pcontext.Get());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->GetShape(), set);
    EXPECT_EQ(set->m_iRefs, 3);  // the manager, the list and the child's user object
    ShapePoint p;
    // Halfway along a rail of length 4 is x = 2. The container sits at x = 3, so a result of 5
    // would mean its matrix had been applied.
    ASSERT_TRUE(set->GetPointAt(&p, 0.5f));
    EXPECT_FLOAT_EQ(p.position[0], 2.0f);  // in the shape's own space
    // Five nodes over length 4 lie 1 apart, which puts the last one, index 4, at x = 4.
    set->Interpolate(5);
    ASSERT_EQ(set->count, 5);
    EXPECT_FLOAT_EQ(set->m_pInterpolatedNodes[4].position[0], 4.0f);
    EXPECT_EQ(set->m_pInterpolatedNodes[4].kind, ShapeNode::kContinues);
    EXPECT_EQ(set->m_pInterpolatedNodes[0].stripLength, 5);

    // The child's init reloaded: the spawner finishes and leaves the respawn to the sequencer.
    vfe->OnInitReloaded(&parent->Events()[0], g_child, nullptr);
    EXPECT_NE(parent->Events()[0].flags & kVFXEventFlag_DetailDropped, 0u);
    EXPECT_NE(vfe->effectFlags & kSFXEffectFlag_Finished, 0u);
    EXPECT_EQ(vfe->pChild->pcontext.Get(), nullptr);
    EXPECT_EQ(vfe->pShapes, nullptr);
}

TEST_F(TEffectVFETest, TheWaveFrontPushesEachDistanceOnce) {
    EXPECT_EQ(VFXEFEType()->type, 0x2E656665u);
    EXPECT_EQ(VFXEFEType()->GetInitSize(), 184u);
    // Speed 10, centre strength 9, inner radius 2 at strength 3, outer radius 8.
    EfeData d;
    d.Put(24, 9.0f).Put(28, 2.0f).Put(32, 3.0f).Put(36, 8.0f).Put(40, 10.0f);
    InitWriter w;
    w.Flags(kVFXInitFlag_AlwaysUpdate).Event(w.Effect(VFXTypeId(".efe"), 0, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
    mat44flt m;
    mat44flt_Identity(&m);
    TFXSequencer* seq = TFXSequencer::Spawn(Patched(w), &m, 0, {nullptr, -1});
    ASSERT_NE(seq, nullptr);
    TFXSequencer::UpdateAll(0.05f);
    auto* efe = static_cast<TEffectEFE*>(seq->Events()[0].pEffectInstance);
    ASSERT_NE(efe, nullptr);
    // Takes back whatever the first update did, so the loop below starts with the front at the
    // centre.
    efe->Restart();
    // The two points lie on different axes because strength depends on the distance from the
    // centre, not on direction.
    const vec4flt at5 = {{5.0f, 0.0f, 0.0f}, 1.0f};
    const vec4flt at1 = {{0.0f, 1.0f, 0.0f}, 1.0f};
    float pushes5 = 0.0f, pushes1 = 0.0f;
    int times5 = 0;
    // At speed 10 a step of 0.1 moves the front by 1, so it passes the outer radius 8 after about
    // eight steps. The cap of 12 makes a wave that does not finish fail the last check instead of
    // looping forever.
    for (int i = 0; i < 12 && !(efe->effectFlags & kSFXEffectFlag_Finished); ++i) {
        efe->Update(0.1f);
        const float s5 = efe->Strength(at5);
        if (s5 > 0.0f) {
            ++times5;
            pushes5 = s5;
        }
        if (efe->Strength(at1) > 0.0f) pushes1 = efe->Strength(at1);
    }
    EXPECT_EQ(times5, 1);
    // Between the radii the strength falls linearly from 3 at radius 2 to 0 at radius 8, so radius
    // 5 gets 1.5. Inside the inner radius it runs from 9 at the centre to 3, so radius 1 gets 6.
    EXPECT_FLOAT_EQ(pushes5, (5.0f - 8.0f) / (2.0f - 8.0f) * 3.0f);
    EXPECT_FLOAT_EQ(pushes1, 9.0f + 0.5f * (3.0f - 9.0f));
    EXPECT_NE(efe->effectFlags & kSFXEffectFlag_Finished, 0u);  // grown out, no lifetime

    // Inner radius 0 and speed 0: a steady field, the inner strength at the centre too.
    EfeData field;
    field.Put(24, 9.0f).Put(32, 3.0f).Put(36, 8.0f).Put(44, 0.25f);
    InitWriter f;
    f.Flags(kVFXInitFlag_AlwaysUpdate).Event(f.Effect(VFXTypeId(".efe"), 0, 0, sizeof field.bytes, field.bytes), 0, 0.0f);
    seq = TFXSequencer::Spawn(Patched(f), &m, 0, {nullptr, -1});
    ASSERT_NE(seq, nullptr);
    TFXSequencer::UpdateAll(0.05f);
    efe = static_cast<TEffectEFE*>(seq->Events()[0].pEffectInstance);
    ASSERT_NE(efe, nullptr);
    const vec4flt centre = {{0.0f, 0.0f, 0.0f}, 1.0f};
    for (int i = 0; i < 3; ++i) {
        efe->Update(0.05f);
        EXPECT_FLOAT_EQ(efe->Strength(centre), 3.0f) << i;
        // With inner radius 0 the fall runs from 3 at the centre to 0 at 8, which leaves 3 * (8 -
        // 5) / 8 = 1.125 at distance 5.
        EXPECT_FLOAT_EQ(efe->Strength(at5), 3.0f * 3.0f / 8.0f) << i;
    }
    // The three steps use 0.15, or at most 0.2 with the first update, out of a lifetime of 0.25.
    // The field must therefore still be running here.
    EXPECT_EQ(efe->effectFlags & kSFXEffectFlag_Finished, 0u);
    efe->Update(0.1f);  // the lifetime runs out
    EXPECT_NE(efe->effectFlags & kSFXEffectFlag_Finished, 0u);
}

}  // namespace
