// The library heap: block sizes, first fit, sentinels, fills, limits and the map.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/snd/cmn/sndi.h"
#include "tests/audio/snd/sndfixture.h"

namespace {

using test::AbortOf;

// A bare heap inside the lock, without the rest of the library.
class SndMemTest : public test::SndTest {
protected:
    static constexpr int32_t kSize = 4096;
    // The threshold of 100 percent keeps it from stopping an allocation before the heap limit
    // does. The lock is entered once the heap is laid out, so test bodies start at nesting 1.
    SndMemTest() {
        g_snd.opts.heapthreshold = 100;
        SNDMEMI_init(Heap(), kSize);
        SNDSYS_entercritical();
    }
    // An abort leaves the lock, so a test may end at nesting 0 or 1; unwinding by the counter
    // covers both.
    ~SndMemTest() override {
        while (g_snd.nesting > 0) SNDSYS_leavecritical();
    }
    uint32_t HeaderWord(int i) {
        uint32_t v;
        std::memcpy(&v, Heap() + 4 * i, 4);
        return v;
    }
    // The end of the usable space, counted from Data(). Each new table entry lowers it by 40: 3985
    // when empty, 3945 with one block.
    uint32_t Limit() { return HeaderWord(3); }
    uint8_t* Data() { return Heap() + HeaderWord(0); }
};

TEST_F(SndMemTest, HeaderLayout) {
    EXPECT_EQ(HeaderWord(0), 64u);  // first 16-byte boundary after 56 bytes
    EXPECT_EQ(HeaderWord(1), static_cast<uint32_t>(kSize - 40));
    EXPECT_EQ(HeaderWord(2), static_cast<uint32_t>(kSize));
    EXPECT_EQ(Limit(), static_cast<uint32_t>(kSize - 111));
    EXPECT_EQ(HeaderWord(4), static_cast<uint32_t>(kSize - 15));
    EXPECT_EQ(HeaderWord(5), 0u);
}

// The extra 32 bytes are a 16-byte guard at each end. A request of 17 needs 49 bytes and so takes
// 64: low guard at 0, data at 16, high guard at 48.
TEST_F(SndMemTest, BlocksTakeRequestPlus32RoundedTo16AndATableEntry) {
    const int32_t cases[][2] = {{1, 48}, {16, 48}, {17, 64}, {100, 144}};
    uint8_t* expected = Data() + 16;
    for (const auto& c : cases) {
        const uint32_t limit = Limit();
        uint8_t* p = static_cast<uint8_t*>(SNDMEMI_allocid("Test Block", c[0]));
        EXPECT_EQ(p, expected) << c[0];
        EXPECT_EQ(Limit(), limit - 40);
        uint32_t low, high;
        std::memcpy(&low, p - 16, 4);
        std::memcpy(&high, p - 16 + c[1] - 16, 4);
        EXPECT_EQ(low, SNDMEM_SENTINEL);
        EXPECT_EQ(high, SNDMEM_SENTINEL);
        // Blocks lie back to back, so the next pointer is exactly one block size further on.
        expected += c[1];
    }
    EXPECT_EQ(AbortOf([] { SNDMEMI_alloc(0); }), "SNDMEMI_alloc - REQUEST OF 0 BYTES ILLEGAL.\n");
}

// Requests of 40 take 72 bytes rounded to 80, so the three blocks start at 0, 80 and 160. The fill
// check starts at the block, not the pointer, because freeing overwrites the guards too.
TEST_F(SndMemTest, FirstFitReusesTheLowestGapAndFreedBytesReadFF) {
    void* a = SNDMEMI_alloc(40);
    void* b = SNDMEMI_alloc(40);
    void* c = SNDMEMI_alloc(40);
    SNDMEMI_free(b);
    const uint8_t* block = static_cast<uint8_t*>(b) - 16;
    for (int i = 0; i < 80; ++i) ASSERT_EQ(block[i], 0xFF) << i;
    EXPECT_EQ(SNDMEMI_alloc(40), b);
    SNDMEMI_free(a);
    // A request of 8 needs only 48 bytes, but takes the first gap that is large enough, leaving 32
    // bytes free before the block at 80.
    EXPECT_EQ(SNDMEMI_alloc(8), a);
    (void)c;
    char map[512];
    ASSERT_EQ(SNDMEM_heapmap(map, sizeof map), 0);
    EXPECT_NE(std::strstr(map, "addr: 0      size: 48\n"), nullptr) << map;
    EXPECT_NE(std::strstr(map, "addr: 80     size: 80\n"), nullptr) << map;
}

TEST_F(SndMemTest, BadFreesAndCorruptionAbortWithoutReadingOutside) {
    uint8_t* p = static_cast<uint8_t*>(SNDMEMI_allocid("Victim", 32));
    uint8_t outside[64] = {};
    // The victim's block is 64 bytes, so p + 64 is where the next block's data would start. It
    // passes the address check and is caught by the absent low sentinel.
    const std::pair<void*, const char*> frees[] = {
        {outside + 32, "SNDMEMI_free - INVALID ADDRESS, NOT ALLOCATED.\n"},
        {nullptr, "SNDMEMI_free - INVALID ADDRESS, NOT ALLOCATED.\n"},
        {p + 4, "SNDMEMI_free - INVALID ADDRESS, NOT ALLOCATED.\n"},
        {p + 64, "SNDMEMI_free - LOW SENTINEL CORRUPTED.\n"},  // a block start inside the data area, never allocated
        {Heap() + kSize - 8, "SNDMEMI_free - INVALID ADDRESS, NOT ALLOCATED.\n"},  // the table
    };
    for (const auto& bad : frees) {
        EXPECT_EQ(AbortOf([&] { SNDMEMI_free(bad.first); }), bad.second);
        SNDSYS_entercritical();  // the abort left the lock
    }
    p[32] = 0;  // the high sentinel
    const std::string message = AbortOf([] { SNDMEMI_valid(); });
    // The address differs between runs, so only the text before it and the size and ID after it
    // are compared.
    EXPECT_EQ(message.rfind("SNDMEMI_valid - HIGH SENTINEL CORRUPTED (ADDR: ", 0), 0u) << message;
    EXPECT_NE(message.find("SIZE: 64, ID: Victim)"), std::string::npos) << message;
}

// The freed block leaves a gap at 0 to 48 and the second block ends at 96. The request for 3808
// becomes 3840, while 3945 - 40 - 96 leaves 3809.
TEST_F(SndMemTest, TheLargestBlockLeavesRoomForTheTableToGrow) {
    void* a = SNDMEMI_alloc(1);
    SNDMEMI_alloc(1);
    SNDMEMI_free(a);
    // With one entry the limit is 3945; the block's own entry takes 40 more.
    EXPECT_EQ(AbortOf([] { SNDMEMI_alloc(3808); }), "SNDMEMI_alloc - 3840 REQUESTED, 3809 AVAILABLE.\n");
    SNDSYS_entercritical();
    // This one becomes 3808 bytes, one under the 3809 available, and ends at offset 3904.
    void* big = SNDMEMI_alloc(3776);
    EXPECT_EQ(SNDMEMI_alloc(1), a);  // the table grows below the big block's end
    EXPECT_EQ(AbortOf([] { SNDMEMI_valid(); }), "");
    SNDMEMI_free(big);
}

// Each request takes 1040 bytes. One block is 25 percent of 4096 and passes; two are 2080 bytes,
// 50.8 percent, and abort.
TEST_F(SndMemTest, ThresholdAndHighWater) {
    g_snd.opts.heapthreshold = 50;
    SNDMEMI_alloc(1000);
    const std::string message = AbortOf([] { SNDMEMI_alloc(1000); });
    EXPECT_EQ(message,
              "Snd::System::SetHeapThreshold - PENDING ALLOCATION OF 1040 BYTES WILL SURPASS MAIN CPU HEAP THRESHOLD "
              "OF 50%.\n");
    EXPECT_TRUE(Printed("[SNDMEMI_alloc] Used 2080 of"));
    // The bare heap never sets the library state, which the query checks first. The aborted block
    // is already counted, so the result is 2271 * 100 / 4096, or 55.
    g_snd.state = 1;
    // Lowest free: limit (4096 - 111 - 80) less the 2080 bytes in use.
    EXPECT_EQ(SNDMEM_gethighwater(), static_cast<int32_t>((4096 - (4096 - 191 - 2080)) * 100 / 4096));
    g_snd.state = 0;
    EXPECT_EQ(AbortOf([] { SNDMEM_gethighwater(); }), "SNDMEM_gethighwater - SND LIBRARY NOT INITIALIZED.\n");
}

TEST_F(SndMemTest, MapHonoursItsRoomAndNeverWritesPastTheBuffer) {
    SNDMEMI_allocid("Common Voice State", 100);
    SNDMEMI_allocid("Bank List Array", 20);
    char small[63];
    EXPECT_EQ(SNDMEM_heapmap(small, sizeof small), SNDERR_NOROOM);

    char full[400];
    ASSERT_EQ(SNDMEM_heapmap(full, sizeof full), 0);
    EXPECT_STREQ(full,
                 "\nSND library main RAM heap map.\n------------------------------\n"
                 "ID: Common Voice State              addr: 0      size: 144\n"
                 "ID: Bank List Array                 addr: 144    size: 64\n"
                 "   Total main RAM in use: 208\n\n");
    const size_t length = std::strlen(full);

    // Each room from 64 up to the text's length lacks space for at least the terminator, so it
    // must be refused. The 16 marker bytes behind the room show a write past it, and strlen shows
    // that the cut text is still terminated.
    for (size_t room = 64; room < length + 1; ++room) {
        std::vector<char> buffer(room + 16, '#');
        const int32_t result = SNDMEM_heapmap(buffer.data(), static_cast<int32_t>(room));
        EXPECT_EQ(result, SNDERR_NOROOM) << room;
        for (size_t i = room; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#') << room;
        EXPECT_LT(std::strlen(buffer.data()), room);
    }
    EXPECT_EQ(g_snd.nesting, 1);  // the map left the lock as it found it
}

}  // namespace
