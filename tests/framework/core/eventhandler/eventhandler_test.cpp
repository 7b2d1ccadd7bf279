/*
 * Exercises the message system around CEventHandler: registering named messages, linking handlers
 * by priority, sending, deferred deletion, and opening and closing the two entry pools.
 * EventHandlerTest opens the system on recording doubles before a test and closes it afterwards,
 * then checks that no pool, engine block or unexpected halt is left. Receivers write their names
 * to one shared log, so a string such as "b c a " shows who was reached and in what order. Links
 * and Records count pool entries, which shows when a dropped link or record is really freed. Links
 * have to go before the last registration of their message, because unregistering a linked message
 * is refused with a fatal error.
 */
#include "framework/core/eventhandler/eventhandler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/report.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvdoubles.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/plcore/qvmemory.h"

namespace {

// A handler that writes "name" (and the data word when asked) to a shared
// log on every delivery, runs an optional action, and unlinks whatever it
// linked through Link when it is destroyed.
class Receiver : public CEventHandler {
public:
    Receiver(std::string name, std::string* log) : m_name(std::move(name)), m_log(log) {}
    ~Receiver() override {
        ++destroyed;
        // The same id may be listed twice and one link may have been counted several times, so the
        // inner loop unlinks until nothing is left. Ids are held by address, so an id must outlive
        // the receivers linked to it. Several tests unregister the id before the receiver dies,
        // and IsLinkedToMsg then has to answer false for it.
        for (CEventId* id : m_ids)
            while (IsLinkedToMsg(*id)) UnLinkMsg(*id);
    }

    // Takes the priority before the format, the reverse of LinkMsg. Links made by calling LinkMsg
    // directly are not recorded here, so the destructor does not undo them and the test must.
    void Link(CEventId& id, uint16_t priority = EVENT_PRIORITY_DEFAULT, const char* format = nullptr) {
        LinkMsg(id, format, priority);
        m_ids.push_back(&id);
    }
    void HandleEvents(const CMsg& msg) override {
        *m_log += m_name + (logData ? "=" + std::to_string(msg.Data) : "") + " ";
        // The log entry is written before the action runs, so a send nested in the action appears
        // after the delivery that caused it.
        if (action) action(msg);
    }

    std::function<void(const CMsg&)> action;
    bool logData = false;
    // Shared by all receivers and reset in SetUp; it tells whether a heap receiver was destroyed,
    // and how often, after its pointer has become useless.
    static int destroyed;

private:
    std::string m_name;
    std::string* m_log;
    std::vector<CEventId*> m_ids;
};
int Receiver::destroyed = 0;

// Callback for InUse; data points to the caller's counter.
void* CountEntry(void* entry, void* data) {
    ++*static_cast<uint32_t*>(data);
    return entry;
}

// A pool that does not exist counts as empty, so this can be called while the system is closed.
uint32_t InUse(QvFreeList* pool) {
    uint32_t count = 0;
    if (pool != nullptr) QvFreeListForAllUsed(pool, CountEntry, &count);
    return count;
}

class EventHandlerTest : public ::testing::Test {
protected:
    // The memory table has to be in place before CEventHandler::Open, which builds its pools. The
    // record count is taken last, because Open registers messages of its own, such as
    // iMsgDeleteEntity.
    void SetUp() override {
        ASSERT_TRUE(_qvMemoryOpen(&memory.table));
        ReportInit();
        ReportSetVerbosity(REPORT_VERBOSITY_3);
        ReportAddTarget(0, &reports);
        ASSERT_TRUE(CEventHandler::Open(0, 0));
        Receiver::destroyed = 0;
        baseRecords = InUse(CRegisteredMsgs::pFreeList);
    }

    // Close comes before the pool checks and _qvMemoryClose before the block check, since each
    // check looks at what the step above it should have released. A halt that a test did not
    // consume through ExpectFatal fails here.
    void TearDown() override {
        CEventHandler::Close();
        EXPECT_EQ(CLinkedMsg::pFreeList, nullptr) << "the link pool leaked";
        EXPECT_EQ(CRegisteredMsgs::pFreeList, nullptr) << "the record pool leaked";
        EXPECT_EQ(monitor.halts, 0) << "unexpected fatal error";
        _qvMemoryClose();
        EXPECT_TRUE(memory.live.empty()) << memory.live.size() << " engine blocks left";
        ReportInit();
    }

