/*
 * Checks how a stream track turns nodes into requests on the recording sound library, and how it
 * reports those requests back. PlayNode converts a node offset to bytes and queues from the file
 * or the cache; the number it returns is the request handle, counting up from 0x2000. The tests
 * then rewrite the recorder's request and stream state by hand and read the track's status, queued
 * times and capacity. Traces end in the lock depth, so they also pin which calls run inside the
 * lock.
 */
#include "audio/orvane/pathtosnd.h"

#include "tests/audio/orvane/sndbindingfixture.h"

namespace test {
namespace {

using StreamTrackTest = SndBindingTest;
using Strings = std::vector<std::string>;

// Chunks as the stream walks them: id, then the whole chunk's size.
void PutChunk(std::vector<uint8_t>& cache, size_t at, uint32_t id, uint32_t size) {
    // Writes only the 8-byte header and leaves the payload as it was. The size counts the header,
    // so a chunk at 0x2000 of size 0x100 puts the next one at 0x2100.
    PathStoreLE32(cache.data() + at, id);
    PathStoreLE32(cache.data() + at + 4, size);
}

TEST_F(StreamTrackTest, NodesQueueFromTheFileOrFromACacheHoldingTheirWholeRun) {
    auto stream = Stream();
    // Offset 0x40 is byte 0x2000.
    EXPECT_EQ(stream->PlayNode(1, 0x40, 3, 0, 500), 0x2000);
    // Node offsets count units of 0x80 bytes: 0x40 x 0x80 = 0x2000, which the trace prints as
    // 8192.
    EXPECT_EQ(snd.Trace(), (Strings{"SNDSTRM_queuefile(0,0,8192,\"music\\score.mus\")@0"}));

    std::vector<uint8_t> cache(0x3000, 0);
    PutChunk(cache, 0x2000, SNDSTRM_DATAID, 0x100);
    PutChunk(cache, 0x2100, SNDSTRM_ENDID, 8);
    ASSERT_EQ(stream->CacheStreamData(cache.data(), static_cast<uint32_t>(cache.size())), 0);
    // Drops what was recorded so far, so the trace below holds PlayNode's calls alone.
    snd.calls.clear();
    EXPECT_EQ(stream->PlayNode(2, 0x40, 1, 0, 500), 0x2001);
    EXPECT_EQ(snd.Trace(), (Strings{"SNDSTRM_queuemem(0,0,8192)@0"}));
    // The request points into the caller's own buffer, with the offset passed separately. The
    // vector must therefore stay alive and keep its storage while the track uses it.
    EXPECT_EQ(snd.calls.back().pointer, cache.data());

    // The stream would read on past the cache: such nodes come from the file.
    struct Case {
        const char* what;
        uint32_t dataSize;
        uint32_t endId;
        uint32_t endSize;
    };
    // In the first case the end chunk starts at 0x2000 + 0xFF8 = 0x2FF8. Its header just fits the
    // 0x3000-byte cache, but its 16 bytes run 8 past the end. In the second, the walk meets only
    // zeros after 0x2108.
    const Case cases[] = {
        {"end chunk past the cache", 0xFF8, SNDSTRM_ENDID, 16},
        {"no end chunk", 0x100, SNDSTRM_DATAID, 8},
        {"chunk size below its header", 4, SNDSTRM_ENDID, 8},
    };
    for (const Case& c : cases) {
        // Edits the cache in place; it is not handed to the track again.
        std::fill(cache.begin() + 0x2000, cache.end(), 0);
        PutChunk(cache, 0x2000, SNDSTRM_DATAID, c.dataSize);
        PutChunk(cache, 0x2000 + c.dataSize, c.endId, c.endSize);
        snd.calls.clear();
        stream->PlayNode(2, 0x40, 1, 0, 500);
        EXPECT_EQ(snd.Names(), (Strings{"SNDSTRM_queuefile"})) << c.what;
    }
    snd.calls.clear();
    // 0x60 x 0x80 = 0x3000, the first byte after the cache. The handle is 0x2005 because the three
    // cases above took 0x2002 to 0x2004.
    EXPECT_EQ(stream->PlayNode(2, 0x60, 1, 0, 500), 0x2005);
    EXPECT_EQ(snd.Names(), (Strings{"SNDSTRM_queuefile"})) << "a node past the cache";

    snd.Script("SNDSTRM_queuefile", {-13});
    EXPECT_EQ(stream->PlayNode(4, 0x1, 1, 0, 500), -13);
    EXPECT_TRUE(Reported("( 1strm )  Play stream err -13\n : node 4 handle 0\n offset 0x80\n"));
    EXPECT_EQ(stream->GetQueuedTime(0), 0) << "a refused request takes no record";
}

TEST_F(StreamTrackTest, RefreshSumsTheLiveRequestsAndFreesFinishedOnes) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    auto stream = Stream();
    ASSERT_EQ(stream->PlayNode(1, 0, 0, 0, 500), 0x2000);
    ASSERT_EQ(stream->PlayNode(2, 0, 0, 0, 600), 0x2001);
    ASSERT_EQ(stream->PlayNode(3, 0, 0, 0, 700), 0x2002);
    // The queued total is 400 + 600 + 700 = 1700: the playing request counts its remaining 400,
    // while the other two count the durations given to PlayNode.
    snd.requests[0x2000] = {2, 100, 400, 300};  // playing
    snd.requests[0x2001] = {1, 0, 0, 200};      // loaded behind it
    snd.requests[0x2002] = {0, 0, 0, 0};        // waiting: its own duration
    snd.stream.requests = 3;
    snd.calls.clear();
    Entered(kTrack0, [&] {
        Path::PathTrackStatus s{};
        EXPECT_EQ(stream->GetStatus(&s), 1);
        // Word 0 the oldest live node, words 3, 4, 6 the newest request.
        const int32_t expected[14] = {1, 0, 2, 3, 0x2002, 0, 700, 700, 175, 400, 400, 50, 500, 1700};
        for (int w = 0; w < 14; ++w) EXPECT_EQ(s.word[w], expected[w]) << "word " << w;
    });
    for (const std::string& call : snd.Trace()) EXPECT_EQ(call.back(), '1') << call << " runs inside the lock";
    // Index 0 is the newest request and higher ones go back in time; -1 asks for the sum.
    EXPECT_EQ(stream->GetQueuedTime(0), 700);
    EXPECT_EQ(stream->GetQueuedTime(1), 600);
    EXPECT_EQ(stream->GetQueuedTime(2), 400);
    EXPECT_EQ(stream->GetQueuedTime(3), PATH_ERR_BAD);
    EXPECT_EQ(stream->GetQueuedTime(-1), 1700);

