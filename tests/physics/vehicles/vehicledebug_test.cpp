// The "Vehicles" page: its items, the selection over the vehicle group with
// wrap-round, the shared action callback and the draws of each running tick.
#include "physics/vehicles/vehicledebug.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "tests/support/recording.h"
#include "tests/support/debugmenuholder.h"
#include "tests/support/vehicledouble.h"

namespace {

// One log for all vehicles, so that the order of draws across them can be compared as a single
// string. SetUp empties it for each test.
std::string g_drawn;

// A vehicle that only logs its debug draws.
class LoggingVehicle : public test::VehicleDouble {
public:
    using VehicleDouble::VehicleDouble;
    void DebugDrawPosition() override { Log("position"); }
    void DebugDrawBones() override { Log("bones"); }
    void DebugDrawLocators() override { Log("locators"); }
    void DebugDrawAnimInfo() override { Log("anim"); }

    // Empty until MakeVehicle fills it, since the vehicle itself is created from a packet that
    // carries no name.
    std::string name;

private:
    // Each entry ends in a space, as in "a:position a:bones ", and the expected strings have to
    // keep the last one.
    void Log(const char* what) { g_drawn += name + ":" + what + " "; }
};

class VehicleDebugTest : public test::AnimatedTest {
protected:
    // A fatal failure in the base set-up returns only from that function, so it is asked for here
    // before anything builds on it. The class is registered under the name that MakeVehicle's
    // packets use, and the top menu is set before any test makes a VehicleDebug, which reports a
    // missing one.
    void SetUp() override {
        test::AnimatedTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("LoggingVehicle", CreateFromPacket<LoggingVehicle>, sizeof(LoggingVehicle));
        menus = std::make_unique<DebugMenuManager>(&allocator);
        menus->SetTopMenu(new DebugMenu("Top"));
        g_drawn.clear();
    }
    // The instance ends while the menu tree holding its page still stands, and the menus go before
    // the base tears down the rest.
    void TearDown() override {
        debug.reset();
        menus.reset();
        test::AnimatedTest::TearDown();
    }
    // Creates the vehicle from a packet and then looks it up by its Guid, so n must differ between
    // the vehicles of a test. Returns null if the lookup finds nothing.
    LoggingVehicle* MakeVehicle(uint32_t n, const char* name) {
        test::AttributePacketBuilder b;
        b.Create("LoggingVehicle").Instance(Guid(0xB, 0, 0, n)).CreationFlags(1);
        Create(b);
        LoggingVehicle* v = Find<LoggingVehicle>(Guid(0xB, 0, 0, n));
        if (v != nullptr) v->name = name;
        return v;
    }
    // The group's members in list order, as the selection walks them.
    std::vector<LoggingVehicle*> Members() const {
        std::vector<LoggingVehicle*> out;
        // The cast holds because these tests put no other kind of vehicle into the group.
        for (Entity* e : groups->GetGroupMembers(BaseVehicle::GROUP_VEHICLE)) out.push_back(static_cast<LoggingVehicle*>(e));
        return out;
    }
    // Null means that either the page or the item is missing.
    DebugMenuItem* Item(const char* name) const {
        DebugMenu* page = menus->FindSubMenu("Vehicles");
        return page != nullptr ? page->FindItem(name) : nullptr;
    }
    // The tick goes through the event handler and not straight to the instance, so the draws also
    // show that the instance listens for it.
    static void Tick() { CEventHandler::SendMsg(CMsg(iMsgRunningTick)); }

    // Declared before the menus that point to it, so it is destroyed after them.
    test::RecordingAllocator allocator;
    std::unique_ptr<DebugMenuManager> menus;
    std::unique_ptr<VehicleDebug> debug;
};

TEST_F(VehicleDebugTest, ThePageHoldsItsSixItemsAndGoesWithTheMenu) {
    debug.reset(VehicleDebug::Create());
    DebugMenu* page = menus->FindSubMenu("Vehicles");
    ASSERT_NE(page, nullptr);
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"Display Selected Vehicle", 4},          {"Display Selected Vehicle Bones", 2},
        {"Display Selected Vehicle Locators", 2}, {"Display Selected Vehicle Anim Info", 2},
        {"Select Next Vehicle", 2},               {"Select Prev Vehicle", 2}};
    // Fatal on a mismatch, as the loop below indexes the page by the expected count.
    ASSERT_EQ(page->GetNumItems(), expected.size());
    for (uint32_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(page->GetItem(i)->GetName().c_str(), expected[i].first);
        EXPECT_EQ(page->GetItem(i)->GetPriority(), expected[i].second);
    }
    EXPECT_EQ(menus->FindSubMenuItem("Vehicles")->GetPriority(), 2);
    // Both actions count as handled even though there is no vehicle to select; an unknown name
    // does not.
    EXPECT_TRUE(debug->OnAction("Select Next Vehicle"));
    EXPECT_TRUE(debug->OnAction("Select Prev Vehicle"));
    EXPECT_FALSE(debug->OnAction("Select Any Vehicle"));
    // From here on checks are made to fail, and the handler collects their reports for comparison.
    // The refused second Create leaves the first instance and its page in place.
    test::RecordingAssertHandler asserts;
    EXPECT_EQ(VehicleDebug::Create(), nullptr) << "one at a time";
    EXPECT_EQ(asserts.Expressions(), std::vector<std::string>{"!s_pSingleton"});
    asserts.reports.clear();
    debug.reset();
    EXPECT_EQ(menus->FindSubMenu("Vehicles"), nullptr);
    EXPECT_EQ(VehicleDebug::GetSingletonPtr(), nullptr);

    // A line of the same name is already in the menu: the constructor reports it, yet the instance
    // is made. The test added this line itself and deletes it once the instance has ended.
    auto* other = new DebugMenuItemSubMenu(new DebugMenu("Vehicles"), 2);
    menus->GetTopMenu()->AddItem(other);
    debug = std::make_unique<VehicleDebug>();
    ASSERT_EQ(asserts.reports.size(), 1u);
    EXPECT_EQ(asserts.reports[0].message, "0 == debugMenuManger.FindSubMenu(\"Vehicles\")");
    debug.reset();
    delete other;
    asserts.reports.clear();
    // Without a top menu the constructor reports the failed check once and the instance exists
    // without a page.
    menus->SetTopMenu(nullptr);
    debug = std::make_unique<VehicleDebug>();
    EXPECT_EQ(asserts.Expressions(), std::vector<std::string>{"pTopMenu"});
    ASSERT_EQ(asserts.reports.size(), 1u);
    EXPECT_FALSE(asserts.reports[0].formatted) << "the check's text alone";
    EXPECT_EQ(menus->FindSubMenu("Vehicles"), nullptr);
}

