/*
 * Feeds hand-built asset chunks to the engine and checks, through one text log, which assets were
 * loaded, adopted, skipped or unloaded. Some tests run the chunks straight through
 * StreamHandler::ProcessStream, where references belong to no stream; others pack them into a
 * stream file that the manager queues, dispatches and unloads over simulated frames. The TST
 * handler and MarkerChunk write to the same log, so its text gives the order of events and shows
 * whether reading went on past a chunk. Reference counts and the registry's head show what is left
 * behind.
 */
#include "framework/core/resourcemanager/assetchunks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compression/kompakcompressor.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "tests/framework/core/resourcemanager/resourcefixture.h"
#include "tests/support/configuration.h"
#include "tools/streamwriter/assetchunkwriter.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tools/streamwriter/streamfilewriter.h"

namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<uint8_t>;

// Registered for the length of a test. The id after it, 0x7A1, serves further down as a chunk that
// this fixture gives no handler.
constexpr uint32_t kMarker = 0x7A0;
const Guid kIdX(0x11, 0x22, 0x33, 0x44);
const Guid kIdY(0x55, 0x66, 0x77, 0x88);
// kIdX as reports print it: the first word whole, the second as two 16-bit halves with the low
// half first, the last two byte by byte from the low end. So 0x22 prints as 0022-0000, and 0x33 as
// 3300-0000.
const char* const kIdXText = "{00000011-0022-0000-3300-000044000000}";

// A chunk handler is a plain function with no argument for test state, so it reaches the fixture's
// log through this pointer. It is null except between SetUp and TearDown.
std::string* g_markers = nullptr;

// Logs the payload of a marker chunk, to show where dispatch resumed.
void MarkerChunk(const _QvChunkHeaderInfo& header, QvStream* stream) {
    std::string payload(header.length, '\0');
    // Takes the whole payload as raw text with no terminator: the three bytes of "end" give the
    // entry "marker:end ".
    if (header.length != 0) QvStreamRead(stream, payload.data(), header.length);
    if (g_markers != nullptr) *g_markers += "marker:" + payload + " ";
}

// The path is built with a backslash, yet the tests write the file with a forward slash: "x" names
// assets\x.bin and is found at assets/x.bin on drive D. addRef asks for references on top of the
// load's own, so 1 gives a new asset a count of 2.
test::AssetChunkFields Fields(const char* name, const Guid& id, uint32_t addRef = 0) {
    test::AssetChunkFields fields;
    fields.name = name;
    fields.id = id;
    fields.type = "TST";
    fields.filePath = std::string("assets\\") + name + ".bin";
    // A file asset's handler receives this as its path and logs it as "@loc"; the entries of
    // embedded assets carry no such suffix.
    fields.location = "loc";
    fields.addRef = addRef;
    return fields;
}

// The padding lengthens the payload without being part of the data, so a reader that trusted the
// data size alone would miss the next chunk.
Bytes Embedded(const char* name, const Guid& id, const std::string& data, uint32_t padding = 0,
               uint32_t addRef = 0) {
    return test::ChunkStreamBuilder()
        .Chunk(LOAD_EMBEDDED_ASSET_CHUNK_ID, test::EmbeddedAssetPayload(Fields(name, id, addRef), data, padding))
        .Bytes();
}

// The first run is taken by value, so the caller's bytes stay as they were and calls can be nested
// to join three runs or more.
Bytes Then(Bytes chunks, const Bytes& more) {
    chunks.insert(chunks.end(), more.begin(), more.end());
    return chunks;
}

// Adds the marker handler and the log pointer to the resource fixture. The base is set up first
// and torn down last, so both exist only while the stream manager and the TST handler do.
class AssetChunkTest : public test::ResourceTest {
protected:
    void SetUp() override {
        ResourceTest::SetUp();
        g_markers = &log;
        StreamHandler::RegisterChunkHandler(kMarker, MarkerChunk);
    }
    void TearDown() override {
        StreamHandler::UnregisterChunkHandler(kMarker);
        g_markers = nullptr;
        ResourceTest::TearDown();
    }

