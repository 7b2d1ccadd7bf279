/*
 * Checks the matrix and colour stacks of the rendering context, together with the separate
 * transform stack in LumoMath. Two hooks in gLumoFuncs write each matrix or colour call as text to
 * one global list, which shows when the game is told of a change and when it is not. The stacks
 * are also driven past both ends, where a refused operation has to leave a report and the count
 * unchanged.
 */
#include "lumo/lumorenderingcontext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lumo/lumomath.h"
#include "lumo/lumomemstats.h"
#include "tests/support/lumo_test_player.h"

namespace {

std::vector<std::string> g_calls;

// Cutting the printed number to five characters gives 2.000 for 2 but -1.00 for -1, since the sign
// takes up one place. Expected strings have to follow the same cut.
std::string Floats(const char* what, const float* v, int n) {
    std::string s = what;
    for (int i = 0; i < n; ++i) s += " " + std::to_string(v[i]).substr(0, 5);
    return s;
}
void RecordMatrix(const float* m) { g_calls.push_back(Floats("M", m, 6)); }
void RecordCXForm(const float* c) { g_calls.push_back(Floats("C", c, 8)); }

class LumoRenderingContextTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the hooks are put in place after the player
    // exists. The list is global and is emptied here for each test.
    LumoRenderingContextTest() {
        g_calls.clear();
        gLumoFuncs.pfnSetVertexMatrix = RecordMatrix;
        gLumoFuncs.pfnSetColourTransform = RecordCXForm;
    }
    test::LumoTestPlayer player;
    LumoRenderingContext ctx;
};

// Widened to a signed 64-bit value before subtracting. Tests compare two readings, so memory
// already in use does not matter.
int64_t LiveBytes() { return int64_t{gLumoMemStats.mnAllocBytes} - gLumoMemStats.mnFreeBytes; }

// Compares as many elements as the list holds, so a full check needs all six values and more than
// six would read past the matrix.
bool Near(const LumoMatrix2D& m, std::initializer_list<float> want) {
    int i = 0;
    for (float w : want)
        if (std::abs(m.m[i++] - w) > 1e-6f) return false;
    return true;
}

TEST_F(LumoRenderingContextTest, ConcatMapsThroughBThenAAndMayAlias) {
    const LumoMatrix2D a{{2, 0, 0, 3, 10, 20}};
    const LumoMatrix2D b{{0, 1, -1, 0, 5, 7}};  // 90 degrees, then moved
    LumoMatrix2D separate;
    // Element 4 is 2 * 5 + 10 = 20 and element 5 is 3 * 7 + 20 = 41: the inner move is scaled by
    // the outer matrix before the outer move is added.
    LumoRenderingContext::ConcatMatrix(a, b, &separate);
    // (1, 0) -> b -> (5, 8) -> a -> (20, 44)
    EXPECT_TRUE(Near(separate, {0, 3, -2, 0, 20, 41}));
    EXPECT_EQ(separate.m[0] * 1 + separate.m[2] * 0 + separate.m[4], 20.0f);
    EXPECT_EQ(separate.m[1] * 1 + separate.m[3] * 0 + separate.m[5], 44.0f);

    // The output may be the first input, the second or both. Writing an element before all inputs
    // were read would change the later ones, and the comparison with the separate results would
    // show it.
    LumoMatrix2D intoA = a, intoB = b;
    LumoRenderingContext::ConcatMatrix(intoA, b, &intoA);
    LumoRenderingContext::ConcatMatrix(a, intoB, &intoB);
    LumoMatrix2D self = b;
    LumoRenderingContext::ConcatMatrix(self, self, &self);
    LumoMatrix2D squared;
    LumoRenderingContext::ConcatMatrix(b, b, &squared);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(intoA.m[i], separate.m[i]) << i;
        EXPECT_EQ(intoB.m[i], separate.m[i]) << i;
        EXPECT_EQ(self.m[i], squared.m[i]) << i;
    }
}

TEST_F(LumoRenderingContextTest, GrowBoundsByRectMapsTheFourCorners) {
    struct Case {
        LumoMatrix2D matrix;
        LumoRect want;
    } cases[] = {
        {LumoMatrix2D{}, {0, 0, 10, 20}},
        {LumoMatrix2D{{0, 1, -1, 0, 0, 0}}, {-20, 0, 0, 10}},
        {LumoMatrix2D{{1, 0, 0, 1, 5, -5}}, {5, -5, 15, 15}},
    };
    for (const Case& c : cases) {
        ctx.mMatrix = c.matrix;
        // An inside-out box, so any corner replaces its edges. Under the quarter turn the corner
        // (10, 20) goes to (-20, 10), which gives the second case's left and bottom.
        LumoRect bounds{1e9f, 1e9f, -1e9f, -1e9f};
        ctx.GrowBoundsByRect(&bounds, LumoRect{0, 0, 10, 20});
        EXPECT_EQ(bounds.left, c.want.left);
        EXPECT_EQ(bounds.top, c.want.top);
        EXPECT_EQ(bounds.right, c.want.right);
        EXPECT_EQ(bounds.bottom, c.want.bottom);
    }
    // Bounds already wider stay.
    ctx.mMatrix = LumoMatrix2D{};
    LumoRect wide{-50, -50, 50, 50};
    ctx.GrowBoundsByRect(&wide, LumoRect{0, 0, 10, 20});
    EXPECT_EQ(wide.left, -50.0f);
    EXPECT_EQ(wide.bottom, 50.0f);
}

