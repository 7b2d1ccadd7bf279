#include "pyra/src/types/teffecttrail.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pyra/src/tfxsequencer.h"
#include "platform/gfx/rasterstates.h"
#include "tests/pyra/src/effectdrawfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/pyra/typedata.h"
#include "vandre/src/pipe/p2/qvim3d.h"

namespace {

namespace gfx = platform::gfx;
using test::DrawnVertex;

using TrailData = test::TypeData<TEffectTrail::kInitSize>;

// 10 verts (5 points), max length 4 (segment 1), white, alpha 1, no shrink.
TrailData Ten() {
    TrailData d;
    d.Put<float>(0x10, 0.5f).Put<float>(0x14, 0.5f).Put<int8_t>(0x18, 10).Put<float>(0x1C, 4.0f);
    d.Put<float>(0x20, 1.0f).Put<float>(0x24, 1.0f).Put<float>(0x28, 1.0f).Put<float>(0x2C, 1.0f);
    d.Put<float>(0x38, 1.0f).Put<int16_t>(0x6C, 1);
    return d;
}

// Trails run 10 units in front of the camera (z = 10), moved along x.
class TEffectTrailTest : public test::EffectDrawTest {
protected:
    void SetUp() override {
        test::EffectDrawTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(VFXRegisterEffectType(VFXTrailType()));
    }
    TFXSequencer* SpawnSeq(const TrailData& d) {
        return SpawnOne(VFXTypeId(".trl"), 2, d.bytes, sizeof d.bytes, 10.0f);
    }
    TEffectTrail* Spawn(const TrailData& d) {
        TFXSequencer* seq = SpawnSeq(d);
        return seq == nullptr ? nullptr : static_cast<TEffectTrail*>(seq->Events()[0].pEffectInstance);
    }
    // Moves the head to x (and z) and updates by dt.
    static void MoveTo(TEffectTrail* t, float x, float dt = 0.0f) {
        t->worldMatrix.m[12] = x;
        t->Update(dt);
    }
    static void MoveTo(TEffectTrail* t, float x, float z, float dt) {
        t->worldMatrix.m[14] = z;
        MoveTo(t, x, dt);
    }
    // The trail drawn once: the vertices of its one strip, or none.
    std::vector<DrawnVertex> Draw(TEffectTrail* t) {
        device.draws.clear();
        t->Render();
        std::vector<std::vector<DrawnVertex>> draws = TakeDraws();
        EXPECT_LE(draws.size(), 1u);
        return draws.empty() ? std::vector<DrawnVertex>{} : draws[0];
    }
};

TEST_F(TEffectTrailTest, TheRingIsSizedFromTheVertsAndBadCountsAreDiscarded) {
    EXPECT_STREQ(VFXTrailType()->name, "Trail");
    EXPECT_EQ(VFXTrailType()->version, 2u);
    EXPECT_EQ(VFXTrailType()->GetInitSize(), 116u);
    uint32_t alignment = 0;
    EXPECT_EQ(VFXTrailType()->GetInstanceSize(Ten().bytes, &alignment), sizeof(TEffectTrail) + 5 * 16);
    EXPECT_EQ(alignment, 16u);
    TEffectTrail* t = Spawn(Ten());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->iMaxTrailPoints, 4);
    EXPECT_FLOAT_EQ(t->segment, 1.0f);
    for (int8_t verts : {3, 66, -2}) {
        TrailData d = Ten();
        d.Put<int8_t>(0x18, verts);
        EXPECT_EQ(VFXTrailType()->GetInstanceSize(d.bytes, &alignment), sizeof(TEffectTrail));
        TFXSequencer* seq = SpawnSeq(d);
        ASSERT_NE(seq, nullptr);
        EXPECT_EQ(seq->Events()[0].pEffectInstance, nullptr) << int(verts);
    }
    EXPECT_EQ(Warnings().size(), test::Reported(3));
}

TEST_F(TEffectTrailTest, MovementRecordsPointsPerSegmentAndKeepsTheCarry) {
    TEffectTrail* t = Spawn(Ten());
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->count, 1);  // the first point, at the origin
    MoveTo(t, 2.5f);
    EXPECT_EQ(t->count, 3);
    EXPECT_FLOAT_EQ(t->points[t->head].x, 2.0f);
    EXPECT_FLOAT_EQ(t->carry, 0.5f);
    EXPECT_FLOAT_EQ(t->length, 2.5f);
    MoveTo(t, 5.5f);  // three more: the sixth point moves the tail
    EXPECT_EQ(t->count, 5);
    EXPECT_EQ(t->added, 6);
    EXPECT_EQ(t->tail, t->head == 4 ? 0 : t->head + 1);
    EXPECT_FLOAT_EQ(t->points[t->tail].x, 1.0f);
}

