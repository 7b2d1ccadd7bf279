// The tracer effect: its type record and registration, creation from the
// sequence context, the ribbon's ends frame by frame, and its drawing.
#include "effects/effect_tracer/effect_tracer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "framework/toolkits/time/gametime.h"
#include "platform/gfx/rasterstates.h"
#include "pyra/src/tfxsequencer.h"
#include "tests/pyra/src/effectdrawfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/pyra/typedata.h"
#include "vandre/src/qvrenderstate.h"

namespace {

namespace gfx = platform::gfx;
using test::DrawnVertex;

using TracerData = test::TypeData<TracerEffectType::kInitSize>;

// Speed 10, colour (1, 0.5, 0.25), alpha 1 changing by -2 over the path
// within [0.2, 1], widths 0.2 at the start and 0.6 at the end.
TracerData Params(float speed = 10.0f) {
    TracerData d;
    d.Floats(16, {speed, 1.0f, 0.5f, 0.25f, 0.0f, 1.0f, -2.0f, 0.2f, 1.0f, 0.2f, 0.6f});
    return d;
}

TracerData Textured(const char* name, float speed = 10.0f) {
    TracerData d = Params(speed);
    const VFXGuid packed = VFXName::FromText(name);
    d.Text(0, &packed, sizeof packed);
    return d;
}

// The two points a shot hands its tracer.
class PathLink : public VFXRCBase {
public:
    PathLink(const vec4flt& s, const vec4flt& e) : m_s(s), m_e(e) {}
    void GetStart(vec4flt* out) override { *out = m_s; }
    void GetEnd(vec4flt* out) override { *out = m_e; }

private:
    vec4flt m_s, m_e;
};

vec4flt P(float x, float y, float z) { return {{x, y, z}, 1.0f}; }

float Dot(float ax, float ay, float az, const vec4flt& b) { return ax * b.x + ay * b.y + az * b.z; }

class TracerEffectTest : public test::EffectDrawTest {
protected:
    void SetUp() override {
        test::EffectDrawTest::SetUp();
        if (HasFatalFailure()) return;
        savedTime = g_gameTime;
        g_gameTime.gameMs = 0;
        RegisterTracerEffect();
        ASSERT_EQ(GetType(TracerEffectType::kId), GetTracerEffectType());
    }
    void TearDown() override {
        g_gameTime = savedTime;
        test::EffectDrawTest::TearDown();
    }

    // A sequencer of one tracer event at time 0 with the path as its context
    // (none for `withContext` false), after its first update of dt.
    TFXSequencer* SpawnSeq(const TracerData& d, const vec4flt& s, const vec4flt& e, float dt,
                           bool withContext = true) {
        test::InitWriter w;
        w.Event(w.Effect(TracerEffectType::kId, 0, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
        mat44flt m;
        mat44flt_Identity(&m);
        TFXSequencer* seq = TFXSequencer::Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)), &m, 0, {nullptr, -1});
        EXPECT_NE(seq, nullptr);
        if (seq == nullptr) return nullptr;
        if (withContext) seq->pcontext = new PathLink(s, e);
        TFXSequencer::UpdateAll(dt);
        return seq;
    }
    TracerEffect* Spawn(const TracerData& d, const vec4flt& s, const vec4flt& e, float dt = 0.1f) {
        TFXSequencer* seq = SpawnSeq(d, s, e, dt);
        return seq == nullptr ? nullptr : static_cast<TracerEffect*>(seq->Events()[0].pEffectInstance);
    }
    std::vector<DrawnVertex> Draw(TracerEffect* tracer) {
        device.draws.clear();
        tracer->Render();
        std::vector<std::vector<DrawnVertex>> draws = TakeDraws();
        EXPECT_LE(draws.size(), 1u);
        return draws.empty() ? std::vector<DrawnVertex>{} : draws[0];
    }

    GameTimeState savedTime{};
};

