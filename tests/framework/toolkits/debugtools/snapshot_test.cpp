#include "framework/toolkits/debugtools/snapshot.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/debugtools/displaydebugtools.h"
#include "platform/gfx/d3d.h"
#include "tests/support/debugmenuholder.h"
#include "tests/support/frameworkfixture.h"
#include "tests/support/kernelfixture.h"
#include "tests/support/recording.h"
#include "tests/vandre/qzfsfixture.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvimagepath.h"
#include "vandre/tool/bmp/qzbmp.h"

namespace {

using namespace TOVU::SNAPSHOT;

QvImage* FailingWrite(QvImage*, const char*) { return nullptr; }

// The module open over a debug menu with its root page, pictures written as
// BMP files on the data drive; each render pass's screen offset is noted.
class SnapshotTest : public test::FrameworkTest {
protected:
    void SetUp() override {
        test::FrameworkTest::SetUp();
        if (HasFatalFailure()) return;
        fs.emplace();
        ASSERT_TRUE(QvImageRegisterImageFormat("bmp", QzBMPImageRead, QzBMPImageWrite));
        manager = std::make_unique<DebugMenuManager>(&allocator);
        manager->SetTopMenu(new DebugMenu("Main"));
        OpenModule();
        passes.emplace("pass", &log);
        passes->Link(iMsgPreRender);
        passes->action = [this](const CMsg&) {
            float x = 0, y = 0;
            platform::gfx::D3DDevice_GetScreenSpaceOffset(&x, &y);
            offsets.push_back({x, y});
        };
    }
    void TearDown() override {
        if (gpSnapshotManager != nullptr) CloseModule();
        passes.reset();
        manager.reset();
        fs.reset();
        test::FrameworkTest::TearDown();
    }
    bool Exists(const std::string& name) const { return drives.Exists('D', name); }

