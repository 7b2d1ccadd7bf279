/*
 * Checks the effect helpers against worked values: noise, colour packing, vector arithmetic, the
 * screen rectangle, the facing matrix and the random generator. The plain cases call a function
 * and compare what it returns or writes. The screen fixture instead swaps three function pointers
 * of the open device for recorders, and its rectangle case compares the whole sequence of state
 * changes as text. That list, g_calls, is global, so it is emptied before each sequence that is
 * checked.
 */
#include "pyra/src/vfxutil.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pyra/src/glue/vfxglue.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvim2d.h"
#include "vandre/tool/vfxutils/vfxutils.h"

namespace {

TEST(VFXUtilTest, NoiseVanishesOnTheLatticeAndSumsItsOctaves) {
    for (float x : {0.0f, 1.0f, 17.0f, -3.0f}) {
        const float p2[2] = {x, 2.0f};
        const float p3[3] = {x, 2.0f, -5.0f};
        EXPECT_EQ(VFXNoise1(x), 0.0f) << x;
        EXPECT_EQ(VFXNoise2(p2), 0.0f) << x;
        EXPECT_EQ(VFXNoise3(p3), 0.0f) << x;
    }
    const float p[3] = {0.3f, 1.7f, 2.2f};
    EXPECT_NE(VFXNoise3(p), 0.0f);
    EXPECT_LE(std::fabs(VFXNoise3(p)), 1.5f);
    EXPECT_EQ(VFXNoiseSum3(p, 2.0f, 2.0f, 1), VFXNoise3(p));
    const float p2[3] = {0.6f, 3.4f, 4.4f};
    EXPECT_FLOAT_EQ(VFXNoiseSum3(p, 2.0f, 2.0f, 2), VFXNoise3(p) + VFXNoise3(p2) / 2.0f);
    // Unequal factors tell the two arguments apart: 3 divides the second octave, 2 scales its
    // position from 0.3 to 0.6.
    EXPECT_FLOAT_EQ(VFXNoiseSum1(0.3f, 3.0f, 2.0f, 2), VFXNoise1(0.3f) + VFXNoise1(0.6f) / 3.0f);
    EXPECT_EQ(VFXNoiseSum2(p, 2.0f, 2.0f, 0), 0.0f);
}

TEST(VFXUtilTest, ColoursPackAndFloorsRoundDown) {
    vec4flt c;
    vec4flt_Set(1.0f, 0.5f, 0.0f, 0.25f, &c);
    EXPECT_EQ(VFXColourToARGB(&c), 0x3F007FFFu);  // 0.25 x 255.99 truncates to 63
    EXPECT_EQ(VFXFloor(-1.5f), -2.0f);
    EXPECT_EQ(VFXFloor(2.0f), 2.0f);
}

// Effect data may hold values that are not numbers, or huge ones: they read
// as 0 rather than as whatever an out-of-range conversion makes of them, and
// a sum's octaves stop at 32.
TEST(VFXUtilTest, ValuesBeyondWholeNumbersReadAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float x : {nan, inf, -inf, 1e30f}) {
        EXPECT_EQ(VFXNoise1(x), VFXNoise1(0.0f)) << x;
        // Green stays at 1, so the expected 0x0000FF00 shows that bad red, blue and alpha become 0
        // without spilling into their neighbour.
        const vec4flt c = {{x, 1.0f, x}, x};
        EXPECT_EQ(VFXColourToARGB(&c), 0x0000FF00u) << x;
    }
    EXPECT_EQ(VFXNoiseSum1(0.3f, 2.0f, 2.0f, 1 << 30), VFXNoiseSum1(0.3f, 2.0f, 2.0f, 32));
}

TEST(VFXUtilTest, Vec3OperationsKeepTheFourthWord) {
    vec4flt a, b, out;
    vec4flt_Set(1.0f, 0.0f, 0.0f, 5.0f, &a);
    vec4flt_Set(0.0f, 2.0f, 0.0f, 6.0f, &b);
    vec4flt_Set(0.0f, 0.0f, 0.0f, 9.0f, &out);
    Vec3Cross(&a, &b, &out);
    EXPECT_EQ(out.z, 2.0f);
    EXPECT_EQ(out.w, 9.0f);
    Vec3Lerp(&a, &b, 0.5f, &out);
    EXPECT_EQ(out.y, 1.0f);
    Vec3Normalize(&b, &out);
    EXPECT_EQ(out.y, 1.0f);
    vec4flt tiny;
    vec4flt_Set(1e-5f, 0.0f, 0.0f, 3.0f, &tiny);
    Vec3Normalize(&tiny, &out);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.w, 9.0f);
    // The fourth words, 5 and 6, stay out of the distance; with them it would be the root of 6.
    EXPECT_FLOAT_EQ(Vec3DistanceAligned(&a, &b), std::sqrt(5.0f));
    Vec3Sub(&b, &a, &out);
    EXPECT_EQ(out.x, -1.0f);
    Vec3Add(&b, &a, &out);
    Vec3Assign(&out, &tiny);
    EXPECT_EQ(tiny.x, 1.0f);
    EXPECT_EQ(tiny.w, 3.0f);
}

// Every render-state set and get, and the draws, of the opened device.
std::vector<std::string> g_calls;