// The tree owns the page once its line is added: however the line goes
// first, the instance's end deletes nothing twice and leaves nothing.
TEST_F(VehicleDebugTest, ThePageIsDeletedOnceWhateverDeletesItFirst) {
    // The helper gets one function that makes the instance and one that ends it, so it can put the
    // deletion of the menu line between them.
    test::EachWayTheLineGoesFirst(
        menus, &allocator, "Vehicles", [&] { debug.reset(VehicleDebug::Create()); }, [&] { debug.reset(); });
}

TEST_F(VehicleDebugTest, NextAndPreviousWrapRoundTheGroup) {
    debug = std::make_unique<VehicleDebug>();
    debug->SelectNext();
    EXPECT_EQ(debug->GetSelectedVehicle(), nullptr) << "an empty group selects nothing";
    LoggingVehicle* only = MakeVehicle(1, "only");
    ASSERT_NE(only, nullptr);
    // With a single member, next and previous both lead back to it. The first pass starts from no
    // selection at all.
    for (bool next : {true, false, true}) {
        next ? debug->SelectNext() : debug->SelectPrevious();
        EXPECT_EQ(debug->GetSelectedVehicle(), only);
    }
    MakeVehicle(2, "b");
    MakeVehicle(3, "c");
    // The expected neighbours are taken from the group's own order and not from the order of
    // creation.
    const std::vector<LoggingVehicle*> m = Members();
    ASSERT_EQ(m.size(), 3u);
    struct Step {
        LoggingVehicle* from;
        bool next;
        LoggingVehicle* to;
    };
    const Step steps[] = {{m[2], true, m[0]}, {m[0], false, m[2]}, {m[1], false, m[0]}, {m[0], true, m[1]},
                          {m[1], true, m[2]}};
    // Each step first walks forward to its starting vehicle, which ends because next goes round
    // the whole group. The move under test then goes through the action name, as it would from the
    // menu.
    for (const Step& s : steps) {
        while (debug->GetSelectedVehicle() != s.from) debug->SelectNext();
        debug->OnAction(s.next ? "Select Next Vehicle" : "Select Prev Vehicle");
        EXPECT_EQ(debug->GetSelectedVehicle(), s.to) << s.from->name << (s.next ? " next" : " previous");
    }
}

TEST_F(VehicleDebugTest, EachTickDrawsTheSwitchedOnViewsOfTheSelection) {
    debug = std::make_unique<VehicleDebug>();
    Tick();
    EXPECT_EQ(g_drawn, "") << "no vehicle, nothing drawn";
    MakeVehicle(1, "a");
    MakeVehicle(2, "b");
    const std::vector<LoggingVehicle*> m = Members();
    // This tick has no view switched on, yet it already picks a selection.
    Tick();
    EXPECT_EQ(debug->GetSelectedVehicle(), m[0]) << "nothing selected: the first";
    EXPECT_EQ(g_drawn, "") << "all switches off";
    // The switches are turned on in another order than the expected draws, which come as position,
    // bones, locators, anim. The draw order therefore belongs to the tick and not to the
    // switching.
    for (const char* item : {"Display Selected Vehicle Anim Info", "Display Selected Vehicle Bones",
                             "Display Selected Vehicle", "Display Selected Vehicle Locators"})
        ASSERT_TRUE(Item(item)->Select()) << item;
    Tick();
    EXPECT_EQ(g_drawn, m[0]->name + ":position " + m[0]->name + ":bones " + m[0]->name + ":locators " + m[0]->name +
                           ":anim ");

    // A selection that leaves the group gives way to the first member.
    debug->SelectNext();
    ASSERT_EQ(debug->GetSelectedVehicle(), m[1]);
    // Selecting an item again turns its switch off, so only the position view is left on.
    Item("Display Selected Vehicle Bones")->Select();
    Item("Display Selected Vehicle Locators")->Select();
    Item("Display Selected Vehicle Anim Info")->Select();
    // The vehicle leaves the group but is not deleted. The next tick has to notice the change,
    // fall back to the first member and draw that one in the same tick.
    groups->RemoveFromGroup(m[1], BaseVehicle::GROUP_VEHICLE);
    g_drawn.clear();
    Tick();
    EXPECT_EQ(debug->GetSelectedVehicle(), m[0]);
    EXPECT_EQ(g_drawn, m[0]->name + ":position ");
}

}  // namespace
