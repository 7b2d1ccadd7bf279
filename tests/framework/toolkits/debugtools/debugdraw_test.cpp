#include "framework/toolkits/debugtools/debugdraw.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/core/streamhandler/streamhandler.h"

namespace {

class DebugDrawTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetSystemFlag(0, 0);
        ClearDebugDraw();
    }
};

// Ellipsoids, boxes and labels are dropped while debug drawing is off, and
// each queue keeps its cap for the frame.
TEST_F(DebugDrawTest, QueuesAreSilentWhileOffAndCapped) {
    const QvV3d centre{1, 2, 3}, radii{0.5f, 0.5f, 0.5f};
    QvMatrix m{};
    DebugDrawEllipsoid(&centre, &radii, 1, 2, 3);
    DebugDrawOrientedBox(&m, 1, 2, 3);
    DebugDrawText3D(&centre, "x");
    EXPECT_TRUE(GetDebugDrawRecords().empty());

    SetSystemFlag(0, 1);
    for (int i = 0; i < 130; ++i) DebugDrawEllipsoid(&centre, &radii, 1, 2, 3);
    for (int i = 0; i < 130; ++i) DebugDrawText3D(&centre, "label");
    DebugDrawOrientedBox(&m, 4, 5, 6);
    const std::vector<DebugDrawRecord>& r = GetDebugDrawRecords();
    ASSERT_EQ(r.size(), 128u + 128u + 1u);
    EXPECT_EQ(r[0].shape, DebugDrawKind::Ellipsoid);
    EXPECT_FLOAT_EQ(r[0].radii.x, 0.5f);
    EXPECT_EQ(r[128].shape, DebugDrawKind::Text3D);
    EXPECT_EQ(r[128].text, "label");
    EXPECT_EQ(r.back().shape, DebugDrawKind::OrientedBox);
    EXPECT_EQ(r.back().blue, 6);

    ClearDebugDraw();
    const std::string longText(600, 'a');
    DebugDrawText3D(&centre, longText.c_str());
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].text.size(), 512u);
}

}  // namespace
