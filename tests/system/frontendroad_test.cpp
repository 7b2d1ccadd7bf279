// The main road through the loops on written data: the front end runs the
// flow, hands map A to the game loop, a message chunk from A's data returns
// to the front end and map B loads.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/core/streammanager/streammanager.h"
#include "system/gameflowdatabase.h"
#include "system/gameflowmanager.h"
#include "system/gameservices.h"
#include "system/levels.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tools/streamwriter/streamfilewriter.h"
#include "tests/support/messagecounter.h"
#include "tests/system/shellfixture.h"
#include "tools/flowwriter/flowwriter.h"

namespace {

// Counts the sends of one message.
using Counter = test::MessageCounter;

class FrontEndRoadTest : public test::ShellTest {
protected:
    void WriteStream(const std::string& path, const std::vector<uint8_t>& chunks) {
        const test::StreamFileImage image = test::StreamFileWriter().AddStored(chunks).Build();
        ASSERT_TRUE(drives.Write('D', path, std::string(image.bytes.begin(), image.bytes.end())));
    }
    void WriteData() {
        FlowFileWriter w;
        const auto screen = w.AddEntry(eENTRY_TYPE_SCREEN, "title");
        const auto a = w.AddMap("A", "a", "GlobalFolder.str a.str");
        const auto b = w.AddMap("B", "b", "");
        w.SetRootMenu(w.AddMenu("root", {screen, a, b}));
        const std::vector<uint8_t> flow = w.Write();
        ASSERT_TRUE(drives.Write('D', "flow/flow.flo", std::string(flow.begin(), flow.end())));
        const std::vector<uint8_t> none = test::ChunkStreamBuilder().Bytes();
        for (const char* path : {"frontend/GlobalFolder.str", "frontend/frontend.str",
                                 "a/GlobalFolder.str", "b/GlobalFolder.str"})
            WriteStream(path, none);
        // Map A's objects: the flow's settings naming its exit message, a
        // waypoint and two entities, one of a class not built yet.
        auto create = [](const test::AttributePacketBuilder& packet) {
            return packet.CreationPayload(0);
        };
        WriteStream("a/a.str",
                    test::ChunkStreamBuilder()
                        .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID,
                               create(test::AttributePacketBuilder()
                                          .Create("GameFlowManager")
                                          .Instance(Guid(0xA, 0, 0, 1))
                                          .Section("GameFlowManager")
                                          .Text(0, "LevelAExit")))
                        .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID,
                               create(test::AttributePacketBuilder().Create("WayPoint").Instance(Guid(0xA, 0, 0, 2))))
                        .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID,
                               create(test::AttributePacketBuilder().Create("Entity").Instance(Guid(0xA, 0, 0, 3))))
                        .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID,
                               create(test::AttributePacketBuilder().Create("TriggerBox").Instance(Guid(0xA, 0, 0, 4))))
                        .Bytes());
        // Sent while the exit stream is dispatched: the cancel it causes
        // must not free the section under dispatch.
        WriteStream("a/exit.str", test::ChunkStreamBuilder()
                                      .ChunkText(SEND_MESSAGE_CHUNK_ID, "LevelAExit")
                                      .ChunkText(SEND_MESSAGE_CHUNK_ID, "NeverSent")
                                      .Bytes());
    }
};

TEST_F(FrontEndRoadTest, FrontEndToLevelAndBackToTheNextMap) {
    WriteData();
    Start();
    InitArguments("-mainloop FrontendMainLoop");
    loops->manager.Start(MainLoopManager::IdFromName("InitOnceMainLoop"));
    ASSERT_TRUE(RunUntilLoaded([&] { return Current() == &loops->frontend; }));
    EXPECT_TRUE(GameFlowDatabase::GetSingleton().IsLoaded());

    ASSERT_TRUE(RunUntilLoaded([&] { return SinglePlayerLevel::GetSingletonPtr() != nullptr &&
                                      SinglePlayerLevel::GetSingleton().GetState() == Level::LOADED; }));
    EXPECT_EQ(Current(), &loops->game);
    EXPECT_STREQ(loops->game.GetMapName(), "a");
    EXPECT_EQ(ReportsWith({"SinglePlayerLevel"}),
              "SinglePlayerLevel::SinglePlayerLevel loading map a\n|"
              "SinglePlayerLevel::LoadFromCheckpoint - no checkpoints\n|"
              "SinglePlayerLevel load complete\n|"
              "SinglePlayerLevel::HandleEvents 2 shared streams loaded\n|");

    // The level's stream made its two entities under the new level
    // services; the flow's settings and the waypoint made none.
    EXPECT_TRUE(HasLevelServices());
    EXPECT_EQ(SimManager::GetSingleton().GetNumEntities(), 2u);
    EXPECT_NE(SimManager::GetSingleton().FindEntity(Guid(0xA, 0, 0, 3), nullptr), nullptr);
    EXPECT_NE(SimManager::GetSingleton().FindEntity(Guid(0xA, 0, 0, 4), nullptr), nullptr);
    EXPECT_EQ(ReportsWith({"couldn't find handler"}), "");

    // The level data named its exit message; a chunk sends it.
    Counter never("NeverSent");
    StreamManager::GetSingleton().QueueStream("a\\exit.str");
    ASSERT_TRUE(RunUntilLoaded([&] { return Current() == &loops->frontend; }));
    EXPECT_EQ(SinglePlayerLevel::GetSingletonPtr(), nullptr);
    EXPECT_EQ(never.count, 0);  // dispatch stopped after the exit chunk
    EXPECT_EQ(SimManager::GetSingleton().GetNumEntities(), 0u);

    ASSERT_TRUE(RunUntilLoaded([&] { return Current() == &loops->game && SinglePlayerLevel::GetSingletonPtr() != nullptr &&
                                      SinglePlayerLevel::GetSingleton().GetState() == Level::LOADED; }));
    EXPECT_NE(Reports().find("SinglePlayerLevel::SinglePlayerLevel loading map b\n"), std::string::npos);
    EXPECT_NE(Reports().find("SinglePlayerLevel::HandleEvents 1 shared streams loaded\n"), std::string::npos);
    for (const test::RecordedAssert& a : asserts.reports) ADD_FAILURE() << a.file << ":" << a.line << " " << a.message;
}

}  // namespace
