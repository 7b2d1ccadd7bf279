#pragma once

// A desktop window (SDL2) that shows every presented frame, scaled by a
// whole factor so that each device pixel stays a square of window pixels.
// The program opens one when it runs with a window; tests and headless runs
// never do. Main thread only (the thread that presents). Window events are
// not taken here: the host input pump (platform/input/hostinput.h) takes
// every event of the process.
//
// A window destroyed from outside (a window manager's kill) is no failure of
// the process: on X the errors that name the vanished window are taken here
// (any other error goes on to the handler before), and Gone() tells the
// program, which then ends the run as for a closed window.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/device.h"

struct SDL_Window;
struct SDL_Surface;

namespace platform::gfx {

struct WindowOptions {
    const char* title = "";
    uint32_t width = 640;   // the device's frame
    uint32_t height = 480;
    // Window pixels per frame pixel; 0 takes the largest factor whose
    // window fits the desktop's usable area (at least 1).
    uint32_t scale = 0;
};

class WindowSink final : public IFrameSink {
public:
    // Opens the window; null when SDL's video does not start or no window
    // can be made, with SDL's reason in `why` (when given).
    static std::unique_ptr<WindowSink> Open(const WindowOptions& options, std::string* why = nullptr);
    ~WindowSink() override;
    WindowSink(const WindowSink&) = delete;
    WindowSink& operator=(const WindowSink&) = delete;

    // Shows the frame (A8R8G8B8 rows). A frame of another size than the
    // window's is scaled to fill it.
    void Present(const uint32_t* pixels, uint32_t width, uint32_t height) override;
    void SetTitle(const char* title);
    uint32_t Scale() const { return m_scale; }
    uint32_t Presented() const { return m_presented; }
    // Whether the window was destroyed from outside; it shows nothing more.
    bool Gone() const;
    // From now on the window shows these lines of text (white on black, each
    // cut to the window's width) instead of the frames, and its title the
    // first one; on X only, elsewhere the title alone.
    void ShowReport(const std::vector<std::string>& lines);
    // What the window shows now, as X8R8G8B8 rows of the window's size
    // (alpha cleared); false before the first frame or when the window's
    // pixels cannot be read.
    bool ReadBack(std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height) const;

private:
    WindowSink(SDL_Window* window, uint32_t scale) : m_window(window), m_scale(scale) {}

    void DrawReport();

    SDL_Window* m_window;
    bool m_watched = false;  // its X window's errors are taken
    std::vector<std::string> m_report;
    uint32_t m_scale;
    uint32_t m_presented = 0;
};

// The largest whole factor by which a frame of width x height fits in
// available x availableHeight; at least 1.
uint32_t FitScale(uint32_t width, uint32_t height, uint32_t available, uint32_t availableHeight);

}  // namespace platform::gfx