    // The texts of the recorded reports with the given code.
    std::vector<std::string> ReportsWith(uint32_t code) const {
        // Reports are compared only in the bits of REPORT_TARGET_CODE_MASK. Nothing clears the
        // recording during a test, so the result covers everything since SetUp, in the order
        // written.
        std::vector<std::string> texts;
        for (const test::RecordedReport& r : reports.writes)
            if ((r.code & REPORT_TARGET_CODE_MASK) == (code & REPORT_TARGET_CODE_MASK))
                texts.push_back(r.text);
        return texts;
    }
    // Also accumulates over the whole test. Fatal errors are recorded in the same list, as
    // ExpectFatal relies on.
    std::vector<std::string> AssertMessages() const {
        std::vector<std::string> texts;
        for (const test::RecordedAssert& a : asserts.reports) texts.push_back(a.message);
        return texts;
    }
    // Counts link nodes of all messages together, including nodes already unlinked but still held
    // back by a running send.
    static uint32_t Links() { return InUse(CLinkedMsg::pFreeList); }
    uint32_t Records() const { return InUse(CRegisteredMsgs::pFreeList) - baseRecords; }

    // A fatal error stopped the program once, with exactly this message where
    // the build reports.
    void ExpectFatal(const std::string& message) {
        // Builds that report nothing are checked by the halt count alone. If no report was
        // recorded, the ASSERT leaves this helper before the halt count is reset, so TearDown may
        // fail as well.
        if constexpr (test::kReportsChecks) {
            ASSERT_FALSE(asserts.reports.empty());
            EXPECT_EQ(asserts.reports.back().message, message);
            EXPECT_EQ(asserts.reports.back().kind, static_cast<uint32_t>(FATAL));
        }
        EXPECT_EQ(monitor.halts, 1);
        // Consumes the expected halt, so that TearDown sees only unexpected ones and a later fatal
        // error in the same test again counts as the first.
        monitor.halts = 0;
    }

