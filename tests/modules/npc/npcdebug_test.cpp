// The NPC debug page and commands and the scripting page: the pages' items,
// the seven Lua commands with their errors (which change nothing), the
// switches the tick applies (blind, deaf, the end of "NO Update", kill-all
// for NPCs made later too), the display text and the two display walks.
#include "modules/npc/npcdebug.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "framework/core/camera/cameramanager.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "framework/modules/waypoint/waypoint.h"
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/combatperception.h"
#include "modules/npc/npcmaths.h"
#include "modules/npc/scriptingdebug.h"
#include "tests/modules/player/playerfixture.h"
#include "tests/support/debugdrawrecorder.h"
#include "tests/support/debugmenuholder.h"
#include "tests/support/debugmenutext.h"

namespace {

// Gives the player fixture a debug menu with a top page, which the debug classes hang their pages
// on. The menu allocates from a recording heap, so a test can compare the live blocks before and
// after.
class NPCDebugTest : public test::PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        if (HasFatalFailure()) return;
        menus = std::make_unique<DebugMenuManager>(&menuHeap);
        // The top menu has to be there before a debug instance is built: without one the instance
        // makes no page and reports a check.
        menus->SetTopMenu(new DebugMenu("Main"));
        // The class registry is global and can already hold the class when a test starts, so it is
        // registered only if absent.
        if (!CClassFactory::IsRegistered("CombatNPC"))
            CClassFactory::Register("CombatNPC", CreateFromPacket<CombatNPC>, sizeof(CombatNPC));
    }
    void TearDown() override {
        // Instances local to a test are gone by now, so no page's owner is left when the menu tree
        // is deleted; the base fixture ends after it.
        menus.reset();
        PlayerFixture::TearDown();
    }
    // A combat NPC {0xC, 0, 0, n} with the name.
    CombatNPC* MakeNPC(uint32_t n, const char* name) {
        // The NPC is created from an attribute packet. Its place follows from n, so that no two
        // share a spot: NPC 1 stands at (2, 0, 5) and NPC 2 at (4, 0, 5).
        test::AttributePacketBuilder b;
        const std::vector<uint8_t> m = test::LoadMatrix({float(n) * 2.0f, 0, 5.0f});
        b.Create("CombatNPC").Instance(Guid(0xC, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        b.Section("NPC").Text(NPC::CMD_Name, name);
        Create(b);
        auto* npc = Find<CombatNPC>(Guid(0xC, 0, 0, n));
        // Creating from the packet does not include this message, so it is sent by hand; a
        // creation that failed returns null to the caller, which has to check.
        if (npc != nullptr) CEventHandler::SendMsgToEventHandler(iMsgPostSpawnInitialize, npc);
        return npc;
    }
    // Writes an address as capital hex digits without prefix or padding, the form the display text
    // prints and the Lua address commands accept. A 64-bit value needs at most 16 digits and the
    // terminator.
    static std::string Hex(const void* p) {
        char text[32];
        std::snprintf(text, sizeof text, "%" PRIX64, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)));
        return text;
    }
    // Returns null when no such page exists, which the tests use to prove that a page was not
    // built or has gone.
    DebugMenu* Page(const char* name) const { return menus->FindSubMenu(name); }

    // Declared before the manager, so that it outlives the manager that allocates from it.
    test::RecordingAllocator menuHeap;
    std::unique_ptr<DebugMenuManager> menus;
};

