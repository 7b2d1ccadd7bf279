/*
 * Renders single sectors of a lit four-sector world and checks the device state and the instanced
 * block each sector keeps in repEntry. SetUp builds the world and then clears the device log, so
 * draw counts start from zero in each test. One test follows a light from its tie to a sector
 * through to the hardware lights; the other follows a block from reuse through rebuilding to
 * native instancing.
 */
#include "vandre/world/pipe/p2/xbox/qxxbsectornode.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gfx/d3d.h"
#include "tests/vandre/world/pipe/p2/xbox/xbworldfixture.h"

namespace gfx = platform::gfx;

namespace {

constexpr uint32_t worldLight = 0x20;

// A world of four sectors (see the world models) with normals and lights,
// being rendered.
class QxXbSectorNodeTest : public test::XbWorldDeviceTest {
protected:
    void SetUp() override {
        test::XbWorldDeviceTest::SetUp();
        models::BspWorldSpec spec;
        spec.format = qpWORLDNORMALS | worldLight;
        sectors = MakeWorld(spec);
        ASSERT_EQ(sectors.size(), 4u);
        device.log.clear();
    }

    std::vector<QpWorldSector*> sectors;
};

TEST_F(QxXbSectorNodeTest, EveryTiedLightLightsTheWholeSectorInWorldSpace) {
    // A light at the sector's far corner that reaches little of it.
    QpLight* light = PointLight({0.1f, 0.1f, 0.1f}, 0.5f);
    // Brings the light's moved frame up to date before the sectors it is tied to are counted.
    _qvFrameSyncDirty();
    int32_t tied = 0;
    QpLightForAllWorldSectors(
        light, [](QpWorldSector* s, void* d) { return ++*static_cast<int32_t*>(d), s; }, &tied);
    ASSERT_EQ(tied, 1);
    // The sector's light list is circular, so a head whose next is itself means no light is tied.
    QpWorldSector* lit = sectors[0]->lightsInSector.next != &sectors[0]->lightsInSector ? sectors[0] : nullptr;
    ASSERT_NE(lit, nullptr);

    ASSERT_NE(QpWorldSectorRender(lit), nullptr);
    EXPECT_EQ(Log({"D3DDevice_SetLight"}).size(), 1u);
    EXPECT_EQ(_qvXBLightsEnabledCount(), 1);
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(142), 0u);
    gfx::D3DMATRIX loaded{};
    gfx::D3DDevice_GetTransform(gfx::D3DTS_WORLD, &loaded);
    // The loaded world matrix must be the identity, because sector vertices are already in world
    // space.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(loaded.m[r][c], r == c ? 1.0f : 0.0f);
    EXPECT_EQ(Draws(), 1u);

    // Without the world's light flag: no hardware light, lighting off.
    world->flags &= ~worldLight;
    ASSERT_NE(QpWorldSectorRender(lit), nullptr);
    EXPECT_EQ(_qvXBLightsEnabledCount(), 0);
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(102), 0u);
}

TEST_F(QxXbSectorNodeTest, NewMeshesRebuildTheBlockAndNativeInstanceWorldsStillDraw) {
    QpWorldSector* sector = sectors[1];
    ASSERT_NE(QpWorldSectorRender(sector), nullptr);
    QvResEntry* block = sector->repEntry;
    ASSERT_NE(block, nullptr);
    ASSERT_NE(QpWorldSectorRender(sector), nullptr);
    EXPECT_EQ(sector->repEntry, block);
    // Raising the serial number makes the stored block out of date. The test compares serial
    // numbers, not addresses, since a rebuilt block could land at the old address.
    const uint16_t serial = ++sector->mesh->serialNum;
    ASSERT_NE(QpWorldSectorRender(sector), nullptr);
    ASSERT_NE(sector->repEntry, nullptr);
    EXPECT_EQ(QxXboxInstancedHeaderOf(sector->repEntry)->serialNumber, serial);
    EXPECT_EQ(Draws(), 3u);

    // Cleared so that the four draws counted next, one per sector, are those of the instancing
    // call alone.
    device.log.clear();
    ASSERT_TRUE(QpWorldInstance(world));
    EXPECT_EQ(Draws(), 4u);  // unlike an atomic's, a sector's native block is drawn
    for (QpWorldSector* s : sectors) {
        ASSERT_NE(s->repEntry, nullptr);
        EXPECT_EQ(s->repEntry->links.next, nullptr);  // outside the arena
    }
    EXPECT_TRUE(world->flags & qpWORLDNATIVE);
}

}  // namespace