    test::RecordingMemoryTable memory;
    test::RecordingDebugMonitor monitor;
    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget reports;
    std::string log;
    // Records in use right after Open; Records subtracts them, so tests see only their own.
    uint32_t baseRecords = 0;
};

// ---------------------------------------------------------------- registration

TEST_F(EventHandlerTest, OneNameJoinsAcrossHoldersAndAFormatMismatchChangesNothing) {
    CEventId sender, receiver, other;
    CEventHandler::RegisterMsg(sender, "iMsgTick", "QvUInt32");
    // A null format joins an existing message without being compared with its format.
    CEventHandler::RegisterMsg(receiver, "iMsgTick", nullptr);
    EXPECT_EQ(sender.pEventId, receiver.pEventId);
    EXPECT_EQ(Records(), 1u);
    EXPECT_EQ(sender.pEventId->m_registrationCount, 2);

    CEventHandler::RegisterMsg(other, "iMsgTick", "QvCamera*");
    ExpectFatal("RegisterMsg: iMsgTick Message Format Does Not Match QvUInt32 != QvCamera*");
    EXPECT_FALSE(other.IsRegistered());
    EXPECT_EQ(sender.pEventId->m_registrationCount, 2);

    // The record lives until the last holder lets go.
    CEventHandler::UnRegisterMsg(sender);
    // The holder that lets go loses its record at once, while the record itself stays for the
    // other holder.
    EXPECT_FALSE(sender.IsRegistered());
    EXPECT_STREQ(receiver.GetName(), "iMsgTick");
    EXPECT_EQ(Records(), 1u);
    CEventHandler::UnRegisterMsg(receiver);
    EXPECT_EQ(Records(), 0u);
    EXPECT_EQ(receiver.pEventId, nullptr);
}

TEST_F(EventHandlerTest, RegistrationRulesForNamesFormatsAndRepeatedHolders) {
    CEventId lower, upper, formatless, later, twice;
    // Case matters: two messages.
    CEventHandler::RegisterMsg(lower, "iMsgRender", nullptr);
    CEventHandler::RegisterMsg(upper, "IMSGRENDER", nullptr);
    EXPECT_NE(lower.pEventId, upper.pEventId);

    // A first format given later is adopted, with a report.
    CEventHandler::RegisterMsg(formatless, "iMsgCamera", nullptr);
    CEventHandler::RegisterMsg(later, "iMsgCamera", "QvCamera*");
    EXPECT_EQ(later.pEventId, formatless.pEventId);
    EXPECT_STREQ(later.pEventId->m_pFormat, "QvCamera*");
    // The 0 in the text stands where the earlier format would be, since the first registration
    // gave none.
    EXPECT_EQ(ReportsWith(EVENTS_REPORT_INFO),
              std::vector<std::string>{"iMsgCamera Message Format Does Not Match Prev Declaration 0 "
                                       "!= QvCamera* Auto Redefine Format String\n"});

    // One holder registering twice counts twice.
    CEventHandler::RegisterMsg(twice, "iMsgTwice", "QvUInt32");
    CEventHandler::RegisterMsg(twice, "iMsgTwice", "QvUInt32");
    // Two counts move together: one in the holder and one in the record. The holder therefore
    // needs as many UnRegisterMsg calls as it made registrations.
    EXPECT_EQ(twice.m_registered_count, 2);
    EXPECT_EQ(twice.pEventId->m_registrationCount, 2);
    CEventHandler::UnRegisterMsg(twice);
    EXPECT_TRUE(twice.IsRegistered());
    CEventHandler::UnRegisterMsg(twice);
    EXPECT_FALSE(twice.IsRegistered());

    // Four holders but three records: formatless and later share iMsgCamera, so that record goes
    // with the second of the two.
    for (CEventId* id : {&lower, &upper, &formatless, &later}) CEventHandler::UnRegisterMsg(*id);
    EXPECT_EQ(Records(), 0u);
}

TEST_F(EventHandlerTest, NullAndEmptyNamesRegisterNothing) {
    CEventId id;
    CEventHandler::RegisterMsg(id, nullptr, nullptr);
    EXPECT_EQ(AssertMessages(), test::Reported({"CEventHandler::RegisterMsg p_msgname = 0"}));
    if constexpr (test::kReportsChecks) {
        ASSERT_EQ(asserts.reports.size(), 1u);
        EXPECT_EQ(asserts.reports[0].expression, "p_msgname");
    }
    EXPECT_FALSE(id.IsRegistered());
    CEventHandler::RegisterMsg(id, "", nullptr);
    EXPECT_FALSE(id.IsRegistered());
    // The null name and the empty name together leave two reports.
    EXPECT_EQ(ReportsWith(EVENTS_REPORT_INFO).size(), 2u);
    EXPECT_EQ(Records(), 0u);
}

TEST_F(EventHandlerTest, CopyingAnIdCountsARegistration) {
    CEventId original, copy;
    CEventHandler::RegisterMsg(original, "iMsgCopied", nullptr);
    copy = original;
    EXPECT_EQ(copy.pEventId, original.pEventId);
    // The assignment gives the copy a holder count of its own, starting at 1, and raises the
    // record from 1 to 2. Both ids must therefore be unregistered.
    EXPECT_EQ(copy.m_registered_count, 1);
    EXPECT_EQ(original.pEventId->m_registrationCount, 2);
    CEventHandler::UnRegisterMsg(original);
    CEventHandler::UnRegisterMsg(copy);
    EXPECT_EQ(Records(), 0u);
}

// ---------------------------------------------------------------- links and sends

TEST_F(EventHandlerTest, HigherPrioritiesFirstAndEqualPrioritiesNewestFirst) {
    CEventId id;
    CEventHandler::RegisterMsg(id, "iMsgOrder", "QvUInt32");
    {
        // The inner block destroys the receivers, and with them their links, while the id is still
        // registered, so the counts can be checked at zero before it is unregistered.
        Receiver a("a", &log), b("b", &log), c("c", &log);
        a.Link(id, 0x8000);
        b.Link(id, 0x9000);
        c.Link(id, 0x8000);
        a.logData = true;
        // b has the highest priority and goes first; c and a share 0x8000, and c was linked later,
        // so it precedes a. The data word 0xFFFFFFFF must arrive as 4294967295; sign extension to
        // 64 bits would give 18446744073709551615.
        EXPECT_TRUE(CEventHandler::SendMsg(CMsg(id, uint32_t{0xFFFFFFFF})));
        // A 32-bit value is zero-extended.
        EXPECT_EQ(log, "b c a=4294967295 ");
        EXPECT_EQ(id.m_linked_count, 3);
    }
    EXPECT_EQ(Links(), 0u);
    EXPECT_EQ(id.m_linked_count, 0);
    CEventHandler::UnRegisterMsg(id);
}

TEST_F(EventHandlerTest, ALinkMadeTwiceIsDeliveredOnceAndNeedsTwoUnlinks) {
    CEventId id;
    CEventHandler::RegisterMsg(id, "iMsgTwice", nullptr);
    Receiver a("a", &log);
    // Uses LinkMsg directly, so the receiver's destructor knows nothing of these links and each
    // one is undone by hand below.
    a.LinkMsg(id, nullptr, 0x8000);
    a.LinkMsg(id, nullptr, 0x8000);
    EXPECT_EQ(ReportsWith(EVENTS_REPORT_INFO).size(), 1u);
    a.LinkMsg(id, nullptr, 0x9000);
    EXPECT_EQ(AssertMessages().size(), test::Reported(1));  // another priority asserts and is counted
    // The third link asks for 0x9000, but the node keeps the priority of the first.
    EXPECT_EQ(a.GetLinkPriority(id), 0x8000u);
    CEventHandler::SendEventIfLinked(id);
    EXPECT_EQ(log, "a ");
    EXPECT_EQ(Links(), 1u);

    // One node has counted three links, the one with the differing priority included. Two unlinks
    // bring the count from 3 to 1, so the handler is still linked; the third frees the node.
    a.UnLinkMsg(id);
    a.UnLinkMsg(id);
    EXPECT_TRUE(a.IsLinkedToMsg(id));
    a.UnLinkMsg(id);
    EXPECT_FALSE(a.IsLinkedToMsg(id));
    EXPECT_EQ(Links(), 0u);
    EXPECT_EQ(id.m_linked_count, 0);
    CEventHandler::UnRegisterMsg(id);
}

TEST_F(EventHandlerTest, SendsWithoutReceiversAnswerFalse) {
    CEventId id, unregistered;
    CEventHandler::RegisterMsg(id, "iMsgLonely", nullptr);
    Receiver a("a", &log);
    EXPECT_FALSE(CEventHandler::SendMsg(CMsg(id)));
    // An id that was never registered is accepted here and simply has no receivers.
    EXPECT_FALSE(CEventHandler::SendMsgIfLinked(CMsg(unregistered)));
    EXPECT_FALSE(CEventHandler::SendEventIfLinked(id));
    // The two answers differ, so a caller can tell a message it is not linked to from an id that
    // names no message.
    EXPECT_EQ(a.GetLinkPriority(id), EVENT_PRIORITY_NOT_LINKED);
    EXPECT_EQ(a.GetLinkPriority(unregistered), EVENT_PRIORITY_NOT_REGISTERED);
    // One handler is reached without a link.
    EXPECT_TRUE(CEventHandler::SendMsgToEventHandler(id, &a));
    EXPECT_EQ(log, "a ");
    CEventHandler::UnRegisterMsg(id);
}

TEST_F(EventHandlerTest, ALinkThePoolCannotGiveIsNotMade) {
    CEventId id;
    CEventHandler::RegisterMsg(id, "iMsgCrowded", nullptr);
    std::vector<Receiver*> receivers;
    memory.allowed = 0;  // the pool's first block is all there is
    // The first block holds 20 nodes: i = 0 to 19 are linked, and i = 20 finds the pool empty and
    // may not grow it.
    for (int i = 0; i < 21; ++i) {
        receivers.push_back(new Receiver("r", &log));
        const bool linked = CEventHandler::LinkMsgToEventHandler(receivers.back(), id, nullptr, 0x8000);
        EXPECT_EQ(linked, i < 20) << i;
    }
    EXPECT_EQ(AssertMessages(),
              test::Reported({"CEventHandler::LinkMsgToEventHandler Unable to allocate CLinkedMsg struct"}));
    EXPECT_FALSE(receivers.back()->IsLinkedToMsg(id));
    // The refused link must not be counted, or the message could never reach zero links again.
    EXPECT_EQ(id.m_linked_count, 20);
    memory.allowed = -1;
    for (Receiver* r : receivers) {
        // The last receiver has no link, and unlinking it would write a report. The others were
        // linked without Receiver::Link, so their destructors would not unlink them.
        if (r->IsLinkedToMsg(id)) r->UnLinkMsg(id);
        delete r;
    }
    CEventHandler::UnRegisterMsg(id);
}

TEST_F(EventHandlerTest, LinkFormatsAreChecked) {
    CEventId typed, untyped;
    CEventHandler::RegisterMsg(typed, "iMsgTyped", "QvUInt32");
    CEventHandler::RegisterMsg(untyped, "iMsgUntyped", nullptr);
    Receiver a("a", &log);
    a.LinkMsg(typed, "QvCamera*", 0x8000);
    // The expected text names LinkMsgToEntity although the call is LinkMsg; it is compared word
    // for word.
    ExpectFatal("CEventHandler::LinkMsgToEntity Message Format for event iMsgTyped does not match "
                "QvUInt32 != QvCamera*");
    EXPECT_FALSE(a.IsLinkedToMsg(typed));
    EXPECT_EQ(typed.m_linked_count, 0);

    a.Link(untyped, 0x8000, "QvUInt32");
    EXPECT_TRUE(a.IsLinkedToMsg(untyped));
    // The text calls itself a warning but is filed under the info code. Unlike a mismatch of two
    // given formats, this case still makes the link.
    EXPECT_EQ(ReportsWith(EVENTS_REPORT_INFO),
              std::vector<std::string>{"(Warning) Format string specified by receiver, but no format "
                                       "was specified by the sender.\n"});
    a.UnLinkMsg(untyped);
    CEventHandler::UnRegisterMsg(typed);
    CEventHandler::UnRegisterMsg(untyped);
}

TEST_F(EventHandlerTest, UnlinkingDuringASendStopsDeliveryAndFreesTheNodeAfterwards) {
    CEventId id;
    CEventHandler::RegisterMsg(id, "iMsgWalk", nullptr);
    Receiver a("a", &log), b("b", &log), c("c", &log);
    a.Link(id, 0x9000);
    b.Link(id, 0x8000);
    c.Link(id, 0x7000);
    // a drops b, which the walk holds as its next link; b drops itself.
    a.action = [&](const CMsg&) {
        a.UnLinkMsg(id);
        b.UnLinkMsg(id);
        // Both unlinks have happened, yet all three nodes are still in the pool: freeing b's node
        // now would leave the walk holding a dead next link.
        EXPECT_EQ(Links(), 3u);
    };
    CEventHandler::SendMsg(CMsg(id));
    // a has unlinked itself and b, so the walk passes over b and goes on to c. When the send ends,
    // the two dropped nodes are freed and one is left.
    EXPECT_EQ(log, "a c ");
    EXPECT_EQ(Links(), 1u);
    log.clear();
    CEventHandler::SendMsg(CMsg(id));
    EXPECT_EQ(log, "c ");
    c.UnLinkMsg(id);
    CEventHandler::UnRegisterMsg(id);
}

TEST_F(EventHandlerTest, ALinkMadeDuringASendIsReachedOnlyBelowTheNextLink) {
    CEventId id;
    CEventHandler::RegisterMsg(id, "iMsgGrow", nullptr);
    Receiver a("a", &log), b("b", &log), low("low", &log), high("high", &log);
    a.Link(id, 0x9000);
    b.Link(id, 0x8000);
    a.action = [&](const CMsg&) {
        // While a runs, the walk already holds b at 0x8000 as its next link. low at 0x1000 falls
        // behind b and is still reached; high at 0x8800 lands between a and b and is missed until
        // the next send. The checks keep the second send from linking them again.
        if (!low.IsLinkedToMsg(id)) low.Link(id, 0x1000);
        if (!high.IsLinkedToMsg(id)) high.Link(id, 0x8800);
    };
    CEventHandler::SendMsg(CMsg(id));
    EXPECT_EQ(log, "a b low ");
    log.clear();
    CEventHandler::SendMsg(CMsg(id));
    EXPECT_EQ(log, "a high b low ");
    // The receivers outlive this point, so their links are dropped by hand; otherwise the last
    // unregistration would be refused.
    for (Receiver* r : {&a, &b, &low, &high}) r->UnLinkMsg(id);
    CEventHandler::UnRegisterMsg(id);
}

TEST_F(EventHandlerTest, NestedSendsFreeDroppedLinksOnlyWhenTheOutermostEnds) {
    CEventId id;
    CEventHandler::RegisterMsg(id, "iMsgNested", nullptr);
    Receiver a("a", &log), b("b", &log), c("c", &log);
    a.Link(id, 0x9000);
    b.Link(id, 0x8000);
    c.Link(id, 0x7000);
    int depth = 0;
    a.action = [&](const CMsg& msg) {
        // Only the first delivery to a does the work; without this the inner send would call a
        // again without end.
        if (depth++ > 0) return;
        b.UnLinkMsg(id);  // the outer walk holds b's node as its next link
        CEventHandler::SendMsg(msg);
        EXPECT_EQ(Links(), 3u) << "an inner send freed a node the outer walk holds";
        CEventHandler::SendMsgToEventHandler(msg, &c);
        EXPECT_EQ(Links(), 3u);
    };
    CEventHandler::SendMsg(CMsg(id));
    // Outer a, then inner a, which returns early, then inner c, as b is already dropped. The
    // direct send adds the next c, and the outer walk ends with the last one.
    EXPECT_EQ(log, "a a c c c ");
    EXPECT_EQ(Links(), 2u);
    // HandlingEvent must be back at zero after nested sends, since the dropped node is freed when
    // the outermost send ends.
    EXPECT_EQ(id.pEventId->HandlingEvent, 0u);
    a.UnLinkMsg(id);
    c.UnLinkMsg(id);
    CEventHandler::UnRegisterMsg(id);
}

TEST_F(EventHandlerTest, TheLastRegistrationOfALinkedMessageCannotGo) {
    CEventId id;
    CEventHandler::RegisterMsg(id, "iMsgHeld", nullptr);
    Receiver a("a", &log);
    a.Link(id);
    CEventHandler::UnRegisterMsg(id);
    ExpectFatal("CEventHandler::UnRegisterMsg iMsgHeld Is still linked to CEventHandlers cannot unregister");
    EXPECT_TRUE(id.IsRegistered());
    // The refusal changes nothing: the counts stay at 1, the message can still be sent, and
    // unregistering works once the link is gone.
    EXPECT_EQ(id.m_registered_count, 1);
    EXPECT_EQ(id.m_linked_count, 1);
    CEventHandler::SendEventIfLinked(id);
    EXPECT_EQ(log, "a ");
    a.UnLinkMsg(id);
    CEventHandler::UnRegisterMsg(id);
    EXPECT_EQ(Records(), 0u);
}

TEST_F(EventHandlerTest, ARecordUnregisteredDuringItsOwnSendGoesWhenTheSendEnds) {
    CEventId id;
    CEventHandler::RegisterMsg(id, "iMsgOnce", nullptr);
    Receiver a("a", &log), b("b", &log);
    a.Link(id, 0x9000);
    b.Link(id, 0x8000);
    a.action = [&](const CMsg&) {
        // Both links go first, because the last registration of a linked message is refused. The
        // record then stays in the pool until the send has finished with it, although the id has
        // let go.
        a.UnLinkMsg(id);
        b.UnLinkMsg(id);
        CEventHandler::UnRegisterMsg(id);
        EXPECT_EQ(Records(), 1u);
    };
    CEventHandler::SendMsg(CMsg(id));
    EXPECT_EQ(log, "a ");
    EXPECT_FALSE(id.IsRegistered());
    EXPECT_EQ(Records(), 0u);
    EXPECT_EQ(Links(), 0u);
}

// ---------------------------------------------------------------- deletion

TEST_F(EventHandlerTest, DeleteStopsDeliveryAtOnceAndDestroysOnceAtTheDeletionStep) {
    CEventId id;
    CEventHandler::RegisterMsg(id, "iMsgTick", nullptr);
    // Allocated on the heap because the deletion step destroys handlers itself; a, which is never
    // marked, is deleted by hand at the end.
    auto* a = new Receiver("a", &log);
    auto* b = new Receiver("b", &log);
    a->Link(id, 0x9000);
    b->Link(id, 0x8000);
    a->action = [&](const CMsg&) { b->Delete(); };
    CEventHandler::SendMsg(CMsg(id));
    EXPECT_EQ(log, "a ");
    // Delete clears the flag at once, which is what keeps b out of the running send; the object
    // lives on until the deletion step.
    EXPECT_EQ(b->GetFlags() & EVENTHANDLER_FLAG_RECEIVES, 0u);

    // A repeated Delete is reported, and must not lead to a second destruction.
    b->Delete();
    EXPECT_EQ(ReportsWith(EVENTS_REPORT_WARNING),
              std::vector<std::string>{"Delete called more then once on a CEventHandler\n"});
    CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
    EXPECT_EQ(Receiver::destroyed, 1);
    // The counter falls again when a handler is destroyed: a and b were created, and a alone is
    // left.
    EXPECT_EQ(CEventHandler::refCountEventHandlersCreated, 1);
    delete a;
    CEventHandler::UnRegisterMsg(id);
    EXPECT_EQ(Links(), 0u);
}

TEST_F(EventHandlerTest, AHandlerLinkedTwiceToADeletionMessageIsDestroyedOnce) {
    for (CEventId* deletion : {&CEventHandler::iMsgDeleteEventHandler, &CEventHandler::iMsgDeleteEntity}) {
        Receiver::destroyed = 0;
        auto* a = new Receiver("a", &log);
        auto* b = new Receiver("b", &log);
        for (Receiver* r : {a, b}) {
            // LinkMsg leaves these links out of the receiver's own list, so its destructor does
            // not remove them. Two handlers with two links each must give 2 destructions, not 4,
            // and still bring the message's link count to 0.
            r->LinkMsg(*deletion, nullptr, 0x8000);
            r->LinkMsg(*deletion, nullptr, 0x8000);
        }
        CEventHandler::DeleteEventHandlersForMsg(*deletion);
        EXPECT_EQ(Receiver::destroyed, 2) << deletion->GetName();
        EXPECT_EQ(deletion->m_linked_count, 0);
        EXPECT_EQ(Links(), 0u);
    }
}

TEST_F(EventHandlerTest, DestructionTellsOnDeleteReceiversTheAddress) {
    Receiver watcher("watcher", &log);
    watcher.Link(CEventHandler::iMsgOnDeleteEntity);
    uintptr_t seen = 0;
    watcher.action = [&](const CMsg& msg) { seen = msg.Data; };
    auto* doomed = new Receiver("doomed", &log);
    // Converted to the base class first, because the message carries the CEventHandler address,
    // which need not equal that of a derived object. It is taken before the delete, while the
    // pointer is still valid.
    const auto address = reinterpret_cast<uintptr_t>(static_cast<CEventHandler*>(doomed));
    delete doomed;
    EXPECT_EQ(seen, address);
    watcher.UnLinkMsg(CEventHandler::iMsgOnDeleteEntity);
}

TEST_F(EventHandlerTest, DestructionUnlinksOnlyWhatTheHandlerLinkedAndADoubleUnlinkIsReported) {
    // One handler waits on the deletion step, the other never linked to it.
    auto* marked = new Receiver("marked", &log);
    auto* plain = new Receiver("plain", &log);
    marked->Delete();
    delete plain;
    CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
    EXPECT_EQ(Receiver::destroyed, 2);
    // Destroying plain must not try to unlink it from the deletion message it never joined, as
    // that attempt would leave a report.
    EXPECT_EQ(ReportsWith(EVENTS_REPORT_INFO), std::vector<std::string>{});
    EXPECT_EQ(CEventHandler::iMsgDeleteEntity.m_linked_count, 0);

    CEventId id;
    CEventHandler::RegisterMsg(id, "iMsgOnce", nullptr);
    Receiver twice("twice", &log);
    twice.LinkMsg(id, nullptr, EVENT_PRIORITY_DEFAULT);
    twice.UnLinkMsg(id);
    // An unlink too many is ignored apart from the report, and the link count does not fall below
    // zero.
    twice.UnLinkMsg(id);
    EXPECT_EQ(ReportsWith(EVENTS_REPORT_INFO),
              std::vector<std::string>{"CEventId not linked ignoring request to unlink\n"});
    CEventHandler::UnRegisterMsg(id);
}

TEST_F(EventHandlerTest, RegisterAndLinkStartsAFreshIdQuietlyAndMovesAHeldOne) {
    CEventId id;
    Receiver r("r", &log);
    r.RegisterAndLinkMsg(id, "iMsgFirst", nullptr);
    EXPECT_EQ(ReportsWith(EVENTS_REPORT_INFO), std::vector<std::string>{});
    // The id already holds iMsgFirst, so the call has to give up that link and registration before
    // it takes iMsgSecond. One link in the pool shows the old one was not left behind.
    r.RegisterAndLinkMsg(id, "iMsgSecond", nullptr);
    EXPECT_EQ(ReportsWith(EVENTS_REPORT_INFO), std::vector<std::string>{});
    EXPECT_STREQ(id.GetName(), "iMsgSecond");
    EXPECT_EQ(id.m_linked_count, 1);
    EXPECT_EQ(Links(), 1u);
    CEventHandler::SendEventIfLinked(id);
    EXPECT_EQ(log, "r ");
    r.UnLinkMsg(id);
    CEventHandler::UnRegisterMsg(id);
}

TEST_F(EventHandlerTest, DeletingFromInsideTheSameMessageIsRefused) {
    auto* a = new Receiver("a", &log);
    a->LinkMsg(CEventHandler::iMsgDeleteEventHandler, nullptr, 0x8000);
    a->action = [](const CMsg&) {
        CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEventHandler);
    };
    // Sent as an ordinary event, the deletion message merely calls its handlers. The action then
    // asks for the deletion step while this message is being delivered, which would destroy the
    // running handler, so it is refused with an assert.
    CEventHandler::SendEventIfLinked(CEventHandler::iMsgDeleteEventHandler);
    EXPECT_EQ(AssertMessages(),
              test::Reported({"ERROR::CEventHandler::DeleteEventHandlers cannot be called from "
                              "within an EventHandler, use RegisterToDeleteEventHandlers"}));
    EXPECT_EQ(Receiver::destroyed, 0);
    // With the action gone, the handler cannot call back into the deletion step, and the same call
    // now destroys it.
    a->action = nullptr;
    CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEventHandler);
    EXPECT_EQ(Receiver::destroyed, 1);
}

