/*
 * Builds chunk data byte by byte, feeds it to streams from memory or through the fixture's memory
 * device, and checks what the ring hands back along with the aborts and warnings that are raised.
 * A source is queued, its chunks are sorted by filters onto taps, a test takes them with
 * STREAM_get, and STREAM_release gives their room back so that a stalled stream can read on.
 * Memory sources are read on the calling thread, so their effects are checked at once; file
 * sources are read by a worker, so those tests poll with WaitFor first. Each stream lives inside a
 * buffer the fixture owns, and must be destroyed before the library is shut down and the buffer
 * freed.
 */
#include "basaltcore/file/stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "basaltcore/debug/print.h"
#include "basaltcore/system/thread.h"
#include "tests/basaltcore/file/filesysfixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Put32 writes the low byte first, so in the data this id is the bytes 45 4E 44 00, the letters
// followed by a zero.
constexpr uint32_t kEnd = 0x444E45;  // "END"
// The smallest ring STREAM_create takes: the creation test is refused with one byte less and
// accepted with exactly this. Most tests use it, so that a few thousand bytes of chunks are enough
// to fill the ring or wrap it.
constexpr uint32_t kMinRing = 6144;

// Polls on the calling thread, so the condition may take locks and call the library. It returns
// false only after some 20000 sleeps, and callers wrap it in ASSERT_TRUE to leave the test at that
// point instead of checking a half-finished stream.
template <typename Condition>
bool WaitFor(Condition condition) {
    // The bound only keeps a broken build from hanging the run.
    for (int i = 0; i < 20000; ++i) {
        if (condition()) return true;
        THREAD_sleep(1);
    }
    // One last look after the final sleep, so that a condition which came true during it still
    // counts.
    return condition();
}

// Reads byte by byte, low byte first, so the address needs no alignment; chunk sizes such as 37
// would make a direct 32-bit load unsafe to assume. The top byte is widened to unsigned before the
// shift, because shifting it by 24 as an int could run into the sign bit.
uint32_t Load32(const void* at) {
    const unsigned char* p = static_cast<const unsigned char*>(at);
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The counterpart of Load32: the low byte goes out first whatever the host's byte order. 0x0100
// becomes 00 01 00 00.
void Put32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// Chunk sources. Every chunk's payload starts with its ordinal and goes on
// with bytes derived from it, so a delivered chunk can be checked whole.
class Source {
public:
    // The size counts the 8-byte header, so the payload runs from index 8 to size - 1 and a size
    // of 8 gives a bare header. The second chunk added has ordinal 1, so its first payload byte is
    // 1 * 7 + 8 = 15.
    Source& Add(uint32_t id, uint32_t size) {
        Put32(m_bytes, id);
        Put32(m_bytes, size);
        for (uint32_t i = 8; i < size; ++i) m_bytes.push_back(PayloadByte(m_count, i));
        ++m_count;
        return *this;
    }
    // A header as given, followed by `payload` bytes.
    Source& Raw(uint32_t id, uint32_t sizeWord, uint32_t payload) {
        Put32(m_bytes, id);
        Put32(m_bytes, sizeWord);
        m_bytes.append(payload, '\0');
        // A raw chunk uses up an ordinal too, so chunks added after it are still checked by their
        // position in the source.
        ++m_count;
        return *this;
    }
    // Only the header is written here. The stream enlarges the end chunk in the ring up to the
    // next alignment boundary, which is why tests compare its id and never use Intact on it.
    Source& End() { return Add(kEnd, 8); }
    Source& Pad(size_t to) {
        // Zero filler is not a chunk and takes no ordinal: after two chunks, an end chunk and
        // padding, the next chunk added has ordinal 3.
        m_bytes.resize(to, '\0');
        return *this;
    }
    // A reference to the live string. A stalled stream goes on reading from a queued memory block
    // later, so the source must outlive the reading and must not be added to meanwhile, as growing
    // the string could move its bytes.
    const std::string& Bytes() const { return m_bytes; }
    uint32_t Size() const { return static_cast<uint32_t>(m_bytes.size()); }

    // The position term exposes bytes that were shifted, the ordinal term exposes bytes taken from
    // another chunk. The result wraps at 256, and since 7 is odd, two ordinals give the same byte
    // only when they differ by a multiple of 256.
    static char PayloadByte(uint32_t ordinal, uint32_t at) { return static_cast<char>(ordinal * 7 + at); }

private:
    std::string m_bytes;
    // Ordinal of the next chunk, counting end chunks and raw ones as well.
    uint32_t m_count = 0;
};

// True when the chunk carries the id, size and payload the source gave chunk `ordinal`.
bool Intact(const void* chunk, uint32_t id, uint32_t size, uint32_t ordinal) {
    // The null test comes first, so the result of STREAM_get can be passed in directly. The size
    // is compared before the payload loop relies on it, which keeps a wrong header from being
    // reported as a payload difference.
    if (chunk == nullptr || Load32(chunk) != id || Load32(static_cast<const char*>(chunk) + 4) != size) return false;
    const char* bytes = static_cast<const char*>(chunk);
    for (uint32_t i = 8; i < size; ++i)
        if (bytes[i] != Source::PayloadByte(ordinal, i)) return false;
    return true;
}

// Collects what the runtime prints on the alert and file channels.
class PrintCapture {
public:
    // The instance is published before the callback is installed, because a print may arrive from
    // another thread as soon as the device is enabled. With a single static pointer, only one
    // capture can exist at a time.
    PrintCapture() {
        s_current = this;
        PRINT_setdevice(kDevice, "capture", &Receive);
        PRINT_setdeviceenable(kDevice, 1);
        PRINT_setchannelenable(PRINT_CH_ALERT, 1);
        PRINT_setchannelenable(PRINT_CH_FILE, 1);
    }
    // Undone in the opposite order: the device is switched off and its callback removed before the
    // pointer is cleared.
    ~PrintCapture() {
        PRINT_setchannelenable(PRINT_CH_FILE, 0);
        PRINT_setdeviceenable(kDevice, 0);
        PRINT_setdevice(kDevice, nullptr, nullptr);
        s_current = nullptr;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_texts.clear();
    }
    // Returns copies made under the lock, so a worker that prints later does not disturb a check
    // in progress.
    std::vector<std::string> On(int32_t channel) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> texts;
        for (const auto& [c, text] : m_texts)
            if (c == channel) texts.push_back(text);
        return texts;
    }

private:
    static constexpr int32_t kDevice = 7;
    // The callback gets no user pointer, so it finds its instance through s_current. The text is
    // copied into a string under the lock, since prints can come from the library's threads while
    // the test reads the list.
    static void Receive(int32_t channel, const char* text) {
        if (s_current == nullptr) return;
        std::lock_guard<std::mutex> lock(s_current->m_mutex);
        s_current->m_texts.emplace_back(channel, text);
    }
    static inline PrintCapture* s_current = nullptr;
    std::mutex m_mutex;
    std::vector<std::pair<int32_t, std::string>> m_texts;
};

