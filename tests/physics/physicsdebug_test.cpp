// The "Collision Debug" page: its items and choices, where the query sits,
// what each query type casts and draws, and the paused tick's drawing.
#include "physics/physicsdebug.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "tests/physics/entityphysicsfixture.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/debugdrawrecorder.h"
#include "tests/support/debugmenuholder.h"
#include "tests/support/debugmenutext.h"
#include "tests/support/recording.h"

namespace {

using test::Point;

// Adds a debug menu tree and a lazily made tool to the entity physics fixture. A test can
// therefore fill the world or change the top menu before the first call to Tool() builds the page.
class CollisionDebugTest : public test::EntityPhysicsTest {
protected:
    void SetUp() override {
        EntityPhysicsTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before going on without a world.
        if (HasFatalFailure()) return;
        menus = std::make_unique<DebugMenuManager>(&allocator);
        menus->SetTopMenu(new DebugMenu("Top"));
        // System flag 0 switches debug drawing. It is on for each test and off again in TearDown,
        // with the queues emptied at both ends so that no test sees another's drawing.
        SetSystemFlag(0, 1);
        ClearDebugDraw();
    }
    void TearDown() override {
        // The tool goes while the menu tree still stands, because its end takes its page out of
        // that tree. Both go before the base fixture takes the physics down.
        tool.reset();
        menus.reset();
        SetSystemFlag(0, 0);
        ClearDebugDraw();
        EntityPhysicsTest::TearDown();
    }
    // The tool, aimed from a camera at the origin looking along +z.
    CollisionDebug& Tool() {
        if (tool == nullptr) {
            tool = std::make_unique<CollisionDebug>();
            tool->AimFromCamera(QvV3d{0, 0, 0}, QvV3d{0, 0, 0});
        }
        return *tool;
    }
    // Gives null when the page is absent as well as when the item is, so callers that expect the
    // item must check or be sure the tool was made.
    DebugMenuItem* Item(const char* name) const {
        DebugMenu* page = menus->FindSubMenu("Collision Debug");
        return page != nullptr ? page->FindItem(name) : nullptr;
    }
    void Choose(const char* item, const char* choice) {
        DebugMenuItem* pItem = Item(item);
        ASSERT_NE(pItem, nullptr);
        // Winds back until Decrement reports the first choice, then steps forward until the text
        // matches. The result does not depend on the choice set before, and a name that is not in
        // the list fails when Increment stops at the end.
        while (pItem->Decrement(1)) {
        }
        while (test::ValueText(*pItem) != choice) ASSERT_TRUE(pItem->Increment(1)) << choice;
    }
    // The message is handled before SendMsg returns, so a test can read the drawing straight after
    // a tick.
    static void Tick() { CEventHandler::SendMsg(CMsg(iMsgRunningTick)); }
    static const std::vector<DebugDrawRecord>& Drawn() { return GetDebugDrawRecords(); }
    static size_t Count(DebugDrawKind kind, uint8_t r, uint8_t g, uint8_t b) {
        size_t n = 0;
        // The whole condition is one bool, so each record adds 0 or 1.
        for (const DebugDrawRecord& d : Drawn()) n += d.shape == kind && d.red == r && d.green == g && d.blue == b;
        return n;
    }

    // Declared before the menus that allocate from it, so it is destroyed after them.
    test::RecordingAllocator allocator;
    std::unique_ptr<DebugMenuManager> menus;
    std::unique_ptr<CollisionDebug> tool;
};

TEST_F(CollisionDebugTest, ThePageHoldsItsEightItemsInOrder) {
    Tool();
    DebugMenu* page = menus->FindSubMenu("Collision Debug");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(menus->FindSubMenuItem("Collision Debug")->GetPriority(), 2);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Query Type", "OFF"},
        {"Filter", "ALL"},
        {"Move with Camera", "true"},
        {"", ""},
        {"Display all phantoms", "false"},
        {"Display all simulated", "false"},
        {"Display all fixed", "false"},
        {"Display bindings when updated", "false"}};
    // Fatal on a mismatch, since the loop below indexes the page and the list by the same counter.
    ASSERT_EQ(page->GetNumItems(), expected.size());
    for (uint32_t i = 0; i < expected.size(); ++i) {
        DebugMenuItem* item = page->GetItem(i);
        EXPECT_EQ(item->GetName().c_str(), expected[i].first);
        EXPECT_EQ(item->GetPriority(), 2);
        EXPECT_EQ(test::ValueText(*item), expected[i].second);
    }
    // The static query follows the tool's setting and can also be asked with no tool alive, when
    // it answers false, as the end of this test checks.
    EXPECT_FALSE(CollisionDebug::DisplaysBindings());
    Item("Display bindings when updated")->Select();
    EXPECT_EQ(CollisionDebug::GetSingleton().GetDisplayBindings(), 1);
    EXPECT_TRUE(CollisionDebug::DisplaysBindings());