// A handler whose class forgets to unlink: no later send reaches the freed
// object in any build; development builds also stop on it as a fatal error.
class Forgetful : public CEventHandler {
public:
    explicit Forgetful(int* calls) : m_calls(calls) {}
    void HandleEvents(const CMsg&) override { ++*m_calls; }

private:
    // The counter lives in the test, so it can still be read after the handler is gone.
    int* m_calls;
};

TEST_F(EventHandlerTest, AHandlerDestroyedWhileLinkedIsReportedAndNeverReachedAgain) {
    CEventId id;
    CEventHandler::RegisterMsg(id, "iMsgForgotten", nullptr);
    int calls = 0;
    auto* forgetful = new Forgetful(&calls);
    forgetful->LinkMsg(id, nullptr, 0x8000);
    // The base destructor finds the remaining link and removes it itself, which is why the pool is
    // empty and the message's list has no entry afterwards.
    delete forgetful;
    // The retail build carries no report and does not stop (TearDown checks it).
    if constexpr (test::kReportsChecks)
        ExpectFatal("CEventHandler::~CEventHandler not unlinked from [iMsgForgotten]");
    EXPECT_EQ(Links(), 0u);
    EXPECT_EQ(id.pEventId->m_head.m_pNext, nullptr) << "the message still names the destroyed handler";
    EXPECT_FALSE(CEventHandler::SendEventIfLinked(id));
    EXPECT_EQ(calls, 0);
    CEventHandler::UnRegisterMsg(id);
}