TEST_F(TEffectTrailTest, AShrinkingTrailEndsOrRestartsWhenPersistent) {
    for (uint32_t flags : {0u, uint32_t{TEffectTrail::kFlag_Persistent}}) {
        TrailData d = Ten();
        d.Put<uint32_t>(0x00, flags).Put<float>(0x30, 2.0f);
        TEffectTrail* t = Spawn(d);
        ASSERT_NE(t, nullptr);
        MoveTo(t, 4.0f);
        EXPECT_FLOAT_EQ(t->length, 4.0f);
        MoveTo(t, 4.0f, 1.0f);
        EXPECT_FLOAT_EQ(t->length, 2.0f);
        MoveTo(t, 4.0f, 1.5f);
        EXPECT_EQ(t->length, 0.0f);
        const bool finished = (t->effectFlags & kSFXEffectFlag_Finished) != 0;
        EXPECT_EQ(finished, flags == 0);
        if (!finished) {
            MoveTo(t, 4.0f);
            EXPECT_EQ(t->count, 1);
            EXPECT_EQ(t->tail, t->head);  // the new point starts the ring
            MoveTo(t, 10.0f);  // six more: the ring fills up again
            EXPECT_EQ(t->count, 5);
            EXPECT_FLOAT_EQ(t->points[t->tail].x, 6.0f);
            EXPECT_EQ(Draw(t).size(), 12u);  // the head and all five points
        }
    }
}

TEST_F(TEffectTrailTest, TheLifeEnvelopeFadesInAndOut) {
    EXPECT_FLOAT_EQ(TEffectTrail::Envelope(0.25f, 0.25f, 0.75f, 2.0f), 0.5f);
    EXPECT_FLOAT_EQ(TEffectTrail::Envelope(1.0f, 0.25f, 0.75f, 2.0f), 1.0f);
    EXPECT_FLOAT_EQ(TEffectTrail::Envelope(1.75f, 0.25f, 0.75f, 2.0f), 0.5f);
    TrailData d = Ten();
    d.Put<float>(0x60, 0.25f).Put<float>(0x64, 0.75f).Put<float>(0x68, 2.0f);
    TEffectTrail* t = Spawn(d);
    ASSERT_NE(t, nullptr);
    t->age = 0.25f;
    t->Update(0.0f);
    EXPECT_FLOAT_EQ(t->intensity, 0.5f);
    t->age = 2.0f;
    t->Update(0.0f);
    EXPECT_EQ(t->intensity, 0.0f);
    EXPECT_NE(t->effectFlags & kSFXEffectFlag_Finished, 0u);
}

TEST_F(TEffectTrailTest, FrozenStoppedAtMaxLengthAndLongJumpsLimitTheRecording) {
    TrailData frozen = Ten();
    frozen.Put<uint32_t>(0x00, TEffectTrail::kFlag_Frozen);
    TEffectTrail* t = Spawn(frozen);
    ASSERT_NE(t, nullptr);
    MoveTo(t, 3.0f);
    EXPECT_EQ(t->count, 0);  // not even the first point
    EXPECT_FLOAT_EQ(t->headPosition.x, 3.0f);

    TrailData stopping = Ten();
    stopping.Put<uint32_t>(0x00, TEffectTrail::kFlag_StopAtMaxLength);
    t = Spawn(stopping);
    ASSERT_NE(t, nullptr);
    MoveTo(t, 4.0f);
    EXPECT_FLOAT_EQ(t->length, 4.0f);
    MoveTo(t, 9.0f);  // at max length the head stays where it was
    EXPECT_FLOAT_EQ(t->headPosition.x, 4.0f);
    EXPECT_FLOAT_EQ(t->length, 4.0f);

    // A jump of 5,000 segments records 1,000 segments' worth (the ring keeps the newest).
    t = Spawn(Ten());
    ASSERT_NE(t, nullptr);
    MoveTo(t, 5000.0f);
    EXPECT_EQ(t->added, 1001);
    EXPECT_EQ(t->count, 5);
    EXPECT_FLOAT_EQ(t->points[t->head].x, 1000.0f);
    EXPECT_FLOAT_EQ(t->carry, 0.0f);
}