TEST_F(NPCDebugTest, TheNPCPageHoldsItsItemsAndDebugWayPointsDrivesTheWaypointSystem) {
    // Made before the debug instance and outliving it, since the "Debug WayPoints" line reads and
    // switches this system's own flag.
    WaypointSystem waypoints(4);
    {
        NPCDebug debug;
        DebugMenu* page = Page("NPC");
        ASSERT_NE(page, nullptr);
        const char* const expected[] = {"Display Info", "Display Mode", "Blind", "Deaf", "Debug Cover",
                                        "Debug WayPoints", "Debug Abseil", "NO Update", "Kill All Combat NPCs",
                                        "NPC's take no damage", "NPC's take no damage and play no pain"};
        // The count is asserted first because the loop below indexes the expected names by item
        // number; the order of the lines is checked along with their text.
        ASSERT_EQ(page->GetNumItems(), std::size(expected));
        for (uint32_t i = 0; i < page->GetNumItems(); ++i)
            EXPECT_STREQ(page->GetItem(i)->GetName().c_str(), expected[i]) << i;
        ASSERT_NE(menus->GetTopMenu()->FindItem("NPC"), nullptr);
        EXPECT_EQ(menus->GetTopMenu()->FindItem("NPC")->GetPriority(), 2);

        // Selecting toggles: each time both the line's text and the system's flag are compared, so
        // a line that kept a copy of its own would show up here.
        DebugMenuItem* wayPoints = page->FindItem("Debug WayPoints");
        EXPECT_EQ(test::ValueText(*wayPoints), "false");
        ASSERT_TRUE(wayPoints->Select());
        EXPECT_TRUE(waypoints.GetDebugDraw());
        EXPECT_EQ(test::ValueText(*wayPoints), "true");
        ASSERT_TRUE(wayPoints->Select());
        EXPECT_FALSE(waypoints.GetDebugDraw());
        // Without the service the line reads off and changes nothing.
        EXPECT_EQ(test::ValueText(*page->FindItem("Debug Cover")), "false");
        EXPECT_FALSE(page->FindItem("Debug Cover")->Select());

        // This line steps through values instead of toggling: one selection moves it from Off to
        // INFO_ANIMS.
        DebugMenuItem* info = page->FindItem("Display Info");
        EXPECT_EQ(test::ValueText(*info), "Off");
        ASSERT_TRUE(info->Select());
        EXPECT_EQ(debug.GetDisplayInfo(), NPCDebug::INFO_ANIMS);
        // The switch is read through the class and not the instance, so it could outlast the
        // instance; the last check below requires that the instance's end clears it.
        ASSERT_TRUE(page->FindItem("NPC's take no damage")->Select());
        EXPECT_TRUE(NPCDebug::IsNoDamage());
    }
    // The closing brace above ended the instance, which must take along its page and also the line
    // in the top menu that led to it.
    EXPECT_EQ(Page("NPC"), nullptr);
    EXPECT_EQ(menus->GetTopMenu()->FindItem("NPC"), nullptr);
    EXPECT_FALSE(NPCDebug::IsNoDamage());
}

// A menu without its top page gets no NPC page: the "pTopMenu" check
// reports, and nothing is built that could not be hung up (nor left behind).
TEST_F(NPCDebugTest, WithoutATopMenuNoPageIsBuiltAndNothingIsLeft) {
    // The old manager is deleted before the new one is built, so that two never exist together.
    // The new one is left without SetTopMenu.
    menus.reset();
    menus = std::make_unique<DebugMenuManager>(&menuHeap);
    // Counted after the manager was built, so its own blocks are part of the baseline and only
    // what a debug instance leaves behind would raise it.
    const size_t live = menuHeap.live.size();
    // Functions and not finished objects, so that each instance is built inside the loop and its
    // reports and blocks can be told from the other's.
    const struct {
        const char* page;
        std::function<std::unique_ptr<CEventHandler>()> make;
    } pages[] = {
        {"NPC", [] { return std::make_unique<NPCDebug>(); }},
        {"Scripting", [] { return std::make_unique<ScriptingDebug>(); }},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        {
            const std::unique_ptr<CEventHandler> debug = p.make();
            EXPECT_EQ(Page(p.page), nullptr);
        }
        EXPECT_EQ(menuHeap.live.size(), live);
        // The expected number depends on whether the build reports checks. The message is looked
        // at only where it does, as the list is empty otherwise.
        ASSERT_EQ(unexpectedAsserts.reports.size(), test::Reported(1));
        if constexpr (test::kReportsChecks) { EXPECT_EQ(unexpectedAsserts.reports[0].message, "pTopMenu"); }
        // Without this the second page would find the first one's report and its count of one
        // would fail.
        unexpectedAsserts.reports.clear();
    }
}