TEST_F(LumoRenderingContextTest, CallbacksOnlyOnMultiplyAndMatrixPop) {
    LumoMatrix2D got;
    // The game hears of this at once, but the getter reads the top of the stack, which holds the
    // new matrix only after the push.
    ctx.MultiplyVertexMatrix(LumoMatrix2D{{2, 0, 0, 2, 1, 1}});
    ctx.GetVertexMatrix(&got);
    EXPECT_TRUE(Near(got, {1, 0, 0, 1, 0, 0}));  // identity until the first push
    ctx.PushVertexMatrix();
    ctx.GetVertexMatrix(&got);
    EXPECT_TRUE(Near(got, {2, 0, 0, 2, 1, 1}));
    // The new move passes through the current matrix: 2 * 3 + 1 = 7 and 2 * 4 + 1 = 9, as the
    // second recorded call shows.
    ctx.MultiplyVertexMatrix(LumoMatrix2D{{1, 0, 0, 1, 3, 4}});
    ctx.PushColourTransform();
    ctx.MultiplyColourTransform(LumoColourTransform{{0.5f, 1, 1, 1, 0.25f, 0, 0, 0}});
    ctx.PopColourTransform();
    ctx.PopVertexMatrix();
    EXPECT_EQ(g_calls, (std::vector<std::string>{
                           "M 2.000 0.000 0.000 2.000 1.000 1.000",
                           "M 2.000 0.000 0.000 2.000 7.000 9.000",
                           "C 0.500 1.000 1.000 1.000 0.250 0.000 0.000 0.000",
                           "M 2.000 0.000 0.000 2.000 1.000 1.000",
                       }));
    EXPECT_EQ(ctx.mColourTransform.m[0], 1.0f);  // popped without telling the game
    EXPECT_TRUE(ctx.IsBalanced());
    EXPECT_TRUE(player.asserts.empty());
}

TEST_F(LumoRenderingContextTest, SeventeenPushesAreRefusedWithoutOverrun) {
    // Each stack has 16 places. The 17th push must leave the count at 16 and be reported, not
    // write beyond the array.
    for (int i = 0; i < 17; ++i) {
        ctx.PushVertexMatrix();
        ctx.PushColourTransform();
    }
    EXPECT_EQ(ctx.nVertexMatrixStack, 16);
    EXPECT_EQ(ctx.nCXFormStack, 16);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"nVertexMatrixStack < LUMO_ARRAYSIZE(aVertexMatrixStack)",
                                                             "nCXFormStack < LUMO_ARRAYSIZE(aCXFormStack)"}));
    player.ClearRecords();
    // A new context has empty stacks, so one pop on each tests the lower end without first undoing
    // the pushes above.
    LumoRenderingContext fresh;
    fresh.PopVertexMatrix();
    fresh.PopColourTransform();
    EXPECT_EQ(player.AssertTexts(), test::Reported({"nVertexMatrixStack > 0", "nCXFormStack > 0"}));
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(LumoRenderingContextTest, ClipStackIsAlignedCountedAndBounded) {
    const int64_t before = LiveBytes();
    LumoMath::InitTransformStack(128);
    EXPECT_GT(LiveBytes(), before);
    LumoTransformEntry* first = LumoMath::PushIdentity();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
    EXPECT_EQ(first->m[0], 1.0f);
    // Elements 0 and 5 are the first two on the diagonal, so the entry is laid out in rows of
    // four, unlike the six-float matrices above.
    EXPECT_EQ(first->m[5], 1.0f);
    EXPECT_EQ(first->m[1], 0.0f);
    // With the identity pushed first, these 126 pushes make 127 entries. One more fails the check
    // because 127 + 1 is not below 128.
    for (int i = 2; i < 128; ++i) ASSERT_NE(LumoMath::Push(), nullptr) << i;
    EXPECT_EQ(LumoMath::Push(), nullptr);  // the 128th push would leave no room
    EXPECT_EQ(player.AssertTexts(), test::Reported({"(m_nStackCount+1) < m_nStackCapacity"}));
    // Exactly 127 pops empty the stack, which also shows that the refused push did not count.
    for (int i = 1; i < 128; ++i) LumoMath::Pop();
    EXPECT_TRUE(LumoMath::ClipStackIsEmpty());
    LumoMath::ShutdownTransformStack();
    EXPECT_EQ(LiveBytes(), before);
    player.ClearRecords();
    // 65536 is the first size that a 16-bit count cannot hold.
    LumoMath::InitTransformStack(0x10000);
    EXPECT_EQ(player.AssertTexts(),
              test::Reported({"nMaxTransforms <= 0xFFFF && \"Max Transforms is currently bounded by a uint 16.\""}));
}

}  // namespace