    // The choices stop at their ends.
    Choose("Query Type", "Linear Cast");
    EXPECT_FALSE(Item("Query Type")->Increment(1));
    EXPECT_EQ(test::ValueText(*Item("Query Type")), "Linear Cast");
    Choose("Filter", "Chars and Objects");
    // Each bit of the mask is a layer. 0xFFFFBFFD has only bits 1 and 14 clear, so all layers but
    // those two pass; the 20 below is 16 + 4, layers 4 and 2.
    EXPECT_EQ(Tool().GetQueryFilter().layerMask, 0xFFFFBFFDu);
    Choose("Filter", "Character phantoms");
    EXPECT_EQ(Tool().GetQueryFilter().layerMask, 20u);

    // Ending the tool removes both the page and its line in the top menu, which is left empty.
    tool.reset();
    EXPECT_EQ(menus->FindSubMenu("Collision Debug"), nullptr);
    EXPECT_EQ(menus->GetTopMenu()->GetNumItems(), 0u);
    EXPECT_FALSE(CollisionDebug::DisplaysBindings());
}

// The tree owns the page once its line is added: however the line goes
// first, the instance's end deletes nothing twice and leaves nothing.
TEST_F(CollisionDebugTest, ThePageIsDeletedOnceWhateverDeletesItFirst) {
    test::EachWayTheLineGoesFirst(
        menus, &allocator, "Collision Debug", [&] { Tool(); }, [&] { tool.reset(); });
}

TEST_F(CollisionDebugTest, AChoiceOverAnUnlistedValueCanOnlyStepBack) {
    // The item works on this variable through the pointer, so its value can be checked directly. 7
    // matches none of the choices added below.
    int32_t value = 7;
    DebugMenuItemChoice<int32_t> choice("c", &value, 2);
    EXPECT_EQ(test::ValueText(choice), "Error: No name(s) specified");
    choice.AddChoice("OFF", 0);
    choice.AddChoice("Ray", 1);
    choice.AddChoice("Local", 2);
    EXPECT_EQ(test::ValueText(choice), "Error: Var in unknown state");
    EXPECT_FALSE(choice.IsSelectable());
    EXPECT_FALSE(choice.CanIncrement());
    EXPECT_FALSE(choice.Increment(1));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(choice.CanDecrement());
    // With no place in the list to step back from, the item lands on the last choice: 7 becomes 2.
    EXPECT_TRUE(choice.Decrement(1));
    EXPECT_EQ(value, 2);
    EXPECT_EQ(test::ValueText(choice), "Local");
    EXPECT_FALSE(choice.Select());  // as next: at the end, nothing changes
    EXPECT_EQ(value, 2);
}

TEST_F(CollisionDebugTest, SecondInstanceSecondPageAndMissingTopMenuAreAsserted) {
    test::RecordingAssertHandler asserts;
    Tool();
    tool.reset();
    // The tool made and ended above had a top menu and reported nothing. Without one the next tool
    // still comes to life but has no page, and the missing menu is its single report.
    menus->SetTopMenu(nullptr);
    Tool();
    EXPECT_EQ(menus->FindSubMenu("Collision Debug"), nullptr);
    EXPECT_EQ(asserts.Expressions(), std::vector<std::string>{"topMenu"});
    ASSERT_EQ(asserts.reports.size(), 1u);
    EXPECT_FALSE(asserts.reports[0].formatted) << "the check's text alone";
    tool.reset();
    asserts.reports.clear();

    // A second tool is not made while one lives.
    tool.reset(CollisionDebug::Create());
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(CollisionDebug::Create(), nullptr);
    // The top menu is still null, so the first Create reports that; the second reports the living
    // instance and returns null, leaving the first in place.
    EXPECT_EQ(asserts.Expressions(), (std::vector<std::string>{"topMenu", "!s_pSingleton"}));
    EXPECT_EQ(CollisionDebug::GetSingletonPtr(), tool.get());
    tool.reset();
    asserts.reports.clear();

    menus->SetTopMenu(new DebugMenu("Top"));
    // A page of the same name, put in by hand before the tool builds its own. The clash is
    // reported but does not stop the building, so the top menu ends with two lines.
    auto* other = new DebugMenuItemSubMenu(new DebugMenu("Collision Debug"), 2);
    menus->GetTopMenu()->AddItem(other);
    Tool();
    ASSERT_EQ(asserts.reports.size(), 1u);
    EXPECT_EQ(asserts.reports[0].message, "0 == debugMenuManager.FindSubMenu(\"Collision Debug\")");
    EXPECT_EQ(menus->GetTopMenu()->GetNumItems(), 2u) << "built again regardless";
}

TEST_F(CollisionDebugTest, TheQueryStartsAheadAndRightOfTheCamera) {
    const CollisionDebug& debug = Tool();
    // The start is 1.5 to the right and 3 ahead of the camera. The end lies 20 further along the
    // view, at 3 + 20 = 23, with the same x.
    EXPECT_FLOAT_EQ(debug.GetFrom().x, 1.5f);
    EXPECT_FLOAT_EQ(debug.GetFrom().y, 0.0f);
    EXPECT_FLOAT_EQ(debug.GetFrom().z, 3.0f);
    EXPECT_FLOAT_EQ(debug.GetTo().x, 1.5f);
    EXPECT_FLOAT_EQ(debug.GetTo().z, 23.0f);
    // Without a camera manager the query keeps its place.
    Choose("Query Type", "Ray");
    Tick();
    EXPECT_FLOAT_EQ(debug.GetFrom().z, 3.0f);
    EXPECT_FLOAT_EQ(debug.GetTo().z, 23.0f);
}

