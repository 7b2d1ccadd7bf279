// Session memory: the pool's size limit and header rounding, the region
// layout, best-fit claims, AllocSession's refusals, preparing, flushing and
// freeing, and making room by freeing a flushed session.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/audio/game/audiofixture.h"
#include "common/byteorder.h"
#include "tools/audiowriter/sessionwriter.h"

namespace {

using test::SessionWriter;

// Sets only the page counts. The page sizes, the global size and the header size keep the defaults
// of ASessionPoolConfig.
ASessionPoolConfig Config(uint32_t small, uint32_t medium, uint32_t big) {
    ASessionPoolConfig c;
    c.smallPages = small;
    c.mediumPages = medium;
    c.bigPages = big;
    return c;
}

// The helpers play the part of the loader: claim memory for a session, copy its data in, then
// process it. Tests that need to see a refusal or an unprocessed session use Alloc(), the others
// Load().
class SessionTest : public test::AudioTest {
protected:
    // A session for `bankBytes` of sound data with the given session data.
    ASession* Alloc(uint32_t bankBytes, const std::vector<uint8_t>& data = SessionWriter().Build()) {
        // The asset header carries only the two sizes that AllocSession() goes by. The session
        // data itself is copied in afterwards, and that has to happen before ProcessHeader() reads
        // it.
        const std::vector<uint8_t> asset = SessionWriter::AssetHeader(static_cast<uint32_t>(data.size()), bankBytes);
        ASession* s = Sessions().AllocSession(asset.data());
        if (s != nullptr) std::memcpy(s->pSessionHeader, data.data(), data.size());
        return s;
    }
    // Allocated and processed.
    ASession* Load(uint32_t bankBytes, const std::vector<uint8_t>& data = SessionWriter().Build()) {
        ASession* s = Alloc(bankBytes, data);
        // Null stands for either failure. If only the processing failed, the session is still
        // allocated and the caller has lost its pointer to it.
        return s != nullptr && Sessions().ProcessHeader(s) ? s : nullptr;
    }
};

TEST_F(SessionTest, TwelveSessionsFitAndOneMoreIsRefusedAfterItsAssertion) {
    // One global session is added to the pages: 1 + 4 + 3 + 4 makes 12, the limit, and the fifth
    // big page below makes 13.
    ASSERT_TRUE(Start(Config(4, 3, 4)));
    EXPECT_EQ(Sessions().GetRegionCount(), 12u);
    EXPECT_FALSE(Sessions().Init(Config(4, 3, 5)));
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "InitSessionPool(): too many sessions (13) in session pool (max: 12).\n");
    }
    // The refused Init() does not leave the earlier pool's values standing: the header size reads
    // 0.
    EXPECT_EQ(Sessions().GetHeaderSize(), 0u);
}

