// The editor link as a host-mode fresh start uses it. The program runs in
// host mode for the whole of this test binary: the mode is fixed the first
// time it is read.
#include "framework/mainloop/network.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/report.h"
#include "framework/core/macros/debugstream.h"
#include "framework/core/netstream/netstream.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/mainloop/mainloopservices.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/toolkits/time/gftime.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/image.h"
#include "platform/net/net.h"
#include "system/gameservices.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tests/support/debugmenuholder.h"
#include "tests/support/netdouble.h"
#include "tests/support/recording.h"
#include "tests/support/fontfiles.h"
#include "tests/vandre/qvstartedengine.h"
#include "tests/vandre/qzfsfixture.h"

namespace {

const bool kHostMode = [] {
    platform::kernel::SetImageFileName("d:\\tovu.xbe");
    return true;
}();

std::string* g_chunkLog = nullptr;

void LogChunk(const _QvChunkHeaderInfo& header, QvStream* stream) {
    uint8_t byte = 0;
    if (header.length == 1 && QvStreamRead(stream, &byte, 1) == 1 && g_chunkLog != nullptr)
        *g_chunkLog += std::to_string(byte) + " ";
}

constexpr uint32_t kTestChunk = 0x7A0;

std::vector<uint8_t> Packet(const test::ChunkStreamBuilder& chunks) { return test::HostPacket(chunks.Bytes(), 0); }

class EditorLinkTest : public test::StartedEngineTest {
protected:
    void SetUp() override {
        StartedEngineTest::SetUp();
        if (HasFatalFailure()) return;
        // The game services load their fonts from the data root.
        ASSERT_TRUE(test::WriteStartupFonts(fontRoot));
        consoleFs.emplace();
        ASSERT_TRUE(kHostMode);
        platform::kernel::SetClockMode(platform::kernel::ClockMode::Manual);
        platform::net::SetEnabled(true);
        ReportInit();
        ReportAddTarget(0, &reports);
        g_chunkLog = &chunkLog;
        // The program starts the clock before the main loop; the debug
        // display reads it at every tick.
        GFTime::Init();
    }
    void TearDown() override {
        if (m_started) ShutdownMainLoop();
        if (GFTime::IsInited()) GFTime::Shutdown();
        NetworkReset();
        g_chunkLog = nullptr;
        SetFreshStartFlag(0);
        MainLoop::ResetPolls();
        for (uint32_t i = 0; i < NUM_SYSTEM_FLAGS; ++i) SetSystemFlag(i, 0);
        ReportInit();
        platform::net::SetEnabled(false);
        platform::kernel::SetClockMode(platform::kernel::ClockMode::Real);
        consoleFs.reset();
        StartedEngineTest::TearDown();
    }
    void Start(bool freshStart) {
        SetFreshStartFlag(freshStart ? 1 : 0);
        SetGameServicesSteps(CreateGameServices, DestroyGameServices);
        InitMainLoop(640, 480, 32);
        m_started = true;
    }
    bool Reported(const std::string& part) const {
        for (const test::RecordedReport& r : reports.writes)
            if (r.text.find(part) != std::string::npos) return true;
        return false;
    }
    DebugMenu* NetworkMenu() const {
        DebugMenu* top = DebugMenuManager::GetSingleton().GetTopMenu();
        auto* item = dynamic_cast<DebugMenuItemSubMenu*>(top->FindItem("Network"));
        return item != nullptr ? item->GetSubMenu() : nullptr;
    }

    test::ScriptedNetLayer net;
    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget reports;
    std::string chunkLog;
    test::TempDrives fontRoot;
    std::optional<test::ConsoleFileSystem> consoleFs;
    bool m_started = false;
};

TEST_F(EditorLinkTest, AFreshHostStartListensOnLoopbackAndOffersTheMenu) {
    Start(true);
    EXPECT_TRUE(UsesEditorLink());
    EXPECT_TRUE(NetworkIsOpen());
    EXPECT_EQ(net.startups, 1);
    EXPECT_STREQ(platform::net::GetBindAddress(), "127.0.0.1");
    EXPECT_EQ(std::string(NetworkGetStatusText()),
              "Listening On " + std::string(NetworkGetAddressText()) + " : 5610 ");
    DebugMenu* menu = NetworkMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->GetNumItems(), 2u);
    EXPECT_STREQ(menu->GetItem(0)->GetName().c_str(), "Enable");
    EXPECT_STREQ(menu->GetItem(1)->GetName().c_str(), "Incoming Only");
    EXPECT_TRUE(*NetworkGetEnableFlag());