    // Finished requests are freed; a full stream cannot queue.
    snd.requests.clear();
    // Four requests fill the stream, as the fixture creates it with room for four.
    snd.stream.requests = 4;
    stream->Invalidate();
    EXPECT_EQ(stream->CanQueue(), 0);
    EXPECT_EQ(stream->GetQueuedTime(0), PATH_ERR_BAD);
    snd.stream.requests = 0;
    stream->Invalidate();
    EXPECT_EQ(stream->CanQueue(), 1);
}

TEST_F(StreamTrackTest, StatusTimesFollowPitchAndStretchAndAreScaledOnce) {
    auto stream = Stream();
    ASSERT_EQ(stream->PlayNode(-1, 0, 0, 0, 1000), 0x2000);
    snd.requests[0x2000] = {2, 200, 800, 800};
    // A multiplier, not the request handle of the same value: 0x1000 is normal speed, so 0x2000
    // halves the times, 1000 to 500 and 800 to 400.
    ASSERT_EQ(stream->SetPitchMult(0x2000), 0);
    Path::PathTrackStatus first{}, second{};
    stream->GetStatus(&first);
    stream->GetStatus(&second);
    EXPECT_EQ(first.word[6], 500) << "double pitch: half the node length";
    EXPECT_EQ(first.word[9], 400);
    EXPECT_EQ(first.word[13], 400);
    // Scaling an already scaled time would give 250 in word 6 on the second call.
    for (int w = 0; w < 14; ++w) EXPECT_EQ(second.word[w], first.word[w]) << "word " << w;
    ASSERT_EQ(stream->SetStretchMult(0x2000), 0);
    stream->GetStatus(&first);
    // Doubled stretch cancels doubled pitch, so the node is back to its full 1000.
    EXPECT_EQ(first.word[6], 1000);
    stream->Pause(1);
    stream->GetStatus(&first);
    EXPECT_EQ(first.word[6], 0x7FFFFFFF) << "a paused stream never ends";
    EXPECT_EQ(first.word[0], -1);
}

TEST_F(StreamTrackTest, StopHoldAndAdoptedStreams) {
    auto stream = Stream();
    ASSERT_EQ(stream->PlayNode(1, 0, 0, 0, 500), 0x2000);
    ASSERT_EQ(stream->PlayNode(2, 0, 0, 0, 500), 0x2001);
    snd.calls.clear();
    EXPECT_EQ(stream->ModifyHold(50), 0);
    EXPECT_EQ(stream->Stop(), 0);
    // The hold goes to the newest request, 8193 = 0x2001, while the purge takes the stream handle
    // and drops both.
    EXPECT_EQ(snd.Trace(), (Strings{"SNDSTRM_modifyhold(8193,50)@1", "SNDSTRM_purge(0)@1"}));
    EXPECT_EQ(stream->CanQueue(), 1);

    void* memory = nullptr;
    // A track that still has a stream refuses another, so detaching has to come first. Detaching
    // passes the memory to the caller, and a second detach finds nothing to give.
    EXPECT_EQ(stream->AttachStream(7, nullptr), PATH_ERR_BUSY);
    EXPECT_EQ(stream->DetachStream(&memory), 0);
    EXPECT_NE(memory, nullptr);
    EXPECT_EQ(stream->DetachStream(&memory), PATH_ERR_BUSY);
    EXPECT_EQ(stream->AttachStream(7, memory), 0) << "the track frees the memory it adopts";
    EXPECT_EQ(stream->GetSoundHandle(), 7);
}

}  // namespace
}  // namespace test
