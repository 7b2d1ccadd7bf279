#pragma once

// What a test or a benchmark takes of the main loop's start and stop walks
// when it runs the framework without the program: the steps it leaves out,
// and a screen camera of its own as the render camera.

#include "framework/mainloop/mainloop.h"
#include "framework/mainloop/mainloopservices.h"
#include "tests/support/rastercamera.h"

namespace test {

// The steps that fix the host mode or build the program's managers, streams,
// resources, editor link and game services, which a test makes itself where
// it needs them.
inline bool SkippedOutsideTheProgram(MainLoopStep step) {
    switch (step) {
        case MainLoopStep::HostFileSystem:
        case MainLoopStep::EntityCallback:
        case MainLoopStep::StreamManager:
        case MainLoopStep::StreamLoads:
        case MainLoopStep::Resources:
        case MainLoopStep::Clumps:
        case MainLoopStep::DebugTools:
        case MainLoopStep::EditorLink:
        case MainLoopStep::EditorCommands:
        case MainLoopStep::GameServices:
        case MainLoopStep::EditorLinkMenu:
            return true;
        default:
            return false;
    }
}

// A raster camera of 640 x 480 made the render camera; null when the engine
// cannot make one.
inline QvCamera* CreateScreenCamera() {
    QvCamera* camera = CreateRasterCamera(640, 480);
    if (camera != nullptr) MainLoop::Render::SetCamera(camera);
    return camera;
}

// Destroys a camera of CreateScreenCamera's; the render camera is none after.
// Null does nothing.
inline void DestroyScreenCamera(QvCamera* camera) {
    if (camera == nullptr) return;
    DestroyRasterCamera(camera);
    MainLoop::Render::SetCamera(nullptr);
}

}  // namespace test
