/*
 * Drives the group manager through name registration, membership, message sending, its debug
 * display and the Lua commands that switch that display. Membership is held twice, as a list for
 * each group and as a bit in each entity's mask, and the tests check that both change together.
 * The base fixture supplies the manager in groups and makes the entities; GroupManagerTest adds a
 * message type and an entity class that logs what it receives. GroupLuaTest puts a script manager
 * and the command library on top, so that a script line can be followed through to the display
 * mode and its text.
 */
#include "framework/toolkits/groupmanager/groupmanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugtools.h"
#include "framework/toolkits/groupmanager/groupdebuglualibrary.h"
#include "framework/toolkits/lua/luainterpreter.h"
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"
#include "tests/framework/core/entity/entityfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/debugdrawrecorder.h"

namespace {

using test::EntityTest;

// Compared word for word with the recorded assert expressions, so it has to follow the spelling of
// the manager's range check.
const char* const kRangeAssert = "groupHandle >= 0 && groupHandle < MAX_NUM_GROUPS";

// An entity that logs the messages it receives and runs a hook on each.
class Receiver : public Entity {
public:
    explicit Receiver(const AttributePacket* packet) : Entity(packet) {}
    // The data is logged before the hook runs, so a hook already finds the current message in
    // received. Hooks may add, remove or clear group members while the send that called them is
    // still going on.
    void HandleEvents(const CMsg& msg) override {
        received.push_back(msg.Data);
        if (onReceive) onReceive(this);
    }
    std::vector<uintptr_t> received;
    std::function<void(Receiver*)> onReceive;
};

class GroupManagerTest : public EntityTest {
protected:
    void SetUp() override {
        EntityTest::SetUp();
        if (HasFatalFailure()) return;
        // MakeReceiver asks for its entity under this same name, so the two strings have to stay
        // equal.
        CClassFactory::Register("Receiver", CreateFromPacket<Receiver>, sizeof(Receiver));
        CEventHandler::RegisterMsg(msgId, "iMsgGroupTest", nullptr);
        // Texts left by an earlier test would end up in the exact comparisons below, so the store
        // is emptied before the display is switched on.
        ClearDebugTexts();
        SetSystemFlag(SYSTEM_FLAG_DEBUG_TEXT, 1);  // the debug text display on
    }
    void TearDown() override {
        ClearDebugTexts();
        SetSystemFlag(SYSTEM_FLAG_DEBUG_TEXT, 0);
        CEventHandler::UnRegisterMsg(msgId);
        EntityTest::TearDown();
    }
    Receiver* MakeReceiver(uint32_t n) { return MakeAs<Receiver>("Receiver", n); }
    // Copies the list in its own order, so a comparison checks the order of the members as well as
    // who they are.
    std::vector<Entity*> Members(int32_t handle) const {
        const GroupMemberList& list = groups->GetGroupMembers(handle);
        return {list.begin(), list.end()};
    }
    // The debug texts are a development tool: Final shows none.
    static std::string Shown(const std::string& text) { return test::kDevelopmentTools ? text : ""; }
    // Gives an address as the display prints an entity: upper case digits with no 0x in front. The
    // cast to unsigned long is what %lX requires.
    static std::string Hex(const void* p) {
        char text[32];
        std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
        return text;
    }
    CEventId msgId;
};

TEST_F(GroupManagerTest, DefaultGroupsAndNamesFoldCase) {
    // Handles are given out in the order of registration, so each default name gets its index in
    // the table, 0 to 11, and the next new name gets 12.
    RegisterDefaultGroups();
    EXPECT_EQ(groups->GetNumGroups(), 12);
    for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(groups->GetGroupHandleFromGroupName(s_DefaultGroupNames[i]), i);
    EXPECT_EQ(groups->GetGroupHandleFromGroupName("GroupFreeItems"), 11);
    EXPECT_EQ(groups->RegisterGroup("groupfreeITEMS"), 11);  // same group, no growth
    EXPECT_EQ(groups->RegisterGroup("Team"), 12);
    EXPECT_EQ(groups->GetNumGroups(), 13);
    EXPECT_EQ(groups->GetGroupHandleFromGroupName("Nobody"), GroupManager::GROUPHANDLE_BOGUS);
}

TEST_F(GroupManagerTest, The65thNameAnswersBogus) {
    // Fills the handles 0 to 63, one for each bit of the 64-bit group mask.
    for (int32_t i = 0; i < GroupManager::MAX_NUM_GROUPS; ++i)
        ASSERT_EQ(groups->RegisterGroup(("G" + std::to_string(i)).c_str()), i);
    // Made only after the table is full, so that the single expression expected below comes from
    // the refused name.
    test::RecordingAssertHandler asserts;
    EXPECT_EQ(groups->RegisterGroup("OneTooMany"), GroupManager::GROUPHANDLE_BOGUS);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"m_numGroups < MAX_NUM_GROUPS"}));
    EXPECT_EQ(groups->RegisterGroup("g5"), 5);  // known names still answer
}