TEST_F(SessionTest, RegionsLieGlobalFirstThenBigMediumAndSmallPagesOn64ByteSteps) {
    // Each region starts at the next multiple of 64 after the end of the one before. The global
    // one ends at 100000, so the first big page starts at 100032. That page ends at 400032, so the
    // next starts at 400064. The sizes themselves are not rounded.
    ASessionPoolConfig c = Config(1, 1, 2);
    c.globalSize = 100000;
    c.bigPageSize = 300000;
    c.mediumPageSize = 1000;
    c.smallPageSize = 64;
    c.headerSize = 1001;
    ASSERT_TRUE(Start(c));
    // The header size is rounded up to a multiple of 4, from 1001 to 1004.
    EXPECT_EQ(Sessions().GetHeaderSize(), 1004u);
    const struct {
        uint8_t type;
        uint32_t offset, size;
    } expected[] = {{1, 0, 100000}, {4, 100032, 300000}, {4, 400064, 300000}, {3, 700096, 1000}, {2, 701120, 64}};
    ASSERT_EQ(Sessions().GetRegionCount(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        const SoundDataRegion& r = Sessions().GetRegion(i);
        EXPECT_EQ(r.type, expected[i].type) << i;
        EXPECT_EQ(r.offset, expected[i].offset) << i;
        EXPECT_EQ(r.size, expected[i].size) << i;
        EXPECT_EQ(r.used, 0) << i;
    }
}

TEST_F(SessionTest, ABankTakesTheFreeRegionThatWastesLeast) {
    // The small page is deliberately larger than the medium one, to show that the choice goes by
    // size and not by kind. For 120 kb the global region of 64 kb is too small, the small page
    // would waste 136 kb and the medium page wastes 8.
    ASessionPoolConfig c = Config(1, 1, 0);
    c.globalSize = 64 * 1024;
    c.smallPageSize = 256 * 1024;
    c.mediumPageSize = 128 * 1024;
    ASSERT_TRUE(Start(c));
    // The lines about claims that Printed() looks for below are debug output, so the session bit
    // has to be set before the claim.
    g_audioDebugMask = AUDIO_DBG_SESSION;
    ASession* s = Alloc(120 * 1024);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->region->size, 128u * 1024);
    EXPECT_EQ(s->region->wasted, 8u * 1024);
    EXPECT_TRUE(Printed("ASESSION: Claimed Sound Data Node: (type: 3 datasize: 120 kb nodesize: 128 kb (wasted space: "
                        "8 kb)\n"));
    EXPECT_TRUE(Printed("SESSION[1] 128 kb (wasted 8 kb)\n"));
    // The best fit is taken now, so the same size goes to the 256 kb page. After that only the
    // global region is free, and it is too small for the third request.
    ASession* t = Alloc(120 * 1024);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->region->size, 256u * 1024);
    EXPECT_EQ(Alloc(120 * 1024), nullptr);
    EXPECT_TRUE(Reported("AllocSession(): failed to alloc SoundDataRegion of size 120 kb!\n"));
    EXPECT_TRUE(Reported("Failed to allocate space for Sound Bank!\n"));
}

TEST_F(SessionTest, AHeaderOfThePoolsHeaderSizeFitsAndOneByteMoreDoesNot) {
    ASessionPoolConfig c;
    c.headerSize = 1000;
    ASSERT_TRUE(Start(c));
    const std::vector<uint8_t> fits = SessionWriter::AssetHeader(1000, 10);
    const std::vector<uint8_t> over = SessionWriter::AssetHeader(1001, 10);
    EXPECT_NE(Sessions().AllocSession(fits.data()), nullptr);
    EXPECT_EQ(Sessions().AllocSession(over.data()), nullptr);
    EXPECT_TRUE(Reported("AllocSession(): Header too big 1001, must be less than 1000 bytes\n"));
    EXPECT_EQ(Sessions().AllocSession(nullptr), nullptr);
    EXPECT_TRUE(Reported("AllocSession(): Bad args!\n"));
    // Neither refusal used up a slot; only the header that fitted did.
    EXPECT_EQ(Sessions().GetUsedCount(), 1u);
}

TEST_F(SessionTest, WhenEverySlotIsUsedAFlushedSessionMakesRoom) {
    // One small page and the global session.
    ASSERT_TRUE(Start(Config(1, 0, 0)));  // two sessions
    ASession* a = Load(1024);
    ASession* b = Load(1024);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both sessions are in use and neither has been flushed, so there is nothing to free.
    EXPECT_EQ(Alloc(1024), nullptr);
    EXPECT_TRUE(Reported("AllocSession(): out of free sessions!\n"));
    ASSERT_TRUE(Sessions().FlushSession(a->sectionId));
    // Flushing only marks the session. Both regions stay claimed until an allocation needs the
    // room.
    EXPECT_EQ(Sessions().GetRegion(0).used + Sessions().GetRegion(1).used, 2);
    ASession* c = Alloc(1024);
    ASSERT_EQ(c, a);  // the flushed session's slot, freed and taken again
    EXPECT_EQ(c->flushed, 0);
    EXPECT_EQ(Sessions().GetUsedCount(), 2u);
    // The reused slot now comes after b in the used list, although it was allocated first
    // originally.
    EXPECT_EQ(Sessions().FirstUsed(), b);
}

