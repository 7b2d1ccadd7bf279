// Skinned vertex programs: their text against golden files, the splice, the
// program cache by key (order, shortcut, eviction, null entries, purge,
// preload) and the multitexture cache.
#include "vandre/plugin/skin2/xbox/skinshaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/gfx/shaderdefs.h"
#include "platform/gfx/vertexprogram.h"
#include "platform/gfx/xgraphics.h"
#include "tests/vandre/world/qpworldfixture.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/src/qvengine.h"
#include "vandre/tool/anim/qzanim.h"

namespace {

namespace gfx = platform::gfx;

// Empties the program cache before a test runs, so the exact counts read through Cached() start
// from zero.
class SkinShaderTest : public test::WorldEngineTest {
protected:
    void RegisterWorldExtensions() override {
        ASSERT_TRUE(QzAnimInitialize());
        ASSERT_TRUE(QpHAnimPluginAttach());
        ASSERT_TRUE(QpSkinPluginAttach());
    }
    void SetUp() override {
        test::WorldEngineTest::SetUp();
        QpXboxSkinVertexShaderCachePurge();
    }
    // Word 0 of a program carries its instruction count and four words per instruction follow, so
    // a count of 13 means 1 + 4 x 13 = 53 words in all.
    static uint32_t Count(const uint32_t* program) { return program[0] & gfx::kVertexProgramCountMask; }
    static int32_t Cached() {
        int32_t count = 0;
        _qpSkinXboxGetShaderCache(&count, nullptr);
        return count;
    }
};

// Every text part of a key, in splice order, each opening with its header.
std::string AllTexts(uint32_t key) {
    // part is reused without being cleared, which relies on the writer replacing its content.
    std::string all, part;
    for (int32_t p = 0; p < qpSKINXBOXTEXTCOUNT; ++p) {
        EXPECT_TRUE(_qpSkinXboxWriteShaderText(key, QpSkinXboxShaderText(p), &part)) << std::hex << key;
        all += part;
    }
    return all;
}

std::string Golden(uint32_t key) {
    char name[64];
    std::snprintf(name, sizeof name, "/tests/data/skin2/key_%08x.txt", key);
    // A golden that cannot be opened gives an empty string, so a missing file shows up as a text
    // mismatch for that key instead of stopping the run.
    std::ifstream in(std::string(HALDEN_SOURCE_DIR) + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(SkinShaderTest, TextsMatchTheGoldenFilesOverTheKeyFamilies) {
    const uint32_t keys[] = {
        QpSkinXboxShaderKey(1, 0, 0, 0),     // one weight, no normals
        QpSkinXboxShaderKey(1, 1, 0, 0),     // one weight with normals
        QpSkinXboxShaderKey(3, 0, 0, 0),     // blended, no normals
        QpSkinXboxShaderKey(2, 1, 0, 0x80),  // blended with normals, pre-lit
        QpSkinXboxShaderKey(4, 5, 0, 0),     // two directional groups
        QpSkinXboxShaderKey(1, 0, 5, 0),     // two point groups
        QpSkinXboxShaderKey(4, 2, 2, 0),     // both
        QpSkinXboxShaderKey(2, 1, 1, 0x21),  // tangent space, bump, set 2
        QpSkinXboxShaderKey(1, 0, 1, 0x92),  // tangent space, environment, pre-lit
    };
    for (uint32_t key : keys) EXPECT_EQ(AllTexts(key), Golden(key)) << std::hex << key;
}

TEST_F(SkinShaderTest, KeysDecideNormalsTangentSpaceAndThePaletteBase) {
    struct Case {
        uint32_t key;
        bool normals, tangent;
        // First palette register. Lights start at c[-90]; a directional light takes two registers,
        // a point light two more plus one shared by up to four. The last case has 2 directional
        // and 5 point lights: -90 + 4 + (1 + 8) + (1 + 2) = -74.
        int32_t base;
    } cases[] = {
        {QpSkinXboxShaderKey(1, 0, 0, 0), false, false, -90},
        {QpSkinXboxShaderKey(2, 1, 0, 0x80), true, false, -88},
        {QpSkinXboxShaderKey(1, 0, 0, 0x07), true, false, -90},  // effect 7 needs normals
        {QpSkinXboxShaderKey(1, 0, 0, 0x14), false, false, -90},  // dual: no normals, so no tangent space
        {QpSkinXboxShaderKey(1, 2, 5, 0x11), true, true, -74},
    };
    for (const Case& c : cases) {
        const QpSkinXboxShaderKeyInfo k = _qpSkinXboxDecodeShaderKey(c.key);
        EXPECT_EQ(k.normals, c.normals) << std::hex << c.key;
        EXPECT_EQ(k.tangentSpace, c.tangent) << std::hex << c.key;
        EXPECT_EQ(k.paletteBase, c.base) << std::hex << c.key;
    }
}

// Lengths are checked as sums over the parts: were a part to bring its own closing along, the
// total would exceed the sum. The ASSERTs on the pointers come first because Count reads through
// them.
TEST_F(SkinShaderTest, ProgramsSpliceThePartsWithoutTheirEpilogues) {
    // Skinning 4, colour 1, effect 0 1, closing 7.
    const uint32_t* plain = _qpSkinXboxGetShader(QpSkinXboxShaderKey(1, 0, 0, 0));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(Count(plain), 13u);
    // Skinning 3 x 4 + 6, normal 3, colour 1, one light 3, effect 0 1, closing 7.
    const uint32_t* lit = _qpSkinXboxGetShader(QpSkinXboxShaderKey(3, 1, 0, 0));
    ASSERT_NE(lit, nullptr);
    EXPECT_EQ(Count(lit), 18u + 3 + 1 + 3 + 1 + 7);
    // Only the last instruction ends the program.
    for (uint32_t i = 0; i < Count(lit); ++i)
        EXPECT_EQ((lit[1 + 4 * i] & gfx::kVpLast) != 0, i + 1 == Count(lit)) << i;
    // Tangent space: no effect fragment, the closing without the colour.
    const uint32_t* tangent = _qpSkinXboxGetShader(QpSkinXboxShaderKey(1, 1, 0, 0x11));
    ASSERT_NE(tangent, nullptr);
    // Seven for one-weight skinning with normals, then normal, colour and fourteen for the tangent
    // space, and a closing of 6 where the programs above have 7: 31 in all.
    EXPECT_EQ(Count(tangent), 7u + 3 + 1 + (3 + 2 + 7 + 2) + 6);
    EXPECT_TRUE(Messages().empty());
}

// Two routes to a program are compared word for word: the splice, and the assembler run over the
// whole text. A change that reaches just one of them breaks the match.
TEST_F(SkinShaderTest, TheWholeTextAssemblesToTheSplicedProgram) {
    for (uint32_t key : {QpSkinXboxShaderKey(4, 2, 2, 0), QpSkinXboxShaderKey(2, 1, 1, 0x21),
                         QpSkinXboxShaderKey(3, 0, 2, 0x85)}) {
        const uint32_t* program = _qpSkinXboxGetShader(key);
        ASSERT_NE(program, nullptr);
        const std::string text = "xvs.1.1\n" + _qpSkinXboxShaderProgramText(key);
        gfx::XGBUFFER* compiled = nullptr;
        // The program divides by w and adds the viewport offset itself, as Model below spells out,
        // so the text is assembled as a screen-space shader.
        ASSERT_EQ(gfx::XGAssembleShader("skin", text.data(), uint32_t(text.size()), gfx::XGASSEMBLE_SCREENSPACE,
                                        nullptr, &compiled, nullptr, nullptr),
                  gfx::D3D_OK);
        const auto* words = static_cast<const uint32_t*>(compiled->GetBufferPointer());
        EXPECT_EQ(std::vector<uint32_t>(words, words + 1 + 4 * Count(words)),
                  std::vector<uint32_t>(program, program + 1 + 4 * Count(program)))
            << std::hex << key;
        compiled->Release();
    }
}

TEST_F(SkinShaderTest, TextPastItsBufferCachesNullWithOneReport) {
    std::string text;
    const uint32_t key = QpSkinXboxShaderKey(1, 200, 0, 0);
    EXPECT_FALSE(_qpSkinXboxWriteShaderText(key, qpSKINXBOXTEXTDIRECTIONAL, &text));
    EXPECT_LT(text.size(), qpSKINXBOXTEXTSIZE);
    EXPECT_EQ(_qpSkinXboxGetShader(key), nullptr);
    // The null result is an entry like any other: the second request finds it, so the count stays
    // 1 and the message checked below is not sent again.
    EXPECT_EQ(_qpSkinXboxGetShader(key), nullptr);
    EXPECT_EQ(Cached(), 1);
    EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE,
                           "No suitable vertex shader can be generated for this combination of lights & materials"));
    EXPECT_EQ(Asserts().size(), test::Reported(1));  // the text overflow
}

TEST_F(SkinShaderTest, TheCacheStaysSortedHitsByShortcutAndSearchAndEvictsTheStalest) {
    uint16_t& frame = QVSRCGLOBAL(renderTick);
    // Starting at 0xFFF0, the 16-bit tick reads 0xFFFF at i = 14 and 0 at i = 15. The oldest
    // entries thus carry the largest stamps, and a plain search for the smallest stamp would pick
    // the entry of i = 15 instead of the stalest.
    frame = 0xFFF0;  // the counter wraps while the cache fills
    const uint32_t* first = nullptr;
    for (uint32_t i = 0; i < qpSKINXBOXMAXSHADERS; ++i) {
        ++frame;
        // Scrambled keys: weights 1-4 over light counts.
        const uint32_t n = (i * 97) % qpSKINXBOXMAXSHADERS;
        // 97 is odd and the cache holds 256, so n takes each value from 0 to 255 once and no key
        // repeats. For i = 1, n = 97 gives 1 + 97 % 4 = 2 weights, 24 % 8 = 0 directional and 97 /
        // 32 = 3 point lights.
        const uint32_t* p = _qpSkinXboxGetShader(QpSkinXboxShaderKey(1 + n % 4, n / 4 % 8, n / 32, 0));
        ASSERT_NE(p, nullptr) << i;
        if (i == 0) first = p;
    }
    int32_t count = 0;
    const VertexShaderDesc* last = nullptr;
    const VertexShaderDesc* cache = _qpSkinXboxGetShaderCache(&count, &last);
    ASSERT_EQ(count, 256);
    for (int32_t i = 1; i < count; ++i) EXPECT_LT(cache[i - 1].key, cache[i].key);
    // The first key made is used again, so the second is now the stalest:
    // a new key evicts it; all others still hit.
    const uint32_t firstKey = QpSkinXboxShaderKey(1, 0, 0, 0);
    EXPECT_EQ(_qpSkinXboxGetShader(firstKey), first);
    _qpSkinXboxGetShaderCache(nullptr, &last);
    EXPECT_EQ(last->key, firstKey);
    ++frame;
    const uint32_t secondKey = QpSkinXboxShaderKey(1 + 97 % 4, 97 / 4 % 8, 97 / 32, 0);
    // No key of the fill has 0x80 set, so this one is new, and with the cache full it must take
    // another's place. At tick 0x00F1 the second key, stamped 0xFFF2, is 0xFF ticks old in 16-bit
    // arithmetic.
    EXPECT_NE(_qpSkinXboxGetShader(QpSkinXboxShaderKey(4, 0, 0, 0x80)), nullptr);
    cache = _qpSkinXboxGetShaderCache(&count, &last);
    EXPECT_EQ(count, 256);
    for (int32_t i = 1; i < count; ++i) EXPECT_LT(cache[i - 1].key, cache[i].key);
    bool secondKept = false;
    for (int32_t i = 0; i < count; ++i) secondKept = secondKept || cache[i].key == secondKey;
    EXPECT_FALSE(secondKept);
    // Every remaining key still hits: nothing new is generated.
    for (int32_t i = 0; i < count; ++i) {
        // The count would stay at 256 even if a miss evicted something, so the program pointer is
        // what proves a hit. It is read before the call because a miss could move the entries.
        const uint32_t* before = cache[i].program;
        EXPECT_EQ(_qpSkinXboxGetShader(cache[i].key), before) << i;
    }
    EXPECT_EQ(Cached(), 256);
}

TEST_F(SkinShaderTest, PurgeRegeneratesAndPreloadMakesTheProgramBeforeTheDraw) {
    QpXboxSkinVertexShaderCachePreLoad(2, 1, 0, 0, true, 0);
    EXPECT_EQ(Cached(), 1);
    const VertexShaderDesc* last = nullptr;
    _qpSkinXboxGetShaderCache(nullptr, &last);
    EXPECT_EQ(last->key, QpSkinXboxShaderKey(2, 1, 0, 0x80));
    ASSERT_NE(last->program, nullptr);
    QpXboxSkinVertexShaderCachePurge();
    EXPECT_EQ(Cached(), 0);
    _qpSkinXboxGetShaderCache(nullptr, &last);
    // The last-used descriptor must still be readable after a purge. The mask leaves bits 24 to 27
    // out of the check; the rest of its key has to be zero.
    EXPECT_EQ(last->key & 0xF0FFFFFFu, 0u);
    EXPECT_NE(_qpSkinXboxGetShader(QpSkinXboxShaderKey(2, 1, 0, 0x80)), nullptr);
    EXPECT_EQ(Cached(), 1);
}

TEST_F(SkinShaderTest, StageFragmentsCoverEverySourceAndTransform) {
    const uint32_t* const* frags = _qpSkinMTXboxGetShaderFrags();
    ASSERT_NE(frags, nullptr);
    for (uint32_t s = 0; s < 4; ++s)
        for (uint32_t source = 0; source < 6; ++source)
            for (uint32_t t = 0; t < 4; ++t) {
                // Fragments lie by stage, then source, then transform: stage 1, source 4,
                // transform 2 is number (1 x 6 + 4) x 4 + 2 = 42 of 96.
                const uint32_t* f = frags[(s * 6 + source) * 4 + t];
                ASSERT_NE(f, nullptr);
                // 4 direct; 5 projected, 6 when the divisor is the last row written.
                EXPECT_EQ(Count(f), t == 0 ? 4u : t == 3 ? 6u : 5u) << s << source << t;
            }
    // The divisor z is ready after the third row, so its reciprocal shares an instruction with the
    // fourth and the fragment takes five. When the divisor is the fourth row itself, the
    // reciprocal needs an instruction of its own, which makes six. Stage 1 reads its matrix from
    // c[79 + 4 x 1] on.
    EXPECT_EQ(_qpSkinXboxMTFragmentText(1, 4, 2),
              "dp3 r10.x, r5, c[83]\ndp3 r10.y, r5, c[84]\ndp3 r10.z, r5, c[85]\n"
              "dp3 r10.w, r5, c[86] || rcp r1.x, r10.z\nmul oT1, r10, r1.x\n");
    EXPECT_EQ(_qpSkinXboxMTFragmentText(0, 0, 0),
              "dp4 oT0.x, v5, c[79]\ndp4 oT0.y, v5, c[80]\ndp4 oT0.z, v5, c[81]\ndp4 oT0.w, v5, c[82]\n");
}

TEST_F(SkinShaderTest, TheMultitextureCacheGrowsByFiveToThirtyThenReusesTheStalest) {
    uint16_t& frame = QVSRCGLOBAL(renderTick);
    ASSERT_TRUE(ShaderCacheCreate());
    int32_t count = 0, capacity = 0;
    std::vector<QpSkinXboxMTShaderDesc*> slots;
    for (int32_t i = 0; i < 30; ++i) {
        ++frame;
        QpSkinXboxMTShaderDesc* slot = ShaderCacheAdd();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->lastUsed, 0xFFFFFFFFu);
        slot->skinKey = uint32_t(i);
        slot->lastUsed = frame;
        _qpSkinXboxGetMTShaderCache(&count, &capacity);
        EXPECT_EQ(capacity, (i / 5 + 1) * 5) << i;
    }
    ShaderCacheFind(0, 0)->lastUsed = ++frame;  // entry 0 used again: entry 1 is now the stalest
    QpSkinXboxMTShaderDesc* reused = ShaderCacheAdd();
    _qpSkinXboxGetMTShaderCache(&count, &capacity);
    EXPECT_EQ(capacity, 30);
    EXPECT_EQ(count, 30);
    ASSERT_NE(reused, nullptr);
    // The reused slot still holds its old key, which tells that entry 1 was the one given up.
    EXPECT_EQ(reused->skinKey, 1u);
    EXPECT_EQ(ShaderCacheFind(5, 0)->skinKey, 5u);
    EXPECT_EQ(ShaderCacheFind(99, 0), nullptr);
    ShaderCacheDestroy();
}

}  // namespace

