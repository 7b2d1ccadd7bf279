// The load-stream, unload-stream and stream-set entities made from packets,
// over a stream manager that only queues (nothing here reads a file), and
// the manager's "Streaming" debug page.
#include "modules/streaming/streamcommands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/toolkits/debugtools/debugtools.h"
#include "modules/streaming/streamsetmanager.h"
#include "tests/framework/modules/behaviourfixture.h"
#include "tools/streamwriter/lebytes.h"
#include "tests/support/configuration.h"
#include "tests/support/debugdrawrecorder.h"

namespace {

using ::testing::HasSubstr;
using test::AttributePacketBuilder;

// Adds a stream manager and a stream-set manager to the behaviour fixture. Entities come from
// packets, are driven by named messages through Send, and are judged by the manager's queue, the
// reports and the message log.
class StreamEntitiesTest : public test::BehaviourTest {
protected:
    void SetUp() override {
        BehaviourTest::SetUp();
        if (HasFatalFailure()) return;
        streams = std::make_unique<StreamManager>();
        sets = std::make_unique<StreamSetManager>();
        CClassFactory::Register("LoadStream", CreateFromPacket<LoadStream>, sizeof(LoadStream));
        CClassFactory::Register("UnloadStream", CreateFromPacket<UnloadStream>, sizeof(UnloadStream));
        CClassFactory::Register("StreamSet", CreateFromPacket<StreamSet>, sizeof(StreamSet));
        // From here on a "Ready" message appears in log as "Ready:0 ", which is how the stream-set
        // test sees the entity's own message.
        out->Listen("Ready");
    }
    void TearDown() override {
        // Teardown runs against the order of use: the entities go first, while both managers still
        // exist, then the set manager, then the stream manager below it.
        sim.reset();
        sets.reset();
        streams.reset();
        BehaviourTest::TearDown();
    }
    // Inside the fixture the plain name Guid means this helper, which is why the type is written
    // ::Guid throughout these tests.
    static AttributePacketBuilder& Guid(AttributePacketBuilder& b, uint32_t id, const ::Guid& guid) {
        return b.Command(id, test::GuidBytes(guid).data(), 16);
    }

    std::unique_ptr<StreamManager> streams;
    std::unique_ptr<StreamSetManager> sets;
};

TEST_F(StreamEntitiesTest, LoadStreamQueuesItsStreamOnEveryTrigger) {
    AttributePacketBuilder b = Packet("LoadStream", 1);
    // Command 1 is given twice on purpose: the later text replaces the earlier one, so level2.str
    // is queued and first.str is not. Command 2 is the priority handed on to the queue.
    b.Text(0, "Go").Text(1, "first.str").Text(1, "level2.str").U32(2, 0x1234);
    auto* load = MakeFrom<LoadStream>(b, 1);
    ASSERT_NE(load, nullptr);
    EXPECT_STREQ(load->GetStreamRef(), "level2.str");
    Send("Go");
    const HStream handle = streams->FindStream("level2.str");
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(streams->GetStream(handle)->GetPriority(), 0x1234);
    Send("Go");
    EXPECT_EQ(streams->FindStream("first.str"), 0u);
    const std::string text = reports.Text();
    const std::string line = "LoadStream::HandleEvents loading stream level2.str\n";
    // The first and the last occurrence differ only if the line is there at least twice. A missing
    // line fails too, since both searches then return npos.
    EXPECT_NE(text.find(line), text.rfind(line)) << "reported once per trigger";

    auto* plain = MakeFrom<LoadStream>(Packet("LoadStream", 2), 2);
    // With no command 2 in the packet the priority stays at its default of 0x8000.
    EXPECT_EQ(plain->GetPriority(), 0x8000);
    {
        // The recording handler lives only inside this block, so it collects the assertion of this
        // one packet and nothing from the checks before it.
        test::RecordingAssertHandler asserts;
        const std::vector<uint8_t> empty = Packet("LoadStream", 2).Text(1, "").Build();
        plain->HandleAttributes(test::AsPacket(empty));
        EXPECT_EQ(asserts.Expressions(), test::Reported({"len > 1"}));
    }
}

TEST_F(StreamEntitiesTest, UnloadStreamUnloadsTheStreamOfItsNameOnlyWhenThereIsOne) {
    AttributePacketBuilder b = Packet("UnloadStream", 1);
    b.Text(0, "Drop").Text(1, "level2.str");
    MakeFrom<UnloadStream>(b, 1);
    Send("Drop");  // nothing queued: only the report
    // Queued straight through the manager, not by a LoadStream: the entity finds its stream by
    // name, whoever asked for it.
    const HStream handle = streams->QueueStream("level2.str");
    ASSERT_NE(handle, 0u);
    Send("Drop");
    EXPECT_EQ(streams->FindStream("level2.str"), 0u);  // a queued stream is cancelled at once
    // The stream is gone again, so this trigger takes the same path as the first one and must do
    // no harm.
    Send("Drop");
    EXPECT_THAT(reports.Text(), HasSubstr("UnloadStream::HandleEvents unloading stream level2.str\n"));
}

// Command ids from 2 upwards are slots, slot = id - 2: id 2 fills slot 0, id 5 slot 3, and the
// repeated GUID under id 7 would have gone to slot 5.
TEST_F(StreamEntitiesTest, AStreamSetRequestsItsSetAndTurnsTheNextCompletionIntoItsMessageOnce) {
    AttributePacketBuilder b = Packet("StreamSet", 1);
    b.Text(0, "Load").Text(1, "Ready");
    Guid(b, 2, ::Guid(1, 0, 0, 1));
    Guid(b, 5, ::Guid(1, 0, 0, 2));
    // Installed before MakeFrom, because the duplicate is detected while the entity reads its
    // packet during creation.
    test::RecordingAssertHandler asserts;
    Guid(b, 7, ::Guid(1, 0, 0, 1));  // again: reported, the slot stays empty
    auto* set = MakeFrom<StreamSet>(b, 1);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetStreamRef(0), ::Guid(1, 0, 0, 1));
    EXPECT_EQ(set->GetStreamRef(3), ::Guid(1, 0, 0, 2));
    EXPECT_TRUE(set->GetStreamRef(5).IsNull());
    EXPECT_EQ(asserts.Expressions(), test::Reported({"!duplicate"}));
    EXPECT_THAT(reports.Text(), HasSubstr("StreamSet entity {0000000E-0000-0000-0000-000001000000} contains duplicate streams\n"));
    EXPECT_EQ(Base::QueryInterface(set, StreamSet::s_classId), set);

