/*
 * Checks attribute packets down to the byte: a run of chunks, each led by its size and a type or
 * command id, closed by a 4-byte end chunk. Tests build packets with AttributePacketBuilder, view
 * the bytes in place through AsPacket, and compare what the writers, iterator, accessors, Copy,
 * Update and ValidateAttributePacket give back. The fixture records asserts and reports apart,
 * because some failures assert while others write a report. Both lists grow through a test, so it
 * clears them between steps or expects everything gathered so far.
 */
#include "framework/core/attributehandler/attributepacket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/report.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "vandre/src/qvmatrix.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test::AsPacket;
using test::AttributePacketBuilder;

const Guid kId(1, 2, 3, 4);

class AttributePacketTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReportInit();
        ReportAddTarget(0, &reports);
    }
    // The target added in SetUp is a member of this fixture, so the report code is reset before
    // that member is destroyed.
    void TearDown() override { ReportInit(); }

    std::string Reports() const {
        return reports.Text();
    }
    std::vector<std::string> AssertMessages() const {
        std::vector<std::string> texts;
        for (const test::RecordedAssert& a : asserts.reports) texts.push_back(a.message);
        return texts;
    }

    // The u32 values of every command the class's iterator yields, as "id=value".
    static std::string Walk(const Bytes& packet, ClassID classId) {
        // Each payload is read as u32, so this suits only sections that hold numbers.
        std::string out;
        for (AttributeCommandIterator it(AsPacket(packet), classId); !it.IsFinished(); ++it)
            out += std::to_string(GetCommandId(&*it)) + "=" + std::to_string(it->GetAs_QvUInt32()) + " ";
        return out;
    }

    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget reports;
};

// A null buffer turns each writer into a size query, so a caller can add up sizes before it
// allocates. The size of a chunk is its 8-byte header plus payload, rounded up to 4: "Base" with
// its terminator is 5 bytes, so 13 becomes 16.
TEST_F(AttributePacketTest, WritersSizeWithANullBufferAndWriteTheSameBytes) {
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    uint32_t header = 0;
    EXPECT_EQ(WriteClassIdChunk("Base", nullptr), 16u);
    EXPECT_EQ(WriteCreateClassIdChunk("Entity", nullptr), 16u);
    // The terminator counts: "Entity1" needs 8 bytes and ends exactly at 16, while "Entity12"
    // needs 9, so 17 is rounded up to 20.
    EXPECT_EQ(WriteCreateClassIdChunk("Entity1", nullptr), 16u);
    EXPECT_EQ(WriteCreateClassIdChunk("Entity12", nullptr), 20u);
    EXPECT_EQ(WriteCommandChunk(3, five, 5, nullptr, &header), 16u);
    EXPECT_EQ(header, 8u);
    EXPECT_EQ(WriteCommandChunk(3, nullptr, 0, nullptr), 8u);
    EXPECT_EQ(WriteEndChunk(nullptr), 4u);
    EXPECT_EQ(WriteInstanceIdChunk(kId, nullptr), 24u);

    // The 0xEE fill makes unwritten bytes visible. Only size, type word, text and terminator are
    // compared; the three padding bytes after them are left open.
    Bytes chunk(16, 0xEE);
    ASSERT_EQ(WriteClassIdChunk("Base", chunk.data()), 16u);
    EXPECT_EQ(Bytes(chunk.begin(), chunk.begin() + 13),
              (Bytes{16, 0, 0, 0, 0, 0, 0, 0x80, 'B', 'a', 's', 'e', 0}));
    Bytes instance(24);
    WriteInstanceIdChunk(Guid(0x11223344, 2, 3, 4), instance.data());
    EXPECT_EQ(Bytes(instance.begin(), instance.begin() + 12), (Bytes{24, 0, 0, 0, 0, 0, 0, 0x40, 0x44, 0x33, 0x22, 0x11}));
    EXPECT_TRUE(asserts.reports.empty());
}

// A command keeps its id in the word where other chunks keep their type, so an id equal to a
// reserved type would be read back as a class or instance chunk. The writer must refuse it with
// size 0 before it touches the buffer.
TEST_F(AttributePacketTest, CommandIdsThatClashWithReservedTypesAreRejected) {
    for (uint32_t id : {uint32_t{CREATECLASSID}, uint32_t{INSTANCEID}, uint32_t{CLASSID}}) {
        asserts.reports.clear();
        Bytes buffer(8, 0xEE);
        EXPECT_EQ(WriteCommandChunk(id, nullptr, 0, buffer.data()), 0u) << id;
        EXPECT_EQ(buffer, Bytes(8, 0xEE)) << "nothing written";
        EXPECT_EQ(AssertMessages(), test::Reported({"Invalid command ID, clashes with system value."})) << id;
    }
    asserts.reports.clear();
    EXPECT_EQ(WriteClassIdChunk(nullptr, nullptr), 0u);
    EXPECT_EQ(AssertMessages(), test::Reported({"Invalid class ID."}));
}