TEST_F(NPCDebugTest, TheLuaCommandsChooseWhatIsShownAndBadArgumentsRaiseAndChangeNothing) {
    CombatNPC* guard = MakeNPC(1, "Guard01");
    CombatNPC* other = MakeNPC(2, "Sniper");
    ASSERT_TRUE(guard != nullptr && other != nullptr);
    LuaScriptManager scripts(&menuHeap);
    scripts.Open();
    NPCDebug debug;
    GroupManager& groups = *GroupManager::GetSingletonPtr();
    // The group that holds individually chosen NPCs. The members column counts this group, not the
    // custom one, and guardShown asks for the guard in it.
    const int32_t shown = debug.GetDisplayGroup();
    ASSERT_NE(shown, GroupManager::GROUPHANDLE_BOGUS);
    const int32_t snipers = groups.RegisterGroup("Snipers");
    NPCDebugLuaLibrary library;
    lua_State* L = scripts.GetLuaState();
    // The addresses are known only at run time, so the calls in the table are built as strings
    // around them.
    const std::string guardAt = Hex(guard);
    const std::string otherAt = Hex(other);
    // The rows share one state and must stay in order: each gives the full state after its call,
    // so a failing row repeats the values of the row before. Showing the second NPC raises members
    // from 1 to 2, and hiding the guard brings it back to 1. Names match in any case. Text that is
    // no hex number, such as 'zz', is reported as address 0. Choosing a custom group empties the
    // shown group, while DispNPCAll and DispNPCOff change only the info.
    const struct {
        std::string call;
        const char* error;  // null: none
        uint32_t mode, info, members;
        bool guardShown;
        int32_t custom;
    } cases[] = {
        {"DispNPC('gUARD01')", nullptr, NPCDebug::MODE_SPECIFIC, 0, 1, true, 2},
        {"DispNPC('Guard01')", nullptr, NPCDebug::MODE_SPECIFIC, 0, 1, true, 2},  // kept once
        {"DispNPC('nobody')", "No NPC with name: nobody", NPCDebug::MODE_SPECIFIC, 0, 1, true, 2},
        {"DispNPCByAddress('" + otherAt + "')", nullptr, NPCDebug::MODE_SPECIFIC, 0, 2, true, 2},
        {"DispNPCByAddress('DEADBEEF')", "Not a valid NPC address: DEADBEEF", NPCDebug::MODE_SPECIFIC, 0, 2, true, 2},
        {"DispNPCByAddress('zz')", "Not a valid NPC address: 0", NPCDebug::MODE_SPECIFIC, 0, 2, true, 2},
        {"HideNPC('GUARD01')", nullptr, NPCDebug::MODE_SPECIFIC, 0, 1, false, 2},
        {"HideNPCByAddress('" + otherAt + "')", nullptr, NPCDebug::MODE_SPECIFIC, 0, 0, false, 2},
        {"HideNPCByAddress('1')", "Not a valid NPC address: 1", NPCDebug::MODE_SPECIFIC, 0, 0, false, 2},
        {"DispNPCByAddress('" + guardAt + "')", nullptr, NPCDebug::MODE_SPECIFIC, 0, 1, true, 2},
        {"DispNPCGroup('nosuch')", "Group: nosuch does not exist", NPCDebug::MODE_SPECIFIC, 0, 1, true, 2},
        {"DispNPCGroup('snipers')", nullptr, NPCDebug::MODE_CUSTOM_GROUP, 0, 0, false, snipers},
        {"DispNPCAll()", nullptr, NPCDebug::MODE_CUSTOM_GROUP, NPCDebug::INFO_ALL, 0, false, snipers},
        {"DispNPCOff()", nullptr, NPCDebug::MODE_CUSTOM_GROUP, NPCDebug::INFO_OFF, 0, false, snipers},
    };
    for (const auto& c : cases) {
        // Gives 0 on success; otherwise the error message is left on top of the Lua stack, where
        // the checks below read it.
        const int failed = luaL_dostring(L, c.call.c_str());
        if (c.error == nullptr) {
            EXPECT_EQ(failed, 0) << c.call << ": " << (failed ? lua_tostring(L, -1) : "");
        } else {
            ASSERT_NE(failed, 0) << c.call;
            const std::string message = lua_tostring(L, -1);
            // Searched for as a part of the message, because Lua can put the chunk name and line
            // in front of the raised text.
            EXPECT_NE(message.find(c.error), std::string::npos) << c.call << ": " << message;
        }
        // Popped only after a failure, since only then was something pushed; this keeps the stack
        // level from row to row.
        if (failed) lua_pop(L, 1);
        EXPECT_EQ(debug.GetDisplayMode(), c.mode) << c.call;
        EXPECT_EQ(debug.GetDisplayInfo(), c.info) << c.call;
        EXPECT_EQ(groups.GetGroupMemberCount(shown), c.members) << c.call;
        EXPECT_EQ(groups.IsGroupMember(guard, shown), c.guardShown) << c.call;
        EXPECT_EQ(debug.GetCustomGroup(), c.custom) << c.call;
    }
    // Closed while the Lua state is still open, because closing has to clear the library's globals
    // in it; the loop then finds each of the seven names nil.
    library.Close(L);
    for (const char* name :
         {"DispNPC", "DispNPCByAddress", "HideNPC", "HideNPCByAddress", "DispNPCGroup", "DispNPCAll", "DispNPCOff"}) {
        lua_getglobal(L, name);
        EXPECT_TRUE(lua_isnil(L, -1)) << name;
        lua_pop(L, 1);
    }
    scripts.Close();
}