TEST_F(SessionTest, SectionsArePreparedOnceAndFlushedByTheirId) {
    ASSERT_TRUE(Start());
    ASession* s = Load(1024);
    ASSERT_NE(s, nullptr);
    const uint32_t id = s->sectionId;
    EXPECT_NE(id, 0u);
    // Processing writes the section id into the session's own data at byte 100, low byte first.
    EXPECT_EQ(LoadLE32(s->pSessionHeader + 100), id);
    EXPECT_EQ(Sessions().GetCurrentSectionId(), 0u);

    // The session was loaded without being prepared, yet its section counts as loaded and cannot
    // be prepared again until it is flushed.
    EXPECT_FALSE(Sessions().PrepSession(id));
    EXPECT_TRUE(Reported("PrepSession(section guid " + std::to_string(id) + "): SECTION IS ALREADY LOADED!\n"));
    EXPECT_TRUE(Sessions().PrepSession(77));
    // No session was processed between the two calls, so section 77 brought no audio. That is only
    // worth a note, and preparing 78 still succeeds.
    EXPECT_TRUE(Sessions().PrepSession(78));
    EXPECT_TRUE(Reported("PrepSession(section guid 78): FYI, previous section (guid 77) didn't contain audio data.\n"));

    reports.writes.clear();
    EXPECT_FALSE(Sessions().FlushSession(999));
    EXPECT_EQ(reports.Text(), "FlushSession(section guid 999): session not found in session pool!\n");
    // A flush with an unknown id must leave the loaded session alone.
    EXPECT_EQ(s->flushed, 0);
    EXPECT_TRUE(Sessions().FlushSession(id));
    EXPECT_EQ(s->flushed, 1);
    EXPECT_TRUE(Sessions().PrepSession(id));  // a flushed section may come again
}

TEST_F(SessionTest, FreeingReleasesTheRegionAndTheSlot) {
    ASSERT_TRUE(Start(Config(0, 0, 0)));  // the global session only
    ASession* s = Load(1024);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(Sessions().GetRegion(0).used);
    EXPECT_TRUE(Sessions().FreeSession(s));
    EXPECT_FALSE(Sessions().GetRegion(0).used);
    EXPECT_EQ(Sessions().GetUsedCount(), 0u);
    EXPECT_FALSE(Sessions().FreeSession(nullptr));
    // With a single slot and a single region, this load works only if FreeSession() gave both
    // back.
    EXPECT_NE(Load(1024), nullptr);
}

TEST_F(SessionTest, WithoutAPoolSessionsAreRefused) {
    ASSERT_TRUE(Start());
    // Shutting down only the session pool leaves the rest of the audio system running, so each
    // call has to notice the missing pool itself.
    ASSERT_TRUE(Sessions().Shutdown());
    EXPECT_FALSE(Sessions().PrepSession(5));
    EXPECT_TRUE(Reported("PrepSession(section guid 5): session pool not initialized !\n"));
    EXPECT_FALSE(Sessions().FlushSession(5));
    EXPECT_TRUE(Reported("FlushSession(section guid 5): session pool not initialized !\n"));
    const std::vector<uint8_t> asset = SessionWriter::AssetHeader(200, 10);
    EXPECT_EQ(Sessions().AllocSession(asset.data()), nullptr);
    EXPECT_TRUE(Reported("AllocSession(): could not prep session pool!\n"));
}

TEST_F(SessionTest, TheHeaderPoolAllocationFailureIsReported) {
    // The blocks listed add up to 1 + 2 + 2 + 1 + 1 + 1 = 8, so the ninth, the header pool, is the
    // first one refused. A change in what Start() allocates before it moves this number.
    allocator.refuseFrom = 8;  // a first block, two stream buffers, the music library's two bindings, the
                               // microphone, the emitter table and the performance pool come first
    EXPECT_FALSE(Start());
    EXPECT_TRUE(Reported("could not allocate space for session header pool: 442368 bytes\n"));
    // Lifts the refusal before the fixture is torn down.
    allocator.refuseFrom = SIZE_MAX;
}

}  // namespace