// The iterator does not end with the first matching section: it steps over foreign sections and
// goes on in later ones, so 3=30 follows 2=20. Names are compared with case, which makes "entity"
// a class of its own.
TEST_F(AttributePacketTest, TheCommandIteratorYieldsEverySectionOfItsClassInPacketOrder) {
    const Bytes packet = AttributePacketBuilder()
                             .Create("Entity")
                             .U32(9, 90)  // before any section: nobody's
                             .Section("Entity")
                             .U32(1, 10)
                             .Instance(kId)  // instance chunks inside a section are stepped over
                             .U32(2, 20)
                             .Section("CSystemCommands")
                             .U32(1, 11)
                             .Section("entity")
                             .U32(5, 50)
                             .Section("Entity")
                             .U32(3, 30)
                             .Build();
    EXPECT_EQ(Walk(packet, "Entity"), "1=10 2=20 3=30 ");
    EXPECT_EQ(Walk(packet, "CSystemCommands"), "1=11 ");
    EXPECT_EQ(Walk(packet, "entity"), "5=50 ");
    EXPECT_EQ(Walk(packet, "Sentient"), "");
    EXPECT_TRUE(IsInstanceCreationPacket(AsPacket(packet)));
    EXPECT_STREQ(AsPacket(packet)->GetClassName(), "Entity");
    EXPECT_EQ(GetInstanceId(AsPacket(packet)), kId);
    EXPECT_EQ(AsPacket(packet)->GetSize(), packet.size());

    // A lone end chunk can be walked, and it is no creation packet, since no create chunk leads
    // it.
    const Bytes empty = AttributePacketBuilder().Build();
    EXPECT_EQ(Walk(empty, "Entity"), "");
    EXPECT_FALSE(IsInstanceCreationPacket(AsPacket(empty)));
    EXPECT_TRUE(asserts.reports.empty());
}

// Both failed lookups assert and also return a value the caller can test: BAD_GUID for the id,
// null for the name.
TEST_F(AttributePacketTest, APacketWithoutAnInstanceChunkYieldsTheBadGuid) {
    const Bytes packet = AttributePacketBuilder().Create("Entity").Section("Entity").U32(1, 1).Build();
    EXPECT_EQ(GetInstanceId(AsPacket(packet)), BAD_GUID);
    EXPECT_EQ(AssertMessages(), test::Reported({"Packet does not contain an instance ID"}));
    // An update packet has no class chunk: asking for its name asserts.
    EXPECT_EQ(AsPacket(AttributePacketBuilder().Instance(kId).Build())->GetClassName(), nullptr);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"!chunkIt.IsFinished()", "IsInstanceCreationPacket()"}));
}

// Copy must make a single allocation of exactly the packet's size, and the copy goes back to the
// allocator it came from.
TEST_F(AttributePacketTest, CopyIsWholeAndARefusedCopyIsReported) {
    const Bytes packet = AttributePacketBuilder().Create("Entity").Instance(kId).Section("Entity").U32(1, 7).Build();
    test::RecordingAllocator heap;
    const AttributePacket* pCopy = AttributePacket::Copy(AsPacket(packet), &heap);
    ASSERT_NE(pCopy, nullptr);
    EXPECT_EQ(Bytes(pCopy->Bytes(), pCopy->Bytes() + packet.size()), packet);
    EXPECT_EQ(heap.sizes, std::vector<uint32_t>{static_cast<uint32_t>(packet.size())});
    AttributePacket::Free(pCopy, &heap);
    EXPECT_TRUE(heap.live.empty());

    heap.refuse = true;
    EXPECT_EQ(AsPacket(packet)->Copy(&heap), nullptr);
    EXPECT_EQ(AssertMessages(), test::Reported({"Failed to allocate memory for attribute packet."}));
    EXPECT_TRUE(heap.live.empty());
}

