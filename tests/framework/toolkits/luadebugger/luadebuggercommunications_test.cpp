// The debugger's transport end to end: a test client on loopback attaches
// over the real host link, sets a breakpoint, receives the event, reads and
// sets a local and resumes; and the chunk form and its bad cases.

#include "framework/toolkits/luadebugger/luadebuggercommunications.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/report.h"
#include "framework/core/netstream/netstream.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/toolkits/luadebugger/debugger.h"
#include "tests/support/netdouble.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstartedengine.h"

namespace {

using Zu::LuaDebug::DebuggerMessage;

// Lowest byte first, whatever the host's order: 0x1C02002D goes out as 2D 00 02 1C.
void PutWord(std::vector<uint8_t>& out, uint32_t word) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
}
// The top byte is widened to unsigned before its shift; as a plain int, a value of 0x80 or more
// would be shifted into the sign bit.
uint32_t Word(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// One debugger chunk as the PC writes it; `length` overrides L when set.
std::vector<uint8_t> Chunk(uint32_t id, uint32_t channel, const std::string& command, int64_t length = -1) {
    DebuggerMessage message(id, channel, 0, command.c_str());
    // The measured size includes a terminator that does not travel, hence the one less.
    std::string form(message.Write(nullptr, 0) - 1, '\0');
    message.Write(form.data(), form.size());
    uint32_t L = static_cast<uint32_t>(form.size());
    // Pads the form to a multiple of four; the outer % 4 turns a padding of 4 into 0. A 17-byte
    // form gets 3 bytes, a 16-byte form none.
    uint32_t P = (4 - L % 4) % 4;
    std::vector<uint8_t> out;
    PutWord(out, LUADEBUGGER_CHUNK_ID);
    // Counts what follows the first three words: marker, length word, form and padding. A 17-byte
    // form gives 8 + 17 + 3 = 28, and the whole chunk is 12 bytes more, 40.
    PutWord(out, 8 + L + P);
    PutWord(out, 0x1C02002D);
    PutWord(out, LUADEBUGGER_CHUNK_MARKER);
    // An override changes this word alone. The chunk size above stays true, so a receiver can
    // still find the next chunk after refusing this one.
    PutWord(out, length >= 0 ? static_cast<uint32_t>(length) : L);
    out.insert(out.end(), form.begin(), form.end());
    out.insert(out.end(), P, 0);
    return out;
}

void PollTheLink() {
    // Handles every stream that is ready, not just one, and closes each before opening the next.
    while (QvStream* stream = g_pNetStream->OpenReadStream()) {
        StreamHandler::ProcessStream(stream);
        QvStreamClose(stream, nullptr);
    }
}

// The PC's end of the link, living in the same thread as the game. While it waits for an answer it
// must therefore drive the game's side itself, or nothing would ever be sent.
class LoopbackClient {
public:
    explicit LoopbackClient(uint32_t port) : m_socket(platform::net::Get().Connect("127.0.0.1", static_cast<uint16_t>(port))) {}
    ~LoopbackClient() { platform::net::Get().Close(m_socket); }
    bool Connected() const { return m_socket != platform::net::kNoSocket; }
    void Send(const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> wire = test::HostPacket(payload, 0);
        ASSERT_EQ(platform::net::Get().Send(m_socket, wire.data(), static_cast<uint32_t>(wire.size())).bytes,
                  wire.size());
    }
    // Reads one packet whole, polling the game's side meanwhile; empty when none comes.
    std::vector<uint8_t> ReadPacket(bool poll, int tries = 200000) {
        std::vector<uint8_t> head = Read(4, poll, tries);
        if (head.size() != 4) return {};
        // The leading word counts its own 4 bytes, so the body is that much shorter.
        return Read(Word(head.data()) - 4, poll, tries);
    }
    // One packet's message; fails the test on a bad chunk.
    DebuggerMessage* ReadMessage(bool poll, uint32_t* chunkSize = nullptr) {
        std::vector<uint8_t> chunk = ReadPacket(poll);
        // Twenty bytes are the five header words; anything shorter has no form to parse. Callers
        // must check for null.
        if (chunk.size() < 20) return nullptr;
        EXPECT_EQ(Word(&chunk[0]), LUADEBUGGER_CHUNK_ID);
        EXPECT_EQ(Word(&chunk[4]) + 12, chunk.size());
        EXPECT_EQ(Word(&chunk[8]), 0x1C02002Du);
        EXPECT_EQ(Word(&chunk[12]), 1984u);
        EXPECT_EQ(chunk.size() % 4, 0u);
        if (chunkSize != nullptr) *chunkSize = Word(&chunk[4]);
        // Replaces the previous message, so a pointer answered earlier is no longer valid after
        // the next ReadMessage.
        m_last = std::make_unique<DebuggerMessage>();
        EXPECT_TRUE(m_last->Parse(reinterpret_cast<const char*>(&chunk[20]), Word(&chunk[16])));
        return m_last.get();
    }

private:
    std::vector<uint8_t> Read(uint32_t count, bool poll, int tries) {
        std::vector<uint8_t> out(count);
        uint32_t got = 0;
        // The bytes may arrive in pieces, so reading goes on until count is reached or the tries
        // run out. The link is polled only when nothing was received.
        for (int i = 0; i < tries && got < count; ++i) {
            platform::net::IoResult r = platform::net::Get().Receive(m_socket, out.data() + got, count - got);
            if (r.status == platform::net::IoStatus::Done && r.bytes > 0) {
                got += r.bytes;
                continue;
            }
            if (poll) PollTheLink();
            platform::net::Get().Yield();
        }
        // Cut to what really arrived; the caller recognises a timeout by the short size.
        out.resize(got);
        return out;
    }
    platform::net::Socket m_socket;
    std::unique_ptr<DebuggerMessage> m_last;
};

// The poll callback takes no arguments, so it reaches the fixture's client through this pointer,
// which SetUp sets and TearDown clears.
LoopbackClient* gClient = nullptr;
std::vector<std::string> gStopReplies;
bool gAnswered = false;

// While stopped the PC reads the event, inspects, changes and resumes.
void PollAsThePc() {
    PollTheLink();
    Zu::LuaDebug::Debugger* d = Zu::LuaDebug::Debugger::Instance();
    if (d == nullptr || !d->mStopped || gAnswered) return;
    // Set before anything is read: later polls during the same stop must only pump the link, not
    // wait for a second event.
    gAnswered = true;
    // Read without polling, since this already runs inside the debugger's poll; the event was sent
    // before it.
    DebuggerMessage* event = gClient->ReadMessage(false);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->channel, 2u);
    gStopReplies.push_back(event->text);
    std::vector<uint8_t> commands = Chunk(10, 1, "getValue('count', 1)");
    std::vector<uint8_t> set = Chunk(11, 1, "setValue('count', 41, 1)");
    std::vector<uint8_t> resume = Chunk(12, 1, "resume()");
    // Order matters: the value is read before it is changed, and resume comes last because it ends
    // the stop. The commands are handled only by a later call's PollTheLink, after this function
    // has returned.
    commands.insert(commands.end(), set.begin(), set.end());
    commands.insert(commands.end(), resume.begin(), resume.end());
    gClient->Send(commands);
}

