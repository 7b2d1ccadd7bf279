// Shadow casters over a started engine with the framework's material,
// display-list and shader extensions: marking, collection into the shadow
// layer, execution into the shadow-casting state, the record pool.
#include "framework/core/graphics/shadowcaster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/core/graphics/displaylist.h"
#include "framework/core/graphics/frameworkplugins.h"
#include "framework/core/graphics/shadowcastinginfo.h"
#include "framework/core/memory/fastpool.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/world/qpworldfixture.h"
#include "tools/models/qpbspworld.h"
#include "tools/models/qpmodels.h"
#include "vandre/src/qvcamera.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpwrldobj.h"

namespace {

// Keeps the order in which the clump hands out its atomics, so index 0 is the atomic that decides
// for the clump. The comma expression returns the atomic, which keeps the iteration going.
std::vector<QpAtomic*> AtomicsOf(QpClump* clump) {
    std::vector<QpAtomic*> atomics;
    QpClumpForAllAtomics(
        clump, [](QpAtomic* a, void* data) { return static_cast<std::vector<QpAtomic*>*>(data)->push_back(a), a; },
        &atomics);
    return atomics;
}

// Gives each test a BSP world, a camera with a display list and the shared shadow-casting state.
// Tests mark clumps, collect them from the world into the camera's list and execute the shadow
// layer, which writes the records' settings into that state.
class ShadowCasterTest : public test::WorldEngineTest {
protected:
    void RegisterWorldExtensions() override {
        ASSERT_TRUE(TOVU::QpDisplayListPluginAttach());
        ASSERT_TRUE(TOVU::QpTOVUMaterialPluginAttach());
        ASSERT_TRUE(TOVU::QpShaderPluginAttach());
    }
    void SetUp() override {
        test::WorldEngineTest::SetUp();
        world = models::BspWorld(models::BspWorldSpec{});
        ASSERT_NE(world, nullptr);
        camera = QvCameraCreate();
        list = TOVU::QpDisplayListCreate(15, 0, 4);
        // Collection is given a camera and no list, so the list has to hang on the camera; a
        // camera without one collects nothing.
        QpDisplayListSetOnCamera(camera, list);
        info = ShadowCasting::GetShadowCastingInfo();
        ASSERT_NE(info, nullptr);
    }
    void TearDown() override {
        // Resetting comes first because it returns the caster records to their pool, which
        // destroying the list afterwards could no longer be relied on to show. The camera's link
        // is cleared before the camera itself goes, so it is not destroyed while pointing at a
        // freed list.
        TOVU::QpDisplayListReset(list);
        TOVU::QpDisplayListDestroy(list);
        QpDisplayListSetOnCamera(camera, nullptr);
        QvCameraDestroy(camera);
        for (QpClump* clump : clumps) {
            // Some tests make clumps that were never added to the world, hence the check; those
            // that were added must leave it before they are destroyed.
            if (QpClumpGetWorld(clump) != nullptr) QpWorldRemoveClump(world, clump);
            QpClumpDestroy(clump);
        }
        QpWorldDestroy(world);
        // The view camera is static state that outlives the test, so it must not keep pointing at
        // the camera destroyed above.
        ShadowCasting::SetViewCamera(nullptr);
        test::WorldEngineTest::TearDown();
    }
    // The clump is recorded for TearDown at once, so tests don't free what they get from here.
    QpClump* Clump(bool marked, bool inWorld = true) {
        QpClump* clump = models::UnitCubeClump();
        clumps.push_back(clump);
        if (marked) MarkClumpAsShadowCaster(clump, 1);
        if (inWorld) QpWorldAddClump(world, clump);
        return clump;
    }
    // Asks the world for its order instead of assuming creation order, so the tests hold whether
    // the world adds clumps at the front or the back.
    std::vector<QpClump*> WorldOrder() {
        std::vector<QpClump*> order;
        QpWorldForAllClumps(
            world, [](QpClump* c, void* data) { return static_cast<std::vector<QpClump*>*>(data)->push_back(c), c; },
            &order);
        return order;
    }

