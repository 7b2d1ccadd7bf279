#pragma once

// A started engine over the recording device with the world attached and
// room in the resource arena for instanced blocks; a world of the world
// models made the one being rendered, and the lights a test places, are
// destroyed after the test.

#include <vector>

#include "tests/vandre/driver/xbox/xbdevicefixture.h"
#include "tools/models/qpbspworld.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/pipe/p2/xbox/qpxblights.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpwrldobj.h"

namespace test {

class XbWorldDeviceTest : public XbStartedDeviceTest {
protected:
    void RegisterExtensions() override { ASSERT_TRUE(QpWorldPluginAttach()); }
    void SetUp() override {
        XbStartedDeviceTest::SetUp();
        ASSERT_TRUE(QvResourcesSetArenaSize(1u << 20));
    }
    void TearDown() override {
        QvXboxLightsEnable(0, false);
        QVSRCGLOBAL(currentWorld) = nullptr;
        for (QpLight* light : lights) {
            QvFrame* frame = QpLightGetFrame(light);
            if (QpLightGetWorld(light) != nullptr) QpWorldRemoveLight(QpLightGetWorld(light), light);
            QpLightSetFrame(light, nullptr);
            QvFrameDestroy(frame);
            QpLightDestroy(light);
        }
        if (world != nullptr) QpWorldDestroy(world);
        XbStartedDeviceTest::TearDown();
    }

    // The world, made current; its sectors in walk order.
    std::vector<QpWorldSector*> MakeWorld(const models::BspWorldSpec& spec) {
        std::vector<QpWorldSector*> sectors;
        world = models::BspWorld(spec);
        if (world == nullptr) return sectors;
        QVSRCGLOBAL(currentWorld) = reinterpret_cast<QvWorld*>(world);
        QpWorldForAllWorldSectors(
            world,
            [](QpWorldSector* sector, void* data) {
                static_cast<std::vector<QpWorldSector*>*>(data)->push_back(sector);
                return sector;
            },
            &sectors);
        return sectors;
    }
    // A point light at the position, added to the world.
    QpLight* PointLight(QvV3d at, float radius) { return PlacedLight(qpLIGHTPOINT, at, radius); }
    // A light of the type at the position (its frame otherwise unturned),
    // added to the world.
    QpLight* PlacedLight(int32_t type, QvV3d at, float radius) {
        QpLight* light = QpLightCreate(type);
        QpLightSetRadius(light, radius);
        QvFrame* frame = QvFrameCreate();
        QvFrameTranslate(frame, &at, qvCOMBINE_REPLACE);
        QpLightSetFrame(light, frame);
        QpWorldAddLight(world, light);
        lights.push_back(light);
        return light;
    }
    size_t Draws() const { return Log({"D3DDevice_DrawIndexedVertices"}).size(); }

    QpWorld* world = nullptr;
    std::vector<QpLight*> lights;
};

}  // namespace test
