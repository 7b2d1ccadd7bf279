/*
 * Drives the occlusion debug page through its menu items and checks the effect on the static
 * settings, on the random occluders held by OccluderMgr, on the timing display and on the recorded
 * debug drawing. The manager creates the page and hangs it under the top menu, so the menu manager
 * and its top menu have to exist before the manager does. The items write into
 * OccluderDebug::s_settings, which Render reads when it is called. Settings, timing state and draw
 * records outlive a single test, so they are reset or cleared around their use.
 */
#include "framework/modules/occlusion/occluderdebug.h"

// The page exists in Debug and Release only.
#if !defined(HALDEN_FINAL)

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/report.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/modules/console/consoletiming.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "tests/framework/modules/occlusion/occlusionfixture.h"
#include "tests/support/debugmenutext.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstreamfixture.h"
#include "tests/support/debugdrawrecorder.h"
#include "tests/support/debugmenuholder.h"

namespace {

vec4flt V(float x, float y, float z) { return {x, y, z, 0.0f}; }

class OcclusionPage : public ::testing::Test {
protected:
    void SetUp() override {
        ReportAddTarget(0, &reports);
        // The settings are static, so values from an earlier test would otherwise carry over.
        OccluderDebug::s_settings = OccluderDebug::Settings{};
        menus = std::make_unique<DebugMenuManager>(&allocator);
        menus->SetTopMenu(new DebugMenu("Top"));
        manager = std::make_unique<OccluderMgr>(&allocator);
        debug = manager->GetDebug();
        SetSystemFlag(0, 1);
        ClearDebugDraw();
    }
    void TearDown() override {
        ClearDebugDraw();
        SetSystemFlag(0, 0);
        // Manager and menus were both given this allocator, so both have to be gone before it is
        // checked for live blocks.
        manager.reset();
        menus.reset();
        ReportRemoveTarget(0);
        EXPECT_TRUE(allocator.live.empty());
    }
    DebugMenu* Page() const { return menus->FindSubMenu("Occlusion"); }
    // Needs the page to exist: after the manager has gone there is no submenu to search.
    DebugMenuItem* Item(const char* title) const { return Page()->FindItem(title); }
    // Random occluders carry the ids 1 to 8. Ids that are not present are skipped, so the size of
    // the result is the number in existence.
    std::vector<const Occluder*> Random() {
        std::vector<const Occluder*> all;
        for (uint32_t g = 1; g <= 8; ++g) {
            const Guid32 guid(g);
            if (const Occluder* p = manager->FindOccluder(&guid)) all.push_back(p);
        }
        return all;
    }

    test::EngineStreamModules modules;
    test::RecordingAllocator allocator;
    test::RecordingReportTarget reports;
    std::unique_ptr<DebugMenuManager> menus;
    std::unique_ptr<OccluderMgr> manager;
    // Belongs to the manager and is valid only until that manager is reset.
    OccluderDebug* debug = nullptr;
};

// The tree owns the page once its entry is added: however the entry goes
// first, the occluder manager's end deletes nothing twice and leaves nothing.
TEST_F(OcclusionPage, ThePageIsDeletedOnceWhateverDeletesItFirst) {
    // The helper makes and destroys its own managers through the two callbacks, so the fixture's
    // one must not be in the way.
    manager.reset();
    test::EachWayTheLineGoesFirst(
        menus, &allocator, "Occlusion", [&] { manager = std::make_unique<OccluderMgr>(&allocator); },
        [&] { manager.reset(); });
}

TEST_F(OcclusionPage, ThePageHoldsItsNineItemsUnderTheTopMenuWhileTheManagerLives) {
    ASSERT_NE(debug, nullptr);
    EXPECT_EQ(&OccluderDebug::GetSingleton(), debug);
    DebugMenu* top = menus->GetTopMenu();
    ASSERT_EQ(top->GetNumItems(), 1u);
    EXPECT_EQ(top->GetItem(0)->GetPriority(), 2);
    ASSERT_NE(Page(), nullptr);
    const char* titles[] = {"Show occluders", "Show frusta", "Show occluded bounding shapes", "Show BSP leaf AABB",
                            "Use random occluders", "Num random occluders", "Random cluster X offset",
                            "Random cluster Z offset", "Enable profiling"};
    ASSERT_EQ(Page()->GetNumItems(), 9u);
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_STREQ(Page()->GetItem(i)->GetName().c_str(), titles[i]);
        EXPECT_EQ(Page()->GetItem(i)->GetPriority(), 2);
    }
    // One step moves the offset by 16, and Select flips a switch. Both show up in the static
    // settings at once.
    Item("Random cluster Z offset")->Increment(1);
    EXPECT_EQ(OccluderDebug::s_settings.randomOffsetZ, 16.0f);
    Item("Show frusta")->Select();
    EXPECT_TRUE(OccluderDebug::s_settings.showFrusta);
    manager.reset();
    // The manager's end takes the page's entry out of the top menu, which itself stays.
    EXPECT_EQ(menus->GetTopMenu()->GetNumItems(), 0u);
    EXPECT_EQ(OccluderDebug::GetSingletonPtr(), nullptr);
}