TEST_F(TracerEffectTest, TheTypeRecordAndItsRegistration) {
    TracerEffectType* type = GetTracerEffectType();
    EXPECT_STREQ(type->name, "Tracer");
    EXPECT_EQ(type->type, 0x2E747261u);
    EXPECT_EQ(type->flags, 0u);
    EXPECT_EQ(type->version, 0u);
    EXPECT_EQ(type->GetInitSize(), 64u);
    uint32_t alignment = 0;
    EXPECT_EQ(type->GetInstanceSize(nullptr, &alignment), sizeof(TracerEffect));
    EXPECT_EQ(alignment, 16u);
    UnregisterTracerEffect();
    EXPECT_EQ(GetType(TracerEffectType::kId), nullptr);
    RegisterTracerEffect();
    EXPECT_EQ(GetType(TracerEffectType::kId), type);
}

// Points from the context, the game time as the start, d / speed as the
// lifetime; without a context the request fails and nothing is drawn.
TEST_F(TracerEffectTest, CreationTakesThePathFromTheContextOrFails) {
    g_gameTime.gameMs = 2500;
    TracerEffect* t = Spawn(Params(), P(-2, 0, 10), P(2, 0, 10), 0.125f);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->m_start.x, -2.0f);
    EXPECT_EQ(t->m_end.x, 2.0f);
    EXPECT_EQ(t->m_startTime, 2.5f);
    EXPECT_EQ(t->m_now, 2.625f);
    EXPECT_FLOAT_EQ(t->m_lifeTime, 0.4f);
    EXPECT_EQ(t->m_texture, nullptr);
    EXPECT_FALSE(t->IsDead());

    TFXSequencer* orphan = SpawnSeq(Params(), P(0, 0, 0), P(0, 0, 0), 0.1f, false);
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->Events()[0].pEffectInstance, nullptr);
    bool reported = false;
    for (const test::RecordedAssert& a : asserts.reports) reported |= a.message == "pSeq->pcontext";
    EXPECT_EQ(reported, test::kReportsChecks);
}

TEST_F(TracerEffectTest, APathShorterThanOneIsKilledAtOnceAndNeverDrawn) {
    TracerEffect* t = Spawn(Params(), P(0, 0, 10), P(0.5f, 0, 10));
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->IsDead());
    EXPECT_TRUE(Draw(t).empty());
}

// A speed of 0 counts as FLT_EPSILON in the tracer only: the shared block
// of the loaded effect keeps its 0, and the tracer lives on.
TEST_F(TracerEffectTest, AZeroSpeedIsRaisedInTheTracerNotInTheBlock) {
    const TracerData d = Params(0.0f);
    TracerEffect* t = Spawn(d, P(-2, 0, 10), P(2, 0, 10));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->m_lifeTime, 4.0f / FLT_EPSILON);
    EXPECT_EQ(std::memcmp(t->m_params, d.bytes, sizeof d.bytes), 0);
    for (int i = 0; i < 100; ++i) t->Update(1.0f);
    EXPECT_FALSE(t->IsDead());
    TracerEffect* again = Spawn(d, P(-2, 0, 10), P(6, 0, 10));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->m_lifeTime, 8.0f / FLT_EPSILON);
}

// A path of length 10 at speed 10 in frames of 0.125 s: the ribbon runs
// from where the head was a frame ago to where it is; alpha 1 - 2t stops at
// 0.2 from t = 0.4; widths go from 0.2 to 0.6; the frame on which the head
// arrives kills the tracer and draws nothing.
TEST_F(TracerEffectTest, EachFrameCoversTheStretchTravelledInIt) {
    TracerEffect* t = Spawn(Params(), P(0, 0, 10), P(10, 0, 10), 0.125f);
    ASSERT_NE(t, nullptr);
    struct Frame {
        float tail, head;
        uint8_t tailAlpha, headAlpha;
    } frames[] = {
        {0.0f, 1.25f, 255, 191}, {1.25f, 2.5f, 191, 127}, {2.5f, 3.75f, 127, 63}, {3.75f, 5.0f, 63, 51},
        {5.0f, 6.25f, 51, 51},   {6.25f, 7.5f, 51, 51},   {7.5f, 8.75f, 51, 51},
    };
    for (size_t k = 0; k < std::size(frames); ++k) {
        if (k > 0) t->Update(0.125f);
        const Frame& f = frames[k];
        ASSERT_FALSE(t->IsDead()) << k;
        EXPECT_FLOAT_EQ(t->m_tail.x, f.tail) << k;
        EXPECT_FLOAT_EQ(t->m_head.x, f.head) << k;
        EXPECT_EQ(t->m_tail.z, 10.0f) << k;
        EXPECT_EQ(t->m_tailAlpha, f.tailAlpha) << k;
        EXPECT_EQ(t->m_headAlpha, f.headAlpha) << k;
        EXPECT_FLOAT_EQ(t->m_tailWidth, 0.2f + 0.04f * f.tail) << k;
        EXPECT_FLOAT_EQ(t->m_headWidth, 0.2f + 0.04f * f.head) << k;
        EXPECT_EQ(Draw(t).size(), 4u) << k;
    }
    t->Update(0.125f);  // tHead = 1
    EXPECT_TRUE(t->IsDead());
    EXPECT_TRUE(Draw(t).empty());
}