TEST_F(GroupManagerTest, MasksListsAndRemoval) {
    Entity* a = Make(1);
    Entity* b = Make(2);
    Entity* c = Make(3);
    ASSERT_TRUE(a && b && c);
    // Each add puts the entity at the front of the list, so adding a, b, c reads back as c, b, a.
    for (Entity* e : {a, b, c}) groups->AddToGroup(e, 3);
    groups->AddToGroup(a, 35);
    EXPECT_EQ(Members(3), (std::vector<Entity*>{c, b, a}));
    // The test never added a to GROUP_ENTITY; an entity is in that group from its creation. Handle
    // 35 lies above the lower 32 bits, so a mask built with a 32-bit shift would fail here.
    EXPECT_EQ(a->GetGroupMask(), (uint64_t{1} << 3) | (uint64_t{1} << 35) | (uint64_t{1} << Entity::GROUP_ENTITY));

    groups->RemoveFromGroup(a, 3);
    groups->RemoveFromGroup(a, 3);  // no longer a member: nothing
    EXPECT_TRUE(groups->IsGroupMember(a, 35));
    EXPECT_FALSE(groups->IsGroupMember(a, 3));
    EXPECT_EQ(Members(3), (std::vector<Entity*>{c, b}));

    groups->AddToGroup(b, 40);
    // Clearing has to visit the members as well as empty the list: b loses bit 3 from its mask and
    // keeps bit 40.
    groups->ClearGroup(3);
    EXPECT_EQ(groups->GetGroupMemberCount(3), 0u);
    EXPECT_FALSE(groups->IsGroupMember(b, 3));
    EXPECT_TRUE(groups->IsGroupMember(b, 40));  // other bits untouched

    // Leaves GROUP_ENTITY too, which is why the mask becomes 0 and the last check finds only c and
    // b in that group.
    groups->RemoveFromAllGroups(a);
    EXPECT_EQ(a->GetGroupMask(), 0u);
    EXPECT_TRUE(Members(35).empty());
    groups->RemoveFromAllGroups(a);  // in no group: nothing
    EXPECT_EQ(Members(Entity::GROUP_ENTITY), (std::vector<Entity*>{c, b}));
}

// A list's stamp changes with its members only, and never repeats, also
// across managers: a copy of the members is true while the stamp is equal.
TEST_F(GroupManagerTest, StampsChangeWithTheMembersAndNeverRepeat) {
    Entity* a = Make(1);
    Entity* b = Make(2);
    ASSERT_TRUE(a && b);
    auto stamp = [this] { return groups->GetGroupMembers(3).GetStamp(); };
    // A list that has never had a member has stamp 0.
    EXPECT_EQ(stamp(), 0u);
    std::vector<uint64_t> seen;
    // Notes the current stamp and answers whether no earlier call has seen it. Every call adds to
    // seen, so a second call without a change between them answers false.
    auto changed = [&] {
        const uint64_t now = stamp();
        const bool fresh = std::find(seen.begin(), seen.end(), now) == seen.end();
        seen.push_back(now);
        return fresh;
    };
    groups->AddToGroup(a, 3);
    EXPECT_TRUE(changed());
    groups->AddToGroup(b, 3);
    EXPECT_TRUE(changed());
    // Joining group 5 and a removal that finds no member both leave the stamp of group 3 as it was
    // last noted.
    groups->AddToGroup(a, 5);
    groups->RemoveFromGroup(b, 5);  // not a member: nothing
    EXPECT_EQ(stamp(), seen.back());
    groups->RemoveFromGroup(b, 3);
    EXPECT_TRUE(changed());
    // Here a is the only member left in group 3, so the list becomes empty; it still gets a new
    // stamp and does not fall back to an old one.
    groups->RemoveFromAllGroups(a);
    EXPECT_TRUE(changed());
    groups->AddToGroup(b, 3);
    EXPECT_TRUE(changed());
    groups->ClearGroup(3);
    EXPECT_TRUE(changed());
    // seen is kept while the manager is replaced. The new manager's list starts at 0 again, but
    // its first add must give a stamp that the old manager never used, so counting afresh in each
    // manager would fail.
    groups.reset();
    groups = std::make_unique<GroupManager>(4, 4);
    EXPECT_EQ(stamp(), 0u);
    groups->AddToGroup(a, 3);
    EXPECT_TRUE(changed());
    groups->RemoveFromAllGroups(a);
}