class LuaDebuggerLinkTest : public test::StartedEngineTest {
protected:
    void SetUp() override {
        test::StartedEngineTest::SetUp();
        ReportInit();
        ReportAddTarget(0, &reports);
        platform::net::SetEnabled(true);
        ASSERT_EQ(g_pNetStream->Start(0, nullptr), 1);
        // Start was given port 0, so the port actually in use has to be asked for.
        client = std::make_unique<LoopbackClient>(g_pNetStream->GetPort());
        ASSERT_TRUE(client->Connected());
        gClient = client.get();
        gStopReplies.clear();
        gAnswered = false;
        comms = std::make_unique<LuaDebuggerCommunications>(PollAsThePc);
        L = luaL_newstate();
        lua_pushcfunction(L, luaopen_base);
        lua_call(L, 0, 0);
    }
    void TearDown() override {
        // The test with the debugger off never calls Init, so there may be nothing to shut down.
        // When there is, it happens while the transport and the Lua state still exist.
        if (Zu::LuaDebug::LuaX::IsInitialised()) Zu::LuaDebug::Shutdown();
        comms.reset();
        lua_close(L);
        // The switch is static and outlives the fixture; left on, it would spoil the test that
        // expects it to be off.
        LuaDebuggerCommunications::SetEnabled(false);
        gClient = nullptr;
        client.reset();
        g_pNetStream->Stop();
        platform::net::SetEnabled(false);
        ReportInit();
        test::StartedEngineTest::TearDown();
    }
    int Reported(const std::string& part) const {
        int n = 0;
        for (const test::RecordedReport& r : reports.writes) n += r.text.find(part) != std::string::npos;
        return n;
    }
    test::RecordingReportTarget reports;
    std::unique_ptr<LoopbackClient> client;
    std::unique_ptr<LuaDebuggerCommunications> comms;
    lua_State* L = nullptr;
};

