/*
 * Exercises the resource registry directly: lookups, loading from files and memory, reference
 * counts, removal, stream unload events and shutdown. Resources are strings made by the fixture's
 * TST handler, whose log shows when an object is created and destroyed. Object and record have
 * separate lives: unloading destroys the object, while the record may wait for the end of a tick,
 * or stay when the handler refuses. With no stream dispatching, a load leaves one reference that
 * belongs to nobody, and many counts below start from it. The fixture's TearDown removes what a
 * test leaves loaded.
 */
#include "framework/core/resourcemanager/resourcemanager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/framework/core/resourcemanager/resourcefixture.h"
#include "tests/support/configuration.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using test::ResourceTest;

// Reports print this one as {00000001-0002-0000-0300-000004000000}.
const Guid kIdA(1, 2, 3, 4);
const Guid kIdB(5, 6, 7, 8);
const Guid kZero(0, 0, 0, 0);

// Valid only for objects made by the fixture's TST handler, which allocates std::strings.
std::string* Text(void* object) { return static_cast<std::string*>(object); }

// Loads `bytes` as a "TST" resource from a memory stream, as an embedded asset does.
void* UpLoadText(const char* name, const Guid& id, const std::string& bytes) {
    // The stream reads straight from the caller's string. That is enough, because the handler
    // copies the bytes before the stream is closed.
    QvMemoryBlock block = {reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())),
                           static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    // The type is in lower case on purpose: the handler registered as "TST" is found, and the
    // record keeps the spelling given here. The fourth argument does not reach the handler, whose
    // log entries show no "@" part.
    void* object = CResourceManager::UpLoad(name, &id, "tst", "ignored", stream, static_cast<uint32_t>(bytes.size()));
    QvStreamClose(stream, nullptr);
    return object;
}

