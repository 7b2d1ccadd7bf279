#include "pyra/src/types/teffectbeam.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pyra/src/tfxsequencer.h"
#include "tests/pyra/src/pyrafixture.h"
#include "vandre/src/pipe/p2/qvim3d.h"

namespace {

using test::InitWriter;

constexpr float kFirstStep = 0.05f;

using BeamData = test::TypeData<TEffectBeam::kInitSize>;

// A 5-unit beam along +x, half-widths 1 and 0.5, colour alpha 0.8.
BeamData FiveUnitBeam(uint16_t flags, float fade) {
    BeamData d;
    d.Put<uint16_t>(48, flags).Put<int8_t>(50, 1).Put<int8_t>(51, 1);
    d.Floats(56, {1.0f, 0.5f, 1.0f, 0.5f, 0.25f, 0.8f, 0, 0, 0, 5, 0, 0});
    d.Put(104, fade).Put(108, 0.0f).Put(112, 1.0f);
    return d;
}

uint32_t Alpha(uint32_t colour) { return colour >> 24; }

class TEffectBeamTest : public test::PyraTest {
protected:
    void SetUp() override {
        test::PyraTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(VFXRegisterEffectType(VFXBeamType()));
    }
    TFXSequencer* SpawnSeq(const BeamData& d) {
        InitWriter w;
        w.Event(w.Effect(VFXTypeId(".bem"), 0, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
        mat44flt m;
        mat44flt_Identity(&m);
        TFXSequencer* seq = TFXSequencer::Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)), &m, 0, {nullptr, -1});
        if (seq != nullptr) TFXSequencer::UpdateAll(kFirstStep);
        return seq;
    }
    TEffectBeam* Spawn(const BeamData& d) {
        TFXSequencer* seq = SpawnSeq(d);
        return seq == nullptr ? nullptr : static_cast<TEffectBeam*>(seq->Events()[0].pEffectInstance);
    }
    // Seen from above the beam's middle.
    const vec4flt camera{2.5f, 10.0f, 0.0f, 1.0f};
};

TEST_F(TEffectBeamTest, TheTypeRecordAndTheEndAlphaFollowTheFadeAlongTheBeam) {
    EXPECT_STREQ(VFXBeamType()->name, "Beam");
    EXPECT_EQ(VFXBeamType()->type, 0x2E62656Du);
    EXPECT_EQ(VFXBeamType()->GetInitSize(), 120u);
    struct Case {
        uint16_t flags;
        float fade;
        uint32_t endAlpha;
    } cases[] = {
        {0, 0.0f, 204},                        // 0.8 x 255 + 0.5
        {0, 0.1f, 102},                        // world-axis mode: length 5 loses half
        {TEffectBeam::kFlag_BeamTexture, 0.1f, 184},  // beam mode: length 1, 0.9 of it
    };
    for (const Case& c : cases) {
        TEffectBeam* beam = Spawn(FiveUnitBeam(c.flags, c.fade));
        ASSERT_NE(beam, nullptr);
        QvIm3DVertex v[8];
        ASSERT_TRUE(beam->BuildVertices(camera, v));
        EXPECT_EQ(Alpha(v[0].color), 204u) << c.flags << " " << c.fade;
        EXPECT_EQ(Alpha(v[2].color), c.endAlpha) << c.flags << " " << c.fade;
        EXPECT_EQ(v[0].color & 0xFFFFFF, 0xFF7F3Fu);
    }
}