TEST_F(NPCDebugTest, TheTickAppliesTheSwitchesWhenTheyChangeAndKillsLaterNPCsToo) {
    CombatNPC* guard = MakeNPC(1, "Guard01");
    ASSERT_NE(guard, nullptr);
    IPerception* senses = guard->GetPerception();
    ASSERT_NE(senses, nullptr);
    NPCDebug debug;
    debug.Tick();
    EXPECT_FALSE(senses->IsBlind());
    debug.SetBlind(true);
    debug.SetDeaf(true);
    // The setters only store the switches; the NPC's senses change when the tick compares them
    // with what it applied last.
    debug.Tick();
    EXPECT_TRUE(senses->IsBlind());
    EXPECT_TRUE(senses->IsDeaf());
    // Applied only on a change: a sense set elsewhere stays until the next one.
    senses->SetBlind(false);
    debug.Tick();
    EXPECT_FALSE(senses->IsBlind());
    // This must be a real change from true to false; the guard's blindness was already lifted by
    // hand, so only its hearing is checked afterwards.
    debug.SetBlind(false);
    debug.SetDeaf(false);
    debug.Tick();
    EXPECT_FALSE(senses->IsDeaf());

    // The end of "NO Update" links every NPC to the tick again.
    guard->UnLinkMsg(iMsgRunningTick);
    ASSERT_FALSE(guard->IsLinkedToMsg(iMsgRunningTick));
    debug.SetNoUpdate(true);
    debug.Tick();
    EXPECT_FALSE(guard->IsLinkedToMsg(iMsgRunningTick)) << "switching on does nothing here";
    // Only the step from on to off links the NPCs again, which is why the guard was unlinked by
    // hand first and stayed so through the tick with the switch on.
    debug.SetNoUpdate(false);
    debug.Tick();
    EXPECT_TRUE(guard->IsLinkedToMsg(iMsgRunningTick));

    debug.SetKillAllCombatNPCs(true);
    debug.Tick();
    EXPECT_TRUE(guard->IsDead());
    // Made while the switch is already on, so it lives until the next tick. Unlike blind and deaf,
    // killing is repeated every tick and not just on a change.
    CombatNPC* later = MakeNPC(2, "Later");
    ASSERT_NE(later, nullptr);
    EXPECT_FALSE(later->IsDead());
    debug.Tick();
    EXPECT_TRUE(later->IsDead()) << "the switch stays on";
}

TEST_F(NPCDebugTest, TheDisplayTextShowsNameAddressAndATreeDumpOfAtMost512) {
    CombatNPC* guard = MakeNPC(1, "Guard01");
    CombatNPC* nameless = MakeNPC(2, "");
    ASSERT_TRUE(guard != nullptr && nameless != nullptr);
    TickAll();
    NPCDebug debug;
    char text[NPCDebug::kTextSize];
    debug.SetDisplayInfo(NPCDebug::INFO_OFF);
    debug.BuildInfoText(*guard, text);
    // With the info off, the text is just these lines, each ended by a newline, with no tree dump
    // after them.
    EXPECT_EQ(std::string(text), "Name: Guard01\nAddress: " + Hex(guard) + "\n");
    debug.BuildInfoText(*nameless, text);
    EXPECT_EQ(std::string(text), "Address: " + Hex(nameless) + "\n");
    debug.SetDisplayInfo(NPCDebug::INFO_SM);
    debug.BuildInfoText(*guard, text);
    // The length of the fixed part: 23 characters up to the address, its digits and the newline.
    // With a 12-digit address that is 36.
    const size_t head = std::strlen("Name: Guard01\nAddress: ") + Hex(guard).size() + 1;
    // Strictly less, because the dump's size includes its terminator: the dump itself can add at
    // most kTreeDumpSize - 1 characters.
    EXPECT_LT(std::strlen(text), head + NPCDebug::kTreeDumpSize);
}

