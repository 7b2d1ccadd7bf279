// A level ends itself from its data: its stream carries a Lua script and a
// LuaSwitch over it, a message runs the switch, the script answers 1, the
// switch sends the flow's exit message and the game goes back to the front
// end. Once with the script as source text, once compiled.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/resourcemanager/assetchunks.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/core/streammanager/streammanager.h"
#include "system/levels.h"
#include "tests/system/shellfixture.h"
#include "tools/flowwriter/flowwriter.h"
#include "tools/streamwriter/assetchunkwriter.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tools/streamwriter/streamfilewriter.h"

namespace {

// This id ties the two halves together: it goes into the asset's fields and, split into four
// words, into command 1 of the switch's ExecuteLuaScript section, which is how the switch names
// its script.
const Guid kScriptId(0x1A, 0, 0, 1);

// Binary mode keeps the compiled script's bytes from being changed by newline translation. A file
// that cannot be opened gives an empty string, which the test asserts against before it uses the
// script.
std::string ReadFile(const char* pPath) {
    std::ifstream in(pPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LuaSwitchRoadTest : public test::ShellTest, public ::testing::WithParamInterface<const char*> {
protected:
    // A failed ASSERT returns from this helper only: the failure is recorded, but the caller
    // carries on.
    void WriteStream(const std::string& path, const std::vector<uint8_t>& chunks) {
        const test::StreamFileImage image = test::StreamFileWriter().AddStored(chunks).Build();
        ASSERT_TRUE(drives.Write('D', path, std::string(image.bytes.begin(), image.bytes.end())));
    }
    // Lays out the whole D drive for one run: the flow file with its single map, the streams
    // around the level, the level's own stream and the message stream. Only the asset's type and
    // script bytes differ between the two parameters.
    void WriteData(const char* pType, const std::string& script) {
        FlowFileWriter w;
        const auto a = w.AddMap("A", "a", "GlobalFolder.str a.str");
        w.SetRootMenu(w.AddMenu("root", {a}));
        const std::vector<uint8_t> flow = w.Write();
        ASSERT_TRUE(drives.Write('D', "flow/flow.flo", std::string(flow.begin(), flow.end())));
        // These streams hold no chunks, so whatever the level contains comes from a.str alone.
        const std::vector<uint8_t> none = test::ChunkStreamBuilder().Bytes();
        for (const char* path : {"frontend/GlobalFolder.str", "frontend/frontend.str", "a/GlobalFolder.str"})
            WriteStream(path, none);
        test::AssetChunkFields fields;
        fields.name = "levelexit";
        fields.id = kScriptId;
        fields.type = pType;
        const uint32_t words[4] = {kScriptId.GetWord(0), kScriptId.GetWord(1), kScriptId.GetWord(2),
                                   kScriptId.GetWord(3)};
        test::AttributePacketBuilder lua;
        lua.Create("LuaSwitch").Instance(Guid(0xA, 0, 0, 2)).CreationFlags(1);
        // Text 0 of this section is the message that runs the script and matches the one in
        // go.str. The next section's text is the message sent on the answer, and it must equal the
        // GameFlowManager's own text below, or nothing would link the switch to the flow.
        lua.Section("ExecuteLuaScript").Text(0, "LevelAGo").Command(1, words, sizeof words);
        lua.Section("LuaSwitch").Text(0, "LevelAExit");
        // The chunk order matters: the script asset comes before the switch that refers to it by
        // id.
        WriteStream("a/a.str", test::ChunkStreamBuilder()
                                   .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID,
                                          test::AttributePacketBuilder()
                                              .Create("GameFlowManager")
                                              .Instance(Guid(0xA, 0, 0, 1))
                                              .Section("GameFlowManager")
                                              .Text(0, "LevelAExit")
                                              .CreationPayload(0))
                                   .Chunk(LOAD_EMBEDDED_ASSET_CHUNK_ID, test::EmbeddedAssetPayload(fields, script))
                                   .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, lua.CreationPayload(0))
                                   .Bytes());
        // The message has a stream of its own so that it is sent when the test queues it, not
        // while the level is still loading.
        WriteStream("a/go.str", test::ChunkStreamBuilder().ChunkText(SEND_MESSAGE_CHUNK_ID, "LevelAGo").Bytes());
    }
};

TEST_P(LuaSwitchRoadTest, ASwitchAnsweringOneEndsTheLevel) {
    const bool compiled = std::string(GetParam()) == "LUAC";
    const std::string script = ReadFile(compiled ? HALDEN_LUAC_LEVELEXIT : HALDEN_LUA_LEVELEXIT);
    ASSERT_FALSE(script.empty());
    // Checked in both directions, so source text passed off as compiled fails here, and so does
    // the reverse.
    ASSERT_EQ(script[0] == '\x1b', compiled);  // the compiler's signature
    WriteData(GetParam(), script);
    Start();
    InitArguments("-mainloop FrontendMainLoop");
    loops->manager.Start(MainLoopManager::IdFromName("InitOnceMainLoop"));
    // The pointer is tested first because the level does not exist for the first part of the wait.
    ASSERT_TRUE(RunUntilLoaded([&] { return SinglePlayerLevel::GetSingletonPtr() != nullptr &&
                                      SinglePlayerLevel::GetSingleton().GetState() == Level::LOADED; }));
    EXPECT_EQ(Current(), &loops->game);
    // Proves that the stream created the switch, so a timeout in the next wait is not simply a
    // missing entity.
    ASSERT_NE(SimManager::GetSingleton().FindAttributeHandler(Guid(0xA, 0, 0, 2), nullptr), nullptr);

    // Names the file written above as a/go.str, with a backslash for the separator.
    StreamManager::GetSingleton().QueueStream("a\\go.str");
    ASSERT_TRUE(RunUntilLoaded([&] { return Current() == &loops->frontend; }));
    EXPECT_EQ(SinglePlayerLevel::GetSingletonPtr(), nullptr);
    EXPECT_EQ(ReportsWith({"could not find lua asset", "problems loading script"}), "");
    for (const test::RecordedAssert& a : asserts.reports) ADD_FAILURE() << a.file << ":" << a.line << " " << a.message;
}

INSTANTIATE_TEST_SUITE_P(SourceAndCompiled, LuaSwitchRoadTest, ::testing::Values("LUA", "LUAC"));

}  // namespace