TEST_F(CollisionDebugTest, EachQueryTypeCastsAndDrawsWhatItTouches) {
    // Both spheres sit on the query's line, x 1.5 from z 3 to 23, and differ in layer, 1 and 8, so
    // that the filter choices can tell them apart.
    test::AddSphere(*world, Point(1.5f, 0, 10), 1.0f, CollisionFilter::MakeFilterInfo(1, 31, 0), PhysicsKit::MOTION_FIXED);
    test::AddSphere(*world, Point(1.5f, 0, 16), 1.0f, CollisionFilter::MakeFilterInfo(8, 31, 0), PhysicsKit::MOTION_FIXED);
    Tool();
    Tick();
    EXPECT_TRUE(Drawn().empty()) << "everything off draws nothing";

    // A ray: one yellow line per hit; "World" keeps layer 1 only.
    Choose("Query Type", "Ray");
    Tick();
    EXPECT_EQ(Count(DebugDrawKind::Line, 255, 255, 0), 2u);
    ClearDebugDraw();
    Choose("Filter", "World");
    Tick();
    EXPECT_EQ(Count(DebugDrawKind::Line, 255, 255, 0), 1u);
    ClearDebugDraw();
    Choose("Filter", "Character bodies");
    Tick();
    EXPECT_EQ(Count(DebugDrawKind::Line, 0, 0, 128), 1u) << "a ray without hits";
    // Back to every layer, or the queries below would miss both spheres.
    Choose("Filter", "ALL");

    // Local: everything within 20 of the start, each body in red 255.
    ClearDebugDraw();
    Choose("Query Type", "Local");
    Tick();
    ASSERT_EQ(Drawn().size(), 2u);
    for (const DebugDrawRecord& d : Drawn()) {
        EXPECT_EQ(d.shape, DebugDrawKind::Ellipsoid);
        EXPECT_EQ(d.red, 255);
        EXPECT_FLOAT_EQ(d.radii.x, 1.0f);
    }

    // The small sphere, drawn in red first, sits a fifth of the way along
    // and touches nothing here.
    ClearDebugDraw();
    Choose("Query Type", "Small Sphere");
    Tick();
    ASSERT_EQ(Drawn().size(), 1u);
    EXPECT_EQ(Count(DebugDrawKind::Ellipsoid, 255, 0, 0), 1u);
    EXPECT_FLOAT_EQ(Drawn()[0].from.x, 1.5f);
    // The query runs from z 3 to 23, so a fifth of the way is 3 + 20 / 5 = 7. With radius 0.1 it
    // ends well short of the nearer sphere, whose surface begins at z 9.
    EXPECT_FLOAT_EQ(Drawn()[0].from.z, 7.0f);
    EXPECT_FLOAT_EQ(Drawn()[0].radii.x, 0.1f);

    // The sweep meets both spheres on its way.
    ClearDebugDraw();
    Choose("Query Type", "Linear Cast");
    Tick();
    // Looks for the two sphere centres among the records instead of counting them, so other things
    // drawn for the sweep do not matter.
    std::vector<float> hitAt;
    for (const DebugDrawRecord& d : Drawn()) hitAt.push_back(d.from.z);
    EXPECT_NE(std::find(hitAt.begin(), hitAt.end(), 10.0f), hitAt.end());
    EXPECT_NE(std::find(hitAt.begin(), hitAt.end(), 16.0f), hitAt.end());
}

TEST_F(CollisionDebugTest, APausedTickDrawsOnlyItsOwnFrame) {
    test::AddSphere(*world, Point(0, 0, 0), 1.0f, 0, PhysicsKit::MOTION_FIXED);
    Tool();
    const QvV3d a{0, 0, 0}, b{1, 1, 1};
    // A line queued beforehand shows whether a paused tick empties the queues: it survives while
    // no display is chosen and is gone once one is.
    DebugDrawLine(&a, &b, 1, 2, 3);
    SetSystemFlag(0, 0);
    CEventHandler::SendMsg(CMsg(iMsgPausedTick));
    EXPECT_EQ(DebugDrawGetQueues().numLines, 1u) << "switched off, a paused tick leaves the queues alone";

    Item("Display all fixed")->Select();
    CEventHandler::SendMsg(CMsg(iMsgPausedTick));
    EXPECT_EQ(DebugDrawGetQueues().numLines, 0u);
    // The world's own fixed body is in the fixed island too.
    EXPECT_GE(DebugDrawGetQueues().numEllipsoids, 1u);
    // The ellipsoids were drawn although the flag was 0, so the paused tick switches drawing on
    // for itself and must put the flag back afterwards.
    EXPECT_EQ(GetSystemFlag(0), 0);
    // A running tick draws only while debug drawing is on.
    ClearDebugDraw();
    Tick();
    EXPECT_EQ(DebugDrawGetQueues().numEllipsoids, 0u);
}

}  // namespace