    // Dispatches the chunks and then a marker, outside any stream.
    void Dispatch(const Bytes& chunks) {
        // The marker proves the position: had a chunk left the stream at a wrong offset, the
        // marker's header would be misread and its entry would be missing. These bytes must
        // outlive the stream, because the block below points into them.
        const Bytes all = Then(chunks, test::ChunkStreamBuilder().ChunkText(kMarker, "end", false).Bytes());
        QvMemoryBlock block = {const_cast<uint8_t*>(all.data()), static_cast<uint32_t>(all.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        ASSERT_NE(stream, nullptr);
        StreamHandler::ProcessStream(stream);
        QvStreamClose(stream, nullptr);
    }
    // Gives 0 for a missing record as well as for one without references. Tests that must tell the
    // two apart also ask Find, FindResourceRecord or GetHead.
    static uint32_t Count(const Guid& id) {
        const CResource* record = CResourceManager::FindResourceRecord(&id);
        return record != nullptr ? record->GetRefCount() : 0;
    }
};

TEST_F(AssetChunkTest, EmbeddedAssetsAreReadFromTheChunkAndTheRestIsSkipped) {
    handler->readLimit = 2;  // a handler that leaves some of its bytes unread
    // The handler takes two of x's four data bytes and leaves the five padding bytes too. That y
    // still loads shows the next header is found from the chunk's length, not from how far the
    // handler read.
    Dispatch(Then(Embedded("x", kIdX, "xxxx", 5, 1), Embedded("y", kIdY, "yy")));
    EXPECT_EQ(log, "load:x=xx load:y=yy marker:end ");
    EXPECT_EQ(Count(kIdX), 2u);  // addRef
    EXPECT_EQ(Count(kIdY), 1u);
    uint32_t size = 0;
    EXPECT_NE(CResourceManager::Find(&kIdX, nullptr, &size, nullptr), nullptr);
    // The handler records the size it was offered, 4, not the two bytes it took.
    EXPECT_EQ(size, 4u);
}

TEST_F(AssetChunkTest, ADuplicateIsAdoptedWithoutLoadingOrReadingItsData) {
    // The second chunk has the same id but other data and three bytes of padding. Its data must
    // stay out of the log, while the record's count goes from 1 to 2.
    Dispatch(Then(Embedded("x", kIdX, "first"), Embedded("x", kIdX, "second", 3)));
    EXPECT_EQ(log, "load:x=first marker:end ");
    EXPECT_EQ(Count(kIdX), 2u);
    EXPECT_THAT(Reports(), HasSubstr(std::string(kIdXText) + " is already loaded, this is a duplicate\n"));
}

TEST_F(AssetChunkTest, FileAssetsLoadAndRemoveChunksRemoveOnlyUnreferencedOnes) {
    drives.Write('D', "assets/x.bin", "from-file");
    drives.Write('D', "assets/y.bin", "other");
    test::ChunkStreamBuilder chunks;
    // The first x loads and the second adopts it, for a count of 2; y loads with one extra
    // reference, also 2. The missing file and the unknown id 7 must not stop the run, and x's
    // removal is refused because references remain.
    chunks.Chunk(LOAD_ASSET_CHUNK_ID, test::AssetFieldBytes(Fields("x", kIdX)))
        .Chunk(LOAD_ASSET_CHUNK_ID, test::AssetFieldBytes(Fields("x", kIdX)))
        .Chunk(LOAD_ASSET_CHUNK_ID, test::AssetFieldBytes(Fields("y", kIdY, 1)))
        .Chunk(LOAD_ASSET_CHUNK_ID, test::AssetFieldBytes(Fields("missing", Guid(9, 9, 9, 9))))
        .Chunk(REMOVE_ASSET_CHUNK_ID, test::RemoveAssetPayload(kIdX))
        .Chunk(REMOVE_ASSET_CHUNK_ID, test::RemoveAssetPayload(Guid(7, 7, 7, 7)));
    Dispatch(chunks.Bytes());
    EXPECT_EQ(log, "load:x=from-file@loc load:y=other@loc marker:end ");
    EXPECT_EQ(Count(kIdX), 2u);
    EXPECT_EQ(Count(kIdY), 2u);
    EXPECT_THAT(Reports(), HasSubstr("Attempting to remove resource failed locked count 2"));
    EXPECT_THAT(Reports(), HasSubstr("QvFopen [assets\\missing.bin] failed"));

    // Two releases take x from 2 to 0, which is what lets the next remove chunk unload it.
    CResourceManager::Release(CResourceManager::Find(&kIdX, nullptr, nullptr, nullptr));
    CResourceManager::Release(CResourceManager::Find(&kIdX, nullptr, nullptr, nullptr));
    Dispatch(test::ChunkStreamBuilder().Chunk(REMOVE_ASSET_CHUNK_ID, test::RemoveAssetPayload(kIdX)).Bytes());
    EXPECT_EQ(Count(kIdX), 0u);
    // A count of 0 would also fit a record that stayed, so the log entry is what proves the object
    // went.
    EXPECT_THAT(log, HasSubstr("unload:from-file "));
}

// A payload whose fields do not fit: skipped whole, named, and the next
// chunk is read from the right place.
TEST_F(AssetChunkTest, BadPayloadsAreSkippedWholeWithTheFieldNamed) {
    // The layout the offsets below rely on: a four-byte count, the name "x" with its zero byte,
    // the 16-byte id, then the type's count. A longer name in Fields would shift all but the
    // first.
    const Bytes good = test::AssetFieldBytes(Fields("x", kIdX));
    Bytes noNul = good;
    noNul[4] = 'q';  // the name's two counted bytes lose their zero byte
    noNul[5] = 'q';
    Bytes typeTooLong = good;
    // 4 + 2 + 16 = 22 is the low byte of the type's count, which now claims 255 bytes.
    typeTooLong[4 + 2 + 16] = 0xFF;  // the type's count runs past the payload
    // addRef is the last field, so losing two bytes cuts into it and leaves the earlier fields
    // whole.
    Bytes shortAddRef(good.begin(), good.end() - 2);
    Bytes embeddedPast = test::EmbeddedAssetPayload(Fields("x", kIdX), "data");
    // One byte short: embeddedSize still says 4 while three data bytes follow.
    embeddedPast.resize(embeddedPast.size() - 1);
    Bytes headerPast = test::EmbeddedAssetPayload(Fields("x", kIdX), "data");
    // The low byte of headerLen: 0xF0 is 240, more than this payload holds.
    headerPast[0] = 0xF0;
    Bytes headerShort = test::EmbeddedAssetPayload(Fields("x", kIdX), "data");
    headerShort[0] = static_cast<uint8_t>(headerShort[0] - 4);  // embeddedSize falls outside the header

    struct Case {
        uint32_t chunk;
        Bytes payload;
        const char* field;
    };
    // The short payloads stop inside one field. Ten bytes hold the six of the name and four of the
    // id's sixteen, two bytes are too few for headerLen, and fifteen are one short of an id.
    const Case cases[] = {
        {LOAD_ASSET_CHUNK_ID, noNul, "name"},
        {LOAD_ASSET_CHUNK_ID, typeTooLong, "type"},
        {LOAD_ASSET_CHUNK_ID, shortAddRef, "addRef"},
        {LOAD_ASSET_CHUNK_ID, Bytes(good.begin(), good.begin() + 10), "id"},
        {LOAD_EMBEDDED_ASSET_CHUNK_ID, embeddedPast, "embeddedSize"},
        {LOAD_EMBEDDED_ASSET_CHUNK_ID, headerPast, "headerLen"},
        {LOAD_EMBEDDED_ASSET_CHUNK_ID, headerShort, "embeddedSize"},
        {LOAD_EMBEDDED_ASSET_CHUNK_ID, Bytes{1, 0}, "headerLen"},
        {REMOVE_ASSET_CHUNK_ID, Bytes(15, 0), "id"},
    };
    // Log and reports are emptied for each case, so a text left by an earlier one cannot satisfy a
    // check.
    for (const Case& c : cases) {
        log.clear();
        reports.writes.clear();
        Dispatch(test::ChunkStreamBuilder().Chunk(c.chunk, c.payload).Bytes());
        char expected[96];
        std::snprintf(expected, sizeof expected, "Chunk 0x%X: asset field %s does not fit", c.chunk, c.field);
        EXPECT_THAT(Reports(), HasSubstr(expected)) << c.field;
        EXPECT_EQ(log, "marker:end ") << expected;
        // No record may be left half made from the fields that did fit.
        EXPECT_EQ(CResourceManager::GetHead(), nullptr) << expected;
    }
}

TEST_F(AssetChunkTest, AnEmbeddedAssetWithoutDataAssertsAndIsSkipped) {
    // Four bytes of padding do not count as data. The log has no load entry, so the handler was
    // not asked.
    Dispatch(Embedded("x", kIdX, "", 4));
    EXPECT_EQ(log, "marker:end ");
    EXPECT_THAT(Asserts(), HasSubstr(test::ReportedText(std::string("Embedded asset x ") + kIdXText + " has no data")));
    EXPECT_EQ(CResourceManager::GetHead(), nullptr);
}

// A stream is outside input: a chunk whose asset cannot be used fails the
// stream there, and nothing after it is built on what is missing.
TEST_F(AssetChunkTest, AStreamWhoseAssetCannotBeUsedFailsAtThatChunk) {
    Bytes fieldPast = test::EmbeddedAssetPayload(Fields("x", kIdX), "data");
    fieldPast.resize(fieldPast.size() - 1);
    // Wraps a raw payload. Embedded builds its own from fields and so cannot carry a damaged one.
    const auto chunk = [](const Bytes& payload) {
        return test::ChunkStreamBuilder().Chunk(LOAD_EMBEDDED_ASSET_CHUNK_ID, payload).Bytes();
    };
    struct Case {
        const char* what;
        Bytes chunk;
        bool refused;
        const char* said;
    };
    // The last member is the tail shared by the stream's fault text and the report. The damaged
    // field is the one that a direct dispatch merely skips; inside a stream it is fatal.
    const Case cases[] = {
        {"refused by its handler", Embedded("x", kIdX, "data"), true, "the TST asset \"x\" did not load"},
        {"a field past the payload", chunk(fieldPast), false,
         "chunk 0x716: asset field embeddedSize does not fit the payload"},
        {"no data", Embedded("x", kIdX, "", 4), false, "the TST asset \"x\" has no data"},
    };
    const Bytes after = test::ChunkStreamBuilder().ChunkText(kMarker, "after", false).Bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Just the first case has the handler refuse, so in the others the failure comes from the
        // chunk itself.
        handler->refuseName = c.refused ? "x" : "";
        log.clear();
        reports.writes.clear();
        asserts.reports.clear();
        // A good asset, the bad chunk, then a marker: the log shows both that dispatch got as far
        // as y and that it stopped before the marker.
        Write("a.str", test::StreamFileWriter().AddStored(Then(Then(Embedded("y", kIdY, "before"), c.chunk), after))
                           .Build()
                           .bytes);
        const HStream a = manager->QueueStream("a.str");
        // A stream that vanishes or dispatches by mistake also ends the wait, so the checks below
        // report it instead of the loop using up its 20000 rounds.
        ASSERT_TRUE(RunUntil([&] {
            const Stream* s = manager->GetStream(a);
            return s == nullptr || s->GetLoadState() == Stream::STATE_ERROR || Status(a) == Stream::STREAM_STATUS_DISPATCHED;
        }));
        ASSERT_NE(manager->GetStream(a), nullptr);
        EXPECT_EQ(manager->GetStream(a)->GetLoadState(), Stream::STATE_ERROR);
        // The stream keeps the reason its owner is told with.
        EXPECT_EQ(std::string(manager->GetStream(a)->GetFault()), std::string("Section 0: ") + c.said);
        // Asserts and reports are joined, so the text may arrive by either way.
        EXPECT_THAT(Asserts() + Reports(), HasSubstr(std::string("ERROR Loading Stream a.str. Section 0: ") + c.said + "\n"));
        EXPECT_EQ(log, "load:y=before ") << "nothing after the refused chunk";

        // A failed stream still holds its reference on y. Unloading gives it back and leaves the
        // registry empty for the next case; -100 is what Status returns once the handle has no
        // stream.
        manager->UnloadStream(manager->GetStream(a));
        ASSERT_TRUE(RunUntil([&] { return Status(a) == -100; }));
        EXPECT_EQ(log, "load:y=before unload:before ");
        EXPECT_EQ(CResourceManager::GetHead(), nullptr);
    }

    // A type this build has no handler for is skipped, as before: the
    // stream goes on past it.
    test::AssetChunkFields unknown = Fields("x", kIdX);
    // The fixture registers a handler for TST alone.
    unknown.type = "ZZZ";
    log.clear();
    Write("b.str", test::StreamFileWriter().AddStored(Then(chunk(test::EmbeddedAssetPayload(unknown, "data")), after))
                       .Build()
                       .bytes);
    const HStream b = manager->QueueStream("b.str");
    ASSERT_TRUE(RunUntil([&] { return Status(b) == Stream::STREAM_STATUS_DISPATCHED; })) << Reports();
    EXPECT_EQ(log, "marker:after ");
    manager->UnloadStream(manager->GetStream(b));
    ASSERT_TRUE(RunUntil([&] { return Status(b) == -100; }));
}

// Two streams share asset X; stream a also holds asset Y twice.
TEST_F(AssetChunkTest, StreamsKeepASharedAssetUntilTheLastOfThemUnloads) {
    Write("a.str", test::StreamFileWriter()
                       .AddStored(Then(Then(Embedded("x", kIdX, "shared"), Embedded("y", kIdY, "own")),
                                       Embedded("y", kIdY, "own")))
                       .Build()
                       .bytes);
    Write("b.str", test::StreamFileWriter().AddStored(Embedded("x", kIdX, "shared", 7)).Build().bytes);
    const HStream a = manager->QueueStream("a.str");
    // Stream a must finish before b is queued, so that a is the one that loads X and b the one
    // that adopts it.
    ASSERT_TRUE(RunUntil([&] { return Status(a) == Stream::STREAM_STATUS_DISPATCHED; })) << Reports();
    const HStream b = manager->QueueStream("b.str");
    ASSERT_TRUE(RunUntil([&] { return Status(b) == Stream::STREAM_STATUS_DISPATCHED; })) << Reports();
    EXPECT_EQ(log, "load:x=shared load:y=own ");
    // X counts one reference per stream, and Y one for each of its two chunks in stream a.
    EXPECT_EQ(Count(kIdX), 2u);
    EXPECT_EQ(Count(kIdY), 2u);

    manager->UnloadStream(manager->GetStream(a));
    ASSERT_TRUE(RunUntil([&] { return Status(a) == -100; }));
    // Both of Y's references leave with stream a, yet its object is unloaded once. X falls from 2
    // to 1 and stays.
    EXPECT_EQ(log, "load:x=shared load:y=own unload:own ");
    EXPECT_EQ(Count(kIdX), 1u);
    EXPECT_EQ(CResourceManager::FindResourceRecord(&kIdY), nullptr);

    manager->UnloadStream(manager->GetStream(b));
    ASSERT_TRUE(RunUntil([&] { return Status(b) == -100; }));
    EXPECT_EQ(log, "load:x=shared load:y=own unload:own unload:shared ");
    EXPECT_EQ(CResourceManager::GetHead(), nullptr);
}

// Shutdown removes what streams still hold; their unloads must not reach it.
TEST_F(AssetChunkTest, RemoveAllLeavesNothingForALaterUnloadToReach) {
    Write("a.str", test::StreamFileWriter().AddStored(Embedded("x", kIdX, "held")).Build().bytes);
    const HStream a = manager->QueueStream("a.str");
    ASSERT_TRUE(RunUntil([&] { return Status(a) == Stream::STREAM_STATUS_DISPATCHED; }));
    // RemoveAll does not mind the stream's reference. The unload that follows must not add a
    // second "unload:held ".
    EXPECT_TRUE(CResourceManager::RemoveAll());
    manager->UnloadStream(manager->GetStream(a));
    ASSERT_TRUE(RunUntil([&] { return Status(a) == -100; }));
    EXPECT_EQ(log, "load:x=held unload:held ");
}

// The stream that loaded a resource holds it: removing the object refuses
// until that stream has let go.
TEST_F(AssetChunkTest, RemoveLeavesAResourceItsStreamHolds) {
    Write("a.str", test::StreamFileWriter().AddStored(Embedded("x", kIdX, "held")).Build().bytes);
    const HStream a = manager->QueueStream("a.str");
    ASSERT_TRUE(RunUntil([&] { return Status(a) == Stream::STREAM_STATUS_DISPATCHED; }));
    void* object = CResourceManager::Find(&kIdX, nullptr, nullptr, nullptr);
    ASSERT_NE(object, nullptr);
    // Outside a stream, a count of 1 is the load's own and Remove accepts it. Here the same number
    // is the stream's hold, so Remove refuses and the object stays.
    EXPECT_EQ(CResourceManager::Remove(object), nullptr);
    EXPECT_THAT(Reports(), HasSubstr("Attempting to remove resource failed locked count 1"));
    EXPECT_EQ(Count(kIdX), 1u);
    manager->UnloadStream(manager->GetStream(a));
    ASSERT_TRUE(RunUntil([&] { return Status(a) == -100; }));
    EXPECT_EQ(log, "load:x=held unload:held ");
}

// A stream abandoned by a reset leaves its assets loaded, and its references
// on them go with it; the next stream that holds one adopts it, and it leaves
// with that stream.
TEST_F(AssetChunkTest, AnAssetAForgottenStreamLeftIsAdoptedByTheNextAndLeavesWithIt) {
    Write("a.str", test::StreamFileWriter().AddStored(Embedded("x", kIdX, "kept")).Build().bytes);
    const HStream a = manager->QueueStream("a.str");
    ASSERT_TRUE(RunUntil([&] { return Status(a) == Stream::STREAM_STATUS_DISPATCHED; }));
    ASSERT_EQ(Count(kIdX), 1u);
    manager->Reset();
    EXPECT_EQ(Count(kIdX), 0u) << "the forgotten stream's reference went with it";
    // Needed beside the count, which would be 0 for a vanished record too.
    EXPECT_NE(CResourceManager::Find(&kIdX, nullptr, nullptr, nullptr), nullptr) << "still loaded";
    const HStream again = manager->QueueStream("a.str");
    ASSERT_TRUE(RunUntil([&] { return Status(again) == Stream::STREAM_STATUS_DISPATCHED; }));
    // A single load entry: the second stream takes the object already there and raises its count
    // from 0 to 1.
    EXPECT_EQ(log, "load:x=kept ");
    EXPECT_EQ(Count(kIdX), 1u);
    manager->UnloadStream(manager->GetStream(again));
    ASSERT_TRUE(RunUntil([&] { return Status(again) == -100; }));
    EXPECT_EQ(log, "load:x=kept unload:kept ");
    EXPECT_EQ(CResourceManager::GetHead(), nullptr);
}

// A reset while a stream is half dispatched sends it through its unload:
// what its first section loaded hears it and goes, references and all.
TEST_F(AssetChunkTest, AResetDuringAStreamsDispatchUnloadsWhatItHadLoaded) {
    KompakCompressor kompak;
    manager->RegisterCompressor(&kompak);
    std::string big;
    // The changing numbers keep the text from being one repeated phrase: i = 1 gives 7919, and i =
    // 13 gives 102947 % 100000 = 2947. The size is there so that decompression lasts long enough
    // for the loop below to see it under way.
    for (int i = 0; big.size() < 600000; ++i) big += "payload " + std::to_string(i * 7919 % 100000) + " ";
    const Bytes rest = test::ChunkStreamBuilder().ChunkText(kMarker + 1, big, false).Bytes();
    Write("a.str", test::StreamFileWriter().AddStored(Embedded("x", kIdX, "half")).AddKompak(rest).Build().bytes);
    const HStream a = manager->QueueStream("a.str");
    // Waits for the moment between the sections: the stored one has loaded x, and the packed one
    // is still being decompressed.
    ASSERT_TRUE(RunUntil([&] {
        return Count(kIdX) == 1u && manager->GetDispatchStatus() == StreamManager::DispatchState::DECOMPRESSING;
    }));
    manager->Reset();
    // Unlike a fully dispatched stream, which a reset forgets at once, this one keeps its handle
    // until its unload has run.
    ASSERT_EQ(Status(a), Stream::STREAM_STATUS_UNLOAD_PENDING);
    ASSERT_TRUE(RunUntil([&] { return Status(a) == -100; }));
    EXPECT_EQ(log, "load:x=half unload:half ");
    EXPECT_EQ(CResourceManager::GetHead(), nullptr);
    // The compressor is a local of this test and is gone before TearDown runs, so the manager has
    // to let go of it here.
    manager->UnregisterCompressor(&kompak);
}

}  // namespace
