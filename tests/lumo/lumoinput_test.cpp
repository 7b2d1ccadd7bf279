/*
 * Tests how input reaches clips: packing and queueing of input words, hit tests on triangles and
 * on bounds, the modal input mask, and what a button does when it gets the focus. The triangle
 * test is plain arithmetic, while the others run with a LumoHost and work on the global gpPool.
 * Where clips are needed, a test builds a movie image, serves it under a name, loads it into
 * _level0 and steps LumoUpdate before it looks the clips up. Pointer and mask are then written
 * straight to the pool.
 */
#include "lumo/lumoinput.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "lumo/cih.h"
#include "lumo/lumo_stage.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoplayerstage.h"
#include "lumo/lumostring.h"
#include "tests/support/lumo_host.h"
#include "tools/lumoasm/movieimagebuilder.h"

namespace {

using lumoasm::MovieControl;

TEST(LumoPointInShape, CrossingNumbersOfTheTrianglesUnderTheMatrix) {
    // A 10 x 10 square in two triangles, scaled twice and moved 100 right:
    // it covers x 100..120, y 0..20. A third triangle names a missing vertex.
    const float vertices[] = {0, 0, 10, 0, 10, 10, 0, 10};
    const uint16_t indexes[] = {0, 1, 2, 0, 2, 3, 0, 1, 9};
    // A point maps to (2x + 100, 2y), so the corner (10, 10) lands on (120, 20).
    const LumoMatrix2D matrix{{2.0f, 0.0f, 0.0f, 2.0f, 100.0f, 0.0f}};
    // The point (110, 10) lies on the diagonal that the two triangles share, so it checks that no
    // gap or double crossing there turns a hit into a miss.
    struct Case {
        float x, y;
        bool inside;
    } cases[] = {
        {110, 10, true}, {101, 19, true},  {119, 1, true},   {99, 10, false},
        {121, 5, false}, {110, -1, false}, {110, 21, false}, {5, 5, false},  // the square before the matrix
    };
    // The triangle with the missing vertex is passed along too, and it must not spoil the answer
    // of the two good ones.
    for (const Case& c : cases)
        EXPECT_EQ(LumoPointInShape(vertices, 4, indexes, 3, matrix, c.x, c.y), c.inside) << c.x << "," << c.y;
    EXPECT_FALSE(LumoPointInShape(vertices, 4, indexes + 6, 1, matrix, 110, 10));  // vertex 9 is not there
    EXPECT_FALSE(LumoPointInShape(nullptr, 0, indexes, 1, matrix, 110, 10));
}

class LumoInputTest : public ::testing::Test {
protected:
    test::LumoHost host;
};

TEST_F(LumoInputTest, TheQueueKeepsBothWordFormsDropsARepeatAndStopsAtItsCapacity) {
    LumoAnimationPoolData* pool = gpPool;
    ASSERT_NE(pool, nullptr);
    pool->QueueDigitalInput(13, LumoInputState_Released, 3);
    // The key starts at bit 17, the state at bit 10, the controller at bit 2, and bit 0 is set:
    // 13, 1 and 3 give 1703936 + 1024 + 12 + 1 = 1704973.
    EXPECT_EQ(pool->aQueuedInputs[0], (13u << 17) | (1u << 10) | (3u << 2) | 1u);
    // 0x81 is cut to 7 bits and becomes 1; 0x103 is cut to 8 bits and becomes 3. The word equals
    // the last one queued and is dropped, so the count stays at 1.
    pool->QueueDigitalInput(13, 0x81, 0x103);  // state and controller cut to their fields: the same word
    EXPECT_EQ(pool->nQueuedInputs, 1);
    pool->QueueAnalogInput(0.25f, -1.0f, 2, LumoInputType_RightAnalogStick);
    // The word carries only the stick's key and the controller. The two values do not fit in it
    // and are kept in the pool's record for that stick.
    EXPECT_EQ(pool->aQueuedInputs[1], (502u << 17) | (2u << 2) | 1u);
    EXPECT_EQ(pool->rightStick.fValue1, 0.25f);
    EXPECT_EQ(pool->rightStick.fValue2, -1.0f);
    EXPECT_EQ(pool->rightStick.nController, 2);
    pool->QueueAnalogInput(9.0f, 9.0f, 2, 77);  // no stick of that key: nothing kept
    EXPECT_EQ(pool->leftStick.fValue1, 0.0f);
    EXPECT_EQ(pool->rightStick.fValue1, 0.25f);
    pool->ClearInputQueue();
    // A, B, A is three words; the queue holds its capacity and no more.
    const int32_t capacity = pool->m_iMaxQueuedInputs;
    // Two keys take turns because a repeat would be dropped for being a repeat, and the queue
    // would never fill. One word more than the capacity is offered.
    for (int32_t i = 0; i < capacity + 1; ++i) pool->QueueDigitalInput(i % 2 ? 14 : 15, 0, 0);
    EXPECT_EQ(pool->nQueuedInputs, capacity);
    // The last place still holds the word queued for it, so the extra one was dropped and did not
    // overwrite it; no assert is reported for that.
    EXPECT_EQ(pool->aQueuedInputs[capacity - 1], ((capacity - 1) % 2 ? 14u : 15u) << 17 | 1u);
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoInputTest, TheModalRootLetsInOnlyItselfAndWhatIsInsideIt) {
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    const int32_t inner = b.Sprite({{}});
    const int32_t outer = b.Sprite({{MovieControl::Place(1, inner, "inner")}});
    // The same sprite is placed inside outer and next to it, so only its place in the clip tree
    // can make the mask answer differently.
    b.MainFrames({{MovieControl::Place(1, outer, "outer"), MovieControl::Place(2, inner, "beside")}});
    host.Serve("mask", b.Finish());
    LumoLoadMovie("mask", "_level0");
    LumoUpdate(0);
    LumoUpdate(33);
    LumoUpdate(33);
    LumoNativeHash* root = LumoGetLevel(0)->GetPropertyTable();
    const ZuString outerName("outer"), besideName("beside"), innerName("inner");
    auto* outerClip = static_cast<LumoCIH*>(root->Lookup(&outerName));
    auto* beside = static_cast<LumoCIH*>(root->Lookup(&besideName));
    ASSERT_TRUE(outerClip && beside);
    auto* innerClip = static_cast<LumoCIH*>(outerClip->GetPropertyTable()->Lookup(&innerName));
    ASSERT_NE(innerClip, nullptr);
    EXPECT_FALSE(gpPool->IsOutsideInputMask(beside));  // no root: everything receives input
    gpPool->SetInputMask(outerClip);
    EXPECT_FALSE(gpPool->IsOutsideInputMask(outerClip));
    EXPECT_FALSE(gpPool->IsOutsideInputMask(innerClip));
    EXPECT_TRUE(gpPool->IsOutsideInputMask(beside));
    // The level contains the mask's root but is not inside it, so it is shut out as well.
    EXPECT_TRUE(gpPool->IsOutsideInputMask(LumoGetLevel(0)));
    gpPool->SetInputMask(nullptr);
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoInputTest, ThePointerIsTestedAgainstTheGlobalBoundsEdgesIncluded) {
    namespace F = LumoMovieFormat;
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    const int32_t shape = b.Shape();
    MovieControl place = MovieControl::Place(1, shape, "box");
    // The flag and the value belong together: the placement now has a matrix, and it moves the box
    // 100 to the right.
    place.flags |= F::PlaceObject2::kHasMatrix;
    place.matrix[4] = 100.0f;
    b.MainFrames({{place}});
    lumoasm::MovieImage movie = b.Finish();
    // The finished image is patched: the shape's rectangle 0, 0, 10, 20 is written as the bits of
    // four floats, 4 bytes apart. After the placement the box covers x 100..110 and y 0..20.
    for (uint32_t i = 0; i < 4; ++i)
        lumoasm::MovieImageBuilder::Patch(movie.image, b.CharacterOffset(shape) + F::Bounds::rRect + 4 * i,
                                          std::bit_cast<uint32_t>(std::vector<float>{0, 0, 10, 20}[i]));
    host.Serve("box", movie);
    LumoLoadMovie("box", "_level0");
    LumoUpdate(0);
    LumoUpdate(33);
    const ZuString name("box");
    auto* box = static_cast<LumoCIH*>(LumoGetLevel(0)->GetPropertyTable()->Lookup(&name));
    ASSERT_NE(box, nullptr);
    // (100, 0) and (110, 20) are opposite corners and still count as inside; one unit past an edge
    // does not.
    struct Case {
        int32_t x, y;
        bool inside;
    } cases[] = {{105, 10, true}, {100, 0, true}, {110, 20, true}, {99, 10, false}, {105, 21, false}};
    for (const Case& c : cases) {
        gpPool->nPointerX = c.x;
        gpPool->nPointerY = c.y;
        EXPECT_EQ(LumoPointInGlobalBounds(box), c.inside) << c.x << "," << c.y;
    }
    EXPECT_FALSE(LumoPointInGlobalBounds(nullptr));
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoInputTest, AFocusedButtonRunsItsOwnHandlerFirstThenItsConditionAndPlaysItsSound) {
    using lumoasm::ActionAssembler;
    using lumoasm::Constant;
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    const int32_t out = b.Sound(), over = b.Sound();
    // The condition 0x1 is the one that gaining the focus raises here, as the second trace shows.
    const int32_t button = b.Button({b.Shape()}, {{0x1, [](ActionAssembler& a) {
                                                       a.Push({Constant::Str("condition over")}).Op(0x26).End();
                                                   }}},
                                    {out, over, 0, 0});
    b.MainFrames({{MovieControl::Place(1, button, "b0_0"), MovieControl::Action([](ActionAssembler& a) {
                       // b0_0.onRollOver = function() { trace("handler over " + this._name) }
                       a.Push({Constant::Str("b0_0")}).Op(0x1C).Push({Constant::Str("onRollOver")});
                       a.BeginFunction("", {}).Push({Constant::Str("handler over")}).Op(0x26).EndFunction();
                       a.Op(0x4F).End();
                   })}});
    host.Serve("focus", b.Finish());
    LumoLoadMovie("focus", "_level0");
    LumoUpdate(0);
    LumoUpdate(33);
    // Loading and the first frames leave records of their own; dropping them lets the checks see
    // only what the focus change causes.
    host.prints.clear();
    host.calls.clear();
    LumoEnsureFocus();
    std::vector<std::string> traces;
    // Keeps the trace lines only: 11 characters of prefix are cut from the front, and the length
    // less 12 also leaves off the closing newline.
    for (const std::string& line : host.prints)
        if (line.rfind("LumoTrace: ", 0) == 0) traces.push_back(line.substr(11, line.size() - 12));
    EXPECT_EQ(traces, (std::vector<std::string>{"handler over", "condition over"}));
    const std::vector<std::string> sounds = host.CallsOf("StartSound");
    // Sound 1 of the button's four (roll over), with 0: the host's handle is file * 1000 + character.
    EXPECT_EQ(sounds, std::vector<std::string>{"StartSound " + std::to_string(1000 + over) + " 0"});
    ASSERT_NE(gpPool->pFocusButton, nullptr);
    EXPECT_STREQ(gpPool->pFocusButton->mName.c_str(), "b0_0");
    EXPECT_TRUE(host.asserts.empty());
}

}  // namespace