TEST_F(ResourceTest, LookupsAndTheirTieBreaks) {
    // The manager itself accepts the same name and id twice; adopting a duplicate is left to the
    // asset chunks.
    void* older = UpLoadText("same", kIdA, "old");
    void* unnamed = UpLoadText("", kIdB, "anon");
    void* newer = UpLoadText("same", kIdA, "new");
    void* zero = UpLoadText("zero", kZero, "zero");
    ASSERT_TRUE(older && unnamed && newer && zero);

    const char* type = "untouched";
    uint32_t data = 99;
    const char* name = "untouched";
    // With two records under one id, Find returns the newest object while FindResourceRecord
    // returns the oldest record.
    EXPECT_EQ(CResourceManager::Find(&kIdA, &type, &data, &name), newer);
    EXPECT_STREQ(type, "tst");
    EXPECT_EQ(data, 3u);
    EXPECT_STREQ(name, "same");
    EXPECT_EQ(CResourceManager::FindResourceRecord(&kIdA)->GetResource(), older);

    // The all-zero id finds nothing, although a record carries it; misses
    // write no output.
    type = "untouched";
    EXPECT_EQ(CResourceManager::Find(&kZero, &type, nullptr, nullptr), nullptr);
    EXPECT_EQ(CResourceManager::FindResourceRecord(&kZero), nullptr);
    EXPECT_STREQ(type, "untouched");

    Guid id;
    // Names too resolve to the newest, but unlike type names they are compared with regard to
    // case.
    EXPECT_EQ(CResourceManager::FindByName("same", &id, nullptr, nullptr), newer);
    EXPECT_EQ(id, kIdA);
    EXPECT_EQ(CResourceManager::FindByName("SAME", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(CResourceManager::FindByName("", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(CResourceManager::FindByName(nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(CResourceManager::Find(&kIdB, nullptr, nullptr, &name), unnamed);
    EXPECT_EQ(name, nullptr);  // an empty name is kept as none
    EXPECT_EQ(CResourceManager::FindResourceRecord(&kIdB)->GetRefCount(), 1u);
}

TEST_F(ResourceTest, LoadFailuresAreReportedAndRecordNothing) {
    // Both files fail to open, the second by a path that climbs out of its directory. The location
    // is not used as a file name.
    EXPECT_EQ(CResourceManager::Load("n", &kIdA, "TST", "missing.bin", "loc"), nullptr);
    EXPECT_EQ(CResourceManager::Load("n", &kIdA, "TST", "../../outside.bin", "loc"), nullptr);
    // The type is found here but its handler returns null, which gives another report than the
    // unknown type further down.
    handler->failLoad = true;
    EXPECT_EQ(UpLoadText("n", kIdA, "abc"), nullptr);
    handler->failLoad = false;
    // No handler answers to NOPE, so the null stream is not read.
    EXPECT_EQ(CResourceManager::UpLoad("n", &kIdA, "NOPE", "", nullptr, 0), nullptr);
    // Checked after all four failures, before anything succeeds, so none of them can have left a
    // record.
    EXPECT_EQ(CResourceManager::GetHead(), nullptr);
    const std::string text = Reports();
    EXPECT_THAT(text, HasSubstr("QvFopen [missing.bin] failed, check the resource path in the target connection\n"));
    EXPECT_THAT(text, HasSubstr("QvFopen [../../outside.bin] failed"));
    EXPECT_THAT(text, HasSubstr("pCResourceHandler->Load failed\npStrName [n]\npResId "
                                "[{00000001-0002-0000-0300-000004000000}]\npStrType [tst]\npResourcePath []\n"));
    EXPECT_THAT(text, HasSubstr("OnLoadResource - Unable to locate resource handler for resource type\npStrName "
                                "[n]\npResId [{00000001-0002-0000-0300-000004000000}]\npStrType [NOPE]\n"
                                "pResourcePath[]\n"));
    EXPECT_THAT(text, HasSubstr("CResourceManager::UpLoad Failed\n"));
}

// A damaged stream's name and type reach the terminal escaped, each report on its lines.
TEST_F(ResourceTest, DamagedNamesAndTypesAreReportedEscaped) {
    // The escape character, 0x01 and 0xFF are turned into hexadecimal text, while printable bytes
    // such as "[2J" pass through unchanged.
    EXPECT_EQ(CResourceManager::UpLoad("n\x1b[2J", &kIdA, "HK\x01\xff", "", nullptr, 0), nullptr);
    EXPECT_THAT(Reports(), HasSubstr("pStrName [n\\x1B[2J]\npResId [{00000001-0002-0000-0300-000004000000}]\n"
                                     "pStrType [HK\\x01\\xFF]\npResourcePath[]\n"));
    EXPECT_THAT(Reports(), Not(HasSubstr("\x1b")));
}

TEST_F(ResourceTest, LoadReadsTheWholeFileWithTheLocationAsItsPath) {
    drives.Write('D', "assets/a.bin", "file-bytes");
    // The backslash path opens the file written above with a forward slash. The log shows that the
    // handler is given the location, not this path.
    void* object = CResourceManager::Load("a", &kIdA, "TST", "assets\\a.bin", "the-location");
    ASSERT_NE(object, nullptr) << Reports();
    EXPECT_EQ(*Text(object), "file-bytes");
    EXPECT_EQ(log, "load:a=file-bytes@the-location ");
    uint32_t data = 0;
    EXPECT_EQ(CResourceManager::Find(&kIdA, nullptr, &data, nullptr), object);
    // The handler's data word is the size it was offered, here the 10 bytes of "file-bytes".
    EXPECT_EQ(data, 10u);
}

TEST_F(ResourceTest, ReferencesAndRemoval) {
    void* a = UpLoadText("a", kIdA, "a");
    void* b = UpLoadText("b", kIdB, "b");
    // One reference from the load and one from here make 2.
    CResourceManager::AddRef(a);
    EXPECT_EQ(CResourceManager::FindResourceRecord(&kIdA)->GetRefCount(), 2u);

    // Referenced: a warning with the count, and the record stays.
    EXPECT_EQ(CResourceManager::Remove(a), nullptr);
    EXPECT_THAT(Reports(), HasSubstr("Attempting to remove resource failed locked count 2\n"));
    CResourceManager::Release(a);
    CResourceManager::Release(a);
    // The returned pointer is good for comparing only: the handler has already deleted the string
    // behind it.
    EXPECT_EQ(CResourceManager::Remove(a), a);
    EXPECT_EQ(CResourceManager::Find(&kIdA, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(log, "load:a=a load:b=b unload:a ");

    // The address of a local that was never registered; it is looked up and reported, not treated
    // as a resource.
    int unknown = 0;
    EXPECT_EQ(CResourceManager::Remove(&unknown), nullptr);
    EXPECT_THAT(Reports(), HasSubstr("Unable to find specified resource ("));

    // A reference that is not there is not taken.
    CResourceManager::Release(b);
    // The first release took b from 1 to 0. This one asserts and leaves the count at 0 instead of
    // wrapping round to a huge number that would block removal.
    CResourceManager::Release(b);
    EXPECT_THAT(Asserts(), HasSubstr(test::ReportedText("refCount > 0")));
    EXPECT_EQ(CResourceManager::FindResourceRecord(&kIdB)->GetRefCount(), 0u);
    EXPECT_TRUE(CResourceManager::RemoveUnused());
    EXPECT_EQ(CResourceManager::GetHead(), nullptr);
}

TEST_F(ResourceTest, RemoveUnusedKeepsReferencedRecordsAndRemoveAllOnlyRefusedOnes) {
    void* a = UpLoadText("a", kIdA, "a");
    void* b = UpLoadText("b", kIdB, "b");
    CResourceManager::Release(b);
    // False says that records remain: b had no references and went, while a still has its one.
    EXPECT_FALSE(CResourceManager::RemoveUnused());
    EXPECT_EQ(CResourceManager::GetHead()->GetResource(), a);
    EXPECT_EQ(CResourceManager::GetHead()->GetNext(), nullptr);

    handler->refuseUnload = true;
    // References do not stop RemoveAll, as the successful call below shows with a still at 1. The
    // handler's refusal does.
    EXPECT_FALSE(CResourceManager::RemoveAll());
    EXPECT_EQ(CResourceManager::Find(&kIdA, nullptr, nullptr, nullptr), a);
    handler->refuseUnload = false;
    EXPECT_TRUE(CResourceManager::RemoveAll());
    EXPECT_EQ(log, "load:a=a load:b=b unload:b unload:a ");
}

TEST_F(ResourceTest, DumpAndVerboseTexts) {
    *CResourceManager::GetVerboseFlag() = true;
    // The verbose flag is global, so the fixture's TearDown turns it off again.
    void* a = UpLoadText("a", kIdA, "abc");
    CResourceManager::Dump();
    CResourceManager::Release(a);
    CResourceManager::Remove(a);
    const std::string id = "{00000001-0002-0000-0300-000004000000}";
    EXPECT_THAT(Reports(), HasSubstr("CResourceManager::Add(0) " + id + "\n"));
    EXPECT_THAT(Reports(), HasSubstr("Resource Id [" + id + "] Name [a] Type [tst]\n"));
    // The last figure is the handler's data word, 3 for the bytes "abc".
    EXPECT_THAT(Reports(), HasSubstr("][tst][3]\n"));
    EXPECT_THAT(Reports(), HasSubstr("FindByName found ["));
    // Present without any end of tick, so Remove destroys the record at once, unlike a stream's
    // unload.
    EXPECT_THAT(Reports(), HasSubstr("CResource::~CResource ptr "));
    EXPECT_EQ(reports.writes.front().code & 0xFF, 1u);
}

// Stream events reach a record directly, as the stream manager delivers them.
TEST_F(ResourceTest, UnloadingReleasesFromTheSecondDeliveryAndHidesTheRecordAtOnce) {
    void* a = UpLoadText("a", kIdA, "a");
    CResource* record = CResourceManager::FindResourceRecord(&kIdA);
    StreamEvent event;
    struct Case {
        CEventId* msg;
        uint32_t count;
        uint32_t status;
    };
    // The count tells how often the message has been delivered. A first delivery is answered with
    // PENDING, which asks for another; a completion message changes nothing, even with a count of
    // 5.
    for (const Case& c : {Case{&iMsgStreamBeginUnload, 1, StreamEvent::STREAM_EV_STATUS_PENDING},
                          Case{&iMsgStreamUnloading, 1, StreamEvent::STREAM_EV_STATUS_PENDING},
                          Case{&iMsgStreamUnloadComplete, 5, StreamEvent::STREAM_EV_STATUS_SUCCESS}}) {
        // The record writes its answer into the event, so the status is put back before each
        // message.
        event.status = StreamEvent::STREAM_EV_STATUS_SUCCESS;
        event.m_count = c.count;
        CEventHandler::SendMsgToEventHandler(CMsg(*c.msg, &event), record);
        EXPECT_EQ(event.status, c.status) << c.msg->GetName();
    }
    EXPECT_EQ(log, "load:a=a ");

    event.status = StreamEvent::STREAM_EV_STATUS_SUCCESS;
    // The second delivery is the one that unloads, and leaving the status at SUCCESS says that no
    // further one is needed.
    event.m_count = 2;
    CEventHandler::SendMsgToEventHandler(CMsg(iMsgStreamUnloading, &event), record);
    EXPECT_EQ(event.status, StreamEvent::STREAM_EV_STATUS_SUCCESS);
    EXPECT_EQ(log, "load:a=a unload:a ");
    // Gone from every lookup before the end of the tick.
    EXPECT_EQ(CResourceManager::Find(&kIdA, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(CResourceManager::FindResourceRecord(&kIdA), nullptr);
    EXPECT_EQ(CResourceManager::GetHead(), nullptr);
    // The string is already gone; its old address serves as a key that must no longer match.
    EXPECT_EQ(CResourceManager::Remove(a), nullptr);
    // Destroys the record itself, so its pointer must not be used after this.
    EndTick();
}

// A record that a stream unload released waits on the deletion message for
// the end of a tick; stopping before that tick must not leave it alive past
// the message system, whose ids it would keep linked at exit.
TEST_F(ResourceTest, RemoveAllDestroysRecordsStillWaitingForTheEndOfATick) {
    UpLoadText("a", kIdA, "a");
    CResource* record = CResourceManager::FindResourceRecord(&kIdA);
    StreamEvent event;
    event.m_count = 2;
    CEventHandler::SendMsgToEventHandler(CMsg(iMsgStreamUnloading, &event), record);
    ASSERT_TRUE(record->IsAwaitingDeletion());
    // Counted while the record is hidden but still alive, so RemoveAll must bring the number down
    // by exactly one.
    const int32_t handlers = CEventHandler::refCountEventHandlersCreated;
    EXPECT_TRUE(CResourceManager::RemoveAll());
    EXPECT_EQ(CEventHandler::refCountEventHandlersCreated, handlers - 1);
    EXPECT_EQ(CEventHandler::iMsgDeleteEntity.m_linked_count, 0);
    // The object was unloaded by the event; destroying the record must not unload it again.
    EXPECT_EQ(log, "load:a=a unload:a ");
}

// A record whose handler refuses RemoveAll stays, as the registry keeps
// every refused record; the handlers' shutdown is the last word: the record
// goes with a warning naming it, so no live handler keeps the message system
// from closing, and the object stays the handler's.
TEST_F(ResourceTest, ARecordItsHandlerKeptThroughRemoveAllGoesAtTheHandlersShutdown) {
    auto* kept = static_cast<std::string*>(UpLoadText("a", kIdA, "a"));
    // Includes the record just loaded, so the check after the shutdown expects one fewer.
    const int32_t handlers = CEventHandler::refCountEventHandlersCreated;
    handler->refuseUnload = true;
    EXPECT_FALSE(CResourceManager::RemoveAll());
    ASSERT_NE(CResourceManager::GetHead(), nullptr);
    // A second chance to refuse is not given: refuseUnload is still set, and the record goes all
    // the same.
    CResourceManager::ShutdownHandlers();
    EXPECT_EQ(CResourceManager::GetHead(), nullptr);
    EXPECT_EQ(CEventHandler::refCountEventHandlersCreated, handlers - 1);
    EXPECT_THAT(Reports(), HasSubstr("Name [a] Type [tst] was kept by its handler at shutdown; its record is removed\n"));
    EXPECT_EQ(*kept, "a") << "the object is still the handler's";
    // The handler refused and so did not delete the string, which leaves that to the test. The log
    // accordingly has no unload entry.
    delete kept;
    EXPECT_EQ(log, "load:a=a ");
}

// Loaded while no stream was dispatching, a resource's only reference is the
// load's own, which nobody else can give back: removing the object takes it.
// Any other reference, or a handler that keeps the object, still refuses.
TEST_F(ResourceTest, RemoveTakesTheUnheldLoadReferenceOnly) {
    void* a = UpLoadText("a", kIdA, "a");
    void* b = UpLoadText("b", kIdB, "b");
    // A second reference on b makes its count 2, more than the load's own, so Remove has to refuse
    // it.
    CResourceManager::AddRef(b);
    EXPECT_EQ(CResourceManager::Remove(b), nullptr);
    EXPECT_THAT(Reports(), HasSubstr("locked count 2"));
    handler->refuseUnload = true;
    EXPECT_EQ(CResourceManager::Remove(a), nullptr);
    // A refused unload must leave the load's reference in place. Were it lost, the record would
    // look unused although its object is still alive.
    EXPECT_EQ(CResourceManager::FindResourceRecord(&kIdA)->GetRefCount(), 1u);
    handler->refuseUnload = false;
    EXPECT_EQ(CResourceManager::Remove(a), a);
    EXPECT_EQ(CResourceManager::Find(&kIdA, nullptr, nullptr, nullptr), nullptr);
    // Back to the load's reference alone, so Remove now accepts b as it did a.
    CResourceManager::Release(b);
    EXPECT_EQ(CResourceManager::Remove(b), b);
    EXPECT_EQ(log, "load:a=a load:b=b unload:a unload:b ");
    EXPECT_EQ(CResourceManager::GetHead(), nullptr);
}

TEST_F(ResourceTest, HandlerHooksRunThroughTheManager) {
    // Registers no type name, since being constructed is enough to receive the hooks. As a local
    // it leaves the handler list before the fixture is torn down.
    struct Hooked : CResourceHandler {
        void* Load(const char*, const char*, const char*, QvStream*, uint32_t, uint32_t*) override { return nullptr; }
        bool Unload(const char*, void*) override { return true; }
        void Init() override { ++inits; }
        void Shutdown() override { ++shutdowns; }
        int inits = 0;
        int shutdowns = 0;
    } hooked;
    CResourceManager::InitHandlers();
    CResourceManager::ShutdownHandlers();
    // Counters rather than flags, so a hook run twice would fail as well.
    EXPECT_EQ(hooked.inits, 1);
    EXPECT_EQ(hooked.shutdowns, 1);
}

}  // namespace
