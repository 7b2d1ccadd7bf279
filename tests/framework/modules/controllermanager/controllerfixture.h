#pragma once

// A controller manager over live virtual pads, with the "CEC" handler and
// the engine's memory streams; configurations load as the resource manager
// would load them. The game clock's delta is one 60 Hz frame.

#include <memory>
#include <string>
#include <vector>

#include "framework/modules/controllermanager/controllerdatamanager.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "framework/toolkits/time/gametime.h"
#include "tests/framework/core/input/padfixture.h"
#include "tools/streamwriter/controllerconfigwriter.h"
#include "tests/support/resourceload.h"
#include "tests/vandre/qvstreamfixture.h"
#include "vandre/src/qvstream.h"

namespace test {

class ControllerFixture : public PadFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(modules.Opened());
        PadFixture::SetUp();
        g_gameTime.gameDeltaSeconds = 0.016f;
        manager = std::make_unique<ControllerManager>(&allocator);
        data = std::make_unique<ControllerDataManager>(&allocator);
    }
    void TearDown() override {
        for (ControllerEventConfig* config : loaded) {
            while (config->GetReferenceCount() > 0) config->ReleaseReference();
            data->Unload("CEC", config);
        }
        data.reset();
        manager.reset();
        g_gameTime.gameDeltaSeconds = 0;
        PadFixture::TearDown();
        EXPECT_TRUE(allocator.live.empty());
    }

    // Loads the bytes as a resource of `size` bytes (the whole file by
    // default); the fixture unloads what loaded.
    ControllerEventConfig* Load(const std::vector<uint8_t>& bytes, const char* name = "test.cec", int64_t size = -1,
                                uint32_t* handlerData = nullptr) {
        void* object = LoadResource(*data, bytes, name, "CEC", size, handlerData);
        auto* config = static_cast<ControllerEventConfig*>(object);
        if (config != nullptr) loaded.push_back(config);
        return config;
    }
    void Unload(ControllerEventConfig* config) {
        std::erase(loaded, config);
        EXPECT_TRUE(data->Unload("CEC", config));
    }

    // A frame in which the port-0 joypad record holds `buttons` and the left
    // stick (x, y): recorded and evaluated as the tick would.
    void PadFrame(uint16_t buttons, float lx = 0, float ly = 0, uint8_t port = 0) {
        JoypadRecord pad = {};
        pad.leftX = lx;
        pad.leftY = ly;
        pad.buttons = buttons;
        pad.present = true;
        manager->RecordPadState(pad, port);
        manager->EvaluateEvents(port);
    }

    std::vector<std::string> Asserts() const {
        std::vector<std::string> out;
        for (const RecordedAssert& a : asserts.reports) out.push_back(a.message);
        return out;
    }

    EngineStreamModules modules;
    RecordingAllocator allocator;
    std::unique_ptr<ControllerManager> manager;
    std::unique_ptr<ControllerDataManager> data;
    std::vector<ControllerEventConfig*> loaded;
};

}  // namespace test