// Keeps hold of the streams and of the memory under them. A test that destroys a stream itself has
// to say so through Destroyed; the rest are destroyed in TearDown.
class StreamTest : public test::FileSysFixture {
protected:
    // The base goes first because it calls PRINT_init, and the capture's device and channels are
    // set up on top of that.
    void SetUp() override {
        FileSysFixture::SetUp();
        prints = std::make_unique<PrintCapture>();
    }
    // Streams go first, while the library still runs and their buffers still exist. The capture
    // goes last, so that anything printed during shutdown still has a receiver.
    void TearDown() override {
        for (STREAM_HANDLE stream : m_live) STREAM_destroy(stream);
        FileSysFixture::TearDown();
        prints.reset();
    }

    // A stream whose ring takes `ring` bytes beyond the control part. The
    // ring is aligned inside the buffer, so its usable size follows the
    // buffer's address: with `offset` the buffer starts that many bytes past
    // a 128-byte boundary, otherwise wherever the heap puts it.
    STREAM_HANDLE Make(int32_t taps = 1, int32_t filters = 1, uint32_t ring = kMinRing, int32_t requests = 4,
                       int32_t offset = -1) {
        // The control part grows with the three counts, so it is added on top of the ring size: a
        // test asking for 6144 gets the same ring allowance whatever its taps and filters.
        uint32_t size = STREAM_controlsize(requests, filters, taps) + ring;
        m_buffers.emplace_back(new unsigned char[size + STREAM_ALIGN]);
        unsigned char* buffer = m_buffers.back().get();
        if (offset >= 0) {
            const uintptr_t at = reinterpret_cast<uintptr_t>(buffer);
            buffer += (STREAM_ALIGN - at % STREAM_ALIGN) % STREAM_ALIGN + static_cast<uint32_t>(offset);
        }
        STREAM_HANDLE stream = STREAM_create(requests, filters, taps, buffer, size);
        // A refused creation returns null and is not remembered, so TearDown destroys only streams
        // that exist.
        if (stream != nullptr) m_live.push_back(stream);
        return stream;
    }
    STREAM_HANDLE MakeAt(int32_t offset) { return Make(1, 1, kMinRing, 4, offset); }
    // Call this after STREAM_destroy on a stream from Make; otherwise TearDown would destroy it a
    // second time and raise the invalid-handle abort. A handle that is not in the list changes
    // nothing.
    void Destroyed(STREAM_HANDLE stream) { m_live.erase(std::remove(m_live.begin(), m_live.end(), stream), m_live.end()); }

    // Takes every chunk pending on the tap, releasing each; their ids.
    std::vector<uint32_t> Drain(STREAM_HANDLE tap, STREAM_HANDLE owner) {
        std::vector<uint32_t> ids;
        // Each chunk is released before the next is asked for, which lets a stalled memory source
        // refill the ring inside this loop. The id is read before the release, after which the
        // chunk's memory may be reused. Chunks are taken from a tap but given back to the stream
        // that owns the ring, hence the two handles.
        while (void* chunk = STREAM_get(tap)) {
            ids.push_back(Load32(chunk));
            STREAM_release(owner, chunk);
        }
        return ids;
    }

    // Held by pointer so that its lifetime can start after the base SetUp and end after the base
    // TearDown.
    std::unique_ptr<PrintCapture> prints;

private:
    // The buffers stay until the fixture itself is destroyed, past the end of every stream in
    // them. Each one is a separate allocation, so growing the vector moves only the pointers and
    // never a ring.
    std::vector<std::unique_ptr<unsigned char[]>> m_buffers;
    std::vector<STREAM_HANDLE> m_live;
};

// ---- creation and set-up ----

TEST_F(StreamTest, CreateChecksItsCountsAndTheBufferSize) {
    const uint32_t control = STREAM_controlsize(2, 1, 1);
    // Sized for more requests, filters and taps than any case asks for, so a case with a bad count
    // is refused for that count and not for lack of room.
    std::vector<unsigned char> buffer(STREAM_controlsize(300, 17, 17) + kMinRing);
    struct Case {
        int32_t requests, filters, taps;
        uint32_t size;
        std::string message;
    };
    // The control size is only known at run time, so the expected text is formatted here: one byte
    // short of the minimum, and the minimum itself.
    char tooSmall[128];
    std::snprintf(tooSmall, sizeof tooSmall, "STREAM_create - stream buffer too small (size = %u, minsize = %u bytes)\n",
                  control + kMinRing - 1, control + kMinRing);
    const uint32_t big = static_cast<uint32_t>(buffer.size());
    // Each row has one thing wrong and expects exactly one abort, so creation has to stop at the
    // first bad argument.
    const Case cases[] = {
        {1, 1, 1, big, "STREAM_create - a minimum of two requests is required\n"},
        {257, 1, 1, big, "STREAM_create - too many requests (257)\n"},
        {2, 0, 1, big, "STREAM_create - invalid number of filters (0)\n"},
        {2, 17, 1, big, "STREAM_create - invalid number of filters (17)\n"},
        {2, 2, 0, big, "STREAM_create - invalid number of taps (0)\n"},
        {2, 2, 3, big, "STREAM_create - invalid number of taps (3)\n"},
        {2, 1, 1, control + kMinRing - 1, tooSmall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        aborts.aborts.clear();
        EXPECT_EQ(STREAM_create(c.requests, c.filters, c.taps, buffer.data(), c.size), nullptr);
        EXPECT_THAT(AbortTexts(), ElementsAre(c.message));
    }
    aborts.aborts.clear();
    STREAM_HANDLE stream = STREAM_create(2, 1, 1, buffer.data(), control + kMinRing);
    ASSERT_NE(stream, nullptr);
    // Aligning the ring inside the buffer can cost a little, and the check allows for 8 bytes:
    // 6136 or more is accepted.
    EXPECT_GE(STREAM_buffersize(stream), kMinRing - 8);
    EXPECT_EQ(STREAM_state(stream), STREAM_STATE_IDLE);
    EXPECT_EQ(STREAM_tapnum(stream), 1);
    // Tap 1 is the stream's own handle, which is why tests with one tap pass the stream wherever a
    // tap is expected.
    EXPECT_EQ(STREAM_taphandle(stream, 1), stream);
    EXPECT_EQ(STREAM_taphandle(stream, 2), nullptr);
    EXPECT_THAT(AbortTexts(), ElementsAre("STREAM_taphandle - invalid tap number\n"));

    // The ring starts 128-aligned, behind filler that marks the control part.
    Source source;
    source.Add(1, 16).End();
    // With a size of 0 no length is given, and reading stops at the end chunk. A block without an
    // end chunk needs its real size.
    ASSERT_NE(STREAM_queuemem(stream, source.Bytes().data(), 0, kEnd), 0u);
    unsigned char* first = static_cast<unsigned char*>(STREAM_get(stream));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 128, 0u);
    EXPECT_EQ(first[-1], 0x55);
    STREAM_destroy(stream);
}