TEST_F(OcclusionPage, ChoicesStepWithoutWrappingAndNameUnknownValues) {
    int32_t value = 1;
    DebugMenuItemChoice choice("c", &value, 0);
    EXPECT_EQ(test::ValueText(choice), "Error: No name(s) specified");
    // The values 0, 1 and 3 leave a gap on purpose: stepping goes by position in the list and not
    // by arithmetic on the value.
    choice.AddChoice("None", 0);
    choice.AddChoice("Active", 1);
    choice.AddChoice("All", 3);
    EXPECT_EQ(test::ValueText(choice), "Active");
    choice.Select();
    choice.Increment(1);  // at the end: stays
    EXPECT_EQ(value, 3);
    EXPECT_FALSE(choice.CanIncrement());
    // Goes from 3 to 1 to 0, and the third step stays at 0.
    choice.Decrement(1);
    choice.Decrement(1);
    choice.Decrement(1);
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(choice.CanDecrement());
    // 2 is not among the choices. The item cannot step forward from it, but a step back lands on
    // the last choice, 3.
    value = 2;
    EXPECT_EQ(test::ValueText(choice), "Error: Var in unknown state");
    EXPECT_FALSE(choice.IsSelectable());
    EXPECT_FALSE(choice.CanIncrement());
    choice.Increment(1);
    EXPECT_EQ(value, 2);
    choice.Decrement(1);  // stepping back is still possible
    EXPECT_EQ(value, 3);
}

TEST_F(OcclusionPage, RandomOccludersComeAndGoOneStepAtATime) {
    DebugMenuItem* count = Item("Num random occluders");
    for (uint32_t n = 1; n <= 8; ++n) {
        count->Increment(1);
        EXPECT_EQ(OccluderDebug::s_settings.numRandomOccluders, n);
    }
    // A ninth step changes nothing: the count stops at 8.
    count->Increment(1);
    EXPECT_EQ(OccluderDebug::s_settings.numRandomOccluders, 8u);
    const std::vector<const Occluder*> eight = Random();
    ASSERT_EQ(eight.size(), 8u);
    for (const Occluder* o : eight) {
        EXPECT_EQ(o->magicNumber, Occluder::MAGIC_NUMBER);
        EXPECT_LE(o->type, OCCLUDER_OOBB);
        if (o->type == OCCLUDER_AABB) {
            EXPECT_EQ(o->bbox[0].y, 0.0f);  // standing on the ground
        } else {
            const OOBox& b = o->oobb;
            // The first two axes are perpendicular and the third has length 1, within a tolerance.
            EXPECT_NEAR(b.axis[0].x * b.axis[1].x + b.axis[0].y * b.axis[1].y + b.axis[0].z * b.axis[1].z, 0, 1e-3);
            EXPECT_NEAR(b.axis[2].x * b.axis[2].x + b.axis[2].y * b.axis[2].y + b.axis[2].z * b.axis[2].z, 1, 1e-3);  // the normalisation estimates
            // worldToBox holds the axes transposed, so row 0 has in y what axis 1 has in x.
            EXPECT_EQ(b.worldToBox[0].y, b.axis[1].x);
            // The box reaches at least this far down along axis 0 alone. The other two axes can
            // only add to that, so the bounding box's lower y may be smaller but not larger.
            EXPECT_LE(o->bbox[0].y, b.centre.y - b.halfExtents[0] * std::fabs(b.axis[0].y));
        }
    }
    // A copy, because the check below is that removing others leaves the first occluder in place
    // and unchanged.
    const Occluder before = *eight[0];
    count->Decrement(1);
    count->Decrement(1);
    EXPECT_EQ(Random().size(), 6u);
    EXPECT_EQ(eight[0]->bbox[1].x, before.bbox[1].x);
    const OccluderListSet* set = nullptr;
    int32_t index = -1;
    debug->GetRandomListSet(&set, &index);
    EXPECT_EQ(index, 0);
    // Removal takes the newest first, so ids 7 and 8 are gone. The list is a run of bytes ended by
    // a zero, which is why it can be compared as a string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(set->aGuidLists)), "\x01\x02\x03\x04\x05\x06");
    // One step more than the six that are left: the unsigned count has to stop at 0 and not wrap.
    for (int i = 0; i < 7; ++i) count->Decrement(1);
    EXPECT_EQ(OccluderDebug::s_settings.numRandomOccluders, 0u);
    EXPECT_TRUE(Random().empty());
}

