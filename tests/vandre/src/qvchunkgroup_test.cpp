/*
 * Writes a named chunk group around a member chunk, compares the bytes, reads them back, and
 * checks the limits on names and damaged input. A group in a stream is a GROUPSTART chunk holding
 * a word and the name as a string chunk, then the members, then an empty GROUPEND. The caller
 * reads the GROUPSTART and GROUPEND headers before calling the matching begin and end functions.
 * Streams and groups are not tracked by the fixture, so each test must release its own or the leak
 * check in TearDown fails.
 */
#include "vandre/src/qvchunkgroup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/vandre/qvdoubles.h"
#include "tests/vandre/qvstreamfixture.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvchunk.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutU32(Bytes& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes Header(uint32_t type, uint32_t length) {
    Bytes bytes;
    PutU32(bytes, type);
    PutU32(bytes, length);
    PutU32(bytes, 0x1C02002D);
    return bytes;
}

class QvChunkGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        modules.emplace(&memory.table);
        ASSERT_TRUE(modules->Opened());
        // Fetches and drops any error pending from opening the modules.
        QvError drained;
        QvErrorGet(&drained);
    }
    void TearDown() override {
        // The modules close first, so the check below also covers the memory they held.
        modules.reset();
        EXPECT_TRUE(memory.live.empty()) << memory.live.size() << " blocks left";
    }

    // The caller owns the group and must destroy it.
    QvChunkGroup* Named(const char* name) {
        QvChunkGroup* group = QvChunkGroupCreate();
        EXPECT_EQ(QvChunkGroupSetName(group, name), group);
        return group;
    }

    test::RecordingMemoryTable memory;
    std::optional<test::EngineStreamModules> modules;
    test::RecordingEngineDebugHandler debug;
};

TEST_F(QvChunkGroupTest, AGroupInAStream) {
    QvChunkGroup* group = Named("grp");
    // The payload without its header: 4 for the word, 12 for the string header and 4 for "grp"
    // with its terminator.
    EXPECT_EQ(QvChunkGroupStreamGetSize(group), 20u);

    QvMemoryBlock none = {nullptr, 0};
    QvStream* writer = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &none);
    ASSERT_EQ(QvChunkGroupBeginStreamWrite(group, writer), group);
    // An empty STRUCT stands in as the member; it is written straight to the stream, between begin
    // and end.
    ASSERT_NE(_qvStreamWriteVersionedChunkHeader(writer, qvID_STRUCT, 0, qvLIBRARYCURRENTVERSION,
                                                 qvLIBRARYBUILDNUMBER),
              nullptr);
    ASSERT_EQ(QvChunkGroupEndStreamWrite(group, writer), group);
    // The group is no longer needed once its end is written, so it can go before the stream is
    // closed.
    QvChunkGroupDestroy(group);
    QvMemoryBlock block = {nullptr, 0};
    QvStreamClose(writer, &block);
    Bytes bytes(block.base, block.base + block.size);
    QvFree(block.base);

    // 12 + 4 + 12 + 4 bytes for the start, the member, 12 for the end.
    Bytes expected = Header(qvID_GROUPSTART, 20);
    PutU32(expected, 1);
    const Bytes name = Header(qvID_STRING, 4);
    expected.insert(expected.end(), name.begin(), name.end());
    expected.insert(expected.end(), {'g', 'r', 'p', 0});
    const Bytes member = Header(qvID_STRUCT, 0);
    expected.insert(expected.end(), member.begin(), member.end());
    const Bytes end = Header(qvID_GROUPEND, 0);
    expected.insert(expected.end(), end.begin(), end.end());
    EXPECT_EQ(bytes, expected);

    QvMemoryBlock source = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* reader = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &source);
    uint32_t type = 0;
    ASSERT_TRUE(_qvStreamReadChunkHeader(reader, &type, nullptr, nullptr, nullptr));
    EXPECT_EQ(type, static_cast<uint32_t>(qvID_GROUPSTART));
    // The reader gives back a new group, which this test destroys further down.
    QvChunkGroup* read = QvChunkGroupBeginStreamRead(reader);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->name, "grp");
    ASSERT_TRUE(QvStreamFindChunk(reader, qvID_STRUCT, nullptr, nullptr));
    // Nothing but the GROUPEND header should be left after the empty member. Ending the read takes
    // no stream, so this header has to be consumed here.
    ASSERT_TRUE(_qvStreamReadChunkHeader(reader, &type, nullptr, nullptr, nullptr));
    EXPECT_EQ(type, static_cast<uint32_t>(qvID_GROUPEND));
    EXPECT_EQ(QvChunkGroupEndStreamRead(read), read);
    EXPECT_TRUE(QvChunkGroupDestroy(read));
    QvStreamClose(reader, nullptr);
    EXPECT_TRUE(debug.reports.empty());
}

TEST_F(QvChunkGroupTest, NamesAreShorterThan32Characters) {
    QvChunkGroup* group = QvChunkGroupCreate();
    ASSERT_NE(group, nullptr);
    // The name field is 33 bytes, and a new group has all of them zero.
    EXPECT_EQ(std::string(group->name, sizeof group->name), std::string(33, '\0'));

    const std::string longest(31, 'n');
    EXPECT_EQ(QvChunkGroupSetName(group, longest.c_str()), group);
    // 32 characters and a terminator would fit the 33 bytes, but the limit is 31. The refused name
    // must leave the old one in place.
    EXPECT_EQ(QvChunkGroupSetName(group, std::string(32, 'x').c_str()), nullptr);
    EXPECT_EQ(std::string(group->name), longest);
    if constexpr (test::kReportsChecks) {
        ASSERT_EQ(debug.TextsOf(qvDEBUGMESSAGE).size(), 1u);
        EXPECT_NE(debug.TextsOf(qvDEBUGMESSAGE)[0].find("Name must be less than 32 characters."),
                  std::string::npos);
    }
    // A null name is accepted and clears the current one.
    EXPECT_EQ(QvChunkGroupSetName(group, nullptr), group);
    EXPECT_STREQ(group->name, "");
    EXPECT_TRUE(QvChunkGroupDestroy(group));
    EXPECT_TRUE(QvChunkGroupDestroy(nullptr));
}

TEST_F(QvChunkGroupTest, ABadGroupStartIsRefusedAndNothingLeaks) {
    // A name chunk longer than the group's name can hold, then one cut short.
    Bytes longName;
    // The data starts after the GROUPSTART header, where QvChunkGroupBeginStreamRead picks up.
    PutU32(longName, 1);
    const Bytes header = Header(qvID_STRING, 36);
    longName.insert(longName.end(), header.begin(), header.end());
    // 36 letters without a terminator, more than the 33-byte name field, so copying them unchecked
    // would overrun the group.
    longName.insert(longName.end(), 36, 'L');
    Bytes cutShort;
    PutU32(cutShort, 1);
    // A single byte where the 12-byte string header should be.
    cutShort.push_back(0x02);

    for (Bytes* bytes : {&longName, &cutShort}) {
        QvMemoryBlock source = {bytes->data(), static_cast<uint32_t>(bytes->size())};
        QvStream* reader = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &source);
        // The reader must free a group it has already created when the name fails; TearDown's leak
        // check would catch it.
        EXPECT_EQ(QvChunkGroupBeginStreamRead(reader), nullptr);
        QvStreamClose(reader, nullptr);
    }
    // Too long; then the end of the stream and a read error.
    EXPECT_EQ(debug.TextsOf(qvDEBUGERROR).size(), test::kReportsChecks ? 3u : 0u);
}

}  // namespace