bool RecordSet(int32_t state, void* value) {
    // The pointer argument carries the state's value itself, so it is printed as a number and not
    // followed.
    g_calls.push_back(std::to_string(state) + "=" + std::to_string(reinterpret_cast<uintptr_t>(value)));
    return true;
}
bool RecordGet(int32_t state, void* value) {
    // A distinct answer for each state, whatever was set before: state 10 reads as 80, so a later
    // 10=80 in the log is a restore.
    const uint32_t saved = static_cast<uint32_t>(70 + state);
    std::memcpy(value, &saved, 4);
    return true;
}
bool RecordDraw(int32_t primType, QvIm2DVertex* vertices, int32_t n) {
    char text[64];
    std::snprintf(text, sizeof text, "draw %d x%d %08x", primType, n, vertices[0].colour);
    g_calls.push_back(text);
    return true;
}

class VFXScreenTest : public test::StartedEngineTest {
protected:
    void SetUp() override {
        test::StartedEngineTest::SetUp();
        saved = QVSRCGLOBAL(dOpenDevice);
        QVSRCGLOBAL(dOpenDevice).fpRenderStateSet = RecordSet;
        QVSRCGLOBAL(dOpenDevice).fpRenderStateGet = RecordGet;
        QVSRCGLOBAL(dOpenDevice).fpIm2DRenderPrimitive = RecordDraw;
        g_calls.clear();
    }
    void TearDown() override {
        // The device's own functions go back before the base class shuts down, which could
        // otherwise run through the recorders.
        QVSRCGLOBAL(dOpenDevice) = saved;
        test::StartedEngineTest::TearDown();
    }
    QvDevice saved;
};

TEST_F(VFXScreenTest, TheScreenRectangleRestoresItsStatesInReverse) {
    VFXDrawScreenRect(0.0f, 0.0f, 10.0f, 10.0f, 0x80FF0011u, nullptr, 0);
    // Restores mirror the sets from last to first. State 12 is set twice and so restored twice,
    // both times to 82 because RecordGet ignores earlier sets. The colour reaches the vertices
    // with its lowest and third bytes exchanged: 80FF0011 becomes 801100ff.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"1=0", "20=1", "6=0", "8=0", "12=1", "12=1", "11=2", "10=5",
                                                 "draw 4 x4 801100ff", "10=80", "11=81", "12=82", "12=82", "8=78",
                                                 "6=76", "20=90", "1=71"}));
    g_calls.clear();
    {
        // Mode 7 switches blending off and leaves the two factors, states 10 and 11, untouched.
        BlendModeSaver off(7);
    }
    EXPECT_EQ(g_calls, (std::vector<std::string>{"12=0", "12=82"}));
    g_calls.clear();
    {
        BlendModeSaver blended(2);
        // Declared second, so destroyed first: 30=100 comes before the blend states are put back.
        AlphaRefSaver ref(0);
    }
    EXPECT_EQ(g_calls, (std::vector<std::string>{"12=1", "11=6", "10=5", "30=0", "30=100", "10=80", "11=81",
                                                 "12=82"}));
}

TEST_F(VFXScreenTest, TheFacingMatrixLooksAtThePointAndCanStayUpright) {
    QvCamera* camera = QvCameraCreate();
    QvFrame* frame = QvFrameCreate();
    QvCameraSetFrame(camera, frame);
    _qvFrameSyncDirty();
    vec4flt p;
    vec4flt_Set(10.0f, 0.0f, 10.0f, 1.0f, &p);
    mat44flt m;
    VFXFacingMatrix(camera, &m, &p, false);
    EXPECT_NEAR(m.m[8], 0.70710677f, 1e-6f);  // at points at the point
    EXPECT_NEAR(m.m[10], 0.70710677f, 1e-6f);
    EXPECT_NEAR(m.m[5], 1.0f, 1e-6f);  // up stays +y
    EXPECT_NEAR(m.m[2], -0.70710677f, 1e-6f);
    // Upright facing drops the height of 10 before normalising, giving (0, 0, 1); otherwise y and
    // z would both be 0.7071.
    vec4flt_Set(0.0f, 10.0f, 10.0f, 1.0f, &p);
    VFXFacingMatrix(camera, &m, &p, true);
    EXPECT_NEAR(m.m[5], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[9], 0.0f, 1e-6f);  // at keeps no height
    EXPECT_NEAR(m.m[10], 1.0f, 1e-6f);
    QvCameraDestroy(camera);
    QvFrameDestroy(frame);
}

TEST(VFXGlueTest, TheGeneratorFollowsItsRecurrence) {
    VFXGlue_SeedRandom(1);
    // The seeding drew 16807, 282475249, 1622650073, ...; re-derive the table.
    uint32_t table[20];
    // 64 bits wide, since a value below 2^31 times 16807 overflows 32 bits before the remainder is
    // taken.
    uint64_t s = 1;
    for (uint32_t& t : table) t = static_cast<uint32_t>(s = s * 16807 % 2147483647u);
    EXPECT_EQ(table[1], 282475249u);
    EXPECT_EQ(table[2], 1622650073u);
    int i = 20;
    // 45 draws go round the 20 entries more than twice, so later sums use entries already changed.
    // The first draw has i = 19 and j = 2; sums wrap at 32 bits.
    for (int n = 0; n < 45; ++n) {
        i = i - 1 < 0 ? 19 : i - 1;
        const int j = (i + 3) % 20;
        table[i] += table[j];
        ASSERT_EQ(VFXGlue_Random(), table[i]) << n;
    }
}

}  // namespace
