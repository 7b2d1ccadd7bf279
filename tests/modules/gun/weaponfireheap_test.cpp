// A volley takes no heap block once the guns have loaded: every shot's
// tracer and every impact gets a link from the blocks the links before it
// ended with, or from those the guns made as they loaded. A box phantom that
// follows its entity into a crowd takes none either. The program's global
// new is linked in, so that every heap request is counted.
#include <gtest/gtest.h>

#include "framework/core/memory/globalheapallocator.h"
#include "modules/gun/weaponfire.h"
#include "pyra/src/tfxsequencer.h"
#include "tests/modules/gun/weaponsfixture.h"

namespace {

class WeaponFireHeapTest : public test::WeaponsTest {
protected:
    void Volley(Entity* shooter, int shots) {
        static const QvV3d kRight{0, 0, 1}, kUp{0, 1, 0};
        const VFXGuid tracer = VFXName::FromText("tracer"), extra = VFXName::FromText("puff");
        for (int shot = 0; shot < shots; ++shot) {
            origin = {0, 1.0f + 0.1f * float(shot), 0};
            BulletFireInfo(shooter, nullptr, 1, 20.0f, 7.0f, 0, 0xFFFFFFFFu, &origin, {1, 0, 0}, &kRight, &kUp, 0.0f,
                           0.0f, DAMAGE_TYPE_BULLET, 3, &tracer, &extra, 0, 0, 1.0f, 2.0f)
                .Fire();
        }
        // An impact, its extra and a tracer a shot.
        EXPECT_EQ(Pyra::GetByNameCalls().size(), 3u * uint32_t(shots));
        Pyra::GetByNameCalls().clear();
    }
    static void EndEffects() {
        while (TFXSequencer* seq = TFXSequencer::First()) TFXSequencer::Destroy(seq);
    }
    QvV3d origin{};
};

TEST_F(WeaponFireHeapTest, AVolleysTracersAndImpactsTakeNoHeapBlock) {
    test::RecordingAllocator tableHeap;
    ImpactSurfaceMatrix table(&tableHeap);
    AddSparkingWall(table);
    test::DamageProbe* shooter = MakeProbe(1, {-30, 0, 0});
    ASSERT_NE(shooter, nullptr);
    // What a level's guns do as they load.
    PooledEffectLink::ReserveBlocks();
    // The first volley's effects make their own blocks: it is the links'
    // reserve that serves it, and the effects' that the next one finds.
    Volley(shooter, 3);
    EndEffects();
    const uint64_t before = GlobalHeapAllocator::RequestCount();
    Volley(shooter, 3);
    EndEffects();
    Volley(shooter, 3);
    EXPECT_EQ(GlobalHeapAllocator::RequestCount() - before, 0u);
    EndEffects();
}

// A phantom made with room for a crowd's overlaps meets more bodies than
// before without taking memory in the frame.
TEST_F(WeaponFireHeapTest, ABoxPhantomSlidingIntoACrowdTakesNoHeapBlock) {
    constexpr int kBodies = 12;
    for (int n = 0; n < kBodies; ++n) ASSERT_NE(MakeProbe(uint32_t(n + 1), {float(n) * 2.0f, 0, 0}, 0.4f, 1), nullptr);
    test::DamageProbe* owner = MakeProbe(100, {-40, 0, 0});
    ASSERT_NE(owner, nullptr);
    QvV3d corners[8];
    for (int i = 0; i < 8; ++i) corners[i] = {i & 1 ? 30.0f : 0.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f};
    PhysicsKit::AabbPhantom* phantom = nullptr;
    PhantomUtils::CreateOrUpdateBoxPhantom(owner, &phantom, corners, 2);
    ASSERT_NE(phantom, nullptr);
    PhantomUtils::AddPhantomToWorld(&phantom);
    const uint64_t before = GlobalHeapAllocator::RequestCount();
    // From outside the row to over all of it, a body or so a step.
    for (float x = -40.0f; x <= -5.0f; x += 1.0f) {
        owner->SetPosition({x, 0, 0});
        PhantomUtils::CreateOrUpdateBoxPhantom(owner, &phantom, corners, 2);
    }
    EXPECT_EQ(GlobalHeapAllocator::RequestCount() - before, 0u);
    EXPECT_EQ(phantom->GetNumOverlappingCollidables(), kBodies);
    PhantomUtils::RemovePhantomFromWorld(&phantom);
    phantom->RemoveReference();
}

}  // namespace