// ---------------------------------------------------------------- open and close

TEST_F(EventHandlerTest, CloseChecksForLiveHandlersAndLeakedEntries) {
    {
        Receiver alive("alive", &log);
        // With a handler alive, Close asserts and gives up before touching anything: the built-in
        // messages stay registered and the link pool stays open.
        CEventHandler::Close();
        EXPECT_EQ(AssertMessages(), test::Reported({"Close has been called before all instances "
                                                    "of CEventHandler have been deleted."}));
        EXPECT_TRUE(CEventHandler::iMsgDeleteEntity.IsRegistered());
        EXPECT_NE(CLinkedMsg::pFreeList, nullptr);
    }
    CEventId leaked;
    CEventHandler::RegisterMsg(leaked, "iMsgLeaked", nullptr);
    // No handler is alive now, so this Close gets as far as the records and stops on the one still
    // registered.
    CEventHandler::Close();
    ExpectFatal("The following event hasn't been UnRegistered before calling: "
                "CRegisterMsgs::CloseMemHandler iMsgLeaked");
    // The pool stays for the record that is still reachable.
    EXPECT_NE(CRegisteredMsgs::pFreeList, nullptr);
    EXPECT_STREQ(leaked.GetName(), "iMsgLeaked");
    CEventHandler::UnRegisterMsg(leaked);
    // Opened again so that the Close in TearDown has a running system to shut down.
    ASSERT_TRUE(CEventHandler::Open(0, 0));
}

TEST_F(EventHandlerTest, PoolsRefuseUseBeforeTheyExist) {
    CEventHandler::Close();
    // Confirms that the first Close really removed the pools; otherwise the registration below
    // would succeed and prove nothing.
    ASSERT_EQ(CLinkedMsg::pFreeList, nullptr);
    CEventId id;
    CEventHandler::RegisterMsg(id, "iMsgEarly", nullptr);
    // The failed registration leaves the id empty, so there is nothing to unregister.
    EXPECT_FALSE(id.IsRegistered());
    EXPECT_EQ(AssertMessages(), test::Reported({"System not initialized, need to call 'InitMemHandler'"}));
    ASSERT_TRUE(CEventHandler::Open(0, 0));
}

}  // namespace