TEST_F(GroupManagerTest, BadHandlesAndSecondJoinsAssertAndChangeNothing) {
    Entity* e = Make(1);
    ASSERT_NE(e, nullptr);
    // Taken after creation, so it already holds the GROUP_ENTITY bit.
    const uint64_t before = e->GetGroupMask();
    test::RecordingAssertHandler asserts;
    // The first two handles lie just outside 0 to 63. The third is in range, but the entity is
    // already a member, so it trips the other check.
    for (int32_t handle : {-1, 64, int32_t{Entity::GROUP_ENTITY}}) groups->AddToGroup(e, handle);
    groups->ClearGroup(64);
    groups->SendMsgToGroup(-1, msgId);
    // A bad handle still gives a list that can be walked, an empty one.
    EXPECT_TRUE(groups->GetGroupMembers(64).empty());
    EXPECT_EQ(groups->GetGroupMemberCount(-5), 0u);
    // In call order: -1 and 64 fail the range check, the second join fails the membership check,
    // then ClearGroup, SendMsgToGroup, GetGroupMembers and GetGroupMemberCount fail the range
    // check once each, seven in all.
    EXPECT_EQ(asserts.Expressions(), test::Reported({kRangeAssert, kRangeAssert, "!IsGroupMember(entity, groupHandle)",
                                                     kRangeAssert, kRangeAssert, kRangeAssert, kRangeAssert}));
    EXPECT_EQ(e->GetGroupMask(), before);
    // The refused join did not list the entity a second time.
    EXPECT_EQ(groups->GetGroupMemberCount(Entity::GROUP_ENTITY), 1u);
}

TEST_F(GroupManagerTest, AnAddWithoutAPoolNodeLeavesTheBitClear) {
    groups.reset();
    groups = std::make_unique<GroupManager>(0, 0);  // three nodes
    // Creation takes the first of the three nodes for GROUP_ENTITY; groups 1 and 2 take the other
    // two, so the add to group 3 finds none.
    Entity* e = Make(1);
    ASSERT_NE(e, nullptr);
    groups->AddToGroup(e, 1);
    groups->AddToGroup(e, 2);
    {
        // Both recorders live only around the failing add; the monitor counts the halt that the
        // fatal report asks for.
        test::RecordingDebugMonitor monitor;
        test::RecordingAssertHandler asserts;
        groups->AddToGroup(e, 3);  // the pool is spent: a fatal report, no node
        EXPECT_EQ(monitor.halts, 1);
    }
    // Bit and list must agree: a bit set without a node would call the entity a member of a list
    // that does not hold it.
    EXPECT_FALSE(groups->IsGroupMember(e, 3));
    EXPECT_EQ(groups->GetGroupMemberCount(3), 0u);
    groups->RemoveFromAllGroups(e);
}