TEST_F(TEffectBeamTest, TheEightVerticesFaceTheCameraWithSoftOrOpaqueEdges) {
    TEffectBeam* beam = Spawn(FiveUnitBeam(TEffectBeam::kFlag_BeamTexture, 0.0f));
    ASSERT_NE(beam, nullptr);
    QvIm3DVertex v[8];
    ASSERT_TRUE(beam->BuildVertices(camera, v));
    // Seen from +y the ribbon spreads along z: start half-width 1, end 0.5.
    const float z[8] = {0, 1, 0, 0.5f, -0.5f, 0, -1, 0};
    const float x[8] = {0, 0, 5, 5, 5, 5, 0, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(std::abs(v[i].objVertex.z), std::abs(z[i]), 1e-5f) << i;
        EXPECT_FLOAT_EQ(v[i].objVertex.x, x[i]) << i;
    }
    EXPECT_FLOAT_EQ(v[1].objVertex.z, -v[6].objVertex.z);
    // Beam mode: u across (0.5 +- 0.5 at the wider start), v along (tiling 1).
    EXPECT_FLOAT_EQ(v[0].u, 0.5f);
    EXPECT_FLOAT_EQ(v[1].u, 1.0f);
    EXPECT_FLOAT_EQ(v[3].u, 0.75f);
    EXPECT_FLOAT_EQ(v[2].v, 1.0f);
    for (int i : {1, 3, 4, 6}) EXPECT_EQ(Alpha(v[i].color), 0u) << i;
    for (int i : {0, 2, 5, 7}) EXPECT_EQ(Alpha(v[i].color), 204u) << i;

    TEffectBeam* opaque = Spawn(FiveUnitBeam(TEffectBeam::kFlag_BeamTexture | TEffectBeam::kFlag_OpaqueEdges, 0.0f));
    ASSERT_TRUE(opaque->BuildVertices(camera, v));
    for (int i : {1, 3, 4, 6}) EXPECT_EQ(Alpha(v[i].color), 204u) << i;
}

TEST_F(TEffectBeamTest, ReverseSwapsTheEndsGradientAndTexture) {
    QvIm3DVertex fwd[8], rev[8];
    ASSERT_TRUE(Spawn(FiveUnitBeam(0, 0.1f))->BuildVertices(camera, fwd));
    ASSERT_TRUE(Spawn(FiveUnitBeam(TEffectBeam::kFlag_Reverse, 0.1f))->BuildVertices(camera, rev));
    EXPECT_FLOAT_EQ(rev[0].objVertex.x, 5.0f);
    EXPECT_FLOAT_EQ(rev[2].objVertex.x, 0.0f);
    EXPECT_EQ(rev[0].color, fwd[2].color);
    EXPECT_EQ(rev[2].color, fwd[0].color);
    EXPECT_FLOAT_EQ(rev[0].u, fwd[2].u);
    EXPECT_FLOAT_EQ(rev[2].v, fwd[0].v);
}

TEST_F(TEffectBeamTest, ADegenerateBeamOrOneSeenEndOnDrawsNothing) {
    BeamData point = FiveUnitBeam(0, 0.0f);
    point.Floats(92, {0, 0, 0});
    QvIm3DVertex v[8];
    EXPECT_FALSE(Spawn(point)->BuildVertices(camera, v));
    EXPECT_FALSE(Spawn(FiveUnitBeam(0, 0.0f))->BuildVertices({10.0f, 0, 0, 1}, v));
}

TEST_F(TEffectBeamTest, DurationFinishesTheBeamOnlyWhenPositive) {
    TEffectBeam* forever = Spawn(FiveUnitBeam(0, 0.0f));
    BeamData timed = FiveUnitBeam(0, 0.0f);
    timed.Put(52, 2.0f);
    TEffectBeam* twoSeconds = Spawn(timed);
    forever->Update(100.0f);
    EXPECT_EQ(forever->effectFlags & kSFXEffectFlag_Finished, 0u);
    twoSeconds->Update(1.9f);
    EXPECT_EQ(twoSeconds->effectFlags & kSFXEffectFlag_Finished, 0u);
    twoSeconds->Update(0.1f);
    EXPECT_NE(twoSeconds->effectFlags & kSFXEffectFlag_Finished, 0u);
    twoSeconds->Restart();
    EXPECT_EQ(twoSeconds->age, 0.0f);
    forever->Stop();
    EXPECT_NE(forever->effectFlags & kSFXEffectFlag_Finished, 0u);
}

TEST_F(TEffectBeamTest, AMissingTextureDiscardsTheBeamWithAWarning) {
    BeamData d = FiveUnitBeam(0, 0.0f);
    const VFXGuid name = VFXName::FromText("laser");
    std::memcpy(d.bytes, &name, sizeof name);
    TFXSequencer* seq = SpawnSeq(d);
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->Events()[0].pEffectInstance, nullptr);
    bool warned = false;
    for (const std::string& w : Warnings()) warned |= w == "TEffectBeam: cannot find texture laser";
    EXPECT_TRUE(warned);
}

}  // namespace
