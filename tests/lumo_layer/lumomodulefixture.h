#pragma once

// What the UI module needs around it, over a started engine: the message
// system open with the logic messages registered, and a main loop render
// camera with a depth raster (the renderer sizes itself by it). Made before
// the module and gone after it. LumoModuleTest builds a module with no
// flags on top and clears the allocator's records once the player started,
// so a test sees only its own requests.

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "framework/core/eventhandler/eventhandler.h"
#include "framework/mainloop/mainloop.h"
#include "lumo_layer/lumomanager.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"

namespace test {

struct LumoModuleEvents {
    LumoModuleEvents(int32_t width = 640, int32_t height = 480) {
        CEventHandler::Open(0, 0);
        RegisterLogicMessages();
        if (MainLoop::Render::GetCamera() == nullptr) {
            camera = QvCameraCreate();
            zRaster = QvRasterCreate(width, height, 0, qvRASTERTYPEZBUFFER);
            if (camera != nullptr) QvCameraSetZRaster(camera, zRaster);
            MainLoop::Render::SetCamera(camera);
        }
    }
    ~LumoModuleEvents() {
        if (camera != nullptr) {
            MainLoop::Render::SetCamera(nullptr);
            QvCameraSetZRaster(camera, nullptr);
            QvCameraDestroy(camera);
        }
        if (zRaster != nullptr) QvRasterDestroy(zRaster);
        UnRegisterLogicMessages();
        CEventHandler::Close();
    }
    QvCamera* camera = nullptr;
    QvRaster* zRaster = nullptr;
};

class LumoModuleTest : public StartedEngineTest {
protected:
    static constexpr LumoModuleConfig kNoFlags = {0, 512.0f, 448.0f, 0, 0, 0, 0, 0, 0};

    void SetUp() override {
        StartedEngineTest::SetUp();
        if (HasFatalFailure()) return;
        events = std::make_unique<LumoModuleEvents>();
        module = std::make_unique<LumoModule>(&allocator, config);
        allocator.sizes.clear();
        allocator.freeSizes.clear();
        allocator.chains.clear();
        allocator.heads.clear();
        started = allocator.live;
    }
    void TearDown() override {
        module.reset();
        events.reset();
        StartedEngineTest::TearDown();
    }

    LumoModuleConfig config = kNoFlags;
    RecordingAssertHandler asserts;
    RecordingAllocator allocator;
    std::unique_ptr<LumoModuleEvents> events;
    std::unique_ptr<LumoModule> module;
    // What the started player holds.
    std::set<void*> started;
};

}  // namespace test
