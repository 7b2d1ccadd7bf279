/*
 * Exercises the socket layer over the loopback address, then the switch and bind address that
 * govern it. The fixture enables networking, opens a listener and learns its port; ConnectPair
 * then builds both ends of a connection on a single thread. Accept and Receive report at once when
 * nothing is there, so the helpers retry them a bounded number of times and yield in between.
 * TearDown disables networking again, which the last test needs when it runs after the others.
 */
#include "platform/net/net.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

namespace net = platform::net;

class LoopbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before Startup, which returns false while networking is off.
        net::SetEnabled(true);
        ASSERT_TRUE(net::Get().Startup());
        // Starts as an error so that None below proves Listen wrote the result.
        net::ListenError error = net::ListenError::Socket;
        // Port 0 lets the system choose a free port, which LocalPort then reads back.
        listener = net::Get().Listen(net::GetBindAddress(), 0, 5, &error);
        ASSERT_NE(listener, net::kNoSocket);
        EXPECT_EQ(error, net::ListenError::None);
        port = net::Get().LocalPort(listener);
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        // Tests that never connect leave server and client at kNoSocket, so Close is called with
        // that value too.
        net::Get().Close(server);
        net::Get().Close(client);
        net::Get().Close(listener);
        net::Get().Cleanup();
        net::SetEnabled(false);
    }

    // Accepts the client's connection (it waits in the backlog already).
    void ConnectPair() {
        client = net::Get().Connect("127.0.0.1", port);
        ASSERT_NE(client, net::kNoSocket);
        for (int i = 0; i < 100000 && server == net::kNoSocket; ++i) {
            server = net::Get().Accept(listener, nullptr);
            if (server == net::kNoSocket) net::Get().Yield();
        }
        ASSERT_NE(server, net::kNoSocket);
    }

    // Receives until `length` bytes arrived or the peer stops.
    net::IoResult ReceiveAll(net::Socket socket, char* buffer, uint32_t length) {
        uint32_t got = 0;
        for (int i = 0; i < 100000 && got < length; ++i) {
            // Appends after what has arrived and asks only for the remainder: with 2 of 5 bytes
            // in, it requests 3 at offset 2.
            net::IoResult r = net::Get().Receive(socket, buffer + got, length - got);
            if (r.status == net::IoStatus::Done) got += r.bytes;
            else if (r.status != net::IoStatus::WouldBlock) return r;
            else net::Get().Yield();
        }
        // Running out of tries also ends here with Done and a short count, so callers must check
        // bytes as well as status.
        return {net::IoStatus::Done, got};
    }

    net::Socket listener = net::kNoSocket;
    net::Socket client = net::kNoSocket;
    net::Socket server = net::kNoSocket;
    uint16_t port = 0;
};

TEST_F(LoopbackTest, ListenerReportsItsAddressAndNothingWaits) {
    char text[16];
    // The text is 9 characters and needs 10 bytes with its terminator; the returned length leaves
    // the terminator out.
    EXPECT_EQ(net::Get().LocalAddress(listener, text, sizeof text), 9u);
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_EQ(net::Get().LocalAddress(listener, text, 8), 0u) << "too small for any address";
    bool failed = true;
    EXPECT_EQ(net::Get().Accept(listener, &failed), net::kNoSocket);
    EXPECT_FALSE(failed) << "nothing waiting is not a failure";
}

TEST_F(LoopbackTest, ReceiveTellsWouldBlockDataAndPeerClosedApart) {
    ConnectPair();
    char buffer[8];
    EXPECT_EQ(net::Get().Receive(server, buffer, sizeof buffer).status, net::IoStatus::WouldBlock);
    net::IoResult sent = net::Get().Send(client, "hello", 5);
    EXPECT_EQ(sent.status, net::IoStatus::Done);
    EXPECT_EQ(sent.bytes, 5u);
    net::IoResult got = ReceiveAll(server, buffer, 5);
    EXPECT_EQ(got.bytes, 5u);
    EXPECT_EQ(std::memcmp(buffer, "hello", 5), 0);

    net::Get().Close(client);
    // Keeps TearDown from closing the same socket a second time.
    client = net::kNoSocket;
    net::IoResult closed = ReceiveAll(server, buffer, 1);
    EXPECT_EQ(closed.status, net::IoStatus::PeerClosed);
    // Sending to a closed peer fails without a signal killing the program.
    net::IoStatus status = net::IoStatus::Done;
    // The first sends may still succeed, because the system can accept data before it learns that
    // the peer is gone, so the loop goes on until one fails.
    for (int i = 0; i < 1000 && status == net::IoStatus::Done; ++i)
        status = net::Get().Send(server, "x", 1).status;
    EXPECT_TRUE(status == net::IoStatus::PeerClosed || status == net::IoStatus::Failed);
}

TEST_F(LoopbackTest, BadAddressesAndAPortInUseAreRefused) {
    net::ListenError error = net::ListenError::None;
    EXPECT_EQ(net::Get().Listen("not an address", 0, 5, &error), net::kNoSocket);
    EXPECT_EQ(error, net::ListenError::Bind);
    // The fixture's listener still holds this port, so the address is valid but the bind fails.
    EXPECT_EQ(net::Get().Listen("127.0.0.1", port, 5, &error), net::kNoSocket);
    EXPECT_EQ(error, net::ListenError::Bind);
    EXPECT_EQ(net::Get().Receive(net::kNoSocket, nullptr, 4).status, net::IoStatus::Failed);
}

TEST(NetSwitch, OffUntilSwitchedOnAndTheBindAddressIsASetting) {
    EXPECT_FALSE(net::IsEnabled());
    EXPECT_FALSE(net::Get().Startup());
    EXPECT_STREQ(net::GetBindAddress(), "127.0.0.1");
    EXPECT_TRUE(net::SetBindAddress("0.0.0.0"));
    EXPECT_STREQ(net::GetBindAddress(), "0.0.0.0");
    // At 17 characters this is longer than any dotted IPv4 address, and its refusal leaves the
    // earlier setting in place.
    EXPECT_FALSE(net::SetBindAddress("1234567890.123456"));
    EXPECT_STREQ(net::GetBindAddress(), "0.0.0.0");
    // Null restores the default, so later fixtures listen on loopback again.
    EXPECT_TRUE(net::SetBindAddress(nullptr));
    EXPECT_STREQ(net::GetBindAddress(), "127.0.0.1");
}

}  // namespace
