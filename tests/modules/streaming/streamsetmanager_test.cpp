// The stream-set manager over a real stream manager and resource manager:
// its TOC resource, the resident set it keeps and when it says a set is done.
#include "modules/streaming/streamsetmanager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/core/streamhandler/streamhandler.h"
#include "tests/framework/core/resourcemanager/resourcefixture.h"
#include "tests/support/configuration.h"
#include "vandre/src/plcore/qvmemory.h"
#include "tools/streamwriter/assetchunkwriter.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tools/streamwriter/streamfilewriter.h"
#include "tools/streamwriter/streamsettocwriter.h"

namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<uint8_t>;

// Four of these are put in the TOC by SetUp. kNotListed is left out for the lookup that must fail,
// and kTocId names the TOC resource itself, not a stream.
const Guid kA(0x5E7, 0, 0, 1);
const Guid kB(0x5E7, 0, 0, 2);
const Guid kC(0x5E7, 0, 0, 3);
const Guid kEmptyName(0x5E7, 0, 0, 4);
const Guid kNotListed(0x5E7, 0, 0, 9);
const Guid kTocId(0x70C, 0, 0, 1);

// Wraps TOC bytes as an embedded asset of the manager's own type, which is what routes it to the
// manager's handler. The bytes are passed as a string built from a range, so zero bytes inside the
// table don't cut it short.
Bytes TocChunk(const Bytes& toc, const char* name = "level_toc", const Guid& id = kTocId) {
    test::AssetChunkFields fields;
    fields.name = name;
    fields.id = id;
    fields.type = StreamSetManager::kTocType;
    return test::ChunkStreamBuilder()
        .Chunk(LOAD_EMBEDDED_ASSET_CHUNK_ID, test::EmbeddedAssetPayload(fields, std::string(toc.begin(), toc.end())))
        .Bytes();
}

// Records each completion with the manager's lists at that moment.
class Completions : public CEventHandler {
public:
    explicit Completions(StreamSetManager* manager) : m_manager(manager) { LinkMsg(iMsgStreamSetLoadComplete, nullptr); }
    ~Completions() override { UnLinkMsg(iMsgStreamSetLoadComplete); }
    // One message is linked, so there is no need to look at which one came. The loaded list is
    // read during the broadcast, which shows whether the manager had updated it before announcing
    // the set.
    void HandleEvents(const CMsg&) override {
        log += "done(loaded " + std::to_string(m_manager->GetLoaded().Size()) + ") ";
    }
    std::string log;

private:
    // Not owned. The manager has to outlive this listener, so TearDown drops done before sets.
    StreamSetManager* m_manager;
};