TEST_F(StreamTest, ReadSizeFollowsTheRingSize) {
    Source source;
    // Ten chunks and the end header make 10008 bytes, so even the largest read expected below,
    // 8192, lies inside the file.
    for (int i = 0; i < 10; ++i) source.Add(1, 1000);
    source.End();
    memory.AddFile("M:s.bin", source.Bytes());
    const std::pair<uint32_t, std::string> cases[] = {
        {kMinRing, "read 2048"}, {16383, "read 2048"}, {16384, "read 4096"}, {32768, "read 8192"}};
    for (const auto& [ring, read] : cases) {
        SCOPED_TRACE(ring);
        memory.ClearLog();
        STREAM_HANDLE stream = Make(1, 1, ring);
        ASSERT_NE(STREAM_queuefile(stream, "M:s.bin", 0, kEnd), 0u);
        // Small rings stall on these 10008 bytes while the 32768-byte one reads to the end, so the
        // wait accepts any state other than running.
        ASSERT_TRUE(WaitFor([&] { return STREAM_state(stream) != STREAM_STATE_RUNNING; }));
        ASSERT_GE(memory.Log().size(), 2u);
        // Entry 0 of the log is the open, entry 1 the first read. The sizes on either side of
        // 16384 show the step: 16383 still reads 2048 at a time, 16384 reads 4096.
        EXPECT_EQ(memory.Log()[1], read);
        // Stops the stream before the next round clears the log, so no late read of this one lands
        // in it.
        STREAM_kill(stream);
    }
}

TEST_F(StreamTest, FiltersSortChunksOntoTapsInOrder) {
    STREAM_HANDLE stream = Make(2, 4);
    STREAM_HANDLE tap2 = STREAM_taphandle(stream, 2);
    // The first filter whose value equals the id under its mask decides. 0x4D and 0x324D both
    // leave 0x4D under 0xFF and go to tap 1. 0x0100 fails filter 1 and matches filter 2, so it is
    // discarded; 0x77 reaches filter 3 and aborts. 0x1234 and the end id match none of these and
    // fall through to filter 4.
    STREAM_setfilter(stream, 1, 0xFF, 0x4D, 1);
    STREAM_setfilter(stream, 2, 0xFF00, 0x0100, STREAM_TAP_DISCARD);
    STREAM_setfilter(stream, 3, 0xFF, 0x77, STREAM_TAP_ABORT);
    // A zero mask with a zero value matches any id, so nothing can leave the filters without a
    // destination.
    STREAM_setfilter(stream, 4, 0, 0, 2);
    Source source;
    source.Add(0x4D, 20).Add(0x1234, 30).Add(0x0100, 40).Add(0x77, 24).Add(0x324D, 50).End();
    uint32_t request = STREAM_queuemem(stream, source.Bytes().data(), 0, kEnd);
    ASSERT_NE(request, 0u);
    // Memory sources are read on the queueing thread.
    EXPECT_EQ(STREAM_state(stream), STREAM_STATE_IDLE);
    EXPECT_THAT(AbortTexts(), ElementsAre("STREAM - chunk received at abort tap\n"));
    // Only tap 1 is counted: 20 bytes of 0x4D and 50 of 0x324D.
    EXPECT_EQ(STREAM_gettable(stream), 70u);
    EXPECT_EQ(STREAM_taprequestid(stream), request);
    EXPECT_EQ(STREAM_requeststate(stream, request), STREAM_REQUEST_ENDED);

    void* a = STREAM_get(stream);
    void* b = STREAM_get(stream);
    EXPECT_EQ(STREAM_get(stream), nullptr);
    EXPECT_TRUE(Intact(a, 0x4D, 20, 0));
    // Ordinal 4 because the chunks that were discarded or aborted still had their places in the
    // source.
    EXPECT_TRUE(Intact(b, 0x324D, 50, 4));
    EXPECT_TRUE(STREAM_isendofstream(stream));
    EXPECT_FALSE(STREAM_isendofstream(tap2));  // still holds chunks, though reading has ended

    void* c = STREAM_get(tap2);
    EXPECT_TRUE(Intact(c, 0x1234, 30, 1));
    unsigned char* end = static_cast<unsigned char*>(STREAM_get(tap2));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(Load32(end), kEnd);
    // The end chunk is padded so that it ends on a 128-byte boundary.
    const uint32_t endSize = Load32(end + 4);
    EXPECT_GE(endSize, 8u);
    EXPECT_EQ((reinterpret_cast<uintptr_t>(end) + endSize) % 128, 0u);
    EXPECT_TRUE(STREAM_isendofstream(tap2));
    EXPECT_EQ(STREAM_taprequestid(tap2), 0u);

    // Discarded and aborted chunks never count as used.
    EXPECT_EQ(STREAM_bufferusage(stream), 20u + 50u + 30u + endSize);
    // Usage drops on release and not on STREAM_get, so all four taken chunks were still counted
    // above. Those from tap 2 also go back through the stream.
    for (void* chunk : {a, b, c, static_cast<void*>(end)}) STREAM_release(stream, chunk);
    EXPECT_EQ(STREAM_bufferusage(stream), 0u);
}

