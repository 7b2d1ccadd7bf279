// Physics resources as a level meets them: carried by a stream, found
// through an entity's packet, cloned into the world, and taken out again when
// the stream unloads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/havokresource.h"
#include "physics/physicsmanager.h"
#include "platform/physics/kitworld.h"
#include "tests/framework/core/resourcemanager/resourcefixture.h"
#include "tools/streamwriter/assetchunkwriter.h"
#include "tools/physgen/physgen.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tools/streamwriter/streamfilewriter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using PhysicsKit::RigidBody;

const Guid kArenaId(0x4A11, 0, 0, 1);
const Guid kCrateId(0x4A11, 0, 0, 2);

class PhysicsStreamTest : public test::ResourceTest {
protected:
    void SetUp() override {
        ResourceTest::SetUp();
        if (HasFatalFailure()) return;
        physics = PhysicsManager::Create();
        ASSERT_NE(physics, nullptr);
        world = physics->GetWorld();
    }
    void TearDown() override {
        // As a level ends: its resources go before the manager does.
        CResourceManager::RemoveAll();
        PhysicsManager::Destroy();
        ResourceTest::TearDown();
    }

    // physgen's sample in its binary form, with the versioning header.
    static Bytes Sample(const std::string& name) {
        for (const physgen::Sample& sample : physgen::BuildSamples()) {
            if (sample.name != name) continue;
            Bytes binary;
            std::string error;
            EXPECT_TRUE(physgen::Convert(sample.xml, 1, name.c_str(), binary, error)) << error;
            return binary;
        }
        ADD_FAILURE() << "no sample " << name;
        return {};
    }
    static Bytes Embedded(const char* name, const Guid& id, const char* type, const Bytes& data) {
        test::AssetChunkFields fields;
        fields.name = name;
        fields.id = id;
        fields.type = type;
        fields.filePath = std::string("physics\\") + name;
        fields.location = "level";
        return test::ChunkStreamBuilder()
            .Chunk(LOAD_EMBEDDED_ASSET_CHUNK_ID,
                   test::EmbeddedAssetPayload(fields, std::string(data.begin(), data.end())))
            .Bytes();
    }

    PhysicsManager* physics = nullptr;
    PhysicsKit::World* world = nullptr;
};

TEST_F(PhysicsStreamTest, ACrateClonedFromTheStreamRestsOnItsTerrainUntilTheStreamUnloads) {
    Bytes chunks = Embedded("arena_terrain", kArenaId, "HKT", Sample("arena_terrain"));
    const Bytes crate = Embedded("crate", kCrateId, "HKO", Sample("crate"));
    chunks.insert(chunks.end(), crate.begin(), crate.end());
    Write("level.str", test::StreamFileWriter().AddStored(chunks).Build().bytes);
    const HStream level = manager->QueueStream("level.str");
    ASSERT_TRUE(RunUntil([&] { return Status(level) == Stream::STREAM_STATUS_DISPATCHED; })) << Reports();
    ASSERT_EQ(world->GetEntities().size(), 1u) << "the arena's terrain body" << Reports();

    // An entity naming the crate clones its body and drops it over the floor.
    uint8_t id[16];
    for (uint32_t i = 0; i < 16; ++i) id[i] = uint8_t(kCrateId.GetWord(i / 4) >> (8 * (i % 4)));
    const Bytes packet = test::AttributePacketBuilder().Section("CSystemCommands").Command(0, id, 16).Build();
    HavokResourceHeader* data = FindPhysicsData(test::AsPacket(packet));
    ASSERT_NE(data, nullptr);
    auto* body = static_cast<RigidBody*>(data->CloneObject("DynamicObject"));
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(body->SetPositionAndRotation({1.0f, 3.0f, 1.0f, 1.0f}, body->GetRotation()));
    ASSERT_TRUE(world->AddEntity(body));
    data->FixUpBackPointers();
    for (int step = 0; step < 300; ++step) physics->Step(1.0f / 60.0f);
    // At rest on its face on the floor, the contact's margins apart; it may
    // have slid or turned on landing.
    EXPECT_GT(body->GetPosition().y, 0.45f);
    EXPECT_LT(body->GetPosition().y, 0.65f);
    EXPECT_NEAR(body->GetLinearVelocity().y, 0.0f, 0.01f);
    EXPECT_NEAR(body->GetRotation().x, 0.0f, 0.01f) << "upright";
    EXPECT_NEAR(body->GetRotation().z, 0.0f, 0.01f) << "upright";

    manager->UnloadStream(manager->GetStream(level));
    ASSERT_TRUE(RunUntil([&] { return Status(level) == -100; }));
    EXPECT_EQ(world->GetEntities(), std::vector<RigidBody*>{body}) << "the terrain is out, the clone stays";
    EXPECT_EQ(physics->GetResourceHandler()->GetLoadedCount(), 0u);
    world->RemoveEntity(body);
    body->RemoveReference();
}

}  // namespace
