// The program's window destroyed from outside, as a window manager's kill
// does it, under a virtual X server: the run goes on to the next frame's
// boundary and shuts down in order, as for a closed window, instead of
// ending inside the frame on the X error.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstring>
#include <string>

#include "main/program.h"
#include "platform/gfx/windowsink.h"
#include "platform/kernel/launch.h"
#include "system/launchsettings.h"
#include "tests/main/sampleroot.h"

namespace {

constexpr uint32_t kFramesBefore = 30;
constexpr uint32_t kMostFramesAfter = 30;

// Destroys the top-level windows whose name starts with `prefix`, through a
// connection of its own; answers how many.
int DestroyWindowsNamed(const char* prefix) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int destroyed = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
                if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) {
                    XDestroyWindow(display, children[i]);
                    ++destroyed;
                }
                XFree(name);
            }
        }
        if (children != nullptr) XFree(children);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return destroyed;
}

TEST(ProgramWindow, AWindowDestroyedFromOutsideEndsTheRunAsAClosedOne) {
    test::SampleRoot root("halden-windowgone");
    static LaunchSettings settings;
    const char* const words[] = {"tovu_halden", "-window", "-scale", "1", "-mainloop", "FrontendMainLoop"};
    ParseLaunchSettings(6, words, &settings);
    ASSERT_TRUE(ProgramStart(settings));
    platform::gfx::WindowSink* window = ProgramWindow();
    ASSERT_NE(window, nullptr) << "no window under the virtual X server";
    while (ProgramFrames() < kFramesBefore && ProgramFrame()) {
    }
    ASSERT_EQ(ProgramFrames(), kFramesBefore);
    EXPECT_FALSE(window->Gone());

    ASSERT_EQ(DestroyWindowsNamed("Halden"), 1);
    // As main runs its frames: a quit ends the run at a frame's boundary.
    while (ProgramFrames() < kFramesBefore + kMostFramesAfter && ProgramFrame() &&
           !platform::kernel::QuitRequested()) {
    }
    EXPECT_TRUE(window->Gone());
    EXPECT_TRUE(platform::kernel::QuitRequested());
    EXPECT_LT(ProgramFrames(), kFramesBefore + kMostFramesAfter);

    EXPECT_GT(ProgramStop(), kFramesBefore);
    EXPECT_EQ(ProgramWindow(), nullptr);
    platform::kernel::SetQuitRequested(false);
}

}  // namespace