TEST_F(StreamTest, SetFilterRefusesBadArguments) {
    STREAM_HANDLE stream = Make(2, 3);
    struct Case {
        int32_t number;
        uint32_t mask, value;
        int32_t tap;
        const char* message;
    };
    // With three filters, 0 and 4 lie just outside the valid numbers. Filter 3 is the last, and a
    // mask of 0xFF would let some ids match nothing. Taps 3 and -3 fail because the stream has two
    // taps and -3 is none of the special ones.
    const Case cases[] = {
        {0, 0xFF, 1, 1, "STREAM_setfilter - invalid filter number\n"},
        {4, 0xFF, 1, 1, "STREAM_setfilter - invalid filter number\n"},
        {3, 0xFF, 1, 1, "STREAM_setfilter - last filter must be null\n"},
        {1, 0xFF, 1, 3, "STREAM_setfilter - invalid tap number\n"},
        {1, 0xFF, 1, -3, "STREAM_setfilter - invalid tap number\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        aborts.aborts.clear();
        STREAM_setfilter(stream, c.number, c.mask, c.value, c.tap);
        EXPECT_THAT(AbortTexts(), ElementsAre(c.message));
    }
    // Not while chunks are being sorted: a stalled stream is not idle.
    Source source;
    // 10000 bytes cannot fit a ring of about 6144, and a memory source is read before
    // STREAM_queuemem returns, so the stream is already stalled on the next line.
    for (int i = 0; i < 10; ++i) source.Add(1, 1000);
    source.End();
    STREAM_queuemem(stream, source.Bytes().data(), 0, kEnd);
    ASSERT_EQ(STREAM_state(stream), STREAM_STATE_STALLED);
    aborts.aborts.clear();
    STREAM_setfilter(stream, 1, 0xFF, 1, 2);
    EXPECT_THAT(AbortTexts(), ElementsAre("STREAM_setfilter - stream must be idle to set filter\n"));

    aborts.aborts.clear();
    // The smaller number is the more urgent one. Equal values are refused as if low outranked
    // high, 300 is refused for its range, and 200 with 10 passes, so three calls leave two
    // messages.
    STREAM_setpriority(stream, 100, 100);
    STREAM_setpriority(stream, 300, 10);
    STREAM_setpriority(stream, 200, 10);
    EXPECT_THAT(AbortTexts(), ElementsAre("STREAM_setpriority - prioritylow is a higher priority than priorityhigh.\n",
                                          "STREAM_setpriority - priorities must be 0-255.\n"));
}

TEST_F(StreamTest, EachSourceStartsOnTheBoundaryAfterThePreviousEndChunk) {
    STREAM_HANDLE stream = Make();
    Source first;
    // The data chunks take 137 bytes, so the end chunk has to grow from 8 to 119 bytes to finish
    // at 256, where the second source can begin.
    first.Add(1, 100).Add(2, 37).End();
    Source second;
    second.Add(3, 24).End();
    uint32_t a = STREAM_queuemem(stream, first.Bytes().data(), 0, kEnd);
    // The first source was queued with size 0 and this one with its exact length; both must end at
    // their end chunk.
    uint32_t b = STREAM_queuemem(stream, second.Bytes().data(), second.Size(), kEnd);
    EXPECT_EQ(STREAM_taprequestid(stream), a);
    EXPECT_EQ(STREAM_requeststate(stream, a), STREAM_REQUEST_ENDED);
    EXPECT_EQ(STREAM_requeststate(stream, b), STREAM_REQUEST_ENDED);
    std::vector<unsigned char*> chunks;
    while (unsigned char* chunk = static_cast<unsigned char*>(STREAM_get(stream))) {
        chunks.push_back(chunk);
        // Three chunks are the whole first source with its end chunk. The tap reports the request
        // of the oldest chunk still pending, so it must now have moved on to the second.
        if (chunks.size() == 3) {
            EXPECT_EQ(STREAM_taprequestid(stream), b);
        }
    }
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_EQ(chunks[3], chunks[2] + Load32(chunks[2] + 4));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(chunks[3]) % 128, 0u);
    EXPECT_TRUE(Intact(chunks[3], 3, 24, 0));
    EXPECT_EQ(STREAM_requeststate(stream, 0), 0);
    // Neither 0 nor a + 256 names a request here. Both must give 0 and not the state of some other
    // request.
    EXPECT_EQ(STREAM_requeststate(stream, a + 256), 0);
}

// ---- the ring ----

TEST_F(StreamTest, MemorySourcesWrapAroundTheRingIntact) {
    STREAM_HANDLE stream = Make();
    Source source;
    std::vector<uint32_t> sizes;
    for (uint32_t i = 0; i < 80; ++i) {
        // Sizes jump about between 9 and 1508 bytes, so chunk ends meet the end of the ring at
        // many different distances: 9, 406, 803, 1200, then 97.
        sizes.push_back(9 + (i * 397) % 1500);
        source.Add(i, sizes.back());
    }
    source.End();
    ASSERT_NE(STREAM_queuemem(stream, source.Bytes().data(), 0, kEnd), 0u);
    uint32_t ordinal = 0;
    int wraps = 0;
    unsigned char* previous = nullptr;
    while (unsigned char* chunk = static_cast<unsigned char*>(STREAM_get(stream))) {
        // Chunks are delivered in order, so an address below the previous one means the ring
        // started over. The previous chunk is already released here, and only its address is
        // compared.
        if (previous != nullptr && chunk < previous) ++wraps;
        previous = chunk;
        if (ordinal < sizes.size()) {
            EXPECT_TRUE(Intact(chunk, ordinal, sizes[ordinal], ordinal)) << ordinal;
        } else {
            EXPECT_EQ(Load32(chunk), kEnd);
        }
        ++ordinal;
        STREAM_release(stream, chunk);  // reading goes on here, on this thread
    }
    EXPECT_EQ(ordinal, sizes.size() + 1);
    EXPECT_GT(wraps, 3);
    EXPECT_TRUE(STREAM_isendofstream(stream));
    EXPECT_TRUE(aborts.aborts.empty());
}

TEST_F(StreamTest, FileSourcesWrapAroundTheRingIntactAndAligned) {
    Source source;
    std::vector<uint32_t> sizes;
    for (uint32_t i = 0; i < 80; ++i) {
        // Up to 1508 bytes: a chunk that is waiting can always move to the
        // start of this ring once everything before it has been released.
        sizes.push_back(9 + (i * 677) % 1500);
        source.Add(i, sizes.back());
    }
    source.End();
    memory.AddFile("M:movie.bin", source.Bytes());
    STREAM_HANDLE stream = Make();
    ASSERT_NE(STREAM_queuefile(stream, "M:movie.bin", 0, kEnd), 0u);
    uint32_t ordinal = 0;
    int wraps = 0;
    unsigned char* previous = nullptr;
    for (;;) {
        // The worker may still be reading, so an empty tap alone proves nothing. After this wait a
        // null from STREAM_get can only mean the end of the stream, which is what ends the loop.
        ASSERT_TRUE(WaitFor([&] { return STREAM_gettable(stream) != 0 || STREAM_isendofstream(stream); }));
        unsigned char* chunk = static_cast<unsigned char*>(STREAM_get(stream));
        if (chunk == nullptr) break;
        if (previous != nullptr && chunk < previous) ++wraps;
        previous = chunk;
        if (ordinal < sizes.size()) {
            EXPECT_TRUE(Intact(chunk, ordinal, sizes[ordinal], ordinal)) << ordinal;
        } else {
            EXPECT_EQ(Load32(chunk), kEnd);
        }
        ++ordinal;
        STREAM_release(stream, chunk);
    }
    EXPECT_EQ(ordinal, sizes.size() + 1);
    EXPECT_GT(wraps, 3);
    // Every read went to a 128-aligned address.
    EXPECT_TRUE(prints->On(PRINT_CH_FILE).empty());
    EXPECT_TRUE(aborts.aborts.empty());
}

// Buffer starts past a 128-byte boundary: the usable ring, and with it what
// fits before a stall, differs between them by up to a whole alignment step.
constexpr int32_t kBufferOffsets[] = {0, 8, 16, 64, 120};