// Works with real files and real resources: SetUp writes three small stream files and loads a TOC
// naming them. A test then calls Load, runs Settle and compares three records: Resident for the
// state, done->log for the completions and log for the order in which assets came and went.
class StreamSetManagerTest : public test::ResourceTest {
protected:
    void SetUp() override {
        ResourceTest::SetUp();
        RegisterRenderMessages();
        sets = std::make_unique<StreamSetManager>();
        done = std::make_unique<Completions>(sets.get());
        for (const char* name : {"a", "b", "c"}) {
            const std::string file = std::string(name) + ".str";
            test::AssetChunkFields fields;
            fields.name = name;
            // The last GUID word is the letter's character code, which gives the three assets
            // different ids.
            fields.id = Guid(0xDA7A, 0, 0, static_cast<uint32_t>(name[0]));
            fields.type = "TST";
            // Each file holds one asset whose content is its own name, so a load appears in log as
            // "load:a=a".
            Write(file.c_str(), test::StreamFileWriter()
                                    .AddStored(test::ChunkStreamBuilder()
                                                   .Chunk(LOAD_EMBEDDED_ASSET_CHUNK_ID,
                                                          test::EmbeddedAssetPayload(fields, name))
                                                   .Bytes())
                                    .Build()
                                    .bytes);
        }
        // The TOC can only be dispatched once the manager exists, as its handler takes the
        // resource. Clearing log afterwards lets each test begin with an empty record.
        Dispatch(TocChunk(test::StreamSetTocWriter().Add(kA, "a.str").Add(kB, "b.str").Add(kC, "c.str").Add(kEmptyName, "").Build()));
        log.clear();
    }
    void TearDown() override {
        // The TOC goes back through its handler before the handler goes.
        CResourceManager::RemoveAll();
        done.reset();
        sets.reset();
        // Any assertion left over fails the test here. A test that provokes one on purpose has to
        // check it and clear asserts.reports itself.
        EXPECT_EQ(Asserts(), "");
        UnRegisterRenderMessages();
        ResourceTest::TearDown();
    }
    // The manager gets a full array of MAX_STREAMS GUIDs, with null ones in the unused places.
    // Load({}) is therefore a request for no streams at all, which unloads whatever is resident.
    void Load(std::vector<Guid> guids) {
        guids.resize(StreamSet::MAX_STREAMS, Guid(0, 0, 0, 0));
        sets->LoadSet(guids.data(), static_cast<uint32_t>(guids.size()));
    }
    // Dispatches chunks outside any stream, as the host link does.
    static void Dispatch(const Bytes& chunks) {
        // The cast only satisfies the block's type: the stream is opened for reading. It reads
        // directly from chunks, which stays alive until the stream is closed below.
        QvMemoryBlock block = {const_cast<uint8_t*>(chunks.data()), static_cast<uint32_t>(chunks.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        ASSERT_NE(stream, nullptr);
        StreamHandler::ProcessStream(stream);
        QvStreamClose(stream, nullptr);
    }
    // Being idle is not enough, because the completion is sent at a system tick even when nothing
    // had to be queued. The link to the tick goes once that broadcast is out, so waiting for both
    // makes done->log final.
    bool Settle() { return RunUntil([&] { return sets->IsIdle() && !sets->IsLinkedToMsg(iMsgSystemTick); }); }
    // Names come in the order of the loaded list, so the expected strings also check which stream
    // arrived first.
    std::string Resident() const {
        std::string names;
        for (uint32_t i = 0; i < sets->GetLoaded().Size(); ++i) names += std::string(manager->GetStreamName(sets->GetLoaded()[i])) + " ";
        return names;
    }

    std::unique_ptr<StreamSetManager> sets;
    std::unique_ptr<Completions> done;
};

TEST_F(StreamSetManagerTest, SwitchingSetsUnloadsFirstAndCompletesOnceTheNewSetIsIn) {
    // The first set has nothing to unload, so both streams can be queued at once.
    Load({kA, kB});
    EXPECT_FALSE(sets->IsIdle());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Resident(), "a.str b.str ");
    EXPECT_EQ(done->log, "done(loaded 2) ");

    // b.str is in both sets and stays put. a.str has to go and c.str has to wait for it: one entry
    // in the unloading list, one in the to-load list and none loading.
    Load({kB, kC});
    // One unload outstanding holds back one name.
    EXPECT_EQ(sets->GetUnloading().Size(), 1u);
    EXPECT_EQ(sets->GetToLoad().Size(), 1u);
    EXPECT_TRUE(sets->GetLoading().Empty());
    ASSERT_TRUE(RunUntil([&] { return sets->GetUnloading().Empty(); }));
    // The unload finishing is not the end of the request: c.str is still to come, so no second
    // completion may have been sent yet.
    EXPECT_EQ(done->log, "done(loaded 2) ");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Resident(), "b.str c.str ");
    EXPECT_EQ(done->log, "done(loaded 2) done(loaded 2) ");
    // b appears once, so the shared stream was not reloaded, and a leaves before c arrives.
    EXPECT_EQ(log, "load:a=a load:b=b unload:a load:c=c ");
    EXPECT_THAT(Reports(), HasSubstr("StreamSetManager unloaded "));
}

// Every request ends in one broadcast, also one with nothing to queue.
TEST_F(StreamSetManagerTest, AResidentSetAndAnUnloadOnlySetCompleteAtASystemTick) {
    Load({kA});
    ASSERT_TRUE(Settle());
    done->log.clear();
    // The stream asked for is already resident, so there is nothing to unload or queue. The
    // request must still be answered, otherwise whoever waits for it would wait for good.
    Load({kA});
    EXPECT_EQ(done->log, "");  // not inside the request
    Tick();
    EXPECT_EQ(done->log, "done(loaded 1) ");
    // A further tick adds nothing: the broadcast belongs to the request, not to the state of being
    // idle.
    Tick();
    EXPECT_EQ(done->log, "done(loaded 1) ");

    Load({});
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Resident(), "");
    EXPECT_EQ(done->log, "done(loaded 1) done(loaded 0) ");
    EXPECT_FALSE(sets->HasWorkOrStreams());
}

TEST_F(StreamSetManagerTest, AStreamStillUnloadingIsLoadedAgainAfterItsUnload) {
    Load({kA});
    ASSERT_TRUE(Settle());
    Load({});
    ASSERT_EQ(sets->GetUnloading().Size(), 1u);
    // The new request replaces the empty one before that was finished. The two share a single
    // completion, which is why the log ends with two entries for three requests.
    Load({kA});  // while a.str unloads: held once, loaded again after
    EXPECT_EQ(sets->GetUnloading().Size(), 1u);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Resident(), "a.str ");
    EXPECT_EQ(log, "load:a=a unload:a load:a=a ");
    EXPECT_EQ(done->log, "done(loaded 1) done(loaded 1) ");
}

