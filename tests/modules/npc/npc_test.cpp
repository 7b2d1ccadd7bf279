// The NPC character base: its group, its name, its interfaces and the
// "NO Update" switch.
#include "modules/npc/npc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/mainloop/mainloop.h"
#include "modules/npc/npcdebug.h"
#include "tests/modules/sentient/sentientfixture.h"

namespace {

// Adds nothing to NPC but a constructor, so whatever a test observes comes from the base class.
class BareNPC : public NPC {
public:
    explicit BareNPC(const AttributePacket* pPacket) : NPC(pPacket) {}
};

class NPCTest : public test::SentientTest {
protected:
    void SetUp() override {
        test::SentientTest::SetUp();
        if (HasFatalFailure()) return;
        // MakeNamed's packets ask for the class by this string, so it must be registered before
        // the first of them is created.
        CClassFactory::Register("BareNPC", CreateFromPacket<BareNPC>, sizeof(BareNPC));
    }
    // Creates and finds the object by the same GUID, built from n, so a test must use each n once.
    // A null name leaves the NPC section out of the packet altogether; the name then reads back as
    // empty.
    BareNPC* MakeNamed(uint32_t n, const char* name) {
        test::AttributePacketBuilder b;
        b.Create("BareNPC").Instance(Guid(0xE, 0, 0, n)).CreationFlags(1);
        if (name != nullptr) b.Section("NPC").Text(NPC::CMD_Name, name);
        Create(b);
        return Find<BareNPC>(Guid(0xE, 0, 0, n));
    }
};

TEST_F(NPCTest, JoinsTheNPCGroupKeepsItsNameAndAnswersItsInterfaces) {
    const std::string longName(80, 'n');
    struct Case { const char* name; std::string kept; };
    const Case cases[] = {{nullptr, ""}, {"Guard01", "Guard01"}, {longName.c_str(), std::string(63, 'n')}};
    uint32_t n = 1;
    for (const Case& c : cases) {
        BareNPC* npc = MakeNamed(n++, c.name);
        ASSERT_NE(npc, nullptr);
        EXPECT_EQ(npc->GetName(), c.kept);
        EXPECT_TRUE(groups->IsGroupMember(npc, NPC::GROUP_NPCS));
        EXPECT_TRUE(groups->IsGroupMember(npc, Sentient::GROUP_CHARACTERS));
        EXPECT_EQ(Base::QueryInterface(npc, NPC::s_classId), npc);
        EXPECT_EQ(Base::QueryInterface(npc, Sentient::s_classId), npc);
        // A bare NPC has neither AI interface.
        EXPECT_EQ(Base::QueryInterface(npc, "Knowledge"), nullptr);
        EXPECT_EQ(Base::QueryInterface(npc, "IPerception"), nullptr);
        EXPECT_FLOAT_EQ(npc->GetTurnRate(), 6.2831855f);
    }
    // The NPCs of all three passes are still alive here, each under its own n.
    EXPECT_EQ(groups->GetGroupMemberCount(NPC::GROUP_NPCS), 3u);
}

TEST_F(NPCTest, NoUpdateUnlinksTheRunningTickOnlyWhileOn) {
    BareNPC* npc = MakeNamed(1, nullptr);
    ASSERT_NE(npc, nullptr);
    // Linked twice on purpose of the last check: one tick with the switch on must leave no link to
    // the message, not even a duplicate.
    npc->LinkMsg(iMsgRunningTick, nullptr, 0x8000);
    npc->LinkMsg(iMsgRunningTick, nullptr, 0x8000);
    // Off, and with no debug object at all: the tick changes nothing.
    EXPECT_FALSE(NPCDebug::IsNoUpdate());
    Tick(npc);
    EXPECT_TRUE(npc->IsLinkedToMsg(iMsgRunningTick));
    auto debug = std::make_unique<NPCDebug>();
    Tick(npc);
    EXPECT_TRUE(npc->IsLinkedToMsg(iMsgRunningTick));
    debug->SetNoUpdate(true);
    Tick(npc);
    EXPECT_FALSE(npc->IsLinkedToMsg(iMsgRunningTick));
    EXPECT_FALSE(NPCDebug::IsNoDamage());
    EXPECT_FALSE(NPCDebug::IsNoDamageNoPain());
    // The object goes while its switch is still on; the static query must fall back to false, or
    // the setting would carry over into later tests.
    debug.reset();
    EXPECT_FALSE(NPCDebug::IsNoUpdate());
}

}  // namespace