    QpWorld* world = nullptr;
    QvCamera* camera = nullptr;
    TOVU::QpDisplayList* list = nullptr;
    // Fetched in SetUp and not owned. It dangles once a test calls ShadowCasting::Close, so such a
    // test must fetch the state again after Open.
    ShadowCastingInfo* info = nullptr;
    std::vector<QpClump*> clumps;
};

TEST_F(ShadowCasterTest, AtomicsSharingAGeometryAreMarkedAndUnmarkedTogether) {
    QpClump* clump = models::SharedGeometryClump(3);
    clumps.push_back(clump);
    const std::vector<QpAtomic*> atomics = AtomicsOf(clump);
    ASSERT_EQ(atomics.size(), 3u);
    EXPECT_EQ(MarkAtomicAsShadowCaster(atomics[1], 1), atomics[1]);
    for (QpAtomic* a : atomics) EXPECT_TRUE(IsAtomicShadowCaster(a));
    EXPECT_TRUE(IsClumpShadowCaster(clump));
    // Unmarking goes through a different atomic than marking did, which shows that the mark
    // belongs to the shared geometry and not to the atomic that set it.
    MarkAtomicAsShadowCaster(atomics[2], 0);
    for (QpAtomic* a : atomics) EXPECT_FALSE(IsAtomicShadowCaster(a));
}

TEST_F(ShadowCasterTest, OnlyTheFirstAtomicDecidesForAClumpAndAnEmptyClumpIsSilentlyNoCaster) {
    QpClump* clump = QpClumpCreate();
    clumps.push_back(clump);
    test::RecordingAssertHandler asserts;
    EXPECT_FALSE(IsClumpShadowCaster(clump));
    EXPECT_TRUE(asserts.reports.empty());
    QpClumpAddAtomic(clump, models::StandaloneAtomic());
    QpClumpAddAtomic(clump, models::StandaloneAtomic());
    const std::vector<QpAtomic*> atomics = AtomicsOf(clump);
    // Marking the second atomic leaves the first unmarked, so these two do not share a geometry
    // and the clump still counts as no caster.
    MarkAtomicAsShadowCaster(atomics[1], 1);
    EXPECT_FALSE(IsClumpShadowCaster(clump));
    EXPECT_EQ(MarkClumpAsShadowCaster(clump, 1), clump);
    EXPECT_TRUE(IsAtomicShadowCaster(atomics[0]));
    EXPECT_TRUE(IsClumpShadowCaster(clump));
}

TEST_F(ShadowCasterTest, MarkedClumpsAreCollectedInWorldOrderAndHandedOverWhenTheShadowLayerRuns) {
    Clump(true);
    Clump(false);
    Clump(true);
    Clump(true);
    EXPECT_EQ(CollectShadowCasters(world, camera), 3u);
    // The view camera is set apart from the records and has to be in place before the layer is
    // executed.
    ShadowCasting::SetViewCamera(camera);
    test::RecordingAssertHandler asserts;
    TOVU::QpDisplayListExecute(list, SHADOW_CASTER_LAYER);
    // Executing does not consume the elements; they and their records stay until the list is
    // reset.
    EXPECT_EQ(TOVU::QpDisplayListGetLayerElementCount(list, SHADOW_CASTER_LAYER), 3u);
    // The last caster's settings and the view camera reached the state,
    // which found no directional light for each of the three.
    EXPECT_EQ(info->GetClump(), WorldOrder().back());
    // The test sets neither value: 4 blur passes and the intensity 0.65 are what collection puts
    // into a record.
    EXPECT_EQ(info->GetBlurPasses(), 4u);
    EXPECT_EQ(info->GetIntensity(), 0.65f);
    EXPECT_EQ(info->GetCamera(), camera);
    ASSERT_EQ(asserts.reports.size(), test::Reported(3));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[2].message, "Unable to find directional light from which to generate shadows");
    }
    // Records go back to the pool when the list is reset.
    EXPECT_EQ(ShadowCasting::GetRecordPool()->GetNumUsed(), 3u);
    TOVU::QpDisplayListReset(list);
    EXPECT_EQ(ShadowCasting::GetRecordPool()->GetNumUsed(), 0u);
}

TEST_F(ShadowCasterTest, CastersReachTheStateInTheWorldsClumpOrder) {
    for (int i = 0; i < 4; ++i) Clump(true);
    ASSERT_EQ(CollectShadowCasters(world, camera), 4u);
    std::vector<QpClump*> order;
    // Reads the layer without executing it, since the state would reveal just the last caster and
    // not the sequence.
    for (auto& element : list->pLayers[SHADOW_CASTER_LAYER].elements)
        order.push_back(static_cast<ShadowCasterRecord*>(element->pData)->clump);
    EXPECT_EQ(order, WorldOrder());
}

TEST_F(ShadowCasterTest, TheIntensityReachesTheStateClampedAndARecordWithoutClumpDoesNothing) {
    QpClump* clump = Clump(true, false);
    const struct {
        float given;
        // NaN needs its own case: it compares false with both limits, so a clamp made of plain
        // less-than and greater-than tests would let it through. Here it must become 0.
        float expected;
    } cases[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {NAN, 0.0f}, {0.3f, 0.3f}};
    test::RecordingAssertHandler asserts;  // the clump is in no world: no shadow
    for (const auto& c : cases) {
        ShadowCasterRecord record{0, clump, 4, c.given, 0, 0, 0};
        // The result is 1 even though no shadow can be made for a clump outside a world. The
        // intensity is stored before that failure matters, so it can still be read back.
        EXPECT_EQ(ShadowCasterExecute(&record), 1);
        EXPECT_EQ(info->GetIntensity(), c.expected) << c.given;
    }
    if constexpr (test::kReportsChecks) {
        ASSERT_FALSE(asserts.reports.empty());
        EXPECT_EQ(asserts.reports.back().expression, "QpClumpGetWorld( m_clump)");
        EXPECT_EQ(asserts.reports.back().message, "Clump does not have valid world");
    }
    // Its 2 passes and intensity 0.5 differ from what the loop left behind, so finding 0.3 and 4
    // afterwards proves that the state was not touched.
    ShadowCasterRecord empty{0, nullptr, 2, 0.5f, 0, 0, 0};
    EXPECT_EQ(ShadowCasterExecute(&empty), 1);
    EXPECT_EQ(info->GetIntensity(), 0.3f);
    EXPECT_EQ(info->GetBlurPasses(), 4u);
}

