/*
 * Checks which world CLevel puts atomics, clumps and lights into. A hint kept with an atomic's
 * geometry selects the world: 0 follows the level world, 1 asks for the alternative world, and 2
 * is the answer when there is no hint. A clump is judged by its first atomic, and a light goes to
 * the active world. The active world is static state, so the fixture clears it before each test
 * and again before it destroys its two worlds.
 */
#include "framework/toolkits/world/level.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/report.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/world/qpworldfixture.h"
#include "tools/models/qpbspworld.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpwrldobj.h"

namespace {

// Two worlds; atomics with geometry of their own, each under its own frame.
class LevelTest : public test::WorldEngineTest {
protected:
    // The result is kept rather than asserted, and the first test checks it. The attach belongs in
    // this hook, because a call made after the engine has started fails.
    void RegisterWorldExtensions() override { attached = CLevel::PluginAttach(); }
    void SetUp() override {
        test::WorldEngineTest::SetUp();
        ReportInit();
        ReportAddTarget(0, &reports);
        models::BspWorldSpec spec;
        first = models::BspWorld(spec);
        second = models::BspWorld(spec);
        ASSERT_TRUE(first != nullptr && second != nullptr);
        CLevel::SetActiveWorld(nullptr);
    }
    void TearDown() override {
        for (QpClump* clump : clumps) {
            // Objects are taken out of their world before they are destroyed, and the worlds go
            // last, so no world is left listing a dead object.
            if (QpClumpGetWorld(clump) != nullptr) QpWorldRemoveClump(QpClumpGetWorld(clump), clump);
            QpClumpDestroy(clump);
        }
        for (QpAtomic* atomic : atomics) {
            if (QpAtomicGetWorld(atomic) != nullptr) QpWorldRemoveAtomic(QpAtomicGetWorld(atomic), atomic);
            // The atomic does not take its frame with it, so the frame is fetched while the atomic
            // can still be asked and is destroyed after it.
            QvFrame* frame = QpAtomicGetFrame(atomic);
            QpAtomicDestroy(atomic);
            QvFrameDestroy(frame);
        }
        CLevel::SetActiveWorld(nullptr);
        QpWorldDestroy(first);
        QpWorldDestroy(second);
        ReportInit();
        test::WorldEngineTest::TearDown();
    }

