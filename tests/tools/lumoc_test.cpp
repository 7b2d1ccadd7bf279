// The render-unit builder's strip encoding and the lumoc compiler: what it
// writes loads through the container loader with a unit per shape at the
// shape's index, and what it refuses names the file, the line and the fault.
#include "tools/lumoc/lumoc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo_layer/animationinfo.h"
#include "lumo_layer/lumoauxcallbacks.h"
#include "lumo_layer/uixloader.h"
#include "tests/support/recording.h"
#include "tools/lumoasm/renderunitbuilder.h"

namespace {

using lumoasm::RenderUnitBuilder;
using lumoasm::UnitPoint;

// Each strip is stored as a count followed by x, y pairs in fixed point, and the sign of the count
// tells the scale. Up to 1023 a coordinate is multiplied by 32 (1023 gives 32736, 1.5 gives 48)
// and the count is positive. Beyond that the factor is 16 and the count is negative: 1023.5 gives
// 16376, and -2047 gives -32752. The scale is chosen for each strip, not for the shape, so a small
// rectangle keeps its precision beside a large one.
TEST(RenderUnitBuilderTest, ScaleFollowsTheLargestCoordinate) {
    RenderUnitBuilder b(7);
    b.Rect(0, 0, 1023, 1.5f).Rect(0, 0, 1023.5f, 1.5f).Rect(-2047, 0, 1, 1);
    ASSERT_TRUE(b.Error().empty());
    // No Record call came first, yet the three rectangles share one shape. Each is stored as just
    // two opposite corners, hence the counts of 2 and -2.
    ASSERT_EQ(b.Shapes().size(), 1u);
    EXPECT_EQ(b.Shapes()[0].strips, (std::vector<int16_t>{2, 0, 0, 32736, 48, -2, 0, 0, 16376, 24, -2, -32752, 0, 16, 16}));
    EXPECT_EQ(b.Id(), 7u);

    RenderUnitBuilder far(1);
    // Even at the coarser scale 2048 * 16 is 32768, one more than an int16_t holds. The builder
    // keeps the fault as text, and AddTo then refuses to write the unit.
    far.Rect(0, 0, 2048, 1);
    EXPECT_EQ(far.Error(), "unit 1: a coordinate lies beyond +-2047");
    lumoasm::UixWriter writer;
    EXPECT_FALSE(far.AddTo(writer));
}

// A strip of 62 vertices becomes pieces of 31, 31 and 2 + 2 more, each
// starting on the last two vertices of the one before.
TEST(RenderUnitBuilderTest, LongStripsSplitIntoPiecesOfThirtyOne) {
    std::vector<UnitPoint> points;
    for (int i = 0; i < 62; ++i) points.push_back({static_cast<float>(i), static_cast<float>(i % 2)});
    RenderUnitBuilder b(0);
    const uint8_t red[4] = {255, 0, 0, 255};
    b.Record(red).Strip(points);
    ASSERT_TRUE(b.Error().empty());
    const std::vector<int16_t>& s = b.Shapes()[0].strips;
    std::vector<int> counts, firstX;
    // Walks the pieces by their counts: one value for the count, then two for each vertex. This
    // works because the counts here are positive; a negative one, as coordinates beyond 1023 would
    // give, would turn huge in the cast to size_t. The division by 32 undoes the finer scale.
    for (size_t at = 0; at < s.size();) {
        counts.push_back(s[at]);
        firstX.push_back(s[at + 1] / 32);
        at += 1 + 2 * static_cast<size_t>(s[at]);
    }
    // The pieces cover vertices 0 to 30, 29 to 59 and 58 to 61. The two shared vertices at each
    // joint keep the triangles that span it, so 62 vertices are stored as 66.
    EXPECT_EQ(counts, (std::vector<int>{31, 31, 4}));
    EXPECT_EQ(firstX, (std::vector<int>{0, 29, 58}));
    EXPECT_EQ(b.Shapes()[0].colour[0], 255);
}

class LumocTest : public ::testing::Test {
protected:
    test::RecordingAllocator allocator;
    test::RecordingAssertHandler asserts;
};

TEST_F(LumocTest, ACompiledMovieLoadsWithAUnitPerShapeAtItsIndex) {
    // The text after each # belongs to the movie source and is skipped by the compiler. The movie
    // line stands directly after the opening parenthesis because it must be the first statement.
    // Names such as arrow and button are used only after the lines that define them.
    const char* source = R"(movie 320 240 40
title menu
font serif "Arial"
shape back                      # character 2
  record 10 20 30 255
  rect 0 0 320 240
end
text label 0 0 100 20 serif colour=FFFFFFFF align=centre wrap "Start"
shape arrow                     # character 4
  record 255 255 255 255 texture 3 1 0 0 0 1 0
  strip 0 0 10 5 0 10
end
sprite button
  frame
    place 1 arrow name=icon matrix=1,0,0,1,4,4
    action
      Stop
    end
  end
end
frame
  place 1 back
  place 2 button name=start mask=3
  place 3 label
  label intro
end
export start button
sound click                     # character 5, no render unit
export click click
)";
    std::vector<uint8_t> container;
    std::string error;
    ASSERT_TRUE(lumoc::Compile(source, "menu.lumo", &container, &error)) << error;
    LumoAuxMemory memory(&allocator);
    Lumo::AnimationInfo entry;
    Lumo::UixLoader loader(container.data(), static_cast<int32_t>(container.size()), "menu.uix");
    ASSERT_TRUE(loader.Load(&entry)) << loader.GetError();
    EXPECT_STREQ(entry.m_Name, "menu");
    EXPECT_EQ(entry.m_RenderUnitCount, 2);
    // The table reaches only to the highest character that has a render unit, the arrow at 4, so
    // it has five entries. Units are numbered in the order of the shapes, and -1 marks an index
    // without one, such as the font at 1 and the label at 3.
    ASSERT_EQ(entry.m_IdTableSize, 5);
    EXPECT_EQ(entry.m_pIdTable[2], 0);
    EXPECT_EQ(entry.m_pIdTable[4], 1);
    for (int id : {0, 1, 3}) EXPECT_EQ(entry.m_pIdTable[id], -1) << id;
    EXPECT_EQ(entry.m_pRenderUnits[1].m_RecordCount, 1u);
    entry.ReleaseUnits();
}