TEST_F(ShadowCasterTest, AnExhaustedPoolIsReportedOnceAndCollectsNoMore) {
    for (int i = 0; i < 3; ++i) Clump(true);
    std::vector<ShadowCasterRecord*> held;
    // Takes 63 of the 64 records and leaves one. The first clump gets it, the second finds the
    // pool empty and causes the report, and collection stops before the third could cause another.
    for (uint32_t i = 0; i + 1 < SHADOW_CASTER_POOL_ENTRIES; ++i) held.push_back(ShadowCasterRecordAlloc());
    ASSERT_NE(held.back(), nullptr);
    test::RecordingReportTarget reports;
    ReportAddTarget(0, &reports);
    EXPECT_EQ(CollectShadowCasters(world, camera), 1u);
    // The target is a local object, so it has to be unregistered before the test returns.
    ReportRemoveTarget(0);
    EXPECT_EQ(reports.writes.size(), 1u);
    EXPECT_NE(reports.Text().find("all 64 caster records are in use"), std::string::npos);
    // These records were never put in the list, so resetting it would not return them; the one
    // collected record goes back in TearDown.
    for (ShadowCasterRecord* r : held) ShadowCasterRelease(r);
}

TEST_F(ShadowCasterTest, ARecordTheListRefusesGoesBackToThePool) {
    Clump(true);
    // This camera has no display list, so a record is taken for the clump but cannot be added. It
    // must not be counted, and it must be returned, or each such frame would use up part of the
    // pool.
    QvCamera* bare = QvCameraCreate();
    EXPECT_EQ(CollectShadowCasters(world, bare), 0u);
    EXPECT_EQ(ShadowCasting::GetRecordPool()->GetNumUsed(), 0u);
    QvCameraDestroy(bare);
}

TEST_F(ShadowCasterTest, CloseFreesThePoolAndStateAndOpenMakesThemAgain) {
    // Open and Close hand back the pointer they were given on success, so the address of a local
    // is enough to recognise it.
    int instance = 0;
    EXPECT_EQ(ShadowCasting::Close(&instance), &instance);
    EXPECT_EQ(ShadowCasting::GetRecordPool(), nullptr);
    EXPECT_EQ(ShadowCasting::GetShadowCastingInfo(), nullptr);
    // With the pool gone, allocation yields null, so callers have to check the result.
    EXPECT_EQ(ShadowCasterRecordAlloc(), nullptr);
    EXPECT_EQ(ShadowCasting::Open(&instance), &instance);
    ASSERT_NE(ShadowCasting::GetShadowCastingInfo(), nullptr);
    ShadowCastingInfo* reset = ShadowCasting::GetShadowCastingInfo();
    EXPECT_EQ(reset->GetClump(), nullptr);
    // A fresh state starts at full intensity, unlike the 0.65 that collected records carry.
    EXPECT_EQ(reset->GetIntensity(), 1.0f);
    ASSERT_NE(reset->GetShadowCamera(), nullptr);
    EXPECT_EQ(QvCameraGetRaster(reset->GetShadowCamera()), reset->GetShadowRaster());
    EXPECT_NE(reset->GetShadowTexture(), nullptr);
    EXPECT_NE(GetShadowCastingAtomicPipeline(), nullptr);
    EXPECT_EQ(ShadowCasting::GetRecordPool()->GetNumFree(), uint32_t(SHADOW_CASTER_POOL_ENTRIES));
}

TEST_F(ShadowCasterTest, AFailingOpenFreesWhatItMade) {
    int instance = 0;
    ShadowCasting::Close(&instance);
    // With 0 allowed, the next allocation fails; -1 below lifts the limit again.
    memory.allowed = 0;  // the shared state cannot be had
    EXPECT_EQ(ShadowCasting::Open(&instance), nullptr);
    memory.allowed = -1;
    EXPECT_EQ(ShadowCasting::GetRecordPool(), nullptr);
    EXPECT_EQ(ShadowCasting::GetShadowCastingInfo(), nullptr);
    // Opening again shows that the failed attempt left nothing in the way, and it gives the engine
    // an open module again before TearDown.
    ASSERT_EQ(ShadowCasting::Open(&instance), &instance);
}

}  // namespace