    Send("Load");  // no TOC: both GUIDs are skipped, and the request still completes
    // The completion does not arrive inside the request. The message comes out at the next system
    // tick, so code that triggers a set can't count on it being ready when Send returns.
    EXPECT_EQ(log, "");
    SendSystemTick();
    EXPECT_EQ(log, "Ready:0 ");
    // The entity waits for one completion per request. Were it still listening after its own, the
    // log would now hold a second "Ready:0 ".
    CEventHandler::SendMsg(CMsg(iMsgStreamSetLoadComplete, uintptr_t{0}));  // someone else's: not waited for
    EXPECT_EQ(log, "Ready:0 ");
}

// The duplicate check looks at the other slots only: a packet applied again
// keeps every slot it set, and a GUID moved into another slot is still caught.
TEST_F(StreamEntitiesTest, AStreamSetPacketAppliedAgainKeepsItsSlots) {
    AttributePacketBuilder b = Packet("StreamSet", 1);
    b.Text(0, "Load").Text(1, "Ready");
    Guid(b, 2, ::Guid(1, 0, 0, 1));
    // Id 11 is slot 9, well away from slot 0, so the check has to cover the slots in between.
    Guid(b, 11, ::Guid(1, 0, 0, 2));
    auto* set = MakeFrom<StreamSet>(b, 1);
    ASSERT_NE(set, nullptr);
    // Installed after creation, so what it records comes from the two packets applied below and
    // not from the first one.
    test::RecordingAssertHandler asserts;
    const std::vector<uint8_t> again = b.Build();
    set->HandleAttributes(test::AsPacket(again));
    EXPECT_EQ(set->GetStreamRef(0), ::Guid(1, 0, 0, 1));
    EXPECT_EQ(set->GetStreamRef(9), ::Guid(1, 0, 0, 2));
    EXPECT_TRUE(asserts.Expressions().empty());
    AttributePacketBuilder moved = Packet("StreamSet", 1);
    // Id 3 is slot 1, while the same GUID already sits in slot 9. The newcomer is refused: slot 1
    // stays null and slot 9 keeps its GUID.
    Guid(moved, 3, ::Guid(1, 0, 0, 2));
    const std::vector<uint8_t> movedBytes = moved.Build();
    set->HandleAttributes(test::AsPacket(movedBytes));
    EXPECT_TRUE(set->GetStreamRef(1).IsNull());
    EXPECT_EQ(set->GetStreamRef(9), ::Guid(1, 0, 0, 2));
    EXPECT_EQ(asserts.Expressions(), test::Reported({"!duplicate"}));
}

TEST_F(StreamEntitiesTest, TheStreamingPageShowsTheLoadedSetWhenSwitchedOn) {
    // The manager adds its page when it is constructed, and the one from SetUp was made before any
    // menu existed. It goes first, so that a new one can be built once the top menu is set.
    sets.reset();
    test::RecordingAllocator menuHeap;
    {
        DebugMenuManager menus(&menuHeap);
        menus.SetTopMenu(new DebugMenu("Top"));
        sets = std::make_unique<StreamSetManager>();
        DebugMenu* page = menus.FindSubMenu("Streaming");
        // Holds in both kinds of build: the page must exist with development tools and must be
        // absent without them. What follows needs the page.
        EXPECT_EQ(page == nullptr, !test::kDevelopmentTools) << "the page is a development tool";
        TEST_NEEDS_DEVELOPMENT_TOOLS();
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->GetNumItems(), 1u);
        EXPECT_EQ(std::string(page->GetItem(0)->GetName().c_str()), "Display loaded set");
        ClearDebugTexts();
        CEventHandler::SendMsg(CMsg(iMsgDoRender, uintptr_t{0}));
        // The display starts switched off, so a render message writes nothing until Select turns
        // the item on.
        EXPECT_EQ(GetDebugScreenText(), "");
        page->GetItem(0)->Select();
        CEventHandler::SendMsg(CMsg(iMsgDoRender, uintptr_t{0}));
        EXPECT_EQ(GetDebugScreenText(), "Streams loaded:\n");
        ClearDebugTexts();
        // The manager goes while the menus are still alive, since removing its page needs a menu
        // to remove it from.
        sets.reset();
        EXPECT_EQ(menus.FindSubMenu("Streaming"), nullptr);
    }
    // Puts back a manager as SetUp leaves it, now that the local menu manager is gone.
    sets = std::make_unique<StreamSetManager>();
}

}  // namespace