// Order and sections of the result come from the old packet. A command takes its new payload from
// the first update command with the same id in a section of the same class, and keeps its old
// payload if there is none.
TEST_F(AttributePacketTest, UpdateChangesKnownCommandsInTheOldOrderAndDropsTheRest) {
    test::RecordingAllocator heap;
    const Bytes old = AttributePacketBuilder()
                          .Create("Entity")
                          .Instance(kId)
                          .U32(3, 1)  // outside any section: kept
                          .Section("Entity")
                          .U32(3, 2)
                          .U32(4, 3)
                          .Section("Light")
                          .U32(3, 4)
                          .Build();
    const Bytes update = AttributePacketBuilder()
                             .Instance(kId)
                             .Section("Light")
                             .Text(3, "a longer value")  // a chunk of another size
                             .Section("Entity")
                             .U32(7, 70)  // no counterpart: dropped
                             .U32(3, 33)
                             .U32(3, 34)  // the first of two wins
                             .U32(9, 1)
                             .Build();
    // Update frees the old packet through the allocator it is given, so the old one has to be a
    // heap copy and not the builder's vector.
    const AttributePacket* pOld = AsPacket(old)->Copy(&heap);
    const AttributePacket* pNew = AttributePacket::Update(pOld, AsPacket(update), &heap);
    ASSERT_NE(pNew, nullptr);
    const Bytes updated(pNew->Bytes(), pNew->Bytes() + pNew->GetSize());
    EXPECT_EQ(Walk(updated, "Entity"), "3=33 4=3 ");
    // The text chunk takes 24 bytes (8 + 15, rounded up) where the number took 12, so the result
    // is 12 bytes longer than the old packet and could not be patched in place.
    const Bytes expected = AttributePacketBuilder()
                               .Create("Entity")
                               .Instance(kId)
                               .U32(3, 1)
                               .Section("Entity")
                               .U32(3, 33)
                               .U32(4, 3)
                               .Section("Light")
                               .Text(3, "a longer value")
                               .Build();
    EXPECT_EQ(updated, expected);
    EXPECT_EQ(heap.live.size(), 1u) << "the old packet is freed";

    // A refused allocation keeps the old packet.
    heap.refuse = true;
    // Null means the caller still owns pNew, unchanged. Storing the result over the only pointer
    // to it would leak the packet.
    EXPECT_EQ(AttributePacket::Update(pNew, AsPacket(update), &heap), nullptr);
    EXPECT_EQ(AssertMessages(), test::Reported({"Unable to allocate memory for updated attribute packet"}));
    heap.refuse = false;
    EXPECT_EQ(Bytes(pNew->Bytes(), pNew->Bytes() + pNew->GetSize()), expected);
    AttributePacket::Free(pNew, &heap);
}

