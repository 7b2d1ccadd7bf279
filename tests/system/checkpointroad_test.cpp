// A level that starts at a checkpoint in the running program: its stream
// holds two default checkpoints, each naming a stream set, and a player. The
// level loads the later checkpoint's set and then places the player there.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "framework/core/resourcemanager/assetchunks.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/toolkits/qvgfxresource/vandreresource.h"
#include "modules/checkpoint/checkpoint.h"
#include "modules/player/player.h"
#include "modules/streaming/streamsetmanager.h"
#include "system/levels.h"
#include "tests/system/shellfixture.h"
#include "tools/make_sample_data/sampledata.h"
#include "tools/streamwriter/assetchunkwriter.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tools/streamwriter/lebytes.h"
#include "tools/streamwriter/streamfilewriter.h"
#include "tools/streamwriter/streamsettocwriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Guid kStreamA(0xC4, 0, 0, 0xA);
const Guid kStreamB(0xC4, 0, 0, 0xB);
const Guid kObjectiveA(0xC4, 0, 1, 0xA);
const Guid kObjectiveB(0xC4, 0, 1, 0xB);
const Guid kSetA(0xC4, 0, 3, 0xA);
const Guid kSetB(0xC4, 0, 3, 0xB);
const Guid kPlayer(0xC4, 0, 5, 1);

Bytes Stored(const test::ChunkStreamBuilder& chunks) { return test::StreamFileWriter().AddStored(chunks.Bytes()).Build().bytes; }

Bytes Created(const test::AttributePacketBuilder& b) { return b.CreationPayload(0); }

// A stream holding one objective: its presence shows the stream is in.
Bytes StreamWith(const Guid& objective) {
    test::AttributePacketBuilder b;
    b.Create("SimpleObjective").Instance(objective).CreationFlags(1);
    return Stored(test::ChunkStreamBuilder().Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, Created(b)));
}

Bytes CheckpointPacket(uint32_t n, const Guid& set, float x, float z) {
    const float placement[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, z, 1};
    test::AttributePacketBuilder b;
    b.Create("Checkpoint").Instance(Guid(0xC4, 0, 4, n)).CreationFlags(1);
    b.Section("CSystemCommands").Command(1, placement, sizeof placement);
    b.Section("Checkpoint").Command(0, test::GuidBytes(set).data(), 16).U32(1, 1);
    return Created(b);
}

Bytes StreamSetPacket(const Guid& id, const Guid& stream) {
    test::AttributePacketBuilder b;
    b.Create("StreamSet").Instance(id).CreationFlags(1);
    b.Section("StreamSet").Command(2, test::GuidBytes(stream).data(), 16);
    return Created(b);
}

// The level's own stream: the table of contents, both sets, both
// checkpoints and the player.
Bytes LevelStream() {
    test::AssetChunkFields toc;
    toc.name = "cp_streamsets";
    toc.id = Guid(0xC4, 0, 2, 1);
    toc.type = StreamSetManager::kTocType;
    const Bytes tocBytes = test::StreamSetTocWriter().Add(kStreamA, "A.str").Add(kStreamB, "B.str").Build();
    test::AttributePacketBuilder player;
    player.Create("Player").Instance(kPlayer).CreationFlags(1);
    return Stored(test::ChunkStreamBuilder()
                      .Chunk(LOAD_EMBEDDED_ASSET_CHUNK_ID,
                             test::EmbeddedAssetPayload(toc, std::string(tocBytes.begin(), tocBytes.end())))
                      .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, StreamSetPacket(kSetA, kStreamA))
                      .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, StreamSetPacket(kSetB, kStreamB))
                      .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, CheckpointPacket(1, kSetA, 1.0f, 2.0f))
                      .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, CheckpointPacket(2, kSetB, 5.0f, 7.0f))
                      .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, Created(player)));
}

class CheckpointRoadTest : public test::ShellTest {
protected:
    // The program's own instance is linked only into the program.
    CVandreResource graphics;
};

TEST_F(CheckpointRoadTest, TheLevelLoadsTheStartCheckpointsSetAndPlacesThePlayerThere) {
    Start();
    std::string error;
    std::vector<sampledata::SampleFile> files = sampledata::LevelFiles(&error);
    ASSERT_FALSE(files.empty()) << error;
    // The sample flow's first map, with the level stream in place of its own.
    for (sampledata::SampleFile& file : files)
        if (file.path == "maps/demoA/demoA.str") file.bytes = LevelStream();
    files.push_back({"A.str", StreamWith(kObjectiveA)});
    files.push_back({"B.str", StreamWith(kObjectiveB)});
    for (const sampledata::SampleFile& file : files)
        ASSERT_TRUE(drives.Write('D', file.path, std::string(file.bytes.begin(), file.bytes.end())));
    InitArguments("-mainloop FrontendMainLoop");
    loops->manager.Start(MainLoopManager::IdFromName("InitOnceMainLoop"));
    ASSERT_TRUE(RunUntilLoaded([] {
        return SinglePlayerLevel::GetSingletonPtr() != nullptr && SinglePlayerLevel::GetSingleton().GetState() == Level::LOADED;
    })) << Reports();

    const SimManager& sim = SimManager::GetSingleton();
    EXPECT_EQ(Checkpoint::GetCount(), 2u);
    EXPECT_NE(sim.FindEntity(kObjectiveB, nullptr), nullptr) << "the later default checkpoint's set is in";
    EXPECT_EQ(sim.FindEntity(kObjectiveA, nullptr), nullptr);
    auto* player = dynamic_cast<Player*>(static_cast<Base*>(sim.FindEntity(kPlayer, nullptr)));
    ASSERT_NE(player, nullptr);
    const QvV3d at = player->GetPosition();
    EXPECT_FLOAT_EQ(at.x, 5.0f);
    EXPECT_FLOAT_EQ(at.z, 7.0f);
    EXPECT_EQ(ReportsWith({"no checkpoints", "missing default", "no Checkpoint"}), "");
    EXPECT_NE(ReportsWith({"StreamSet load complete"}), "");
    // (The player has no character to animate: its machines' reports are
    // not this road's.)
    for (const test::RecordedAssert& a : asserts.reports)
        if (a.file.find("modules/player") == std::string::npos) ADD_FAILURE() << a.file << ":" << a.line << " " << a.message;
}

}  // namespace
