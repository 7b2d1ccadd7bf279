// The music stream record: claim and release, and the event map read from the
// ".nam" name text.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "audio/game/sys/amusicstream.h"
#include "common/report.h"
#include "tools/audiowriter/music_map_builder.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

// Printed only when the text does not begin with the keyword, and then followed by the general
// failure line below. A bad count gives the general line alone.
constexpr char kNotNam[] = "PopulateEventMap: input doesn't look like a Orvane .nam file\n";
constexpr char kFailed[] = "PopulateEventMap failed!\n";

// Every test ends in the destructor's leak check, so a test may leave the stream claimed but must
// not hold blocks from this allocator itself.
class MusicStreamTest : public ::testing::Test {
protected:
    MusicStreamTest() { ReportAddTarget(0, &reports); }
    ~MusicStreamTest() override {
        // The explicit Release() is needed because the member is destroyed only after this body,
        // too late for the checks below. Some tests have released already, so a second Release()
        // has to be harmless.
        stream.Release();
        EXPECT_TRUE(allocator.live.empty()) << "blocks left";
        EXPECT_EQ(allocator.refs, 0u);
        ReportRemoveTarget(0);
    }

    // Claims the record over `text` (its size without the terminator).
    bool Claim(const std::string& text) {
        // The stream keeps a pointer to the name text, as a later test checks through m_pNamefile,
        // so the text is copied into a member that outlives the claim.
        name = text;
        return stream.Claim(&allocator, kMap, name.data(), static_cast<uint32_t>(name.size()), &mix);
    }

    static constexpr uint8_t kMap[4] = {'x', 'D', 'N', 'V'};
    const uint32_t mix = 0x1234;
    std::string name;
    test::RecordingAllocator allocator;
    test::RecordingReportTarget reports;
    test::RecordingAssertHandler asserts;
    // Declared last and so destroyed first, while the allocator and the recorders it uses still
    // exist.
    AMusicStream stream;
};

// The count is an upper limit on the tokens read, and an early end of the text is accepted. Each
// token is split at its first colon, and a token without one becomes an empty name with id 0. That
// is why "a:1;b:2" needs a count of 3: the semicolon uses up one entry.
TEST_F(MusicStreamTest, ReadsEntriesAsTheCountAndTokensSay) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, int32_t>> entries;
    } cases[] = {
        {"NUMEVENTS 2 Intro:3 Outro:4", {{"Intro", 3}, {"Outro", 4}}},  // keyword without case
        {"numevents 2 a:1 a:2", {{"a", 1}}},                            // the first id wins
        {"numevents 5 a:1 b:2", {{"a", 1}, {"b", 2}}},                  // the text ends early
        {"numevents 1 a:1 b:2", {{"a", 1}}},                            // b is never read
        {"numevents 1 :7", {{"", 7}}},
        {"numevents 1 x", {{"", 0}}},
        {"numevents 1 x:abc", {{"x", 0}}},
        {"numevents 1 x:5:6", {{"x", 5}}},
        {"numevents 3 a:1;b:2", {{"a", 1}, {"", 0}, {"b", 2}}},  // the semicolon is a token
        {"numevents 2 /* note */ a:-4 // b:9\n c:+12", {{"a", -4}, {"c", 12}}},
        {"numevents 1 big:99999999999", {{"big", INT32_MAX}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(Claim(c.text));
        EXPECT_EQ(stream.EventCount(), c.entries.size());
        for (const auto& [key, id] : c.entries) EXPECT_EQ(stream.EventLookup(key.c_str()), id) << key;
        // Odd entries such as "x:abc" are taken as they come, without a report.
        EXPECT_EQ(reports.Text(), "");
        // A claimed record refuses another claim, so each case has to release it before the next.
        stream.Release();
        EXPECT_TRUE(allocator.live.empty());
    }
}

// A bad name text does not fail the claim. The stream is usable, but it has no events to find by
// name.
TEST_F(MusicStreamTest, RefusedHeadersLeaveAnEmptyMapAndTheClaim) {
    struct Case {
        const char* text;
        std::string report;
    } cases[] = {
        {"numevents 0 a:1", kFailed},          // the reader itself is silent
        {"numevents -3 a:1", kFailed},
        {"numevents", kFailed},                // no count
        {"events 1 a:1", std::string(kNotNam) + kFailed},
        {"", std::string(kNotNam) + kFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The recorder adds up over the cases, and the comparison below is with the whole text.
        reports.writes.clear();
        ASSERT_TRUE(Claim(c.text));
        EXPECT_TRUE(stream.IsClaimed());
        EXPECT_EQ(stream.EventCount(), 0u);
        EXPECT_EQ(reports.Text(), c.report);
        stream.Release();
    }
}

TEST_F(MusicStreamTest, LookupIsCaseSensitiveAndReportsAMiss) {
    // Without a map the answer is the same -1 as for a miss, but silent. Only a lookup in an
    // existing map reports.
    EXPECT_EQ(stream.EventLookup("intro"), -1);  // no map: nothing reported
    EXPECT_EQ(reports.Text(), "");
    ASSERT_TRUE(Claim("numevents 2 Intro:3 Outro:4"));
    EXPECT_EQ(stream.EventLookup("intro"), -1);
    EXPECT_EQ(reports.Text(), "EventLookup : could not find event : intro\n");
}

TEST_F(MusicStreamTest, TheDuplicateKeyBlockGoesBack) {
    ASSERT_TRUE(Claim("numevents 2 a:1 a:2"));
    // Still held: the map block, one key block and one node; the text copy
    // and the second key block are back.
    EXPECT_EQ(allocator.live.size(), 3u);
    size_t keyFrees = 0;
    // Key blocks are told apart by their size. The name text is only 19 characters, so its freed
    // copy is not mistaken for one. Adding the comparison counts one for each match.
    for (uint32_t s : allocator.freeSizes) keyFrees += s == MAX_PATH_EVENT_NAME_LEN;
    EXPECT_EQ(keyFrees, 1u);
}

TEST_F(MusicStreamTest, ReadsOnlyTheGivenSizeOfAnUnterminatedText) {
    // The size passed is 15 of the 19 characters. The count still says 2, so the reader has to
    // stop at the given size and not at the count or at a terminator.
    const std::string full = "numevents 2 a:1 b:2";
    // An exact-size heap copy without terminator: a read past it is caught.
    std::vector<char> bytes(full.begin(), full.end() - 4);  // "numevents 2 a:1"
    ASSERT_TRUE(stream.Claim(&allocator, kMap, bytes.data(), static_cast<uint32_t>(bytes.size()), &mix));
    EXPECT_EQ(stream.EventCount(), 1u);
    EXPECT_EQ(stream.EventLookup("a"), 1);
}

TEST_F(MusicStreamTest, LongNamesAndTokensAreCut) {
    // One character too many: a key holds 63 and its terminator, so the lookup below uses the
    // first 63.
    const std::string name64(64, 'n');
    const std::string token300 = std::string(300, 't') + ":5";  // the colon falls past the 255 kept
    ASSERT_TRUE(Claim("numevents 2 " + name64 + ":8 " + token300));
    EXPECT_EQ(stream.EventLookup(name64.substr(0, 63).c_str()), 8);
    // The long token lost its colon in the cut, so it is stored like any token without one, as an
    // empty name with id 0. Its length raises no assertion of its own; the one expected below
    // belongs to the 64-character name.
    EXPECT_EQ(stream.EventLookup(""), 0);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"nameLength < MAX_PATH_EVENT_NAME_LEN"}));
}

