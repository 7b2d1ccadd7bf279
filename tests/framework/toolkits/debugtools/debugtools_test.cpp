// The screen shade: drawn every frame under the debug menu and the consoles,
// so after its first call it allocates nothing, and it draws what a path
// and brush made for one call draw.
#include "framework/toolkits/debugtools/debugtools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vandre/tool/2d/qz2dfixture.h"
#include "vandre/src/qvcolor.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dbrush.h"
#include "vandre/tool/2d/qz2dfill.h"
#include "vandre/tool/2d/qz2dpath.h"

namespace {

const QvRGBA kShade = {0, 0, 0, 128};

void OtherHook() {}

class ScreenShadeTest : public test::Toolkit2dTest {
protected:
    // The vertex bytes of every draw since the last call, in order.
    std::vector<std::string> TakeDraws() {
        std::vector<std::string> bytes;
        for (const platform::gfx::DrawCall& d : device.draws)
            bytes.emplace_back(reinterpret_cast<const char*>(d.vertices.data()),
                               d.vertices.size() * sizeof(platform::gfx::Vertex));
        device.draws.clear();
        return bytes;
    }
    // The shade as made for one call: a new path and brush, filled, destroyed.
    std::vector<std::string> ShadeMadeForOneCall() {
        Qz2dCTMPush();
        Qz2dCTMSetIdentity();
        Qz2dPath* path = Qz2dPathCreate();
        Qz2dBrush* brush = Qz2dBrushCreate();
        Qz2dDeviceGetClippath(path);
        Qz2dBrushSetRGBA(brush, &kShade, &kShade, &kShade, &kShade);
        Qz2dPathFill(path, brush);
        Qz2dBrushDestroy(brush);
        Qz2dPathDestroy(path);
        Qz2dCTMPop();
        return TakeDraws();
    }
};

TEST_F(ScreenShadeTest, RepeatedShadesAllocateNothingAndDrawTheSame) {
    const std::vector<std::string> expected = ShadeMadeForOneCall();
    ASSERT_FALSE(expected.empty());
    DrawScreenShade(kShade);
    EXPECT_EQ(TakeDraws(), expected);
    const size_t made = memory.allocations.size();
    for (int frame = 0; frame < 3; ++frame) {
        DrawScreenShade(kShade);
        EXPECT_EQ(TakeDraws(), expected) << "frame " << frame;
    }
    EXPECT_EQ(memory.allocations.size(), made);

    // Another colour reuses the same brush.
    const QvRGBA red = {200, 0, 0, 64};
    DrawScreenShade(red);
    EXPECT_EQ(TakeDraws().size(), expected.size());
    EXPECT_EQ(memory.allocations.size(), made);
}

// The kept path and brush go with the toolkit (the fixture checks every
// block back); a reopened toolkit gets new ones, never the closed ones.
TEST_F(ScreenShadeTest, TheKeptPathAndBrushGoWhenTheToolkitCloses) {
    DrawScreenShade(kShade);
    const std::vector<std::string> first = TakeDraws();
    EXPECT_FALSE(Qz2dClose());
    ASSERT_TRUE(Qz2dOpen(camera));
    EXPECT_TRUE(Qz2dSetCloseHook(OtherHook)) << "the shade's hook went with the close";
    EXPECT_FALSE(Qz2dClose());
    ASSERT_TRUE(Qz2dOpen(camera));
    DrawScreenShade(kShade);
    EXPECT_EQ(TakeDraws(), first);
}

// With the toolkit's close hook held by another, each shade makes and
// destroys its own path and brush: still drawn, nothing kept past the close.
TEST_F(ScreenShadeTest, WithTheCloseHookTakenEachShadeMakesItsOwn) {
    const std::vector<std::string> expected = ShadeMadeForOneCall();
    ASSERT_TRUE(Qz2dSetCloseHook(OtherHook));
    const size_t live = memory.live.size();
    for (int frame = 0; frame < 2; ++frame) {
        const size_t made = memory.allocations.size();
        DrawScreenShade(kShade);
        EXPECT_EQ(TakeDraws(), expected) << "frame " << frame;
        EXPECT_GT(memory.allocations.size(), made) << "frame " << frame;  // what keeping them spares
        EXPECT_EQ(memory.live.size(), live) << "frame " << frame;
    }
}

}  // namespace