// The display draws one label per NPC of the chosen set, 1 m up and half
// a metre along the first row of the view's angle matrix.
TEST_F(NPCDebugTest, TheDisplayLabelsTheChosenNPCsBesideTheirHeads) {
    CombatNPC* guard = MakeNPC(1, "Guard01");
    CombatNPC* other = MakeNPC(2, "Sniper");
    ASSERT_TRUE(guard != nullptr && other != nullptr);
    ASSERT_NE(MainLoop::Render::GetCamera(), nullptr) << "the labels are drawn in the render camera's update";
    // Draw calls are recorded only while this flag is on; it is switched off again at the end so
    // that it does not reach other tests.
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 1);
    NPCDebug debug;
    // Clears the records first, so each call returns the labels of exactly one DrawDisplay, and
    // drops all shapes but 3D text.
    auto labels = [&] {
        ClearDebugDraw();
        debug.DrawDisplay();
        std::vector<DebugDrawRecord> texts;
        for (const DebugDrawRecord& r : GetDebugDrawRecords())
            if (r.shape == DebugDrawKind::Text3D) texts.push_back(r);
        return texts;
    };
    EXPECT_EQ(labels().size(), 2u) << "all NPCs";
    ASSERT_TRUE(debug.DisplayNPC("sniper"));
    const std::vector<DebugDrawRecord> shown = labels();
    // Asserted and not just expected, because the lines below read the first element.
    ASSERT_EQ(shown.size(), 1u) << "only the chosen one";
    EXPECT_EQ(shown[0].text.rfind("Name: Sniper\n", 0), 0u);
    // Stays zero when there is no camera angle to read; the label is then expected straight above
    // the NPC.
    QvV3d side{0, 0, 0};
    if (const QvV3d* at = CameraManager::GetSingleton().GetCameraAt(0)) {
        QvMatrix m{};
        EulerToMatrix(&m, at);
        side = m.right;
    }
    // For an upright NPC at (4, 0, 5) and a side of (1, 0, 0) the label belongs at (4.5, 1, 5).
    const QvV3d base = other->GetPosition();
    const QvV3d up = other->GetUp();
    EXPECT_NEAR(shown[0].from.x, base.x + up.x + 0.5f * side.x, 1e-4f);
    EXPECT_NEAR(shown[0].from.y, base.y + up.y + 0.5f * side.y, 1e-4f);
    EXPECT_NEAR(shown[0].from.z, base.z + up.z + 0.5f * side.z, 1e-4f);
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 0);
}

TEST_F(NPCDebugTest, TheScriptingPageHasItsTwoSwitchesAndGoesWithTheInstance) {
    {
        ScriptingDebug scripting;
        DebugMenu* page = Page("Scripting");
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->GetNumItems(), 2u);
        EXPECT_STREQ(page->GetItem(0)->GetName().c_str(), "Display Triggers");
        EXPECT_STREQ(page->GetItem(1)->GetName().c_str(), "Display Scripted Sequences");
        EXPECT_EQ(test::ValueText(*page->GetItem(0)), "false");
        EXPECT_EQ(menus->GetTopMenu()->FindItem("Scripting")->GetPriority(), 2);
        // The walk draws the scripted sequences (their axes, length 1) only
        // with their switch on.
        MakeNPC(1, "Guard01");
        ASSERT_NE(MakeSequence(1, 0, {3.0f, 0, 0}), nullptr);
        SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 1);
        // Counts the records that start at exactly x = 3, where the sequence stands; the guard at
        // x = 2 is not counted. The three axes share their start, so a drawn sequence gives 3.
        auto sequenceAxes = [&] {
            ClearDebugDraw();
            scripting.Tick();
            size_t n = 0;
            for (const DebugDrawRecord& r : GetDebugDrawRecords()) n += r.from.x == 3.0f;
            return n;
        };
        EXPECT_EQ(sequenceAxes(), 0u) << "both off: nothing";
        scripting.SetDisplayTriggers(true);
        // The trigger switch alone must not bring out the sequences: the two switches work
        // independently.
        EXPECT_EQ(sequenceAxes(), 0u);
        scripting.SetDisplayScriptedSequences(true);
        EXPECT_EQ(sequenceAxes(), 3u);
        SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 0);
    }
    EXPECT_EQ(Page("Scripting"), nullptr);
}

// The tree owns each page once its line is added: however the line goes
// first, the instance's end deletes nothing twice and leaves nothing.
TEST_F(NPCDebugTest, ThePagesAreDeletedOnceWhateverDeletesThemFirst) {
    // Held outside the two functions, so the helper can build the instance with one, delete the
    // menu line in its own way, and end the instance with the other.
    std::unique_ptr<CEventHandler> debug;
    const auto end = [&] { debug.reset(); };
    test::EachWayTheLineGoesFirst(menus, &menuHeap, "NPC", [&] { debug = std::make_unique<NPCDebug>(); }, end);
    test::EachWayTheLineGoesFirst(menus, &menuHeap, "Scripting", [&] { debug = std::make_unique<ScriptingDebug>(); },
                                  end);
}

}  // namespace
