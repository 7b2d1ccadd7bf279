// The remote tuning link: when it opens, its port, and the packets it hands
// to the stream handler.
#include "pyra/xbox/sfxcom.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/core/netstream/netstream.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "tests/support/frameworkfixture.h"
#include "tests/support/netdouble.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "vandre/src/qvstream.h"

namespace {

constexpr uint32_t kChunk = 0x7E57;
// Global because the chunk handler is a plain function with no context argument. It outlives each
// test, so SetUp empties it.
std::vector<uint32_t> g_received;

void Record(const _QvChunkHeaderInfo&, QvStream* stream) {
    uint32_t word = 0;
    QvStreamRead(stream, &word, sizeof word);
    g_received.push_back(word);
}

class SFXComTest : public test::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before anything is built on it.
        if (HasFatalFailure()) return;
        g_received.clear();
        StreamHandler::RegisterChunkHandler(kChunk, Record);
        SFXCom::Init();
    }
    void TearDown() override {
        // The tuning link goes first, while the net layer, the main stream and the chunk handler
        // it uses are still there. The base fixture is torn down last.
        SFXCom::Shutdown();
        EXPECT_EQ(SFXCom::GetNetStream(), nullptr);
        if (mainStarted) g_pNetStream->Stop();
        SetFreshStartFlag(0);
        StreamHandler::UnregisterChunkHandler(kChunk);
        FrameworkTest::TearDown();
    }
    void StartMainLink() {
        ASSERT_EQ(g_pNetStream->Start(NETSTREAM_TOOL_PORT, nullptr), 1);
        // Set only once Start has succeeded, so TearDown never stops a stream that did not start.
        mainStarted = true;
        // Forgets the main link's own port, leaving the list to show only what the tuning link
        // listens on.
        net.listenPorts.clear();
    }
    test::ScriptedNetLayer net;
    bool mainStarted = false;
};

TEST_F(SFXComTest, TheLinkOpensOnlyAfterAFreshStartWithTheHostLinkOpen) {
    SetFreshStartFlag(1);
    SFXCom::Poll();  // no host link
    EXPECT_EQ(SFXCom::GetBasePort(), 0u);
    EXPECT_EQ(SFXCom::GetNetStream(), nullptr);
    StartMainLink();
    SetFreshStartFlag(0);
    SFXCom::Poll();  // started with launch data
    EXPECT_EQ(SFXCom::GetNetStream(), nullptr);
    EXPECT_TRUE(net.listenPorts.empty());

    SetFreshStartFlag(1);
    net.failListen = true;
    SFXCom::Poll();  // the port is refused: nothing kept, tried again next time
    EXPECT_EQ(SFXCom::GetNetStream(), nullptr);
    net.failListen = false;
    SFXCom::Poll();
    ASSERT_NE(SFXCom::GetNetStream(), nullptr);
    EXPECT_EQ(SFXCom::GetBasePort(), 5610u);
    // The refused attempt is recorded as well, hence two entries. The link listens ten above its
    // base port: 5610 + 10.
    EXPECT_EQ(net.listenPorts, (std::vector<uint16_t>{5620, 5620}));
    SFXCom::Poll();  // listening: no second stream
    EXPECT_EQ(net.listenPorts.size(), 2u);
}

TEST_F(SFXComTest, EveryWaitingPacketIsDispatchedInArrivalOrder) {
    StartMainLink();
    SetFreshStartFlag(1);
    SFXCom::Poll();
    ASSERT_NE(SFXCom::GetNetStream(), nullptr);
    net.AddPeer();
    for (uint32_t word : {1u, 2u}) {
        test::ChunkStreamBuilder chunks;
        chunks.ChunkU32(kChunk, word);
        net.Feed(test::HostPacket(chunks.Bytes(), 0));
    }
    // Both packets were fed before this call, so a single Poll has to drain the queue rather than
    // take one packet a frame.
    SFXCom::Poll();
    EXPECT_EQ(g_received, (std::vector<uint32_t>{1, 2}));
    SFXCom::Poll();  // nothing more waiting
    EXPECT_EQ(g_received.size(), 2u);
}

}  // namespace
