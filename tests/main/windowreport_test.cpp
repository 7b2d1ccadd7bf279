// A level that cannot load, with a window, under a virtual X server: the
// window shows the report (the failure and its reason, in white on black)
// instead of a black frame, the run goes on until the window is closed, and
// the program counts as failed.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <filesystem>

#include "main/program.h"
#include "platform/gfx/windowsink.h"
#include "system/launchsettings.h"
#include "tests/main/sampleroot.h"

namespace {

constexpr uint32_t kMostFrames = 300;
constexpr char kTitle[] = "Halden cannot run";

// The white pixels of the top-level window titled `title`, read through a
// connection of its own; -1 when there is no such window.
long WhitePixelsOfWindowTitled(const char* title) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return -1;
    long white = -1;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count && white < 0; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) == 0 || name == nullptr) continue;
            const bool match = std::strcmp(name, title) == 0;
            XFree(name);
            XWindowAttributes attributes;
            if (!match || XGetWindowAttributes(display, children[i], &attributes) == 0) continue;
            XImage* image = XGetImage(display, children[i], 0, 0, static_cast<unsigned>(attributes.width),
                                      static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
            if (image == nullptr) continue;
            white = 0;
            for (int y = 0; y < image->height; ++y)
                for (int x = 0; x < image->width; ++x) white += (XGetPixel(image, x, y) & 0xFFFFFFu) == 0xFFFFFFu;
            XDestroyImage(image);
        }
        if (children != nullptr) XFree(children);
    }
    XCloseDisplay(display);
    return white;
}

TEST(ProgramWindow, ALevelThatCannotLoadShowsItsReportInTheWindow) {
    test::SampleRoot root("halden-windowreport");
    ASSERT_TRUE(std::filesystem::remove("maps/demoA/demoA.str"));

    static LaunchSettings settings;
    const char* const words[] = {"tovu_halden", "-window", "-scale", "1", "-stream", "maps\\demoA", "demoA.str"};
    ParseLaunchSettings(7, words, &settings);
    ASSERT_TRUE(ProgramStart(settings));
    ASSERT_NE(ProgramWindow(), nullptr) << "no window under the virtual X server";
    while (ProgramFrames() < kMostFrames && !ProgramFailed() && ProgramFrame()) {
    }
    ASSERT_TRUE(ProgramFailed());
    // The run goes on for the person to read it; the frames are not shown.
    const uint32_t failedAt = ProgramFrames();
    while (ProgramFrames() < failedAt + 10) ASSERT_TRUE(ProgramFrame());
    const long white = WhitePixelsOfWindowTitled(kTitle);
    EXPECT_GT(white, 200) << "the report's text";
    EXPECT_LT(white, 640 * 480 / 10) << "text on black";

    ProgramStop();
    EXPECT_TRUE(ProgramFailed());
}

}  // namespace
