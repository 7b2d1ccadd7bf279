// A light beam emitting along the built-in "res_circle", placed by a shape
// effect of the same sequence, through the effect manager's frames.
#include <gtest/gtest.h>

#include <cstring>

#include "pyra/shapes/shapemanager.h"
#include "pyra/shapes/shapenodeset.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/types/teffectlightbeam.h"
#include "pyra/src/types/teffectshape.h"
#include "pyra/src/vfxmanager.h"
#include "tests/pyra/src/effectdrawfixture.h"
#include "tests/support/pyra/effectmix.h"

namespace {

class ShapeEndToEndTest : public test::EffectDrawTest {
protected:
    void TearDown() override {
        test::EffectDrawTest::TearDown();
        Pyra::StopVFXManagerState();
    }
};

TEST_F(ShapeEndToEndTest, ABeamFindsItsSequencesCircleAndLightsItsNodes) {
    Pyra::StartVFXManagerState();
    VFXManager::Update(0.05f);  // the built-in shapes arrive
    ShapeManager* shapes = ShapeManager::GetInstance();
    ASSERT_NE(shapes, nullptr);
    ASSERT_NE(shapes->FindResource(VFXName::FromText("res_circle")), nullptr);

    // The shape effect "ring" places res_circle at (0, 0, 5), scale 2.
    test::EffectData<80> ring;
    ring.Put(0, VFXName::FromText("ring")).Put(16, VFXName::FromText("res_circle"));
    ring.Put(40, 2.0f).Put(44, 0.0f).Put(48, 0.0f).Put(52, 5.0f);
    // The beam emits along the shapes keyed "ring" from 1.5 above the circle,
    // sampling 12 nodes.
    test::EffectData<TEffectLightBeam::kInitSize> beam;
    const VFXGuid one = VFXName::FromText("1");
    beam.Put(0, VFXName::FromText("ring"));
    std::memcpy(beam.bytes + TEffectLightBeam::kWidthAt, one.u.ui8, 16);
    std::memcpy(beam.bytes + TEffectLightBeam::kAlphaAt, one.u.ui8, 16);
    beam.Put(56, 1.0f).Put(68, 0.5f).Put(72, 3.0f).Put(76, 0.5f);
    beam.Put(80, 1.0f).Put(84, 1.0f).Put(88, 1.0f).Put(108, 0.5f).Put(112, 1.0f);
    beam.Put(120, 12).Put(124, 0.0f).Put(128, 1.5f).Put(132, 5.0f);
    test::InitWriter w;
    w.Event(w.Effect(VFXTypeId(".shp"), 0, 0, sizeof ring.bytes, ring.bytes), 0, 0.0f);
    w.Event(w.Effect(VFXTypeId(".lbm"), 0, 0, sizeof beam.bytes, beam.bytes), 0, 0.0f);
    TFXSequencer* seq = TFXSequencer::Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)), nullptr, 0, {nullptr, -1});
    ASSERT_NE(seq, nullptr);
    VFXManager::Update(0.05f);

    auto* lit = static_cast<TEffectLightBeam*>(seq->Events()[1].pEffectInstance);
    ASSERT_NE(lit, nullptr);
    ASSERT_NE(lit->pShapes, nullptr);
    ASSERT_EQ(lit->pShapes->count, 1);
    const ShapeNodeSet* set = lit->pShapes->items[0];
    ASSERT_NE(set->container, nullptr);
    EXPECT_EQ(set->container->identifier.u.ui32[3], seq->serial);
    ASSERT_EQ(set->count, 12);
    // Sampled at the container's scale: a circle of radius 0.5 x 2.
    EXPECT_NEAR(set->m_pInterpolatedNodes[0].position[2], 1.0f, 1e-6f);
    ShapePoint p;
    ASSERT_TRUE(set->GetPointAt(&p, 0.0f));
    EXPECT_NEAR(p.position[2], 1.0f, 1e-6f);  // scaled once, not twice
    lit->Render();
    EXPECT_EQ(TakeDraws().size(), 11u);  // one sheet per segment

    // Another sequence's beam does not find this circle.
    TFXSequencer* other = TFXSequencer::Spawn(Patched(test::InitWriter().Flags(kVFXInitFlag_AlwaysUpdate)), nullptr, 0,
                                              {nullptr, -1});
    ASSERT_NE(other, nullptr);
    VFXGuid key = VFXName::FromText("ring");
    key.u.ui32[3] = other->serial;
    EXPECT_EQ(shapes->FindContainers(key, 0, nullptr, 0.0f), 0);
}

}  // namespace