TEST_F(GroupManagerTest, SendReachesMembersInOrderAndSurvivesChanges) {
    Receiver* a = MakeReceiver(1);
    Receiver* b = MakeReceiver(2);
    Receiver* c = MakeReceiver(3);
    ASSERT_TRUE(a && b && c);
    Receiver* outsider = MakeReceiver(4);
    for (Receiver* r : {a, b, c}) groups->AddToGroup(r, 20);
    std::vector<Receiver*> order;
    for (Receiver* r : {a, b, c, outsider}) r->onReceive = [&order](Receiver* self) { order.push_back(self); };

    // The send follows the list, newest member first, and the data 7 reaches the members only.
    groups->SendMsgToGroup(20, CMsg(msgId, uintptr_t{7}));
    EXPECT_EQ(order, (std::vector<Receiver*>{c, b, a}));
    EXPECT_EQ(a->received, std::vector<uintptr_t>{7});
    EXPECT_TRUE(outsider->received.empty());

    // The first receiver takes the next one out and brings a new one in:
    // the one taken out is skipped, the new one waits for the next send.
    order.clear();
    // The list is c, b, a when c is called. Taking out b must not lose the way to a, and outsider
    // goes in at the front, behind the point the send has reached.
    c->onReceive = [&](Receiver* self) {
        order.push_back(self);
        groups->RemoveFromGroup(b, 20);
        groups->AddToGroup(outsider, 20);
    };
    groups->SendMsgToGroup(20, msgId);
    EXPECT_EQ(order, (std::vector<Receiver*>{c, a}));
    // A send given only the message identifier carries data 0, logged after the 7 of the first
    // send.
    EXPECT_EQ(a->received, (std::vector<uintptr_t>{7, 0}));

    // A receiver that clears the group stops the rest.
    order.clear();
    // The list is now outsider, c, a, so outsider is called first. Its clearing has to end the
    // send before c, whose hook would put outsider back into the group.
    outsider->onReceive = [&](Receiver* self) {
        order.push_back(self);
        groups->ClearGroup(20);
    };
    groups->SendMsgToGroup(20, msgId);
    EXPECT_EQ(order, std::vector<Receiver*>{outsider});
    EXPECT_EQ(groups->GetGroupMemberCount(20), 0u);
}

TEST_F(GroupManagerTest, DebugDisplayModes) {
    GroupDebug debug;
    std::string name = "Team";
    EXPECT_EQ(groups->RegisterGroup(name.c_str()), 0);
    name = "Overwritten";  // the display keeps its own copy
    groups->RegisterGroup("Empty");
    Entity* a = Make(1);
    Entity* b = Make(2);
    ASSERT_TRUE(a && b);
    groups->AddToGroup(a, 0);
    groups->AddToGroup(b, 0);

    EXPECT_EQ(debug.GetMode(), GroupDebug::MODE_OFF);
    debug.Display();
    EXPECT_TRUE(GetDebugScreenText().empty());

    // Chooses the group and also turns the display on, since the mode was off until now.
    debug.ShowGroup(0);
    debug.Display();
    // The name comes first, then one line for each member in list order, so b stands before a.
    EXPECT_EQ(GetDebugScreenText(), Shown("Team\n" + Hex(b) + "\n" + Hex(a) + "\n"));

    ClearDebugTexts();
    debug.SetMode(GroupDebug::MODE_NAMES);
    debug.Display();
    // This mode lists the names of groups without members too, unlike the one below.
    EXPECT_EQ(GetDebugScreenText(), Shown("Team\nEmpty\n"));

    ClearDebugTexts();
    debug.SetMode(GroupDebug::MODE_ALL);
    debug.Display();
    const std::vector<DebugDrawnText>& drawn = GetDebugDrawnTexts();
    ASSERT_EQ(drawn.size(), test::kDevelopmentTools ? 3u : 0u);  // the empty group draws nothing
    if constexpr (test::kDevelopmentTools) {
        EXPECT_EQ(drawn[0].text, "Team");
        // The name stands at 150, 100. Members are indented by 15 and each line is 15 lower: b at
        // 165, 115 and a at y 130.
        EXPECT_EQ(drawn[0].x, 150);
        EXPECT_EQ(drawn[0].y, 100);
        EXPECT_EQ(drawn[1].text, Hex(b));
        EXPECT_EQ(drawn[1].x, 165);
        EXPECT_EQ(drawn[1].y, 115);
        EXPECT_EQ(drawn[2].y, 130);
    }
    // Only handles 0 and 1 were registered, so 9 gets the fallback name.
    EXPECT_STREQ(debug.GetDisplayName(9), "GROUP_BOGUS");
}

// The display runs on the running tick; mode 2 draws only on a render
// camera that opens.
TEST_F(GroupManagerTest, TheRunningTickDrivesTheDisplay) {
    GroupDebug debug;
    // Constructing the display is enough to link it to the tick; the test makes no link itself.
    EXPECT_EQ(debug.GetLinkPriority(iMsgRunningTick), GroupDebug::TICK_PRIORITY);
    groups->RegisterGroup("Team");
    Entity* a = Make(1);
    ASSERT_NE(a, nullptr);
    groups->AddToGroup(a, 0);
    debug.ShowGroup(0);
    CEventHandler::SendMsg(CMsg(iMsgRunningTick, 1));
    EXPECT_EQ(GetDebugScreenText(), Shown("Team\n" + Hex(a) + "\n"));

    debug.SetMode(GroupDebug::MODE_ALL);
    QvCamera* camera = MainLoop::Render::GetCamera();
    // With no camera to draw on, Display() must return without drawing. The camera is kept above
    // and put back before the tick that should draw.
    MainLoop::Render::SetCamera(nullptr);
    debug.Display();
    EXPECT_TRUE(GetDebugDrawnTexts().empty());
    MainLoop::Render::SetCamera(camera);
    CEventHandler::SendMsg(CMsg(iMsgRunningTick, 2));
    // Two texts, the group's name and its one member.
    EXPECT_EQ(GetDebugDrawnTexts().size(), test::kDevelopmentTools ? 2u : 0u);
}