TEST_F(OcclusionPage, ProfilingRunsTheTimingCommand) {
    // The flag is global, so it is cleared before the item is used.
    DebugMenuItem* profiling = Item("Enable profiling");
    *GetTimingDisplayFlag() = false;
    profiling->Increment(1);
    EXPECT_TRUE(*GetTimingDisplayFlag());
    EXPECT_STREQ(GetTimingDisplayElement(), "Occlusion");
    EXPECT_EQ(test::ValueText(*profiling), "true");
    profiling->Decrement(1);
    EXPECT_FALSE(*GetTimingDisplayFlag());
    EXPECT_EQ(GetTimingDisplayLevel(), 0);

    // Arguments are char*, so the text needs a writable array. The quotes are part of the argument
    // and are stripped from the stored name, and giving a name alone does not switch the display
    // on.
    char render[] = "\"Render\"";
    char* other[] = {render};
    ConsoleOutput none;
    ConsoleTimingCommand(1, other, nullptr, none);
    EXPECT_FALSE(*GetTimingDisplayFlag());
    EXPECT_STREQ(GetTimingDisplayElement(), "Render");
}

// Writes the draw calls as text in the order they were made, so one comparison covers shape,
// colour, number and order. Each entry ends in a space, so the expected strings do too.
std::string Drawn() {
    std::string s;
    for (const DebugDrawRecord& r : GetDebugDrawRecords()) {
        s += r.shape == DebugDrawKind::Line ? "line" : r.shape == DebugDrawKind::Arrow ? "arrow"
             : r.shape == DebugDrawKind::Sphere ? "sphere" : "box";
        s += "(" + std::to_string(r.red) + "," + std::to_string(r.green) + "," + std::to_string(r.blue) + ") ";
    }
    return s;
}

TEST_F(OcclusionPage, RenderDrawsWhatTheSettingsAsk) {
    test::OccTableWriter w;
    w.Add(100, test::OccTableWriter::AABox({-5, -5, 10}, {5, 5, 11}));
    const auto table = test::Decoded(w);
    ASSERT_TRUE(manager->AddToc(&table->toc));
    uint32_t count = 0;
    const OccluderView view = test::ViewFrom(V(0, 0, 0), V(0, 0, 1));
    const OccluderFrustum* frusta = manager->BuildFrusta(&count, view, nullptr, 0);
    ASSERT_EQ(count, 1u);
    QvMatrix leaf{};
    OccluderDebug::Settings& s = OccluderDebug::s_settings;

    // "None": only the leaf box, and the recorded spheres stay.
    s.showLeafBox = true;
    // This shape survives the first Render, which draws no occluders. The second Render drops it
    // without drawing a sphere, so the third needs a new one.
    debug->RecordOccludedShape({0, 0, 20, 1});
    debug->Render(frusta, count, nullptr, 0, view.eye, &leaf);
    EXPECT_EQ(Drawn(), "box(255,0,255) ");
    EXPECT_EQ(debug->GetNumOccludedShapes(), 1u);
    ClearDebugDraw();

    s.showLeafBox = false;
    s.showOccluders = OccluderDebug::SHOW_ACTIVE;
    s.showFrusta = true;
    debug->Render(frusta, count, nullptr, 0, view.eye, &leaf);
    const std::string marker = "arrow(255,0,0) arrow(0,255,0) arrow(0,0,255) ";
    std::string rays;  // four silhouette points: a ray each, joined, and the loop closed
    // Four rays and four joining lines make eight: one line for the first point, two for each of
    // the other three, and the closing one.
    for (int k = 0; k < 4; ++k) rays += k == 0 ? "line(0,255,255) " : "line(0,255,255) line(0,255,255) ";
    rays += "line(0,255,255) ";
    EXPECT_EQ(Drawn(), marker + rays + "box(255,0,0) ");
    EXPECT_EQ(debug->GetNumOccludedShapes(), 0u);
    ClearDebugDraw();

    // Candidates from a list, with the recorded spheres.
    s.showFrusta = false;
    s.showOccluders = OccluderDebug::SHOW_CANDIDATES;
    const Guid32 guids[2] = {Guid32(0), Guid32(100)};
    // Entry 1 picks guids[1], the id 100 of the box added above, and the 0 ends the list.
    const uint8_t list[] = {1, 0};
    OccluderListSet set{0, 2, list, guids, sizeof list};
    debug->RecordOccludedShape({0, 0, 20, 1});
    debug->Render(frusta, count, &set, 0, view.eye, nullptr);
    EXPECT_EQ(Drawn(), marker + "box(255,0,0) sphere(31,255,31) ");
    // The recorded shape has 1 as its fourth component, its radius, and the sphere is drawn with
    // the diameter 2 as its scale.
    ASSERT_EQ(GetDebugDrawRecords().back().matrix.right.x, 2.0f);
    // The table is local and goes at the end of this test, while the manager lives until TearDown,
    // so it has to let go of the table here.
    manager->RemoveToc(&table->toc);
}

}  // namespace

#endif  // !HALDEN_FINAL