    test::TempDrives drives;
    std::optional<test::ConsoleFileSystem> fs;
    test::RecordingAllocator allocator;
    std::unique_ptr<DebugMenuManager> manager;
    std::string log;
    std::optional<test::LoggingHandler> passes;
    std::vector<std::pair<float, float>> offsets;
};

// Factor 1: two passes, one file; the picture number starts at 1.
TEST_F(SnapshotTest, OnePictureAtFactorOneTakesTwoPasses) {
    TakeSnapshots(1);
    QVS::Render::Poll();
    EXPECT_EQ(offsets.size(), 2u);
    EXPECT_TRUE(Exists("screen_000001_01_00_00.bmp"));
    EXPECT_FALSE(IsTakingSnapshots());
    offsets.clear();
    QVS::Render::Poll();
    EXPECT_EQ(offsets.size(), 1u) << "idle frames render once";
}

// Factor 2: five passes at the offsets (t / N / N, t mod N / N), four tiles
// read back as 640 x 480 pictures that differ by their offsets.
TEST_F(SnapshotTest, FactorTwoWritesFourTilesOfDistinctOffsets) {
    DisplayDebugTools tools;
    const QvV3d a{-3, -2, 10}, b{3, -1.3f, 10}, c{0.3f, 2.7f, 10};
    SetScaleFactor(2);
    TakeSnapshots(1);
    DebugDrawTriangle(&a, &b, &c, 255, 255, 255);
    QVS::Render::Poll();
    const std::vector<std::pair<float, float>> expected = {{0.5f, 0.5f}, {0.5f, 0.0f}, {0.0f, 0.5f}, {0, 0}, {0, -0.5f}};
    EXPECT_EQ(offsets, expected);
    std::vector<std::vector<uint8_t>> tiles;
    for (const char* name : {"screen_000001_02_01_01.bmp", "screen_000001_02_01_00.bmp", "screen_000001_02_00_01.bmp",
                             "screen_000001_02_00_00.bmp"}) {
        ASSERT_TRUE(Exists(name)) << name;
        QvImage* image = QvImageRead(name);
        ASSERT_NE(image, nullptr) << name;
        EXPECT_EQ(image->width, 640);
        EXPECT_EQ(image->height, 480);
        tiles.emplace_back(image->cpPixels, image->cpPixels + static_cast<size_t>(image->stride) * image->height);
        QvImageDestroy(image);
    }
    EXPECT_NE(tiles[0], tiles[3]) << "the shifted tiles sample the edges apart";
    float x = 1, y = 1;
    platform::gfx::D3DDevice_GetScreenSpaceOffset(&x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
}

// An existing name moves the picture to the next thousand; size 0 runs a
// picture a frame until stopped.
TEST_F(SnapshotTest, ExistingNamesRenumberAndEndlessSequencesRunUntilStopped) {
    ASSERT_TRUE(drives.Write('D', "screen_000001_01_00_00.bmp", "taken"));
    TakeSnapshots(0);
    for (int i = 0; i < 3; ++i) QVS::Render::Poll();
    EXPECT_TRUE(IsTakingSnapshots());
    EXPECT_EQ(drives.Read('D', "screen_000001_01_00_00.bmp"), "taken");
    EXPECT_TRUE(Exists("screen_001000_01_00_00.bmp"));
    EXPECT_TRUE(Exists("screen_001001_01_00_00.bmp"));
    EXPECT_TRUE(Exists("screen_001002_01_00_00.bmp"));
    StopSnapshots();
    EXPECT_FALSE(IsTakingSnapshots());
}

// A write that fails is reported once and ends the sequence.
TEST_F(SnapshotTest, AFailedWriteReportsOnceAndStops) {
    ASSERT_TRUE(QvImageRegisterImageFormat("bmp", nullptr, FailingWrite));
    test::RecordingReportTarget reports;
    ReportAddTarget(0, &reports);
    SetScaleFactor(2);
    TakeSnapshots(5);
    QVS::Render::Poll();
    ReportRemoveTarget(0);
    EXPECT_FALSE(IsTakingSnapshots());
    EXPECT_EQ(offsets.size(), 2u);
    EXPECT_EQ(reports.writes.size(), 1u);
    EXPECT_NE(reports.Text().find("could not write screen_000001_02_01_01.bmp"), std::string::npos);
}

// Misuse asserts and changes nothing; the page and the tool go with the module.
TEST_F(SnapshotTest, MisuseAssertsAndTheModuleCleansUp) {
    test::RecordingAssertHandler asserts;
    SnapshotManager* first = gpSnapshotManager;
    OpenModule();
    SetScaleFactor(3);
    EXPECT_EQ(gpSnapshotManager, first);
    EXPECT_EQ(gpSnapshotManager->m_scaleFactor, 1);
    ASSERT_NE(manager->FindSubMenu("Snapshot"), nullptr);
    manager->PushMenu(manager->GetTopMenu());
    manager->PushMenu(manager->FindSubMenu("Snapshot"));  // open while it goes
    CloseModule();
    CloseModule();
    ASSERT_EQ(asserts.reports.size(), 3u);
    EXPECT_EQ(asserts.reports[0].message, "Don't call TOVU::SNAPSHOT::OpenModule() twice !!!");
    EXPECT_EQ(asserts.reports[1].message, "SetScaleFactor: factor must be 1, 2, 4 or 8. Not 3");
    EXPECT_EQ(asserts.reports[2].message, "Cannot close unopened snapshot module !!!");
    EXPECT_EQ(manager->FindSubMenu("Snapshot"), nullptr);
    EXPECT_EQ(manager->GetTopMenu()->GetNumItems(), 0u);
    EXPECT_EQ(manager->GetCurrMenu(), manager->GetTopMenu());
}

// The tree owns the page once its line is added: however the line goes
// first, closing the module deletes nothing twice and leaves nothing behind.
TEST_F(SnapshotTest, ThePageIsDeletedOnceWhateverDeletesItFirst) {
    CloseModule();
    test::EachWayTheLineGoesFirst(manager, &allocator, "Snapshot", [] { OpenModule(); }, [] { CloseModule(); });
    EXPECT_EQ(gpSnapshotManager, nullptr);
}

}  // namespace