// Runs the commands as scripts would. The command library is made before the script manager opens,
// and no later step in the fixture adds its commands. TearDown closes the script manager first,
// while library and display still exist.
class GroupLuaTest : public GroupManagerTest {
protected:
    void SetUp() override {
        GroupManagerTest::SetUp();
        if (HasFatalFailure()) return;
        debug = std::make_unique<GroupDebug>();
        scripts = std::make_unique<LuaScriptManager>(GetDefaultAllocator());
        library = std::make_unique<GroupDebugLuaLibrary>();
        scripts->Open();
        // Takes handle 0, so that Team gets handle 1.
        groups->RegisterGroup("GroupNone");
        groups->RegisterGroup("Team");
    }
    void TearDown() override {
        if (scripts) scripts->Close();
        library.reset();
        scripts.reset();
        debug.reset();
        GroupManagerTest::TearDown();
    }
    // The error text of the call, or "" when it ran.
    std::string Run(const char* text) {
        lua_State* L = scripts->GetLuaState();
        // Loading and running are treated alike: on failure the error text is on top of the stack.
        // It is copied before the pop, because Lua may free the string afterwards, and the pop
        // leaves the stack level for the next call.
        if (luaL_loadstring(L, text) != 0 || LuaScriptManager::CallProtected(L, 0, 0, 0) != 0) {
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return error;
        }
        return "";
    }

    std::unique_ptr<GroupDebug> debug;
    std::unique_ptr<LuaScriptManager> scripts;
    std::unique_ptr<GroupDebugLuaLibrary> library;
};

TEST_F(GroupLuaTest, TheFourCommandsSwitchTheDisplay) {
    // The rows run in order on one display, so a failing row expects the mode left by the row
    // before it: the four errors after DispGroupAll() all keep MODE_ALL. The first row finds Team
    // in lower case, and the number 7 is taken as the name "7".
    const struct {
        const char* script;
        const char* error;
        GroupDebug::Mode mode;
    } cases[] = {
        {"DispGroup('team')", "", GroupDebug::MODE_GROUP},
        {"DispGroupAll()", "", GroupDebug::MODE_ALL},
        {"DispGroup()", "No group name given", GroupDebug::MODE_ALL},
        {"DispGroup({})", "No group name given", GroupDebug::MODE_ALL},
        {"DispGroup('Nobody')", "No group with group name: Nobody", GroupDebug::MODE_ALL},
        {"DispGroup(7)", "No group with group name: 7", GroupDebug::MODE_ALL},
        {"DispGroupNames()", "", GroupDebug::MODE_NAMES},
        {"DispGroupOff()", "", GroupDebug::MODE_OFF},
    };
    for (const auto& c : cases) {
        // The interpreter puts the calling line in front of the text.
        const std::string error = Run(c.script);
        // Needed beside the next check, which a row without an expected error would pass whatever
        // the script answered.
        EXPECT_EQ(error.empty(), *c.error == '\0') << c.script;
        EXPECT_TRUE(error.ends_with(c.error)) << error;
        EXPECT_EQ(debug->GetMode(), c.mode) << c.script;
    }
    debug->Display();
    EXPECT_TRUE(GetDebugScreenText().empty());
    // Team has no members here, so the display shows its name alone.
    Run("DispGroup('Team')");
    debug->Display();
    EXPECT_EQ(GetDebugScreenText(), Shown("Team\n"));

    // Closing takes the four globals out again.
    library->Close(scripts->GetLuaState());
    // With the global gone, the name is nil in Lua and calling it is an error.
    EXPECT_NE(Run("DispGroupOff()").find("attempt to call global 'DispGroupOff'"), std::string::npos);
}

}  // namespace