TEST_F(StreamTest, AFullRingStallsUntilAChunkIsReleased) {
    for (int32_t offset : kBufferOffsets) {
        SCOPED_TRACE(offset);
        STREAM_HANDLE stream = MakeAt(offset);
        ASSERT_NE(stream, nullptr);
        // Two chunks overfill the ring by an alignment step: the second one
        // can only be read once the first is given back.
        const uint32_t size = (STREAM_buffersize(stream) + STREAM_ALIGN) / 2;
        // For a ring of 6144 bytes the size is (6144 + 128) / 2 = 3136, and two such chunks need
        // 6272, which is 128 too many.
        Source source;
        for (uint32_t i = 0; i < 4; ++i) source.Add(i, size);
        source.End();
        // The chunk size depends on the offset, so each round stores its data under its own name.
        const std::string name = "M:full" + std::to_string(offset) + ".bin";
        memory.AddFile(name, source.Bytes());
        ASSERT_NE(STREAM_queuefile(stream, name.c_str(), 0, kEnd), 0u);
        ASSERT_TRUE(WaitFor([&] { return STREAM_state(stream) == STREAM_STATE_STALLED; }));
        EXPECT_EQ(STREAM_gettable(stream), size);
        void* chunk = STREAM_get(stream);
        EXPECT_TRUE(Intact(chunk, 0, size, 0));
        // Taking a chunk frees no room: the caller may still be reading it, so the stream stays
        // stalled until the release.
        EXPECT_EQ(STREAM_state(stream), STREAM_STATE_STALLED);

        STREAM_release(stream, chunk);
        // The release only starts the reading again; the worker does it. Waiting for a pending
        // chunk and for the running state to pass keeps the checks off a read in progress.
        ASSERT_TRUE(WaitFor([&] { return STREAM_gettable(stream) != 0 && STREAM_state(stream) != STREAM_STATE_RUNNING; }));
        EXPECT_TRUE(Intact(STREAM_get(stream), 1, size, 1));
        // Something was held all along: a plain stall, no deadlock.
        EXPECT_TRUE(aborts.aborts.empty());
        STREAM_kill(stream);
    }
}

TEST_F(StreamTest, AStallWithNothingHeldIsReportedAsADeadlock) {
    for (int32_t offset : kBufferOffsets) {
        SCOPED_TRACE(offset);
        aborts.aborts.clear();
        STREAM_HANDLE stream = MakeAt(offset);
        ASSERT_NE(stream, nullptr);
        // The largest chunk the ring takes: it fits an empty ring, but never
        // behind the small one, and once that is gone nothing is held.
        const uint32_t large = STREAM_buffersize(stream) - STREAM_ALIGN;
        // For a ring of 6144 bytes the large chunk is 6016, and both chunks together with the end
        // header come to 6124.
        Source source;
        source.Add(0, 100).Add(1, large).End();
        const std::string name = "M:dead" + std::to_string(offset) + ".bin";
        memory.AddFile(name, source.Bytes());
        ASSERT_NE(STREAM_queuefile(stream, name.c_str(), 0, kEnd), 0u);
        ASSERT_TRUE(WaitFor([&] { return STREAM_state(stream) == STREAM_STATE_STALLED; }));
        EXPECT_TRUE(aborts.aborts.empty());  // the small chunk is still held
        void* small = STREAM_get(stream);
        EXPECT_TRUE(Intact(small, 0, 100, 0));
        STREAM_release(stream, small);
        // The release finds that the waiting chunk still does not fit and that no chunk is left
        // whose release could help. The abort is recorded before the call returns, so no wait is
        // needed here.
        EXPECT_EQ(STREAM_state(stream), STREAM_STATE_STALLED);
        EXPECT_THAT(AbortTexts(),
                    ElementsAre("THE STREAMER IS IN A DEADLOCK CONDITION, CAUSED BY YOUR STREAM BUFFER BEING TOO "
                                "SMALL.  PLEASE SEE STREAM_create FOR DOCUMENTAION DESCRIBING AN APPROPRIATE STREAM "
                                "BUFFER SIZE.\n"));
        // Killing it ends the stall.
        STREAM_kill(stream);
        EXPECT_EQ(STREAM_state(stream), STREAM_STATE_IDLE);
        EXPECT_TRUE(STREAM_isendofstream(stream));
    }
}

