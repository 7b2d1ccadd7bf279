/*
 * Drives the link in both directions against a scripted socket layer, and once against real
 * sockets on loopback. An inbound packet is an eight-byte header (payload size, then skip count),
 * the payload and the skip bytes; an outbound one is a length word that counts itself, then the
 * payload. Tests feed wire bytes in, open, read and close streams on the link, then compare what
 * the doubles recorded. The link refuses a write stream until a packet from the host has been
 * read, so the write tests take that step first. With the scripted layer the clock is manual, so
 * timeouts depend on how far each yield moves it.
 */
#include "framework/core/netstream/netstream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/guid.h"
#include "platform/kernel/clock.h"
#include "tools/streamwriter/lebytes.h"
#include "tests/support/netdouble.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"

namespace {

// The values count up and wrap at 256, so a shifted or repeated piece of a long payload shows in a
// comparison. Bytes(3, 0x40) gives 0x40, 0x41, 0x42.
std::vector<uint8_t> Bytes(uint32_t count, uint8_t first = 0) {
    std::vector<uint8_t> bytes(count);
    for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

class NetStreamTest : public test::StartedEngineTest {
protected:
    // The clock turns manual and the report target is in place before the link starts, so a report
    // made by Start is recorded too. A fatal failure here skips the test body, but TearDown still
    // runs.
    void SetUp() override {
        test::StartedEngineTest::SetUp();
        platform::kernel::SetClockMode(platform::kernel::ClockMode::Manual);
        ReportInit();
        ReportAddTarget(0, &reports);
        ASSERT_EQ(link.Start(NETSTREAM_TOOL_PORT, nullptr), 1);
    }
    void TearDown() override {
        // The only development diagnostics these tests may raise.
        for (const test::RecordedAssert& a : asserts.reports)
            EXPECT_NE(a.message.find("only allowed one"), std::string::npos) << a.message;
        // The link stops while the scripted layer, the report target and the manual clock are
        // still in place; the engine goes last. Some tests have stopped the link already, so Stop
        // has to bear a second call.
        link.Stop();
        ReportInit();
        platform::kernel::SetClockMode(platform::kernel::ClockMode::Real);
        test::StartedEngineTest::TearDown();
    }

    // Reads a whole packet's payload (and closes it); empty when none opens.
    std::vector<uint8_t> ReadPacket(INetStream& from) {
        // An empty result has two meanings: no stream opened, or a stream gave no bytes. A caller
        // that must tell them apart opens the stream itself.
        QvStream* stream = from.OpenReadStream();
        if (stream == nullptr) return {};
        std::vector<uint8_t> out;
        // The piece size does not divide the 32768-byte cache fill, so long packets are also read
        // across a fill boundary: the 33rd read starts at offset 32000 and would end at 33000.
        uint8_t piece[1000];
        uint32_t n;
        while ((n = QvStreamRead(stream, piece, sizeof piece)) > 0) out.insert(out.end(), piece, piece + n);
        QvStreamClose(stream, nullptr);
        return out;
    }

    // Lets the host be heard, so that writes open.
    void HearHost() {
        // Reading the packet to its end matters as much as feeding it, because the next open must
        // find a fresh header. A failed ASSERT leaves just this helper, not the test that called
        // it.
        net.Feed(test::HostPacket({1}, 0));
        ASSERT_EQ(ReadPacket(link), std::vector<uint8_t>{1});
    }

    // Matches a part of the text, so the tests do not depend on the full wording of a report.
    bool Reported(const std::string& part) const {
        for (const test::RecordedReport& r : reports.writes)
            if (r.text.find(part) != std::string::npos) return true;
        return false;
    }

    // Declared ahead of the link, so the scripted layer and the recorders are destroyed after it.
    test::ScriptedNetLayer net;
    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget reports;
    NetStream link;
};

// Both packets arrive in one run of 24 + 11 bytes. If closing the first left its 6 skip bytes
// unread, the next open would take them for a header and the second payload would not come out.
TEST_F(NetStreamTest, ReaderIsClampedToThePayloadAndCloseConsumesTheSkip) {
    net.AddPeer();
    std::vector<uint8_t> wire = test::HostPacket(Bytes(10, 1), 6);
    std::vector<uint8_t> second = test::HostPacket(Bytes(3, 0x40), 0);
    wire.insert(wire.end(), second.begin(), second.end());
    net.Feed(wire);

    QvStream* stream = link.OpenReadStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(link.GetData().PacketSize, 10u);
    EXPECT_EQ(link.GetData().PacketSkip, 6u);
    // The refused open raises a development assert. TearDown tolerates it because its text
    // contains "only allowed one".
    EXPECT_EQ(link.OpenReadStream(), nullptr) << "one read stream at a time";
    ASSERT_EQ(asserts.reports.size(), 1u);
    EXPECT_EQ(asserts.reports[0].message, "Currently, you are only allowed one read network stream.");
    uint8_t buffer[11] = {};
    // Asks for one byte more than the payload holds; the skip bytes behind it must not leak into
    // the result.
    EXPECT_EQ(QvStreamRead(stream, buffer, 11), 10u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 10), Bytes(10, 1));
    QvStreamClose(stream, nullptr);
    EXPECT_EQ(ReadPacket(link), Bytes(3, 0x40));
    EXPECT_EQ(ReadPacket(link), std::vector<uint8_t>{}) << "nothing more waits";
    // Closing a stream ends the packet, not the connection: both packets came over a single
    // accept.
    EXPECT_EQ(net.accepts, 1);
}

// 70000 payload bytes split into 32768 + 32768 + 4464. The eight header bytes are asked for on
// their own, so they take no room in the first fill.
TEST_F(NetStreamTest, LargePacketArrivesThroughThreeCacheFills) {
    net.Feed(test::HostPacket(Bytes(70000), 0));
    EXPECT_EQ(ReadPacket(link), Bytes(70000));
    // The header, then the three fills; the last, empty fill asks for nothing.
    std::vector<uint32_t> asked;
    for (uint32_t n : net.receiveSizes)
        if (n > 0) asked.push_back(n);
    EXPECT_EQ(asked, (std::vector<uint32_t>{8, 32768, 32768, 4464}));
}

TEST_F(NetStreamTest, UnreadPacketIsSkippedWholeAtClose) {
    // Arriving a few bytes at a time is no stall: every piece restarts the wait.
    net.maxReceive = 7;
    net.Feed(test::HostPacket(Bytes(50000), 5000));
    net.Feed(test::HostPacket({9, 8}, 1));
    QvStream* stream = link.OpenReadStream();
    ASSERT_NE(stream, nullptr);
    // Nothing was read, so close has 50000 payload and 5000 skip bytes to discard before the
    // header of the second packet comes up.
    QvStreamClose(stream, nullptr);
    EXPECT_EQ(ReadPacket(link), (std::vector<uint8_t>{9, 8}));
}

TEST_F(NetStreamTest, WritesWaitForTheHostAndFrameTheLength) {
    net.AddPeer();
    // A waiting peer is not enough to write; the link must first have read something from it.
    EXPECT_EQ(link.OpenWriteStream(83), nullptr) << "the host has not spoken yet";
    HearHost();
    QvStream* stream = link.OpenWriteStream(83);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(link.OpenWriteStream(1), nullptr) << "one write stream at a time";
    ASSERT_EQ(asserts.reports.size(), 1u);
    EXPECT_EQ(asserts.reports[0].message, "Currently, you are only allowed one write network stream.");
    QvStreamClose(stream, nullptr);
    // The word is 83 + 4 = 87, taken from the size given at open. No payload was written, and
    // close neither pads nor corrects the length.
    EXPECT_EQ(net.sent, (std::vector<uint8_t>{87, 0, 0, 0}));
}

// The length word shares the cache with the payload. 4 + 32764 bytes fill its 32768 and go out
// during the write; the last 4 payload bytes wait for close.
TEST_F(NetStreamTest, FullWriteCacheGoesOutWhileWritingAndTheRestAtClose) {
    HearHost();
    QvStream* stream = link.OpenWriteStream(32768);
    ASSERT_NE(stream, nullptr);
    const std::vector<uint8_t> payload = Bytes(32768, 3);
    ASSERT_NE(QvStreamWrite(stream, payload.data(), 32768), nullptr);
    EXPECT_EQ(net.sendSizes, std::vector<uint32_t>{32768});
    QvStreamClose(stream, nullptr);
    EXPECT_EQ(net.sendSizes, (std::vector<uint32_t>{32768, 4}));
    ASSERT_EQ(net.sent.size(), 32772u);
    // The length is 32768 + 4 = 32772, or 0x8004, low byte first.
    EXPECT_EQ(std::vector<uint8_t>(net.sent.begin(), net.sent.begin() + 4),
              (std::vector<uint8_t>{4, 0x80, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(net.sent.begin() + 4, net.sent.end()), payload);
}

TEST_F(NetStreamTest, HostThatHangsUpIsDroppedAndAnotherIsAccepted) {
    HearHost();
    net.Hangup();
    // The hangup is noticed by the next open, which closes the socket and frees the slot for
    // another host.
    EXPECT_EQ(link.OpenReadStream(), nullptr);
    EXPECT_TRUE(net.PeerClosedByLink());
    EXPECT_EQ(link.GetData().ClientSocket, platform::net::kNoSocket);

    net.AddPeer();
    net.Feed(test::HostPacket({5, 6}, 0));
    EXPECT_EQ(ReadPacket(link), (std::vector<uint8_t>{5, 6}));
    EXPECT_EQ(net.accepts, 2);
    EXPECT_TRUE(link.HostHeard()) << "kept until the link stops";
}

// The first fill of 32768 arrives whole. The second wants 7232 bytes, but 2232 came before the
// hangup, so that part is dropped and the read returns the first fill alone.
TEST_F(NetStreamTest, HangupInsideAPacketGivesAShortReadAndClearsThePacket) {
    std::vector<uint8_t> wire = test::HostPacket(Bytes(40000), 0);
    // Keeps the header and 35000 of the 40000 payload bytes it announces.
    wire.resize(8 + 35000);
    net.Feed(wire);
    net.Hangup();
    QvStream* stream = link.OpenReadStream();
    ASSERT_NE(stream, nullptr);
    std::vector<uint8_t> buffer(40000);
    EXPECT_EQ(QvStreamRead(stream, buffer.data(), 40000), 32768u);
    QvStreamClose(stream, nullptr);
    EXPECT_EQ(link.GetData().PacketSize, 0u);
    EXPECT_EQ(link.GetData().ClientSocket, platform::net::kNoSocket);
}

TEST_F(NetStreamTest, StallsTimeOutAndDropTheHost) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Cut to 50 bytes: a whole header and 42 of the 100 payload bytes. The other case stops 3
    // bytes into the header, so both waits are covered.
    std::vector<uint8_t> partialPacket = test::HostPacket(Bytes(100), 0);
    partialPacket.resize(50);
    const Case cases[] = {{"header", {10, 0, 0}}, {"payload", partialPacket}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pass before has dropped its host, so each case needs a new peer.
        net.AddPeer();
        net.Feed(c.bytes);
        // Time moves by 100 ms a yield, so the 1000 ms limit is reached after ten yields without
        // any real waiting.
        net.yieldAdvanceMs = 100;
        link.SetStallTimeoutMs(1000);
        // Cleared so that the second case cannot pass on the report of the first.
        reports.writes.clear();
        EXPECT_EQ(link.OpenReadStream(), nullptr);
        EXPECT_TRUE(net.PeerClosedByLink());
        EXPECT_TRUE(Reported("stalled")) << "reported";
        EXPECT_GE(net.yields, 10);
    }
}

TEST_F(NetStreamTest, StalledSendTimesOut) {
    HearHost();
    // The layer takes no bytes at all, so a send makes no progress and the clock runs up to the
    // timeout the link starts with.
    net.maxSend = 0;
    net.yieldAdvanceMs = 1000;
    QvStream* stream = link.OpenWriteStream(4);
    ASSERT_NE(stream, nullptr);
    // Four length bytes and four payload bytes stay in the cache, so the stalled send happens in
    // close, which must still drop the host and clear the packet size.
    QvStreamWrite(stream, "abcd", 4);
    QvStreamClose(stream, nullptr);
    EXPECT_TRUE(net.PeerClosedByLink());
    EXPECT_EQ(link.GetData().WPacketSize, 0u);
}

// The cap holds for the payload size and the skip count separately: 10 is fine as a size, yet a
// skip of 1001 drops the host. The header alone decides; no payload is fed.
TEST_F(NetStreamTest, SizesBeyondTheCapDropTheHost) {
    link.SetMaxPacketBytes(1000);
    const std::pair<uint32_t, uint32_t> cases[] = {{1001, 0}, {10, 1001}};
    for (auto [size, skip] : cases) {
        net.AddPeer();
        std::vector<uint8_t> header;
        test::PutLE32(header, size);
        test::PutLE32(header, skip);
        net.Feed(header);
        reports.writes.clear();
        EXPECT_EQ(link.OpenReadStream(), nullptr);
        EXPECT_TRUE(net.PeerClosedByLink());
        EXPECT_TRUE(Reported("beyond the cap of 1000"));
    }
}

TEST_F(NetStreamTest, EmptyPacketOpensNothingAndItsSkipBytesGo) {
    net.Feed(test::HostPacket({}, 3));
    net.Feed(test::HostPacket({7}, 0));
    // A null stream does not prove that nothing waits. This open takes in the empty packet and its
    // 3 skip bytes, and the next open finds the packet behind it.
    EXPECT_EQ(link.OpenReadStream(), nullptr);
    EXPECT_EQ(ReadPacket(link), std::vector<uint8_t>{7});
}

TEST_F(NetStreamTest, StartAndStop) {
    EXPECT_EQ(link.GetPort(), 5610u);
    char text[128];
    EXPECT_EQ(link.GetIPAddress(text, sizeof text), 9u);
    EXPECT_STREQ(text, "127.0.0.1");
    link.Stop();
    EXPECT_EQ(net.cleanups, 1);
    EXPECT_EQ(link.OpenReadStream(), nullptr);

    // The layer has started by the time listening fails, so Start itself must release it; hence
    // the second cleanup.
    net.failListen = true;
    EXPECT_EQ(link.Start(5610, nullptr), 0);
    EXPECT_EQ(net.cleanups, 2) << "a failed start releases the layer";
    net.failListen = false;
    net.failStartup = true;
    EXPECT_EQ(link.Start(5610, nullptr), 0);
}

TEST_F(NetStreamTest, IPAddressIsCutToTheBuffer) {
    struct Case {
        uint32_t size;
        uint32_t copied;
        const char* text;
    };
    // One byte is kept for the terminator: a size of 9 copies 8 characters, and a size of 1 writes
    // the terminator alone. With size 0 nothing may be written, so the "#" stays.
    const Case cases[] = {{0, 0, "#"}, {1, 0, ""}, {9, 8, "127.0.0."}, {10, 9, "127.0.0.1"}};
    for (const Case& c : cases) {
        char buffer[16] = "#";
        EXPECT_EQ(link.GetIPAddress(buffer, c.size), c.copied) << c.size;
        EXPECT_STREQ(buffer, c.text) << c.size;
    }
}

// The messages go through the main link.
class HostMessagesTest : public NetStreamTest {
protected:
    void SetUp() override {
        NetStreamTest::SetUp();
        // The fixture's own link gives up the tool port before the main link starts on it.
        link.Stop();
        ASSERT_EQ(g_pNetStream->Start(NETSTREAM_TOOL_PORT, nullptr), 1);
        // Opens the main link for writing: the packet must be read through that link, since
        // hearing the host is tracked for each link.
        net.Feed(test::HostPacket({1}, 0));
        ASSERT_EQ(ReadPacket(*g_pNetStream), std::vector<uint8_t>{1});
    }
    void TearDown() override {
        g_pNetStream->Stop();
        NetStreamTest::TearDown();
    }

    // The packet's length word, chunk header and name.
    static std::vector<uint8_t> Head(uint32_t dataSize, const char* name) {
        std::vector<uint8_t> bytes;
        // The length counts its own 4 bytes, the 12-byte chunk header and the data. dataSize must
        // include the name with its terminator, as the name is part of the chunk's data.
        test::PutLE32(bytes, 4 + 12 + dataSize);
        test::PutLE32(bytes, 0);
        test::PutLE32(bytes, dataSize);
        test::PutLE32(bytes, 0x1C02002D);  // version 0x37002, build 0x2d
        bytes.insert(bytes.end(), name, name + std::strlen(name) + 1);
        return bytes;
    }
    // Copies the bit pattern, so values are compared exactly: 1.5f is 0x3FC00000 and goes out as
    // 00 00 C0 3F.
    static void AppendFloat(std::vector<uint8_t>& bytes, float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        test::PutLE32(bytes, bits);
    }
};

TEST_F(HostMessagesTest, SendTransformWritesTheGuidAndTheWorldMatrix) {
    QvFrame* frame = QvFrameCreate();
    const QvV3d move = {1.5f, -2.0f, 3.25f};
    QvFrameTranslate(frame, &move, qvCOMBINE_REPLACE);
    const Guid guid(0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00);
    // Three calls, two packets: a null guid is sent as 16 zero bytes, while a null frame sends
    // nothing.
    QVS::SendTransform(frame, &guid);
    QVS::SendTransform(frame, nullptr);
    QVS::SendTransform(nullptr, &guid);
    QvFrameDestroy(frame);

    std::vector<uint8_t> expected;
    for (bool withGuid : {true, false}) {
        // 83 is the name with its terminator (19), the guid (16) and twelve floats (48).
        std::vector<uint8_t> one = Head(83, "QVS::SendTransform");
        for (uint32_t w : {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u})
            test::PutLE32(one, withGuid ? w : 0);
        for (float f : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.5f, -2.0f, 3.25f})
            AppendFloat(one, f);
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(net.sent, expected);
}

TEST_F(HostMessagesTest, SendDebugMessageTurnsTracingOffMeanwhile) {
    QvDebugSetTraceState(1);
    // Neither on nor off, so the check below also fails if the send hook did not run.
    int32_t traceWhileSending = -1;
    net.onSend = [&] { traceWhileSending = QVSRCGLOBAL(traceState); };
    // The percent signs must arrive as written; the text is not a format string. The null message
    // after it sends nothing.
    QVS::SendDebugMessage("50% done %s\n");
    QVS::SendDebugMessage(nullptr);
    EXPECT_EQ(traceWhileSending, 0);
    EXPECT_EQ(QVSRCGLOBAL(traceState), 1);
    QvDebugSetTraceState(0);

    const std::string text = "50% done %s\n";
    std::vector<uint8_t> expected = Head(18 + static_cast<uint32_t>(text.size()) + 1, "QVS::DebugMessage");
    expected.insert(expected.end(), text.c_str(), text.c_str() + text.size() + 1);
    EXPECT_EQ(net.sent, expected);
}

// The 100-byte record holds the name in bytes 0 to 31, the location from 32 to 95 and the data
// size at 96. A 40-character name is cut to 32 and then has no terminator. A null location leaves
// zeros; a null name or null data sends nothing.
TEST_F(HostMessagesTest, SendFileSaveBoundsItsTexts) {
    const std::string longName(40, 'n');
    const uint8_t data[3] = {0xA, 0xB, 0xC};
    QVS::SendFileSave(longName.c_str(), nullptr, data, 3);
    QVS::SendFileSave("f.txt", "loc", data, 3);
    QVS::SendFileSave(nullptr, "loc", data, 3);
    QVS::SendFileSave("f.txt", "loc", nullptr, 3);

    std::vector<uint8_t> expected;
    for (bool first : {true, false}) {
        // 14 is the name with its terminator, then the record and the 3 data bytes.
        std::vector<uint8_t> one = Head(14 + 100 + 3, "QVS::FileSave");
        std::vector<uint8_t> record(100, 0);
        if (first) {
            std::memset(record.data(), 'n', 32);
        } else {
            std::memcpy(record.data(), "f.txt", 5);
            std::memcpy(record.data() + 32, "loc", 3);
        }
        record[96] = 3;
        one.insert(one.end(), record.begin(), record.end());
        one.insert(one.end(), data, data + 3);
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(net.sent, expected);
}

// The real socket layer: a host on loopback sends two packets and hears back.
class NetStreamLoopbackTest : public test::StartedEngineTest {
protected:
    // Also runs after an early failure, when host is still kNoSocket. Networking is switched off
    // again because the test expects to start with it off.
    void TearDown() override {
        link.Stop();
        platform::net::Get().Close(host);
        platform::net::SetEnabled(false);
        test::StartedEngineTest::TearDown();
    }
    NetStream link;
    platform::net::Socket host = platform::net::kNoSocket;
};

TEST_F(NetStreamLoopbackTest, PacketsTravelBothWays) {
    EXPECT_EQ(link.Start(0, nullptr), 0) << "the network is off until switched on";
    platform::net::SetEnabled(true);
    // Port 0 lets the system pick a free port, so the test cannot clash with one in use; GetPort
    // then tells the host where to connect.
    ASSERT_EQ(link.Start(0, nullptr), 1);
    ASSERT_NE(link.GetPort(), 0u);
    host = platform::net::Get().Connect("127.0.0.1", static_cast<uint16_t>(link.GetPort()));
    ASSERT_NE(host, platform::net::kNoSocket);
    std::vector<uint8_t> wire = test::HostPacket({1, 2, 3}, 2);
    const std::vector<uint8_t> second = test::HostPacket({4}, 0);
    wire.insert(wire.end(), second.begin(), second.end());
    ASSERT_EQ(platform::net::Get().Send(host, wire.data(), static_cast<uint32_t>(wire.size())).bytes,
              wire.size());

    std::vector<uint8_t> got;
    // Loopback delivery takes a moment, so null streams are retried. The bound makes a lost packet
    // fail the test instead of hanging it.
    for (int i = 0; i < 100000 && got.size() < 4; ++i) {
        QvStream* stream = link.OpenReadStream();
        if (stream == nullptr) {
            platform::net::Get().Yield();
            continue;
        }
        uint8_t buffer[8];
        const uint32_t n = QvStreamRead(stream, buffer, sizeof buffer);
        got.insert(got.end(), buffer, buffer + n);
        QvStreamClose(stream, nullptr);
    }
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3, 4}));

    // No extra greeting is needed, as the packets read above count as hearing the host.
    QvStream* out = link.OpenWriteStream(2);
    ASSERT_NE(out, nullptr);
    QvStreamWrite(out, "ok", 2);
    QvStreamClose(out, nullptr);
    char reply[6] = {};
    uint32_t received = 0;
    // A stream socket may hand over the 6 bytes in pieces, so each receive appends behind the
    // last.
    for (int i = 0; i < 100000 && received < 6; ++i) {
        platform::net::IoResult r = platform::net::Get().Receive(host, reply + received, 6 - received);
        if (r.status == platform::net::IoStatus::Done) received += r.bytes;
        else platform::net::Get().Yield();
    }
    EXPECT_EQ(std::vector<char>(reply, reply + 6), (std::vector<char>{6, 0, 0, 0, 'o', 'k'}));
}

}  // namespace