TEST_F(LuaDebuggerLinkTest, AClientAttachesBreaksReadsAndSetsALocalAndResumes) {
    LuaDebuggerCommunications::SetEnabled(true);
    ASSERT_TRUE(Zu::LuaDebug::Init(L, nullptr, 1));
    std::vector<uint8_t> first = Chunk(1, 1, "attach()");
    std::vector<uint8_t> second = Chunk(2, 1, "setBreakpoint('game.lua', 3)");
    first.insert(first.end(), second.begin(), second.end());
    client->Send(first);
    DebuggerMessage* reply = client->ReadMessage(true);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->id, 1u);
    EXPECT_EQ(reply->error, 0u);
    reply = client->ReadMessage(true);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->id, 2u);
    EXPECT_STREQ(reply->text, "1");

    const char* script = "result = 0\nlocal count = 1\nresult = count + 1\n";
    ASSERT_EQ(luaL_loadbuffer(L, script, strlen(script), "game.lua"), 0);
    // Returns only after the PC has resumed the script, so the whole exchange in PollAsThePc takes
    // place inside this call. The replies to 10, 11 and 12 wait in the socket and are read
    // afterwards.
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    ASSERT_EQ(gStopReplies.size(), 1u);
    EXPECT_EQ(gStopReplies[0].rfind("{event = 1,", 0), 0u);
    DebuggerMessage* value = client->ReadMessage(true);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->id, 10u);
    EXPECT_STREQ(value->text, "{type='number', value=\"1\"}");
    value = client->ReadMessage(true);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->id, 11u);
    EXPECT_EQ(value->error, 0u);
    lua_getglobal(L, "result");
    EXPECT_EQ(lua_tonumber(L, -1), 42);
    lua_pop(L, 1);

    // A 10-byte text travels as 32 bytes, its size field 20.
    uint32_t size = 0;
    // Ten bytes need 2 of padding, so the size field is 8 + 10 + 2 = 20, and the three words it
    // leaves out bring the chunk to 32.
    LuaDebuggerCommunications::SendDebuggerMessage("0\n2\n0\n1\nab", 10);
    for (int i = 0; i < 2; ++i) {  // the resume reply comes first
        DebuggerMessage* message = client->ReadMessage(true, &size);
        ASSERT_NE(message, nullptr);
        if (message->channel == 2) break;
    }
    EXPECT_EQ(size, 20u);
}

TEST_F(LuaDebuggerLinkTest, BadChunksAreReportedAndSkippedWhole) {
    LuaDebuggerCommunications::SetEnabled(true);
    ASSERT_TRUE(Zu::LuaDebug::Init(L, nullptr, 1));
    std::vector<uint8_t> wire = Chunk(1, 1, "resume()", 5000);       // L past its chunk
    std::vector<uint8_t> big = Chunk(2, 1, "resume()", 40000);       // L past the cap
    std::vector<uint8_t> number;                                     // a single number
    // The size 12 is the last two words plus one character padded to four bytes.
    for (uint32_t w : {static_cast<uint32_t>(LUADEBUGGER_CHUNK_ID), 12u, 0x1C02002Du, 0u, 1u}) PutWord(number, w);
    number.insert(number.end(), {'5', 0, 0, 0});
    std::vector<uint8_t> good = Chunk(3, 1, "getThreadContext()");
    // The good chunk goes last, so its reply proves that each bad one was stepped over by its own
    // size; a wrong skip would lose the start of the next chunk.
    for (auto* part : {&big, &number, &good}) wire.insert(wire.end(), part->begin(), part->end());
    client->Send(wire);
    DebuggerMessage* reply = client->ReadMessage(true);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->id, 3u);  // the only one answered
    EXPECT_STREQ(reply->text, "0");
    EXPECT_EQ(Reported("LuaDebuggerCommunications: received invalid message - ignoring\n"), 3);
}

TEST_F(LuaDebuggerLinkTest, OffItDropsItsChunksWithOneReport) {
    std::vector<uint8_t> wire = Chunk(1, 1, "attach()");
    std::vector<uint8_t> again = Chunk(2, 1, "attach()");
    wire.insert(wire.end(), again.begin(), again.end());
    client->Send(wire);
    // Waiting for the packet also polls the link, which is what gets the chunks processed. Running
    // out of tries is the expected result here, so far fewer are allowed than by default.
    EXPECT_TRUE(client->ReadPacket(true, 2000).empty());
    EXPECT_EQ(Reported("Lua debugger is off"), 1);
}

}  // namespace