namespace {

// A CPU model of what a skinned program computes: the palette blend, the
// light sum and the closing transform.
struct Reference {
    float position[4];
    float colour[4];
    float fog;
};

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Reference Model(const QpSkinXboxShaderKeyInfo& k, const float (*c)[4], const float (*v)[4]) {
    // Registers run from -96 to 95 and the array from 0: c[-96] is element 0 and c[95] is element
    // 191.
    auto C = [&](int32_t reg) { return c[reg + 96]; };
    float p[3] = {}, n[3] = {};
    for (int32_t j = 0; j < k.weights; ++j) {
        const float w = k.weights == 1 ? 1.0f : v[1][j];
        // The index attribute counts registers, not bones: it is three times the slot, since a
        // slot takes three rows.
        const int32_t slot = int32_t(v[2][j]);
        for (int r = 0; r < 3; ++r) {
            const float* row = C(k.paletteBase + slot + r);
            p[r] += w * (Dot3(row, v[0]) + row[3]);
            n[r] += w * Dot3(row, v[3]);
        }
    }
    const float length = std::sqrt(Dot3(n, n));
    if (k.normals)
        for (float& x : n) x /= length;
    float sum[4];
    for (int i = 0; i < 4; ++i) sum[i] = C(-91)[i] + (k.preLit ? v[4][i] : 0.0f);
    for (int32_t i = 0; i < k.dirLights; ++i) {
        // The register holds the direction in which the light travels, so a surface facing the
        // light has a negative dot product and the sign is turned. Alpha takes no part in the
        // light sum.
        const float term = std::max(0.0f, -Dot3(n, C(-90 + 2 * i)));
        for (int e = 0; e < 3; ++e) sum[e] += term * C(-90 + 2 * i + 1)[e];
    }
    int32_t group = -90 + 2 * k.dirLights;
    for (int32_t g = 0; g < k.pointLights; g += 4) {
        // A group opens with one register of up to four inverse radii, followed by position and
        // colour for each of its lights. Five lights give groups of four and one, 9 + 3 = 12
        // registers.
        const int32_t inGroup = std::min(4, k.pointLights - g);
        for (int32_t i = 0; i < inGroup; ++i) {
            const float* at = C(group + 1 + 2 * i);
            const float toLight[3] = {at[0] - p[0], at[1] - p[1], at[2] - p[2]};
            const float inverseDistance = 1.0f / std::sqrt(Dot3(toLight, toLight));
            const float inverseRadius = C(group)[i];
            // toLight is not normalised, so the product is cos x d x (1/d - 1/r) = cos x (1 -
            // d/r). Facing the light at d = 2 with 1/r = 0.25 that is 2 x (0.5 - 0.25) = 0.5. The
            // inner max makes it zero from the radius outwards.
            const float term =
                std::max(0.0f, Dot3(n, toLight)) * (std::max(inverseDistance, inverseRadius) - inverseRadius);
            for (int e = 0; e < 3; ++e) sum[e] += term * C(group + 2 + 2 * i)[e];
        }
        group += 1 + 2 * inGroup;
    }
    Reference out{};
    float q[4];
    for (int r = 0; r < 4; ++r) q[r] = Dot3(C(-95 + r), p) + C(-95 + r)[3];
    for (int r = 0; r < 3; ++r) out.position[r] = q[r] / q[3] + C(-96)[r];
    out.position[3] = q[3];
    out.fog = q[3];
    for (int i = 0; i < 4; ++i) out.colour[i] = C(95)[i] * sum[i];
    return out;
}

void ExpectNear(const float* actual, const float* expected, int n, const char* what, uint32_t key) {
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-4f * std::max(1.0f, std::fabs(expected[i])))
            << what << "[" << i << "] of key " << std::hex << key;
}