TEST_F(MusicStreamTest, ClaimIsRefusedWhenTakenOrGivenNull) {
    const char* nam = "numevents 1 a:1";
    // 15 is the length of the text without its terminator. Each call has just one null argument,
    // and the empty size list below shows that they are turned down before anything is allocated.
    EXPECT_FALSE(stream.Claim(nullptr, kMap, nam, 15, &mix));
    EXPECT_FALSE(stream.Claim(&allocator, nullptr, nam, 15, &mix));
    EXPECT_FALSE(stream.Claim(&allocator, kMap, nullptr, 15, &mix));
    EXPECT_FALSE(stream.IsClaimed());
    EXPECT_TRUE(allocator.sizes.empty());

    ASSERT_TRUE(Claim(nam));
    EXPECT_EQ(stream.m_pMapfile, kMap);
    EXPECT_EQ(stream.m_pNamefile, name.data());
    EXPECT_EQ(stream.mixChannelId, mix);
    EXPECT_EQ(allocator.refs, 2u);  // the record and the map's node allocator
    // A refused second claim must not disturb the first, whose event is still found below.
    EXPECT_FALSE(stream.Claim(&allocator, kMap, nam, 15, &mix));
    EXPECT_EQ(stream.EventLookup("a"), 1);

    EXPECT_TRUE(stream.Release());
    EXPECT_FALSE(stream.IsClaimed());
    EXPECT_EQ(stream.m_pEventMap, nullptr);
    // Release() also puts the track handle back to its starting value, so the next claim does not
    // inherit an old track.
    EXPECT_EQ(stream.trackHandle, MUSIC_STREAM_TRACK_HANDLE);
    EXPECT_TRUE(allocator.live.empty());
    EXPECT_EQ(allocator.refs, 0u);
    EXPECT_TRUE(asserts.reports.empty()) << "the reset found something held";
}

TEST_F(MusicStreamTest, ARefusedAllocationLosesNothing) {
    for (size_t from = 0; from < 6; ++from) {
        SCOPED_TRACE(from);
        // Each pass lets the refusals begin one allocation later, so that the failure strikes at
        // different steps of the claim.
        allocator.refuseFrom = from;
        // The result is ignored on purpose, since both outcomes are allowed. What counts is that
        // nothing is left after Release().
        Claim("numevents 2 a:1 b:2");  // claimed with as many entries as fitted, or refused
        stream.Release();
        EXPECT_TRUE(allocator.live.empty());
        allocator.refuseFrom = SIZE_MAX;
    }
}

TEST_F(MusicStreamTest, BuilderTextsMapTheirEvents) {
    ASSERT_TRUE(Claim(test::MusicNameMap({{"Calm", 5}, {"Fight", 6}}, {{"Intro", 1}}, {})));
    // Only the first list holds events. "Intro" comes from the second list and does not count,
    // which leaves two.
    EXPECT_EQ(stream.EventCount(), 2u);
    EXPECT_EQ(stream.EventLookup("Fight"), 6);
}

}  // namespace