// Each outstanding unload holds back one name until its completion, which
// takes one entry away: a stream asked to go twice is listed once.
TEST_F(StreamSetManagerTest, TwoRequestsWhileAnUnloadIsOutstandingListItOnce) {
    Load({kA});
    ASSERT_TRUE(Settle());
    Load({});
    Load({kB});
    // The second request finds a.str unwanted again while its unload is still running. With two
    // entries and one completion, the list would never empty and b.str would be held back for
    // good.
    EXPECT_EQ(sets->GetUnloading().Size(), 1u);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Resident(), "b.str ");
    EXPECT_EQ(done->log, "done(loaded 1) done(loaded 1) ");
}

// A set switched while an earlier set's stream still loads: the stream goes,
// the new set alone is resident, and the switch completes.
TEST_F(StreamSetManagerTest, AStreamStillLoadingForAnEarlierSetIsUnloadedWhenTheSetSwitches) {
    Load({kA, kC});
    ASSERT_EQ(sets->GetLoading().Size(), 2u);
    // Sent before anything has settled, so the manager has to sort out streams that are loading,
    // not resident ones.
    Load({kB, kC});  // a.str still loading: not wanted any more; c.str stays
    // c.str was second in the loading list and is now at index 0, which shows that a.str was taken
    // out and c.str kept.
    EXPECT_EQ(sets->GetLoading().Find(manager->FindStream("c.str")), 0);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Resident(), "c.str b.str ");
    EXPECT_EQ(manager->FindStream("a.str"), Framework::STREAM_HANDLE_INVALID);
    EXPECT_TRUE(sets->GetUnloading().Empty());
    // The asset in a.str never reached its handler: the stream was stopped before its content was
    // processed.
    EXPECT_THAT(log, ::testing::Not(HasSubstr("load:a")));
}

TEST_F(StreamSetManagerTest, GuidsTheTocDoesNotNameAndRefusedQueuesAreSkippedWithAReport) {
    // One GUID the TOC lacks, one whose stream can't be queued, and one good one. The bad entries
    // are dropped one by one, and the set completes with what is left.
    Load({kNotListed, kEmptyName, kB});
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Resident(), "b.str ");
    EXPECT_EQ(done->log, "done(loaded 1) ");
    // The last GUID word is printed byte by byte in memory order, so 9 reads 09000000 at the end
    // of the text.
    EXPECT_THAT(Reports(), HasSubstr("{000005E7-0000-0000-0000-000009000000} is not in the TOC, skipped"));
    EXPECT_THAT(Reports(), HasSubstr("StreamSetManager:  could not be queued, dropped"));
}

TEST_F(StreamSetManagerTest, ADamagedOrSecondTocIsRefusedAndTheLoadedOneStays) {
    // Once the first goes, sets name nothing.
    CResourceManager::Release(CResourceManager::Find(&kTocId, nullptr, nullptr, nullptr));
    // The resource is released before the remove chunk is dispatched. Once it has gone through,
    // the manager has no table and name lookups return null.
    Dispatch(test::ChunkStreamBuilder().Chunk(REMOVE_ASSET_CHUNK_ID, test::RemoveAssetPayload(kTocId)).Bytes());
    EXPECT_FALSE(sets->HasToc());
    EXPECT_EQ(sets->GetStreamName(kA), nullptr);
    // Without a TOC the request can't name a stream, but it is still a request whose completion is
    // pending. The Settle at the end of the test lets that go out.
    Load({kA});
    EXPECT_THAT(Reports(), HasSubstr("{000005E7-0000-0000-0000-000001000000} has no TOC to name it, skipped"));

    Bytes bad = test::StreamSetTocWriter().Add(kA, "other.str").Build();
    // Changes the lowest byte of the little-endian entry offset from 8 to 12; the rest of the
    // table stays valid.
    bad[4] = 12;  // entry offset
    Dispatch(TocChunk(bad, "bad_toc", Guid(0x70C, 0, 0, 2)));
    EXPECT_THAT(Reports(), HasSubstr("STREAMSETMANAGER_TOC bad_toc refused: entry offset is 12, not 8"));
    EXPECT_FALSE(sets->HasToc());
    // A refused table leaves the place free, so a good one is still accepted afterwards. The one
    // after that is well formed too and is turned away only because a table is already loaded.
    Dispatch(TocChunk(test::StreamSetTocWriter().Add(kA, "good.str").Build(), "good_toc", Guid(0x70C, 0, 0, 3)));
    Dispatch(TocChunk(test::StreamSetTocWriter().Add(kA, "other.str").Build(), "second_toc", Guid(0x70C, 0, 0, 4)));
    EXPECT_EQ(Asserts(),
              test::ReportedText("StreamSetManager: a second STREAMSETMANAGER_TOC (second_toc) is refused\n\n"));
    // This assertion was expected. Left in the list, it would fail the check in TearDown.
    asserts.reports.clear();
    EXPECT_STREQ(sets->GetStreamName(kA), "good.str");
    ASSERT_TRUE(Settle());
}

}  // namespace