// The four corners face the camera at the origin: n = (0, 1, 0); colours
// carry each end's alpha over the block's colour bytes; u across, v along.
TEST_F(TracerEffectTest, TheRibbonsFourVertices) {
    TracerEffect* t = Spawn(Params(), P(-2, 0, 10), P(2, 0, 10));  // tail -2, head -1
    ASSERT_NE(t, nullptr);
    const std::vector<DrawnVertex> v = Draw(t);
    ASSERT_EQ(v.size(), 4u);
    const float x[4] = {-2, -2, -1, -1}, y[4] = {0.2f, -0.2f, 0.3f, -0.3f};
    const float u[4] = {0, 1, 0, 1}, tv[4] = {0, 0, 1, 1};
    const uint32_t colour[4] = {0xFFFF7F3Fu, 0xFFFF7F3Fu, 0x7FFF7F3Fu, 0x7FFF7F3Fu};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(v[i].x, x[i], 1e-5f) << i;
        EXPECT_NEAR(v[i].y, y[i], 1e-5f) << i;
        EXPECT_NEAR(v[i].z, 10.0f, 1e-5f) << i;
        EXPECT_EQ(v[i].u, u[i]) << i;
        EXPECT_EQ(v[i].v, tv[i]) << i;
        EXPECT_EQ(v[i].colour, colour[i]) << i;
    }
}

// A camera turned a quarter about y and moved off the origin: the side
// direction comes from its frame's world position, so each end's offset is
// square to the line from the eye (the view matrix's translation row would
// not be).
TEST_F(TracerEffectTest, TheRibbonFacesARotatedCamera) {
    const QvV3d up = {0, 1, 0};
    const QvV3d at = {6, 3, 2};
    QvFrameRotate(frame, &up, 90.0f, qvCOMBINE_REPLACE);
    QvFrameTranslate(frame, &at, qvCOMBINE_POST);
    _qvFrameSyncDirty();
    TracerEffect* t = Spawn(Params(), P(0, -2, 4), P(0, 2, 9));
    ASSERT_NE(t, nullptr);
    const std::vector<DrawnVertex> v = Draw(t);
    ASSERT_EQ(v.size(), 4u);
    const vec4flt eye = P(6, 3, 2);
    const vec4flt ends[2] = {t->m_tail, t->m_head};
    const float widths[2] = {t->m_tailWidth, t->m_headWidth};
    for (int i = 0; i < 4; ++i) {
        const vec4flt& end = ends[i / 2];
        const float ox = v[i].x - end.x, oy = v[i].y - end.y, oz = v[i].z - end.z;
        const vec4flt toEnd = {{end.x - eye.x, end.y - eye.y, end.z - eye.z}, 0.0f};
        EXPECT_NEAR(Dot(ox, oy, oz, toEnd), 0.0f, 1e-4f) << i;
        EXPECT_NEAR(std::sqrt(ox * ox + oy * oy + oz * oz), widths[i / 2], 1e-5f) << i;
    }
}