TEST_F(TEffectTrailTest, WobbleMovesTheLocalTranslation) {
    TrailData d = Ten();
    d.Put<uint32_t>(0x00, TEffectTrail::kFlag_Wobble);
    d.Put<float>(0x48, 2.0f).Put<float>(0x4C, 0.0f).Put<float>(0x50, 1.0f);
    d.Put<float>(0x54, 0.25f).Put<float>(0x58, 1.0f).Put<float>(0x5C, 0.5f);
    TEffectTrail* t = Spawn(d);
    ASSERT_NE(t, nullptr);
    t->age = 1.0f;
    t->Update(0.0f);
    EXPECT_NEAR(t->localMatrix.m[12], 2.0f, 1e-5f);  // sin(pi / 2) x 2
    EXPECT_NEAR(t->localMatrix.m[13], 0.0f, 1e-5f);
    EXPECT_NEAR(t->localMatrix.m[14], 0.0f, 1e-5f);  // sin(pi)
}

// A trail at x 0..2.5 (points 0, 1, 2, head 2.5, carry 0.5): the strip runs
// from the head, widths from 0.5 to 0.25 (the camera's vertical: o = (0, w)), alpha in over the last 10 % and
// out over the first 10 % of the remaining length.
TEST_F(TEffectTrailTest, TheCameraFacingStripThroughImmediateMode) {
    using T = TEffectTrail;
    struct Case {
        const char* what;
        uint32_t flags;
        float firstY[4];  // first vertex of each point (the second mirrors it)
        float v[4];
    } cases[] = {
        // The last point keeps the offset of the one before it.
        {"across the trail", 0, {0.5f, 0.45f, 0.35f, 0.35f}, {0, 0.2f, 0.6f, 1.0f}},
        {"camera's vertical", T::kFlag_VerticalWidth, {-0.5f, -0.45f, -0.35f, -0.25f}, {0, 0.2f, 0.6f, 1.0f}},
        // Three points added: the pattern starts at 1.
        {"repeating per segment", T::kFlag_RepeatPerSegment, {0.5f, 0.45f, 0.35f, 0.35f}, {1, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        TrailData d = Ten();
        d.Put<uint32_t>(0x00, c.flags).Put<float>(0x14, 0.25f).Put<float>(0x34, 0.1f).Put<float>(0x38, 0.9f);
        d.Put<float>(0x20, 1.0f).Put<float>(0x24, 0.5f).Put<float>(0x28, 0.25f);
        d.Put<int16_t>(0x6C, 4).Put<int16_t>(0x6E, 1);
        TEffectTrail* t = Spawn(d);
        ASSERT_NE(t, nullptr);
        MoveTo(t, 2.5f);
        const std::vector<DrawnVertex> v = Draw(t);
        ASSERT_EQ(v.size(), 8u) << c.what;
        const float x[4] = {2.5f, 2.0f, 1.0f, 0.0f};
        const uint32_t alpha[4] = {0, 255, 255, 0};
        for (int j = 0; j < 4; ++j) {
            const DrawnVertex &a = v[2 * j], &b = v[2 * j + 1];
            EXPECT_NEAR(a.x, x[j], 1e-5f) << c.what << " " << j;
            EXPECT_NEAR(b.x, x[j], 1e-5f) << c.what << " " << j;
            EXPECT_NEAR(a.y, c.firstY[j], 1e-5f) << c.what << " " << j;
            EXPECT_NEAR(b.y, -c.firstY[j], 1e-5f) << c.what << " " << j;
            EXPECT_NEAR(a.z, 10.0f, 1e-5f) << c.what << " " << j;
            EXPECT_NEAR(a.v, c.v[j], 1e-5f) << c.what << " " << j;
            EXPECT_EQ(b.v, a.v) << c.what << " " << j;
            // One band of four: 0.25 to 0.5 less a texel.
            EXPECT_FLOAT_EQ(a.u, 0.25f) << c.what;
            EXPECT_FLOAT_EQ(b.u, 0.49609375f) << c.what;
            // Red in bits 16-23 for the device.
            EXPECT_EQ(a.colour, alpha[j] << 24 | 0xFF7F3Fu) << c.what << " " << j;
            EXPECT_EQ(b.colour, a.colour) << c.what << " " << j;
        }
    }
}

// Built in the camera's space: seen from the side (the camera turned to
// look along +x), a trail running along z lies across the view at x = 10.
TEST_F(TEffectTrailTest, TheStripIsBuiltInCameraSpaceAndReturnedToTheWorld) {
    const QvV3d up = {0, 1, 0};
    QvFrameRotate(frame, &up, 90.0f, qvCOMBINE_REPLACE);
    _qvFrameSyncDirty();
    mat44flt cameraWorld;
    VFXGlue_GetCameraMatrix(camera, &cameraWorld);
    ASSERT_NEAR(cameraWorld.m[8], 1.0f, 1e-3f);  // at = +x

    TEffectTrail* t = Spawn(Ten());
    ASSERT_NE(t, nullptr);
    MoveTo(t, 10.0f, 10.0f, 0.0f);  // starts anew at (10, 0, 10)
    t->count = 0;
    t->length = 0.0f;
    MoveTo(t, 10.0f, 10.0f, 0.0f);
    MoveTo(t, 10.0f, 12.5f, 0.0f);
    const std::vector<DrawnVertex> v = Draw(t);
    ASSERT_EQ(v.size(), 8u);
    for (const DrawnVertex& p : v) EXPECT_NEAR(p.x, 10.0f, 2e-3f);
    EXPECT_NEAR(std::abs(v[2].y), 0.5f, 2e-3f);
    EXPECT_NEAR(v[2].z, 12.0f, 2e-3f);
    EXPECT_NEAR(v[2].y, -v[3].y, 2e-3f);
}

// A drawn length ending halfway between two points draws the last point
// halfway and trims the ring to it.
TEST_F(TEffectTrailTest, AShorterDrawnLengthTrimsTheRing) {
    TEffectTrail* t = Spawn(Ten());
    ASSERT_NE(t, nullptr);
    MoveTo(t, 3.0f);
    ASSERT_EQ(t->count, 4);
    t->length = 1.5f;
    const std::vector<DrawnVertex> v = Draw(t);
    // The head (on the newest point), the newest point, the next and the
    // trimmed end halfway to the third.
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(t->count, 3);
    EXPECT_FLOAT_EQ(v[6].x, 1.5f);
    EXPECT_EQ(v[6].colour >> 24, 0u);  // where the drawn length ends
    // Longer than maxLength: drawn at maxLength, stored back.
    MoveTo(t, 9.0f);
    t->length = 10.0f;
    ASSERT_FALSE(Draw(t).empty());
    EXPECT_FLOAT_EQ(t->length, 4.0f);
    // Nothing below 0.001 or with an empty ring.
    t->length = 0.0005f;
    EXPECT_TRUE(Draw(t).empty());
}

TEST_F(TEffectTrailTest, BlendingFollowsTheAdditiveFlag) {
    for (uint32_t flags : {0u, uint32_t{TEffectTrail::kFlag_Additive}}) {
        TrailData d = Ten();
        d.Put<uint32_t>(0x00, flags);
        TEffectTrail* t = Spawn(d);
        ASSERT_NE(t, nullptr);
        MoveTo(t, 2.5f);
        const uint32_t before = State(gfx::D3DRS_DESTBLEND);
        device.log.clear();
        ASSERT_EQ(Draw(t).size(), 8u);
        EXPECT_EQ(StateAtFirstDraw(gfx::D3DRS_DESTBLEND, before),
                  flags != 0 ? gfx::D3DBLEND_ONE : gfx::D3DBLEND_INVSRCALPHA);
        EXPECT_EQ(StateAtFirstDraw(gfx::D3DRS_ZWRITEENABLE, State(gfx::D3DRS_ZWRITEENABLE)), 0u);
    }
}

// A trail that followed a wave across the view, fading in from its head
// and out at its tail, its widths narrowing towards the tail, banded by the
// texture's second row of four.
TEST_F(TEffectTrailTest, AWavingTrailMatchesItsGolden) {
    ASSERT_NE(AddBandTexture("bands"), nullptr);
    TrailData d;
    d.Put<uint32_t>(0x00, TEffectTrail::kFlag_SmoothWidths);
    d.Text(0x04, "bands", 5);
    d.Put<float>(0x10, 0.6f).Put<float>(0x14, 0.15f).Put<int8_t>(0x18, 34).Put<float>(0x1C, 7.0f);
    d.Put<float>(0x20, 0.6f).Put<float>(0x24, 0.9f).Put<float>(0x28, 1.0f).Put<float>(0x2C, 1.0f);
    d.Put<float>(0x34, 0.2f).Put<float>(0x38, 0.8f).Put<int16_t>(0x6C, 4).Put<int16_t>(0x6E, 1);
    TEffectTrail* t = Spawn(d);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i <= 40; ++i) {
        const float x = -3.0f + 0.15f * static_cast<float>(i);
        t->worldMatrix.m[12] = x;
        t->worldMatrix.m[13] = 1.2f * std::sin(1.7f * x);
        t->worldMatrix.m[14] = 6.0f;
        t->Update(1.0f / 30.0f);
    }
    ASSERT_GT(t->count, 10);
    Rasterise();
    t->Render();
    EXPECT_TRUE(test::MatchesGolden("vfx_trail", Frame()));
}

}  // namespace