    QpAtomic* MakeAtomic() {
        QpAtomic* atomic = QpAtomicCreate();
        QpGeometry* geometry = QpGeometryCreate(3, 1, 0);
        QpAtomicSetGeometry(atomic, geometry, 0);
        QpGeometryDestroy(geometry);  // the atomic holds its own reference
        QpAtomicSetFrame(atomic, QvFrameCreate());
        atomics.push_back(atomic);
        return atomic;
    }
    // All n atomics share the clump's frame. They are not entered in the atomics list, since
    // destroying the clump takes them along; listing them would destroy them twice. With n at 0
    // the clump is empty.
    QpClump* MakeClump(int n) {
        QpClump* clump = QpClumpCreate();
        QpClumpSetFrame(clump, QvFrameCreate());
        for (int i = 0; i < n; ++i) {
            QpAtomic* atomic = QpAtomicCreate();
            QpGeometry* geometry = QpGeometryCreate(3, 1, 0);
            QpAtomicSetGeometry(atomic, geometry, 0);
            QpGeometryDestroy(geometry);
            QpAtomicSetFrame(atomic, QpClumpGetFrame(clump));
            QpClumpAddAtomic(clump, atomic);
        }
        clumps.push_back(clump);
        return clump;
    }
    std::string Reports() const { return reports.Text(); }

    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget reports;
    bool attached = false;
    QpWorld* first = nullptr;
    QpWorld* second = nullptr;
    std::vector<QpAtomic*> atomics;
    std::vector<QpClump*> clumps;
};

TEST_F(LevelTest, WithoutAWorldNothingIsAdded) {
    ASSERT_TRUE(attached);
    QpClump* clump = MakeClump(1);
    CLevel::AddClump(clump);
    EXPECT_EQ(QpClumpGetWorld(clump), nullptr);
    // The report is compared as a whole here, before the atomic and the light are tried.
    EXPECT_EQ(Reports(), "Cannot add a clump as there is no world. Ensure the object is being added after the first "
                         "world object and not before it.\n");
    QpAtomic* atomic = MakeAtomic();
    CLevel::AddAtomic(atomic);
    EXPECT_EQ(QpAtomicGetWorld(atomic), nullptr);
    QpLight* light = QpLightCreate(1);
    CLevel::AddLight(light);
    EXPECT_EQ(QpLightGetWorld(light), nullptr);
    // Lights are in neither of the fixture's lists, so each test destroys its own.
    QpLightDestroy(light);
    std::vector<std::string> messages;
    for (const test::RecordedAssert& a : asserts.reports) messages.push_back(a.message);
    // The three refused calls leave two asserts, in this order.
    EXPECT_EQ(messages, test::Reported({"pWorld", "sm_pActiveWorld"}));
}

TEST_F(LevelTest, HintsChooseTheWorldAndHintZeroFollowsTheLevelWorld) {
    QpAtomic* fresh = MakeAtomic();
    QpAtomic* levelHinted = MakeAtomic();
    QpAtomic* alternative = MakeAtomic();
    // An atomic whose hint was never set answers 2.
    EXPECT_EQ(CLevel::GetAtomicHint(fresh), 2u);
    CLevel::SetAtomicHint(levelHinted, 0);
    CLevel::SetAtomicHint(alternative, 1);
    CLevel::SetAtomicHint(alternative, 5);  // refused: the hint stays
    EXPECT_EQ(Reports(), "Unknown HINT type.\n");
    EXPECT_EQ(CLevel::GetAtomicHint(levelHinted), 0u);
    EXPECT_EQ(CLevel::GetAtomicHint(alternative), 1u);

    CLevel::SetActiveWorld(first);
    EXPECT_EQ(CLevel::GetLevelWorld(), first);
    EXPECT_EQ(CLevel::GetAtomicWorld(levelHinted), first);
    CLevel::SetActiveWorld(second);
    // The hint is resolved at each call and no world is stored with the atomic: the same atomic
    // answered first a moment ago and answers second once the active world has changed.
    EXPECT_EQ(CLevel::GetAtomicWorld(levelHinted), second);
    EXPECT_EQ(CLevel::GetAtomicWorld(alternative), nullptr);
    // The alternative world is never set: hint 1 ends in the active world.
    for (QpAtomic* atomic : {fresh, levelHinted, alternative}) CLevel::AddAtomic(atomic);
    // Three routes end in one world: 2 has no preference, 0 follows the level world, and 1 finds
    // no alternative and falls back.
    EXPECT_EQ(QpAtomicGetWorld(fresh), second);
    EXPECT_EQ(QpAtomicGetWorld(levelHinted), second);
    EXPECT_EQ(QpAtomicGetWorld(alternative), second);

    // A copy of the geometry copies its hint.
    QpAtomic* copy = QpAtomicClone(levelHinted);
    EXPECT_EQ(CLevel::GetAtomicHint(copy), 0u);
    // The clone was not made by MakeAtomic, so TearDown does not know it.
    QpAtomicDestroy(copy);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(LevelTest, AClumpGoesWhereItsFirstAtomicWould) {
    QpClump* clump = MakeClump(2);
    CLevel::SetActiveWorld(first);
    CLevel::SetClumpHint(clump, 0);
    EXPECT_EQ(CLevel::GetClumpHint(clump), 0u);
    EXPECT_EQ(CLevel::GetClumpWorld(clump), first);
    // 3 is out of range like the 5 given to an atomic above, so the hint stays 0.
    CLevel::SetClumpHint(clump, 3);
    EXPECT_EQ(CLevel::GetClumpHint(clump), 0u);
    CLevel::AddClump(clump);
    EXPECT_EQ(QpClumpGetWorld(clump), first);
    // An empty clump has no first atomic to ask and answers as if unhinted.
    EXPECT_EQ(CLevel::GetClumpHint(MakeClump(0)), 2u);
    QpLight* light = QpLightCreate(1);
    CLevel::AddLight(light);
    EXPECT_EQ(QpLightGetWorld(light), first);
    // The light has to leave the world before it is destroyed, or the world would keep listing it.
    QpWorldRemoveLight(first, light);
    QpLightDestroy(light);
}

// Registration after the engine started is refused (a negative answer): no
// hint is read or written, and atomics go to the active world.
TEST_F(LevelTest, AFailedAttachLeavesEveryAtomicUnhinted) {
    // The fixture's own attach has already succeeded, but this late call undoes its effect: the 0
    // set below reads back as 2, where in the hint test it reads back as 0.
    EXPECT_FALSE(CLevel::PluginAttach());
    QpAtomic* atomic = MakeAtomic();
    CLevel::SetAtomicHint(atomic, 0);
    EXPECT_EQ(CLevel::GetAtomicHint(atomic), 2u);
    CLevel::SetActiveWorld(first);
    CLevel::AddAtomic(atomic);
    EXPECT_EQ(QpAtomicGetWorld(atomic), first);
    if constexpr (test::kReportsChecks) {
        ASSERT_FALSE(asserts.reports.empty());
        // Several of the calls above may assert, so only the first message is compared and the
        // number is left open.
        EXPECT_EQ(asserts.reports[0].message, "iCLevelGeometryPlugin_Offset");
    }
}

}  // namespace