TEST_F(LumocTest, RefusalsNameTheFileLineAndFault) {
    const struct {
        const char* source;
        const char* error;
    } cases[] = {
        {"title t\nshape a\n  rect 0 0 1\nend\n", "a.lumo:3: rect takes four numbers"},
        {"title t\nshape a\n  rect 0 0 x 1\nend\n", "a.lumo:3: rect: \"x\" is not a number"},
        {"title t\nshape a\n  rect 0 0 3000 1\nend\n", "a.lumo:3: unit 1: a coordinate lies beyond +-2047"},
        {"title t\nframe\n  place 1 nothing\nend\n", "a.lumo:3: no character nothing is defined before this line"},
        {"title t\nshape a\nend\nshape a\nend\n", "a.lumo:4: character a is defined twice"},
        {"title t\nframe\n  action\n    Bogus 1\n  end\nend\n", "a.lumo:5: in the action above: line 1: unknown action Bogus"},
        {"title t\nframe\n", "a.lumo:2: the file ends inside a block; an end is missing"},
        {"shape a\nend\n", "a.lumo:2: no title"},
        {"title \"unclosed\n", "a.lumo:1: a quote is not closed"},
        {"title t\nshape a\nend\nframe\n  place 20000 a\nend\n", "a.lumo:5: place takes a depth of 0 to 16383 and a character"},
        {"title t\nshape m\nend\nframe\n  place 5 m mask=2\nend\n",
         "a.lumo:5: place: \"mask=2\" is not an option (a mask's clip depth lies above its own)"},
        {"title t\nsprite s\nend\n", "a.lumo:3: sprite s has no frame"},
        {"title t\nshape a\nend\nmovie 10 10\n", "a.lumo:4: movie must come first, and once"},
        {"title xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n",  // 64 characters
         "a.lumo:1: title takes one word of 1 to 63 characters"},
        {"end\n", "a.lumo:1: end without a block"},
        {"title t\nsound\n", "a.lumo:2: sound takes a name"},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so that neither a message nor bytes from the case before can
        // satisfy the checks.
        std::vector<uint8_t> container;
        std::string error;
        EXPECT_FALSE(lumoc::Compile(c.source, "a.lumo", &container, &error)) << c.source;
        EXPECT_EQ(error, c.error) << c.source;
        EXPECT_TRUE(container.empty()) << c.source;
    }
}

}  // namespace