TEST_F(StreamTest, InvalidChunksEndTheirSourceInsteadOfHanging) {
    struct Case {
        uint32_t id, sizeWord;
        const char* why;
    };
    // The third size shows why the whole word is checked: its low 24 bits alone are a believable
    // 16. The last one, 0x00F00000, keeps the top byte clear and is refused only because it
    // exceeds the ring.
    const Case cases[] = {
        {5, 0, "a size of 0 would never advance"},
        {5, 4, "smaller than its header"},
        {5, 0x01000010, "top size bits set"},
        {0xFFFFFFFF, 16, "the wrap marker's id"},
        {0xFFFFFFFE, 16, "the released id"},
        {5, 0x00F00000, "larger than the ring"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        STREAM_HANDLE stream = Make();
        Source bad;
        // The good chunk fills bytes 0 to 39, so the bad header stands at offset 40, the offset
        // the alert must name. Chunk 2 behind it must not be delivered, since a bad size gives no
        // way to find where the next chunk starts.
        bad.Add(1, 40).Raw(c.id, c.sizeWord, 32).Add(2, 40).End();
        Source next;
        next.Add(3, 24).End();
        uint32_t a = STREAM_queuemem(stream, bad.Bytes().data(), bad.Size(), kEnd);
        STREAM_queuemem(stream, next.Bytes().data(), next.Size(), kEnd);
        EXPECT_EQ(STREAM_state(stream), STREAM_STATE_IDLE);
        EXPECT_EQ(STREAM_requeststate(stream, a), STREAM_REQUEST_ENDED);
        std::vector<uint32_t> ids = Drain(stream, stream);
        // The bad header became the end chunk; the next source follows.
        EXPECT_THAT(ids, ElementsAre(1u, kEnd, 3u, kEnd));
        const std::vector<std::string> printed = prints->On(PRINT_CH_ALERT);
        ASSERT_EQ(printed.size(), 1u);
        // The alert shows the header as it lies in the source, low byte first: id 5 with size 4
        // prints as 05 00 00 00 04 00 00 00. A memory block has no file name, so the name in the
        // text is empty.
        const unsigned char* h = reinterpret_cast<const unsigned char*>(bad.Bytes().data()) + 40;
        char expected[160];
        std::snprintf(expected, sizeof expected,
                      "STREAM - invalid chunk (%02x %02x %02x %02x %02x %02x %02x %02x).  Name: .  Offset: 40\n", h[0],
                      h[1], h[2], h[3], h[4], h[5], h[6], h[7]);
        EXPECT_EQ(printed[0], expected);
        STREAM_destroy(stream);
        Destroyed(stream);
        // Each round expects exactly one alert, so the earlier ones have to go.
        prints->Clear();
    }
}

// ---- cancel, kill, release ----

TEST_F(StreamTest, CancelRequestDropsItsPendingChunks) {
    STREAM_HANDLE stream = Make();
    Source first;
    first.Add(1, 100).Add(2, 100).End();
    Source second;
    second.Add(3, 100).End();
    uint32_t a = STREAM_queuemem(stream, first.Bytes().data(), 0, kEnd);
    uint32_t b = STREAM_queuemem(stream, second.Bytes().data(), 0, kEnd);
    const uint32_t before = STREAM_bufferusage(stream);
    STREAM_cancelrequest(stream, a);
    // This request had been read already and remains known as cancelled. One that is cancelled
    // while still queued reports 0, as the next test shows.
    EXPECT_EQ(STREAM_requeststate(stream, a), STREAM_REQUEST_CANCELLED);
    // None of its chunks had been taken, so cancelling gives their room back without any release
    // by the caller.
    EXPECT_LT(STREAM_bufferusage(stream), before);
    EXPECT_EQ(STREAM_taprequestid(stream), b);
    void* chunk = STREAM_get(stream);
    EXPECT_TRUE(Intact(chunk, 3, 100, 0));
    STREAM_release(stream, chunk);
    EXPECT_THAT(Drain(stream, stream), ElementsAre(kEnd));
    STREAM_cancelrequest(stream, a);  // already cancelled: nothing
    EXPECT_TRUE(aborts.aborts.empty());
}

TEST_F(StreamTest, CancellingAStalledSourceLetsTheNextOneRun) {
    // Three request records are enough for a, b and c, which makes the fourth queueing below fail.
    STREAM_HANDLE stream = Make(1, 1, kMinRing, 3);
    Source big;
    for (uint32_t i = 0; i < 10; ++i) big.Add(i, 1000);
    big.End();
    Source small;
    small.Add(7, 24).End();
    uint32_t a = STREAM_queuemem(stream, big.Bytes().data(), 0, kEnd);
    ASSERT_EQ(STREAM_state(stream), STREAM_STATE_STALLED);
    uint32_t b = STREAM_queuemem(stream, small.Bytes().data(), 0, kEnd);
    uint32_t c = STREAM_queuemem(stream, small.Bytes().data(), 0, kEnd);
    EXPECT_EQ(STREAM_requeststate(stream, c), STREAM_REQUEST_QUEUED);
    EXPECT_EQ(STREAM_queuemem(stream, small.Bytes().data(), 0, kEnd), 0u);  // no record left

    // A queued request just goes.
    STREAM_cancelrequest(stream, c);
    EXPECT_EQ(STREAM_requeststate(stream, c), 0);

    // The reading one loses its chunks and the stream moves on.
    STREAM_cancelrequest(stream, a);
    // The cancel call itself goes on to the next memory source, so b has been read to its end by
    // the time it returns.
    EXPECT_EQ(STREAM_requeststate(stream, b), STREAM_REQUEST_ENDED);
    void* chunk = STREAM_get(stream);
    EXPECT_TRUE(Intact(chunk, 7, 24, 0));
    STREAM_release(stream, chunk);
    EXPECT_THAT(Drain(stream, stream), ElementsAre(kEnd));
    EXPECT_TRUE(STREAM_isendofstream(stream));
    EXPECT_EQ(STREAM_bufferusage(stream), 0u);
}

TEST_F(StreamTest, KillReleasesEverythingAndTheRingStartsOver) {
    STREAM_HANDLE stream = Make();
    Source big;
    for (uint32_t i = 0; i < 10; ++i) big.Add(i, 1000);
    big.End();
    STREAM_queuemem(stream, big.Bytes().data(), 0, kEnd);
    ASSERT_EQ(STREAM_state(stream), STREAM_STATE_STALLED);
    // One chunk is taken before the kill to show that kill reclaims taken chunks too. The pointer
    // is dead afterwards, and releasing it is reported as a second release.
    unsigned char* held = static_cast<unsigned char*>(STREAM_get(stream));
    ASSERT_NE(held, nullptr);
    STREAM_kill(stream);
    EXPECT_EQ(STREAM_state(stream), STREAM_STATE_IDLE);
    EXPECT_EQ(STREAM_gettable(stream), 0u);
    EXPECT_EQ(STREAM_bufferusage(stream), 0u);
    EXPECT_EQ(STREAM_get(stream), nullptr);
    EXPECT_TRUE(STREAM_isendofstream(stream));
    STREAM_release(stream, held);
    EXPECT_THAT(AbortTexts(), ElementsAre("STREAM_release - chunk has already been released\n"));

    Source small;
    small.Add(7, 24).End();
    STREAM_queuemem(stream, small.Bytes().data(), 0, kEnd);
    void* chunk = STREAM_get(stream);
    EXPECT_EQ(chunk, held);  // the first chunk lands at the start of the ring again
    EXPECT_TRUE(Intact(chunk, 7, 24, 0));
}

TEST_F(StreamTest, KillAnywhereAroundTheRingFindsItWhole) {
    // Killed after each number of chunks taken, the ring is met in every
    // state, the parse pointer just past the wrap marker among them: a whole
    // ring is never reported broken.
    Source source;
    for (uint32_t i = 0; i < 60; ++i) source.Add(i, 9 + (i * 397) % 1500);
    source.End();
    // A fresh stream for each count, so the kill always comes exactly that many chunks after the
    // start. The aborts are not cleared between rounds, and the assertion stops at the first count
    // that fails.
    for (uint32_t taken = 0; taken < 60; ++taken) {
        STREAM_HANDLE stream = Make();
        ASSERT_NE(STREAM_queuemem(stream, source.Bytes().data(), 0, kEnd), 0u);
        for (uint32_t i = 0; i < taken; ++i) {
            void* chunk = STREAM_get(stream);
            // Each release refills the ring on this thread, so a null here would mean that the
            // source has run out.
            if (chunk == nullptr) break;
            STREAM_release(stream, chunk);
        }
        STREAM_kill(stream);
        ASSERT_THAT(AbortTexts(), ::testing::Not(::testing::Contains("chunk size is 0\n"))) << taken;
    }
}

TEST_F(StreamTest, ReleaseTakesOnlyChunksTheStreamHolds) {
    STREAM_HANDLE stream = Make();
    Source source;
    source.Add(1, 100).Add(2, 60).Add(3, 60).End();
    STREAM_queuemem(stream, source.Bytes().data(), 0, kEnd);
    unsigned char* chunk = static_cast<unsigned char*>(STREAM_get(stream));
    int outside = 0;
    // Three kinds of wrong pointer come first: outside the ring, inside a payload and null. All
    // give the same message. Only a real chunk start that was given back before gives the other
    // one.
    STREAM_release(stream, &outside);
    STREAM_release(stream, chunk + 16);  // inside a payload
    STREAM_release(stream, nullptr);
    STREAM_release(stream, chunk);
    STREAM_release(stream, chunk);
    EXPECT_THAT(AbortTexts(), ElementsAre("STREAM_release - chunk does not belong to specified stream\n",
                                          "STREAM_release - chunk does not belong to specified stream\n",
                                          "STREAM_release - chunk does not belong to specified stream\n",
                                          "STREAM_release - chunk has already been released\n"));
    // A chunk not yet taken comes off its tap as well.
    const uint32_t pending = STREAM_gettable(stream);
    // The first chunk is 100 bytes long, so this address is the start of chunk 2, which was never
    // taken. Its 60 bytes leave the tap, and the next get has to skip to chunk 3, ordinal 2.
    STREAM_release(stream, chunk + 100);
    EXPECT_EQ(STREAM_gettable(stream), pending - 60);
    EXPECT_TRUE(Intact(STREAM_get(stream), 3, 60, 2));
}

TEST_F(StreamTest, EveryFunctionChecksItsHandle) {
    STREAM_HANDLE stream = Make();
    // The buffer stays in m_buffers, so the stale handle still points at valid memory and the
    // functions can look at it and refuse it.
    STREAM_destroy(stream);
    Destroyed(stream);
    for (STREAM_HANDLE handle : {static_cast<STREAM_HANDLE>(nullptr), stream}) {
        aborts.aborts.clear();
        STREAM_setfilter(handle, 1, 0, 0, 1);
        STREAM_destroy(handle);
        STREAM_setpriority(handle, 150, 50);
        STREAM_setgreedylevel(handle, 10);
        STREAM_setgreedystate(handle, true);
        EXPECT_EQ(STREAM_taphandle(handle, 1), nullptr);
        EXPECT_EQ(STREAM_tapnum(handle), 0);
        EXPECT_EQ(STREAM_queuefile(handle, "M:a", 0, kEnd), 0u);
        EXPECT_EQ(STREAM_queuemem(handle, "x", 0, kEnd), 0u);
        STREAM_cancelrequest(handle, 256);
        STREAM_kill(handle);
        EXPECT_EQ(STREAM_get(handle), nullptr);
        // The chunk is null as well, yet only the handle is reported, so the handle must be
        // checked first.
        STREAM_release(handle, nullptr);
        EXPECT_EQ(STREAM_gettable(handle), 0u);
        EXPECT_EQ(STREAM_state(handle), 0);
        EXPECT_FALSE(STREAM_isendofstream(handle));
        EXPECT_EQ(STREAM_buffersize(handle), 0u);
        EXPECT_EQ(STREAM_bufferusage(handle), 0u);
        EXPECT_EQ(STREAM_taprequestid(handle), 0u);
        EXPECT_EQ(STREAM_requeststate(handle, 256), 0);
        std::vector<std::string> expected;
        // The names stand in the order of the calls above, because the recorded texts are compared
        // as a whole list. A call added above needs its name at the same place here.
        for (const char* name :
             {"STREAM_setfilter", "STREAM_destroy", "STREAM_setpriority", "STREAM_setgreedylevel",
              "STREAM_setgreedystate", "STREAM_taphandle", "STREAM_tapnum", "STREAM_queuefile", "STREAM_queuemem",
              "STREAM_cancelrequest", "STREAM_kill", "STREAM_get", "STREAM_release", "STREAM_gettable", "STREAM_state",
              "STREAM_isendofstream", "STREAM_buffersize", "STREAM_bufferusage", "STREAM_taprequestid",
              "STREAM_requeststate"})
            expected.push_back(std::string(name) + " - invalid stream handle\n");
        EXPECT_EQ(AbortTexts(), expected);
    }
}

// ---- files ----

TEST_F(StreamTest, FilesAreOpenedOnceAndSourcesFollowEachOtherAligned) {
    Source a;
    // The first run ends at 508 bytes and is padded to 1024, so the second request can start at an
    // offset that is a multiple of 128.
    a.Add(1, 300).Add(2, 200).End().Pad(1024).Add(3, 40).End();
    memory.AddFile("M:a.bin", a.Bytes());
    Source b;
    b.Add(4, 50).End();
    memory.AddFile("M:b.bin", b.Bytes());
    STREAM_HANDLE stream = Make(1, 1, kMinRing, 8);
    uint32_t missing = STREAM_queuefile(stream, "M:missing.bin", 0, kEnd);
    STREAM_queuefile(stream, "M:a.bin", 0, kEnd);
    STREAM_queuefile(stream, "M:a.bin", 1024, kEnd);
    STREAM_queuefile(stream, "M:b.bin", 0, kEnd);
    ASSERT_TRUE(WaitFor([&] { return STREAM_state(stream) == STREAM_STATE_IDLE; }));
    // The missing file was dropped without a word.
    EXPECT_EQ(STREAM_requeststate(stream, missing), 0);
    EXPECT_TRUE(aborts.aborts.empty());
    std::vector<std::string> opensAndCloses;
    // How many reads there are depends on the read size, so only the opens and closes are
    // compared.
    for (const std::string& line : memory.Log())
        if (line.rfind("read", 0) != 0) opensAndCloses.push_back(line);
    // Two requests for a.bin in a row share one open. The file is closed when the stream moves on
    // to b.bin, and b.bin stays open until the stream is destroyed.
    EXPECT_THAT(opensAndCloses, ElementsAre("open M:missing.bin", "open M:a.bin", "close M:a.bin", "open M:b.bin"));

    std::vector<unsigned char*> chunks;
    while (unsigned char* chunk = static_cast<unsigned char*>(STREAM_get(stream))) chunks.push_back(chunk);
    // Three chunks with the end from the first run, two from the second and two from b.bin; the
    // sources therefore start at indices 0, 3 and 5.
    ASSERT_EQ(chunks.size(), 7u);
    EXPECT_TRUE(Intact(chunks[0], 1, 300, 0));
    EXPECT_TRUE(Intact(chunks[3], 3, 40, 3));
    EXPECT_TRUE(Intact(chunks[5], 4, 50, 0));
    for (size_t i : {0, 3, 5}) EXPECT_EQ(reinterpret_cast<uintptr_t>(chunks[i]) % 128, 0u) << i;

    STREAM_destroy(stream);
    Destroyed(stream);
    EXPECT_EQ(memory.Log().back(), "close M:b.bin");
}

// What ended a source early is kept for the stream's owner, which tells why
// its data never came: the first fault, the offset where the data ended or
// where the bad chunk stood, and the request it belonged to.
TEST_F(StreamTest, TheFirstFaultOfASourceIsKeptForItsOwner) {
    Source whole;
    whole.Add(1, 300).Add(2, 200);  // no end chunk: the file's end ends it
    Source ended = whole;
    ended.End();
    Source invalid;
    invalid.Add(1, 40).Raw(5, 0x01000010, 32).Add(2, 40);
    struct Case {
        const char* what;
        std::string bytes;  // the file's, or none
        bool missing;
        int32_t kind;
        uint32_t offset;
    };
    // The second chunk starts at 300, so 303 cuts its header and 400 its payload, and the offset
    // is where the data stops. A cut at exactly 300 leaves whole chunks only, which is no fault.
    const Case cases[] = {
        {"missing", "", true, STREAM_FAULT_OPEN, 0},
        {"empty", "", false, STREAM_FAULT_EMPTY, 0},
        {"cut inside a payload", whole.Bytes().substr(0, 400), false, STREAM_FAULT_SHORT, 400},
        {"cut inside a header", whole.Bytes().substr(0, 303), false, STREAM_FAULT_SHORT, 303},
        {"cut before its second chunk", whole.Bytes().substr(0, 300), false, STREAM_FAULT_NONE, 0},
        {"whole", whole.Bytes(), false, STREAM_FAULT_NONE, 0},
        {"whole with its end chunk", ended.Bytes(), false, STREAM_FAULT_NONE, 0},
        {"an invalid chunk", invalid.Bytes(), false, STREAM_FAULT_INVALID, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = std::string("M:") + c.what + ".bin";
        // Without this the memory device's open returns -1, which is how the missing case fails.
        if (!c.missing) memory.AddFile(name.c_str(), c.bytes);
        STREAM_HANDLE stream = Make();
        const uint32_t request = STREAM_queuefile(stream, name.c_str(), 0, kEnd);
        // A later source's fault does not replace the first.
        STREAM_queuefile(stream, "M:no such file.bin", 0, kEnd);
        ASSERT_TRUE(WaitFor([&] { return STREAM_state(stream) == STREAM_STATE_IDLE; }));
        Drain(stream, stream);
        const STREAM_FAULT fault = STREAM_getfault(stream);
        // When the first source was sound, the fault kept is that of the second request, whose
        // file never exists: an open fault at offset 0. The request comparison below tells the two
        // apart.
        EXPECT_EQ(fault.kind, c.kind == STREAM_FAULT_NONE ? STREAM_FAULT_OPEN : c.kind);
        EXPECT_EQ(fault.offset, c.offset);
        EXPECT_EQ(fault.request == request, c.kind != STREAM_FAULT_NONE);
        STREAM_destroy(stream);
        Destroyed(stream);
    }
    // A memory block cut short is told the same way.
    STREAM_HANDLE stream = Make();
    // There is no end chunk, so the length is what ends the block: 350 lies 50 bytes into the
    // second chunk. The string is a local of its own because the stream reads from it.
    const std::string cut = whole.Bytes().substr(0, 350);
    STREAM_queuemem(stream, cut.data(), static_cast<uint32_t>(cut.size()), kEnd);
    Drain(stream, stream);
    const STREAM_FAULT fault = STREAM_getfault(stream);
    EXPECT_EQ(fault.kind, STREAM_FAULT_SHORT);
    EXPECT_EQ(fault.offset, 350u);
}

TEST_F(StreamTest, GreedyStreamsReadAtTheHighPriority) {
    Source source;
    source.Add(1, 100).End();
    memory.AddFile("M:s.bin", source.Bytes());
    memory.AddFile("M:x.bin", "x");
    struct Case {
        const char* why;
        int32_t low, high;
        uint32_t greedyLevel;  // usage starts at 0: any level above it makes the stream greedy
        bool greedyAfterQueueing;
        bool streamFirst;  // ahead of an operation queued at priority 100
    };
    // The other operation waits at priority 100 and the smaller number runs first. In the first
    // row the stream asks at 150 and comes second. In the second, a usage of 0 is below the level
    // of 1, so it asks at 50 and comes first. In the third it is queued at 150 and then raised to
    // 50.
    const Case cases[] = {
        {"not greedy: the low priority", 150, 50, 0, false, false},
        {"greedy by level: the high priority", 150, 50, 1, false, true},
        {"greedy later: the open in flight moves up", 150, 50, 0, true, true},
        {"a low priority more urgent than 100", 99, 20, 0, false, true},
        {"a high priority less urgent than 100", 200, 120, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        STREAM_HANDLE stream = Make();
        STREAM_setpriority(stream, c.low, c.high);
        STREAM_setgreedylevel(stream, c.greedyLevel);
        // Keep the worker busy while both are queued.
        memory.gateOpen = true;
        // This open holds the worker at the device's gate. Waiting for the entered event makes
        // sure it is inside before anything else is queued, so the order of the next two depends
        // on priority and not on timing.
        uint32_t blocker = FILESYS_open("M:x.bin", FILESYS_MODE_READONLY, 0, 0);
        memory.entered.Wait();
        memory.ClearLog();
        ASSERT_NE(STREAM_queuefile(stream, "M:s.bin", 0, kEnd), 0u);
        uint32_t other = FILESYS_exists("M:other.bin", 100, 0);
        // This has to happen while the worker is still held, since the point is to move an open
        // that is queued but not yet started.
        if (c.greedyAfterQueueing) STREAM_setgreedystate(stream, true);
        memory.release.Set();
        ASSERT_EQ(FILESYS_waitop(other), FILESYS_STATUS_DONE);
        FILESYS_completeop(other);
        ASSERT_TRUE(WaitFor([&] { return STREAM_state(stream) == STREAM_STATE_IDLE; }));
        std::vector<std::string> opens;
        // The device logs an open after passing the gate, so the blocker's line appears even
        // though the log was cleared before, and has to be left out here.
        for (const std::string& line : memory.Log())
            if (line.rfind("open", 0) == 0 && line != "open M:x.bin") opens.push_back(line);
        if (c.streamFirst)
            EXPECT_THAT(opens, ElementsAre("open M:s.bin", "open M:other.bin"));
        else
            EXPECT_THAT(opens, ElementsAre("open M:other.bin", "open M:s.bin"));
        // The result of the blocking open is its file handle, which is dealt with here so that
        // nothing is carried into the next round.
        EXPECT_TRUE(iSyncHandleOp(reinterpret_cast<FILESYS_HANDLE>(FILESYS_completeop(blocker)), 0));
        STREAM_destroy(stream);
        Destroyed(stream);
    }
    EXPECT_TRUE(aborts.aborts.empty());
}

TEST_F(StreamTest, MisalignmentIsOnlyAWarning) {
    Source noEnd;
    // These 130 bytes end 2 past a 128-byte boundary, and there is no end chunk to fill up the
    // rest, so the next source is read to an unaligned address.
    noEnd.Add(1, 100).Add(2, 30);  // stops without its end chunk
    memory.AddFile("M:a.bin", noEnd.Bytes());
    Source b;
    b.Add(3, 50).End();
    // Four bytes in front put the chunks at offset 4, which raises the other warning when the file
    // is queued. The data must still arrive intact in spite of both.
    memory.AddFile("M:b.bin", "1234" + b.Bytes());
    STREAM_HANDLE stream = Make();
    STREAM_queuefile(stream, "M:a.bin", 0, kEnd);
    STREAM_queuefile(stream, "M:b.bin", 4, kEnd);
    ASSERT_TRUE(WaitFor([&] { return STREAM_state(stream) == STREAM_STATE_IDLE; }));
    EXPECT_THAT(prints->On(PRINT_CH_ALERT),
                ElementsAre("STREAM_queuefile - WARNING.  UNALIGNED OFFSET MAY DECREASE STREAMER PERFORMANCE.  PLEASE "
                            "ALIGN START CHUNKS TO 128 BYTES (PLATFORM-DEPENDENT).\n"));
    EXPECT_THAT(prints->On(PRINT_CH_FILE),
                ElementsAre("Streamer performance warning: the streamer is reading to an unaligned address.  Ensure "
                            "that the last stream had an endchunk.\n"));
    EXPECT_TRUE(Intact(STREAM_get(stream), 1, 100, 0));
    EXPECT_TRUE(Intact(STREAM_get(stream), 2, 30, 1));
    EXPECT_TRUE(Intact(STREAM_get(stream), 3, 50, 0));
}

}  // namespace