TEST_F(AttributePacketTest, AccessorsReadInPlaceAndRefuseWhatTheirChunkDoesNotHold) {
    const float f = 2.5f;
    const uint8_t guidBytes[16] = {4, 3, 2, 1, 0, 0, 0, 0, 9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t matrix[64] = {};
    // Word i of the matrix holds the integer i, so a field read back tells which word it came
    // from: flags is word 3, up.x word 4, pad3 word 15.
    for (int i = 0; i < 16; ++i) matrix[4 * i] = static_cast<uint8_t>(i);
    const uint8_t flag = 1;
    const Bytes packet = AttributePacketBuilder()
                             .Section("T")
                             .U32(0, 0xFFFFFFFE)
                             .Command(1, &f, 4)
                             .Command(2, &flag, 1)
                             .Text(3, "name")
                             .Command(4, guidBytes, 16)
                             .Command(5, matrix, 64)
                             .Command(6, nullptr, 0)
                             .Command(7, "abcd", 4)  // text without its end
                             .Build();
    std::vector<const AttributeCommand*> c;
    for (AttributeCommandIterator it(AsPacket(packet), "T"); !it.IsFinished(); ++it) c.push_back(&*it);
    ASSERT_EQ(c.size(), 8u);
    EXPECT_EQ(c[0]->GetAs_QvUInt32(), 0xFFFFFFFEu);
    EXPECT_EQ(c[0]->GetAs_QvInt32(), -2);
    EXPECT_EQ(c[1]->GetAs_QvFloat(), 2.5f);
    EXPECT_TRUE(c[2]->GetAs_bool());
    EXPECT_STREQ(c[3]->GetAs_QvChar_ptr(), "name");
    EXPECT_EQ(c[4]->GetAs_QVSGUID(), Guid(0x01020304, 0, 9, 0xFFFFFFFF));
    QvMatrix m;
    ASSERT_TRUE(c[5]->GetAs_QvMatrix(&m));
    uint32_t bits;  // the words hold small integers: read back bit-exactly
    std::memcpy(&bits, &m.up.x, 4);
    EXPECT_EQ(bits, 4u);
    EXPECT_EQ(m.flags, 3u);
    EXPECT_EQ(m.pad3, 15u);
    // The pointer leads into the packet, just past the 8-byte header, so it is good only as long
    // as the packet's buffer.
    EXPECT_EQ(c[5]->GetAs_void_ptr(), c[5]->Bytes() + 8);
    EXPECT_TRUE(reports.writes.empty());

    // Short chunks: 0 or null, each reported.
    EXPECT_EQ(c[6]->GetAs_QvUInt32(), 0u);
    EXPECT_EQ(c[6]->GetAs_void_ptr(), nullptr);
    // Padding does not make up the difference: "name" has 8 payload bytes where a GUID needs 16,
    // and the 16 bytes of command 4 are short of a 64-byte matrix.
    EXPECT_EQ(c[3]->GetAs_QVSGUID(), BAD_GUID);
    EXPECT_FALSE(c[4]->GetAs_QvMatrix(&m));
    // "abcd" fills its payload without a zero byte, so a string read from it would run on into the
    // next chunk.
    EXPECT_EQ(c[7]->GetAs_QvChar_ptr(), nullptr);
    EXPECT_EQ(reports.writes.size(), 5u) << Reports();
    for (const test::RecordedReport& r : reports.writes) EXPECT_EQ(r.code & 0xFF00FF, 0x40001u);
}

// Where packets enter: every fault names the source chunk and what is wrong.
TEST_F(AttributePacketTest, ValidationRefusesEveryMalformedPacket) {
    // The offsets in the cases follow from this layout: create chunk at 0 (16 bytes), instance at
    // 16 (24), section at 40 (16), command at 56 (12), end at 68, 72 bytes in all.
    const Bytes good = AttributePacketBuilder().Create("Entity").Instance(kId).Section("Entity").U32(1, 1).Build();
    // Returns a copy with one little-endian word replaced; at the start of a chunk that word is
    // its size.
    auto with = [&](size_t at, uint32_t value) {
        Bytes b = good;
        b[at] = uint8_t(value);
        b[at + 1] = uint8_t(value >> 8);
        b[at + 2] = uint8_t(value >> 16);
        b[at + 3] = uint8_t(value >> 24);
        return b;
    };
    // Overwrites the whole payload of the first chunk, so neither the terminator nor a padding
    // zero is left.
    Bytes unterminated = good;
    for (size_t i = 8; i < 16; ++i) unterminated[i] = 'x';
    // With creation set, the packet has to begin with a class chunk; fault is matched as a part of
    // the report. The huge size is a multiple of 4 and would wrap a 32-bit sum: 40 + 0xFFFFFFFC
    // gives 36, which seems to lie inside the block.
    struct Case {
        const char* name;
        Bytes bytes;
        bool creation;
        const char* fault;
    } cases[] = {
        {"empty block", {}, false, "offset 0 is missing"},
        {"short block", {0, 0}, false, "offset 0 is missing: no end chunk"},
        {"no end chunk", Bytes(good.begin(), good.end() - 4), false, "no end chunk"},
        {"odd size", with(0, 13), true, "offset 0 has a size that is not a multiple of 4"},
        {"size below 8", with(16, 4), false, "offset 16 has a size"},
        {"past the block", with(40, 0x1000), false, "offset 40 runs past the end of the block"},
        {"huge size", with(40, 0xFFFFFFFC), false, "offset 40 runs past the end"},
        {"short instance", with(16, 20), false, "offset 16 is an instance chunk that is not 24 bytes"},
        {"unterminated name", unterminated, true, "offset 0 holds a class name that does not end inside it"},
        {"no class chunk", AttributePacketBuilder().Instance(kId).Build(), true, "is not the class chunk"},
        {"only the end", AttributePacketBuilder().Build(), true, "is the end: no class chunk"},
    };
    for (const Case& c : cases) {
        reports.writes.clear();
        EXPECT_FALSE(ValidateAttributePacket(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), c.creation, 0x704))
            << c.name;
        // One report per packet: validation stops at the first fault.
        ASSERT_EQ(reports.writes.size(), 1u) << c.name;
        EXPECT_EQ(reports.writes[0].code & 0xFF00FF, 0x40001u) << c.name;
        EXPECT_NE(reports.writes[0].text.find("Chunk 0x704: attribute packet dropped"), std::string::npos) << c.name;
        EXPECT_NE(reports.writes[0].text.find(c.fault), std::string::npos) << c.name << ": " << reports.writes[0].text;
    }
    reports.writes.clear();
    EXPECT_TRUE(ValidateAttributePacket(good.data(), static_cast<uint32_t>(good.size()), true, 0x704));
    Bytes trailing = good;
    trailing.resize(trailing.size() + 7, 0xAB);
    EXPECT_TRUE(ValidateAttributePacket(trailing.data(), static_cast<uint32_t>(trailing.size()), true, 0x704))
        << "bytes after the end chunk are not the packet's";
    // The same lone end chunk that is refused above as a creation packet is a valid update.
    EXPECT_TRUE(ValidateAttributePacket(AttributePacketBuilder().Build().data(), 4, false, 0x705));
    EXPECT_TRUE(reports.writes.empty());
}

}  // namespace
