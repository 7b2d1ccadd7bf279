// A stream file's objects from its chunks to their unloading, through the
// stream manager as the game runs it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/framework/core/simmanager/simmanagertest.h"
#include "tests/framework/core/streammanager/streammanagerfixture.h"
#include "tools/streamwriter/streamfilewriter.h"

namespace {

using test::g_onAttributes;
using test::g_simLog;
using test::kGuidA;
using test::kGuidB;
using test::Probe;
using test::ProbePacket;

// Puts an object model on the stream manager fixture: streams loaded by the manager make Probes in
// sim, and g_simLog keeps the order of their construction, initialisation and destruction.
class SimManagerStreamTest : public test::StreamManagerFixture {
protected:
    void SetUp() override {
        test::StreamManagerFixture::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function only, so it has to be
        // noticed here before more is built on it.
        if (HasFatalFailure()) return;
        sim = std::make_unique<SimManager>(64, 64, &baseHeap);
        CClassFactory::Register("Probe", CreateFromPacket<Probe>, sizeof(Probe));
        g_simLog.clear();
    }
    void TearDown() override {
        // The hook captures the test's locals by reference and would outlive them if an ASSERT
        // left the test early.
        g_onAttributes = nullptr;
        // The entities still alive go with the sim manager, so the allocator can be checked for
        // leaks right after.
        sim.reset();
        EXPECT_TRUE(baseHeap.live.empty());
        CClassFactory::Shutdown();
        test::StreamManagerFixture::TearDown();
        EXPECT_TRUE(asserts.reports.empty());
    }

    test::RecordingAllocator baseHeap;
    std::unique_ptr<SimManager> sim;
};

TEST_F(SimManagerStreamTest, AStreamsObjectsAreMadeFromItsChunksInitialisedAtLoadCompleteAndGoWithIt) {
    test::ChunkStreamBuilder section;
    section.Chunk(0x71B, ProbePacket(kGuidB, 2, 0).CreationPayload(0));  // stored only
    section.Chunk(0x704, ProbePacket(kGuidA, 1).CreationPayload(0));
    const test::StreamFileImage image = test::StreamFileWriter().AddStored(section.Bytes()).Build();
    ASSERT_TRUE(drives.Write('D', "level.str", std::string(image.bytes.begin(), image.bytes.end())));

    // A made while its stream is dispatched spawns B: both wait for the end
    // of the loading.
    HStream during = 99;
    g_onAttributes = [&](Probe* p) {
        // B runs this hook too while it is configured; without the check on the value it would
        // spawn another B, without end.
        if (p->value != 1) return;
        during = manager->GetDispatchingStreamHandle();
        SimManager::GetSingleton().SpawnEntity(kGuidB, during);
    };
    const HStream h = manager->QueueStream("level.str");
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(RunUntil([&] {
        const Stream* s = manager->GetStream(h);
        return s != nullptr && s->GetStatus() == Stream::STREAM_STATUS_DISPATCHED;
    }));
    g_onAttributes = nullptr;
    EXPECT_EQ(during, h);
    // B is constructed inside A's configuration, so it links its message after A and is told
    // first.
    EXPECT_EQ(g_simLog, "new new post:2 post:1 ") << "initialised once, at load complete, newest link first";

    Probe* a = static_cast<Probe*>(sim->FindEntity(kGuidA, nullptr));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(sim->GetEntityStream(a), h);
    ASSERT_EQ(sim->GetStoredPackets(kGuidB).size(), 1u);
    EXPECT_EQ(sim->GetStoredPackets(kGuidB)[0].m_stream, h);

    // Spawned from outside the stream's dispatch: initialised at once.
    g_simLog.clear();
    EXPECT_NE(sim->SpawnEntity(kGuidB, h), nullptr);
    EXPECT_EQ(g_simLog, "new post:2 ");

    // A second stream keeps its own objects when the first goes.
    sim->StorePacket(test::AsPacket(ProbePacket(Guid(7, 7, 7, 7), 7).Build()), h + 1);
    // No stream was queued under h + 1; here the handle only marks who owns the packet and the
    // entity.
    ASSERT_NE(sim->SpawnEntity(Guid(7, 7, 7, 7), h + 1), nullptr);

    g_simLog.clear();
    manager->UnloadStream(manager->GetStream(h));
    SendSystemTick();
    // A and both entities spawned from B's packet go; the Probe with value 7 is left, with its
    // stored packet.
    EXPECT_EQ(g_simLog, "gone:1 gone:2 gone:2 ");
    EXPECT_EQ(sim->GetStoredPackets(kGuidA).size(), 0u);
    EXPECT_EQ(sim->GetStoredPackets(kGuidB).size(), 0u);
    EXPECT_EQ(sim->GetNumEntities(), 1u);
    EXPECT_EQ(sim->GetNumStoredPackets(), 1u);
}

}  // namespace
