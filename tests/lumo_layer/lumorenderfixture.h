#pragma once

// The whole UI player drawing through LumoRender on the software device:
// the host's recorders, the module's objects and a screen camera with a
// depth raster of its own. PlayContainer loads a UI container into an entry
// and plays it on _level0 with a render and a stage size of the test's
// choosing, LoadInto loads another into a target within it; Frame draws one frame over a dark blue background and returns
// the render's pixels.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/toolkits/font/fontmanager.h"
#include "lumo/lumoplayer.h"
#include "lumo_layer/animationmanager.h"
#include "lumo_layer/lumoauxcallbacks.h"
#include "lumo_layer/lumoauxrender.h"
#include "lumo_layer/lumomanager.h"
#include "lumo_layer/uixloader.h"
#include "tests/lumo_layer/lumomodulefixture.h"
#include "tests/support/lumo_host.h"
#include "tests/support/recording.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"

namespace test {

class LumoRenderTest : public Toolkit2dTest {
protected:
    // The frame's background, as the captured A8R8G8B8 pixels hold it.
    static constexpr uint32_t kBackground = 0xFF102040u;

    void SetUp() override {
        Toolkit2dTest::SetUp();
        if (HasFatalFailure()) return;
        QvCameraEndUpdate(camera);
        device.SetBackEnd(nullptr);  // rasterise

        // The host's recorders fill the table first; the module's objects
        // then take their entries and start the player.
        host = std::make_unique<LumoHost>(nullptr, false);
        events = std::make_unique<LumoModuleEvents>();
        module = std::make_unique<LumoModule>(&allocator, kConfig);
        animations = Lumo::AnimationManager::GetSingletonPtr();
        render = LumoRender::GetSingletonPtr();
    }
    void TearDown() override {
        // Entries the player still holds go with its shutdown.
        for (Lumo::AnimationInfo* entry : entries) animations->UnloadEntry(entry);
        module.reset();
        events.reset();
        host.reset();
        fonts.reset();
        gLumoFuncs = LumoFuncs{};
        if (screen != nullptr) QvCameraSetZRaster(screen, nullptr);
        if (screenZ != nullptr) QvRasterDestroy(screenZ);
        Toolkit2dTest::TearDown();
    }

    // Loads the container into an entry and plays it on _level0, drawn on a
    // render of the given size from a stage of the given size.
    void PlayContainer(std::vector<uint8_t> container, const std::string& name, int32_t width, int32_t height,
                       float stageWidth, float stageHeight) {
        screen = MakeCamera(width, height);
        screenZ = QvRasterCreate(width, height, 0, qvRASTERTYPEZBUFFER);
        QvCameraSetZRaster(screen, screenZ);
        LumoRender::SetStageSize(stageWidth, stageHeight);
        render->Init(screen);
        LoadInto(std::move(container), name, "_level0");
    }
    // Loads the container into an entry and the entry's movie into the
    // target, then runs the player's first frames.
    void LoadInto(std::vector<uint8_t> container, const std::string& name, const char* target) {
        containers.push_back(std::move(container));
        Lumo::AnimationInfo* entry = animations->ReserveEntry();
        ASSERT_NE(entry, nullptr);
        entries.push_back(entry);
        Lumo::UixLoader loader(containers.back().data(), static_cast<int32_t>(containers.back().size()),
                               name.c_str());
        ASSERT_TRUE(loader.Load(entry)) << loader.GetError();
        LumoLoadMovie(entry->m_Name, target);
        LumoUpdate(0);
        LumoUpdate(33);
    }
    Image Frame() {
        QvRGBA background = {0x10, 0x20, 0x40, 0xFF};
        QvCameraClear(screen, &background, qvCAMERACLEARIMAGE);
        render->Render(screen);
        const Image full = CaptureRenderTarget();
        Image image;
        image.width = static_cast<uint32_t>(render->GetRenderWidth());
        image.height = static_cast<uint32_t>(render->GetRenderHeight());
        for (uint32_t y = 0; y < image.height && y < full.height; ++y)
            for (uint32_t x = 0; x < image.width && x < full.width; ++x)
                image.pixels.push_back(full.pixels[y * full.width + x]);
        return image;
    }

    RecordingAllocator allocator;
    std::unique_ptr<LumoHost> host;
    static constexpr LumoModuleConfig kConfig = {0, 512.0f, 448.0f, 0, 0, 0, 0, 0, 0};
    std::unique_ptr<LumoModuleEvents> events;
    std::unique_ptr<LumoModule> module;
    Lumo::AnimationManager* animations = nullptr;
    LumoRender* render = nullptr;
    std::unique_ptr<FontManager> fonts;
    std::vector<std::vector<uint8_t>> containers;
    std::vector<Lumo::AnimationInfo*> entries;
    QvCamera* screen = nullptr;
    QvRaster* screenZ = nullptr;
};

}  // namespace test