    // Debug text goes to the editor while the link is open.
    const uint32_t outputs = GetDebugBuf().GetOutputCallbackCount();
    bool mirrored = false;
    for (uint32_t i = 0; i < outputs; ++i) mirrored |= GetDebugBuf().GetOutputCallback(i) == QVS::SendDebugMessage;
    EXPECT_TRUE(mirrored);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(EditorLinkTest, AStartWithACommandLineOpensNoSocket) {
    Start(false);
    EXPECT_FALSE(UsesEditorLink());
    RunFrame();
    EXPECT_FALSE(NetworkIsOpen());
    EXPECT_EQ(net.startups, 0);
    EXPECT_EQ(DebugMenuManager::GetSingleton().GetTopMenu()->FindItem("Network"), nullptr);
}

TEST_F(EditorLinkTest, AFramesStreamsAreHandledInArrivalOrder) {
    Start(true);
    StreamHandler::RegisterChunkHandler(kTestChunk, LogChunk);
    net.AddPeer();
    std::vector<uint8_t> wire = Packet(test::ChunkStreamBuilder().Chunk(kTestChunk, {1}).Chunk(kTestChunk, {2}));
    const std::vector<uint8_t> second = Packet(test::ChunkStreamBuilder().Chunk(kTestChunk, {3}));
    wire.insert(wire.end(), second.begin(), second.end());
    net.Feed(wire);
    RunFrame();
    EXPECT_EQ(chunkLog, "1 2 3 ");
    StreamHandler::UnregisterChunkHandler(kTestChunk);
}

// The effects' tuning link opens its own stream on the first frame after a
// fresh start with the link open, and keeps it: one start-up more than the
// main link's own.
TEST_F(EditorLinkTest, EnableSwitchesTheLinkAtTheNextFrameAndReconnectReopens) {
    Start(true);
    *NetworkGetEnableFlag() = false;
    EXPECT_TRUE(NetworkIsOpen());
    RunFrame();
    EXPECT_FALSE(NetworkIsOpen());
    EXPECT_EQ(net.cleanups, 1);
    *NetworkGetEnableFlag() = true;
    RunFrame();
    EXPECT_TRUE(NetworkIsOpen());
    EXPECT_EQ(net.startups, 3);

    net.AddPeer();
    net.Feed(Packet(test::ChunkStreamBuilder().Chunk(NETWORK_RECONNECT_CHUNK_ID, {})));
    RunFrame();
    EXPECT_TRUE(NetworkIsOpen());
    EXPECT_EQ(net.startups, 4);
    EXPECT_EQ(net.cleanups, 2);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(EditorLinkTest, APortInUseIsReportedAndTheRunGoesOn) {
    net.failListen = true;
    Start(true);
    EXPECT_TRUE(Reported("MainLoop::NetWork::Open () Failed"));
    EXPECT_FALSE(NetworkIsOpen());
    EXPECT_FALSE(*NetworkGetEnableFlag());
    RunFrame();
    EXPECT_FALSE(NetworkIsOpen());
    // Shutdown closes a link that never opened: the close asserts and goes on.
    ShutdownMainLoop();
    m_started = false;
    ASSERT_EQ(asserts.reports.size(), 1u);
    EXPECT_EQ(asserts.reports[0].expression, "s_bNetworkIsOpen");
}

// The tree owns the page once its line is added: however the line goes
// first, forgetting the menu deletes nothing twice and leaves nothing.
class NetworkMenuTest : public test::StartedEngineTest {};

TEST_F(NetworkMenuTest, ThePageIsDeletedOnceWhateverDeletesItFirst) {
    ASSERT_TRUE(CEventHandler::Open(0, 0));
    test::RecordingAssertHandler asserts;
    test::RecordingAllocator allocator;
    std::unique_ptr<DebugMenuManager> menus;
    test::EachWayTheLineGoesFirst(menus, &allocator, "Network", [] { NetworkCreateMenu(); }, [] { NetworkReset(); });
    menus.reset();
    CEventHandler::Close();
    EXPECT_TRUE(asserts.reports.empty());
}

}  // namespace
