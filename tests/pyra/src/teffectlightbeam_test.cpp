// Light beams on the recording device: node light, strips, fan mode,
// scrolling, the shape list, and a golden on the software device.
#include "pyra/src/types/teffectlightbeam.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pyra/shapes/shapemanager.h"
#include "pyra/shapes/shapenodeset.h"
#include "tests/support/pyra/shapeblock.h"
#include "tests/pyra/src/effectdrawfixture.h"
#include "tests/support/pyra/effectmix.h"

namespace {

using Data = test::EffectData<TEffectLightBeam::kInitSize>;

// A straight rail from x = -1.5 to 1.5 in its own space, facing down: a
// flat wave.
test::ShapeBlockWriter Rail() {
    test::ShapeBlockWriter w = test::ShapeBlockWriter::Wave("rail", -1.5f, 1.5f, 0.0f, 0.0f);
    w.Put(ShapeBlock::kUpAt + 4, -1.0f);
    return w;
}

class TEffectLightBeamTest : public test::EffectDrawTest {
protected:
    void SetUp() override {
        test::EffectDrawTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(VFXRegisterEffectType(VFXLightBeamType()));
        ShapeManager::SetInstance(&shapes);
        rail = ShapeManager::CreateResource(railBlock.Data());
        ASSERT_TRUE(shapes.AddResource(rail));
    }
    void TearDown() override {
        test::EffectDrawTest::TearDown();
        ShapeManager::SetInstance(nullptr);
        ShapeManager::DestroyResource(rail);
    }
    // A rail at (0, 0.5, 5) for every beam spawned from here on, placed as
    // its sequence's shape effect places it: keyed by the sequence; the
    // source 1.5 above it; near 0.5, far 3, peak 0.5; white, width 1 and
    // alpha 1 as constants; `nodes` nodes.
    bool PlaceRail() {
        railWanted = true;
        return rail != nullptr;
    }
    static Data Make(int32_t nodes, uint32_t flags = 0) {
        Data d;
        const VFXGuid shape = VFXName::FromText("rail"), one = VFXName::FromText("1");
        std::memcpy(d.bytes, shape.u.ui8, 16);
        std::memcpy(d.bytes + TEffectLightBeam::kWidthAt, one.u.ui8, 16);
        std::memcpy(d.bytes + TEffectLightBeam::kAlphaAt, one.u.ui8, 16);
        d.Put(56, 1.0f).Put(60, flags).Put(68, 0.5f).Put(72, 3.0f).Put(76, 0.5f);
        d.Put(80, 1.0f).Put(84, 1.0f).Put(88, 1.0f).Put(108, 0.5f).Put(112, 1.0f);
        d.Put(120, nodes).Put(124, 0.0f).Put(128, 2.0f).Put(132, 5.0f);
        return d;
    }
    TEffectLightBeam* Spawn(const Data& d) {
        test::InitWriter w;
        w.Event(w.Effect(VFXTypeId(".lbm"), 0, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
        mat44flt m;
        mat44flt_Identity(&m);
        TFXSequencer* seq = TFXSequencer::Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)), &m, 0, {nullptr, -1});
        if (seq == nullptr) return nullptr;
        if (railWanted) {
            VFXGuid key = VFXName::FromText("rail");
            key.u.ui32[3] = seq->serial;
            mat44flt at;
            mat44flt_Identity(&at);
            at.m[13] = 0.5f;
            at.m[14] = 5.0f;
            shapes.CreateContainer(rail, key, 1.0f, &at, 1.0f, nullptr);
        }
        TFXSequencer::UpdateAll(0.05f);
        return static_cast<TEffectLightBeam*>(seq->Events()[0].pEffectInstance);
    }

    ShapeManager shapes{25};
    test::ShapeBlockWriter railBlock = Rail();
    ShapeResource* rail = nullptr;
    bool railWanted = false;
};