// Additive blending with vertex alpha, no culling, alpha reference 0 and no
// depth writes for the draw; afterwards every state is back.
TEST_F(TracerEffectTest, RenderStatesAreSetForTheDrawAndRestoredInReverse) {
    TracerEffect* t = Spawn(Params(), P(-2, 0, 10), P(2, 0, 10));
    ASSERT_NE(t, nullptr);
    const uint32_t states[] = {gfx::D3DRS_ALPHABLENDENABLE, gfx::D3DRS_SRCBLEND, gfx::D3DRS_DESTBLEND,
                               gfx::D3DRS_CULLMODE,         gfx::D3DRS_ALPHAREF, gfx::D3DRS_ZWRITEENABLE};
    const uint32_t wanted[] = {1, gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_ONE, gfx::D3DCULL_NONE, 0, 0};
    const QvRenderState engineStates[] = {qvRENDERSTATETEXTURERASTER,      qvRENDERSTATEVERTEXALPHAENABLE,
                                          qvRENDERSTATESRCBLEND,           qvRENDERSTATEDESTBLEND,
                                          qvRENDERSTATECULLMODE,           qvRENDERSTATEALPHATESTREFERENCE,
                                          qvRENDERSTATEZWRITEENABLE};
    uint32_t before[6];
    for (int i = 0; i < 6; ++i) before[i] = State(states[i]);
    void* engineBefore[7] = {};
    for (int i = 0; i < 7; ++i) QvRenderStateGet(engineStates[i], &engineBefore[i]);
    device.log.clear();
    ASSERT_EQ(Draw(t).size(), 4u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(StateAtFirstDraw(states[i], before[i]), wanted[i]) << states[i];
    for (int i = 0; i < 7; ++i) {
        void* after = nullptr;
        QvRenderStateGet(engineStates[i], &after);
        EXPECT_EQ(after, engineBefore[i]) << engineStates[i];
    }
}

// A named texture is found by its unpacked name; a missing one warns once,
// at creation, and the ribbon is drawn untextured. Reloaded textures: a
// tracer whose texture is gone dies, one that never had one lives on.
TEST_F(TracerEffectTest, TexturesByNameAMissingOneAndRefresh) {
    QvTexture* bands = AddBandTexture("bands");
    ASSERT_NE(bands, nullptr);
    // Slow ones, so the later spawns' updates leave the first alive.
    TracerEffect* textured = Spawn(Textured("bands", 1.0f), P(-2, 0, 10), P(2, 0, 10));
    ASSERT_NE(textured, nullptr);
    EXPECT_EQ(textured->m_texture, bands);
    EXPECT_TRUE(Warnings().empty());

    TracerEffect* missing = Spawn(Textured("laser", 1.0f), P(-2, 0, 10), P(2, 0, 10));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->m_texture, nullptr);
    missing->Update(0.1f);
    EXPECT_EQ(Draw(missing).size(), 4u);
    EXPECT_EQ(Warnings(), test::Reported({"Tracer effect missing texture laser"}));

    TracerEffect* plain = Spawn(Params(1.0f), P(-2, 0, 10), P(2, 0, 10));
    ASSERT_NE(plain, nullptr);
    textured->RefreshTexture();
    EXPECT_FALSE(textured->IsDead());
    QvTexDictionaryRemoveTexture(bands);
    textured->RefreshTexture();
    plain->RefreshTexture();
    EXPECT_TRUE(textured->IsDead());
    EXPECT_FALSE(plain->IsDead());
    EXPECT_EQ(Warnings().size(), test::Reported(1));  // none from the refresh
    QvTextureDestroy(bands);
}

// Two tracers over the dark window: a textured one and an untextured one
// crossing it, drawn additively.
TEST_F(TracerEffectTest, TwoTracersMatchTheirGolden) {
    ASSERT_NE(AddBandTexture("bands"), nullptr);
    // The second spawn's update moves the first on by its 0.25 s too.
    TracerData thin = Params(6.0f);
    thin.Floats(20, {0.3f, 0.8f, 1.0f});
    TracerEffect* b = Spawn(thin, P(2, -2.5f, 5), P(-2, 2.5f, 7), 0.25f);
    TracerData wide = Textured("bands", 8.0f);
    wide.Floats(52, {0.3f, 0.5f});
    TracerEffect* a = Spawn(wide, P(-3, -2, 6), P(3, 1.5f, 6), 0.25f);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Rasterise();
    a->Render();
    b->Render();
    EXPECT_TRUE(test::MatchesGolden("vfx_tracers", Frame()));
}

}  // namespace