TEST_F(SkinShaderTest, ProgramsOnTheMachineMatchTheReferenceOfTheirFormulas) {
    const uint32_t keys[] = {
        QpSkinXboxShaderKey(1, 0, 0, 0),    QpSkinXboxShaderKey(2, 0, 0, 0),    QpSkinXboxShaderKey(3, 1, 0, 0),
        QpSkinXboxShaderKey(4, 2, 0, 0x80), QpSkinXboxShaderKey(1, 0, 5, 0),    QpSkinXboxShaderKey(4, 2, 5, 0),
        QpSkinXboxShaderKey(2, 1, 3, 0x80), QpSkinXboxShaderKey(3, 0, 2, 0x05),
    };
    uint32_t seed = 12345;
    auto next = [&seed](float lo, float hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + (hi - lo) * float(seed >> 8 & 0xFFFF) / 65535.0f;
    };
    for (uint32_t key : keys) {
        const QpSkinXboxShaderKeyInfo k = _qpSkinXboxDecodeShaderKey(key);
        const uint32_t* program = _qpSkinXboxGetShader(key);
        ASSERT_NE(program, nullptr) << std::hex << key;
        float c[192][4] = {};
        auto C = [&](int32_t reg) { return c[reg + 96]; };
        for (int i = 0; i < 4; ++i) C(-96)[i] = next(-50, 300);
        // A perspective-like transform: w grows with z, so the divide matters.
        for (int r = 0; r < 4; ++r)
            for (int e = 0; e < 4; ++e) C(-95 + r)[e] = next(-1, 1) * (r == 3 ? 0.1f : 100.0f);
        // This is the constant term of the w row. The row's other entries are at most 0.1, so w
        // stays near 20 and the divide stays away from zero.
        C(-92)[3] = 20.0f;
        for (int e = 0; e < 4; ++e) C(-91)[e] = next(0, 0.5f);
        for (int32_t i = 0; i < k.dirLights; ++i)
            for (int e = 0; e < 3; ++e) C(-90 + 2 * i)[e] = next(-1, 1), C(-90 + 2 * i + 1)[e] = next(0, 1);
        int32_t group = -90 + 2 * k.dirLights;
        for (int32_t g = 0; g < k.pointLights; g += 4) {
            const int32_t inGroup = std::min(4, k.pointLights - g);
            for (int32_t i = 0; i < inGroup; ++i) {
                C(group)[i] = next(0.05f, 0.5f);
                for (int e = 0; e < 3; ++e) C(group + 1 + 2 * i)[e] = next(-5, 5), C(group + 2 + 2 * i)[e] = next(0, 1);
            }
            group += 1 + 2 * inGroup;
        }
        // The light layout built here by hand must end where the decoded key puts the palette, or
        // program and model would read different registers.
        ASSERT_EQ(group, k.paletteBase);
        for (int32_t slot = 0; slot < 4; ++slot)
            for (int r = 0; r < 3; ++r)
                for (int e = 0; e < 4; ++e) C(k.paletteBase + 3 * slot + r)[e] = (e == r ? 1.0f : 0.0f) + next(-0.3f, 0.3f);
        for (int e = 0; e < 4; ++e) C(95)[e] = next(0.5f, 1);

        uint32_t memory[gfx::kProgramSlots * 4] = {};
        std::memcpy(memory, program + 1, size_t(Count(program)) * 16);
        for (int vertex = 0; vertex < 8; ++vertex) {
            float v[16][4] = {};
            for (int e = 0; e < 3; ++e) v[0][e] = next(-2, 2), v[3][e] = next(-1, 1);
            v[0][3] = 1;
            float total = 0;
            for (int j = 0; j < 4; ++j) total += v[1][j] = next(0.1f, 1);
            // The four weights sum to 1. A program of two or three weights uses the first ones,
            // which sum to less; the model does the same, so the results still agree. The indices
            // are multiples of 3: vertex 1 gets 3, 6, 9, 0.
            for (int j = 0; j < 4; ++j) v[1][j] /= total, v[2][j] = float(3 * ((vertex + j) % 4));
            for (int e = 0; e < 4; ++e) v[4][e] = next(0, 0.5f);
            float out[gfx::kVertexOutputCount][4] = {};
            for (auto& o : out) o[3] = 1;
            gfx::RunVertexProgram(memory, 0, c, v, out);
            const Reference ref = Model(k, c, v);
            ExpectNear(out[gfx::kOutPos], ref.position, 4, "oPos", key);
            ExpectNear(out[gfx::kOutD0], ref.colour, 4, "oD0", key);
            ExpectNear(&out[gfx::kOutFog][0], &ref.fog, 1, "oFog", key);
        }
    }
}

}  // namespace