TEST_F(TEffectLightBeamTest, NodeLightFadesBetweenNearAndFarAndGuardsItsDivisions) {
    ASSERT_TRUE(PlaceRail());
    Data d = Make(4);
    TEffectLightBeam* beam = Spawn(d);
    ASSERT_NE(beam, nullptr);
    EXPECT_STREQ(VFXLightBeamType()->name, "LightBeam");
    EXPECT_EQ(VFXLightBeamType()->GetInitSize(), 176u);
    struct Case {
        float nearRange, farRange, peak, dist, width, alpha;
    } cases[] = {
        {0.5f, 3.0f, 0.5f, 3.0f, 0.25f, 0.0f},   // exactly at far: f = 0
        {0.5f, 3.0f, 0.5f, 1.75f, 0.625f, 1.0f}, // at the peak
        {0.5f, 3.0f, 0.5f, 3.5f, 0.25f, 0.0f},   // beyond far
        {0.5f, 3.0f, 0.5f, 0.25f, 1.0f, 0.0f},   // nearer than near
        {2.0f, 2.0f, 0.5f, 2.0f, 1.0f, 0.0f},    // far = near
        {0.5f, 3.0f, 0.0f, 1.75f, 0.625f, 0.5f}, // peak 0
        {0.5f, 3.0f, 1.0f, 1.75f, 0.625f, 0.5f}, // peak 1
        {0.5f, 3.0f, 1.0f, 0.5f, 1.0f, 1.0f},
        {0.5f, 3.0f, 0.0f, 3.0f, 0.25f, 1.0f},
    };
    for (const Case& c : cases) {
        std::memcpy(const_cast<uint8_t*>(beam->pInit) + 68, &c.nearRange, 4);
        std::memcpy(const_cast<uint8_t*>(beam->pInit) + 72, &c.farRange, 4);
        std::memcpy(const_cast<uint8_t*>(beam->pInit) + 76, &c.peak, 4);
        float w = -1.0f, a = -1.0f;
        beam->NodeLight(c.dist, 1.0f, 1.0f, 1.0f, &w, &a);
        EXPECT_FLOAT_EQ(w, c.width) << c.nearRange << " " << c.farRange << " " << c.peak << " " << c.dist;
        EXPECT_FLOAT_EQ(a, c.alpha) << c.nearRange << " " << c.farRange << " " << c.peak << " " << c.dist;
    }
}

TEST_F(TEffectLightBeamTest, SegmentsAreSevenVertexStripsOverAtMostThirtyNodes) {
    ASSERT_TRUE(PlaceRail());
    for (int32_t nodes : {4, 40}) {
        TEffectLightBeam* beam = Spawn(Make(nodes));
        ASSERT_NE(beam, nullptr);
        beam->Render();
        const auto draws = TakeDraws();
        EXPECT_EQ(draws.size(), static_cast<size_t>(std::min(nodes, 30) - 1)) << nodes;
        for (const auto& strip : draws) EXPECT_EQ(strip.size(), 7u);
        while (TFXSequencer* seq = TFXSequencer::First()) TFXSequencer::Destroy(seq);
    }
}

TEST_F(TEffectLightBeamTest, FanModeStartsEverySegmentAtTheSource) {
    ASSERT_TRUE(PlaceRail());
    TEffectLightBeam* beam = Spawn(Make(3, TEffectLightBeam::kFlag_Fan));
    ASSERT_NE(beam, nullptr);
    beam->Render();
    beam->Render();  // no second run of nodes: the same strips again
    const auto draws = TakeDraws();
    ASSERT_EQ(draws.size(), 4u);
    // The source sits at (0, 2, 5): 1.5 above the rail in the rail's space.
    EXPECT_NEAR(beam->strip[0].objVertex.y, 1.5f, 1e-5f);
    EXPECT_NEAR(beam->strip[1].objVertex.y, 1.5f, 1e-5f);
    EXPECT_NEAR(beam->strip[0].objVertex.x, 0.0f, 1e-5f);
}

TEST_F(TEffectLightBeamTest, ScrollingWrapsAndShapesFollowTheSource) {
    // No shape in range: no beam.
    EXPECT_EQ(Spawn(Make(4)), nullptr);
    ASSERT_TRUE(PlaceRail());
    Data d = Make(4);
    d.Put(48, 0.6f);
    TEffectLightBeam* beam = Spawn(d);
    ASSERT_NE(beam, nullptr);
    beam->acrossOffset = 0.0f;
    const float expected[] = {0.3f, 0.6f, 0.9f, 0.0f};
    for (float e : expected) {
        beam->Update(0.5f);
        EXPECT_NEAR(beam->acrossOffset, e, 1e-6f);
    }
    ASSERT_EQ(beam->pShapes->count, 1);
    // Out of range, the shape leaves the list; the beam lives on and draws nothing.
    beam->worldMatrix.m[12] = 100.0f;
    beam->Update(0.1f);
    EXPECT_EQ(beam->pShapes->count, 0);
    beam->Render();
    EXPECT_TRUE(TakeDraws().empty());
    beam->worldMatrix.m[12] = 0.0f;
    beam->Update(0.1f);
    EXPECT_EQ(beam->pShapes->count, 1);
}

// A sheet hanging from a rail below the source, textured with the bands,
// over the dark window.
TEST_F(TEffectLightBeamTest, ALightBeamMatchesItsGolden) {
    ASSERT_NE(AddBandTexture("bands"), nullptr);
    ASSERT_TRUE(PlaceRail());
    Data d = Make(8, TEffectLightBeam::kFlag_AlphaBlend);
    std::memcpy(d.bytes + 32, "bands", 5);
    d.Put<int16_t>(46, 2).Put(96, 1.0f);
    TEffectLightBeam* beam = Spawn(d);
    ASSERT_NE(beam, nullptr);
    ASSERT_NE(beam->texture, nullptr);
    Rasterise();
    beam->Render();
    EXPECT_TRUE(test::MatchesGolden("vfx_lightbeam", Frame()));
}

}  // namespace
