// The desktop window over SDL2's window surface: frames are blitted with
// nearest sampling straight into the surface SDL shows, so no renderer (and
// no GPU) is needed and what the window shows can be read back exactly.
#include "platform/gfx/windowsink.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>

namespace platform::gfx {

namespace {

// The one window whose X errors are taken. Xlib's error handler is the
// process's: the default one ends the process, and SDL's ends in it, so a
// request that names a window destroyed from outside would take the run
// down in the middle of a frame.
struct XWatch {
    Display* display = nullptr;
    unsigned long window = 0;
    bool gone = false;
    XErrorHandler previous = nullptr;
};

XWatch g_watch;

int OnXError(Display* display, XErrorEvent* error) {
    if (error != nullptr && g_watch.window != 0 && error->resourceid == g_watch.window) {
        g_watch.gone = true;
        return 0;
    }
    return g_watch.previous != nullptr ? g_watch.previous(display, error) : 0;
}

// Takes the X errors of the window, on the X video driver only.
bool WatchXWindow(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (g_watch.window != 0 || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    g_watch = XWatch{info.info.x11.display, info.info.x11.window, false, nullptr};
    g_watch.previous = XSetErrorHandler(OnXError);
    return true;
}

// The errors of requests still on their way are taken before the handler
// before comes back.
void UnwatchXWindow() {
    XSync(g_watch.display, False);
    XSetErrorHandler(g_watch.previous);
    g_watch = XWatch{};
}

}  // namespace

uint32_t FitScale(uint32_t width, uint32_t height, uint32_t available, uint32_t availableHeight) {
    if (width == 0 || height == 0) return 1;
    return std::max<uint32_t>(1, std::min(available / width, availableHeight / height));
}

std::unique_ptr<WindowSink> WindowSink::Open(const WindowOptions& options, std::string* why) {
    // The desktop's own framebuffer: the frames are scaled here already, and
    // a GPU renderer under the surface would only add a copy (and a driver).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // An X display and no Wayland one: only X is worth asking (a Wayland
    // probe without its runtime directory complains on standard error).
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    const char* x = SDL_getenv("DISPLAY");
    if (SDL_getenv("SDL_VIDEODRIVER") == nullptr && (wayland == nullptr || *wayland == '\0') && x != nullptr &&
        *x != '\0')
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (why != nullptr) *why = SDL_GetError();
        return nullptr;
    }
    uint32_t scale = options.scale;
    if (scale == 0) {
        SDL_Rect usable{};
        scale = SDL_GetDisplayUsableBounds(0, &usable) == 0
                    ? FitScale(options.width, options.height, static_cast<uint32_t>(usable.w),
                               static_cast<uint32_t>(usable.h))
                    : 1;
    }
    SDL_Window* window = SDL_CreateWindow(options.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          static_cast<int>(options.width * scale),
                                          static_cast<int>(options.height * scale), 0);
    if (window == nullptr || SDL_GetWindowSurface(window) == nullptr) {
        if (why != nullptr) *why = SDL_GetError();
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    std::unique_ptr<WindowSink> sink(new WindowSink(window, scale));
    sink->m_watched = WatchXWindow(window);
    return sink;
}

WindowSink::~WindowSink() {
    SDL_DestroyWindow(m_window);
    if (m_watched) UnwatchXWindow();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The last SDL user also takes down what SDL opened for all of them
    // (the desktop's message bus among them).
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

namespace {

// The desktop's usual 32-bit layouts: the frame's own bytes, alpha ignored.
bool SameLayout(const SDL_Surface* surface) {
    const uint32_t format = surface->format->format;
    return format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
}

// Each frame pixel becomes a scale x scale square: a row is widened once and
// copied down for the rest of its square.
void ScaleInto(SDL_Surface* target, const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t scale) {
    auto* base = static_cast<uint8_t*>(target->pixels);
    const size_t rowBytes = size_t{width} * scale * 4;
    for (uint32_t y = 0; y < height; ++y) {
        auto* first = reinterpret_cast<uint32_t*>(base + size_t{y} * scale * target->pitch);
        const uint32_t* from = pixels + size_t{y} * width;
        if (scale == 1) {
            std::memcpy(first, from, rowBytes);
        } else if (scale == 2) {
            // One 64-bit store per pixel pair: the loop the compiler widens best.
            for (uint32_t x = 0; x < width; ++x) {
                const uint64_t pair = from[x] | uint64_t{from[x]} << 32;
                std::memcpy(first + 2 * x, &pair, sizeof pair);
            }
        } else {
            for (uint32_t x = 0; x < width; ++x)
                for (uint32_t k = 0; k < scale; ++k) first[x * scale + k] = from[x];
        }
        for (uint32_t k = 1; k < scale; ++k)
            std::memcpy(base + (size_t{y} * scale + k) * target->pitch, first, rowBytes);
    }
}

}  // namespace

void WindowSink::Present(const uint32_t* pixels, uint32_t width, uint32_t height) {
    if (Gone()) return;
    if (!m_report.empty()) {
        DrawReport();  // each frame: the desktop may have painted over it
        return;
    }
    SDL_Surface* target = SDL_GetWindowSurface(m_window);  // remade by SDL after a resize
    if (target == nullptr || pixels == nullptr || width == 0 || height == 0) return;
    const bool whole = target->w == static_cast<int>(width * m_scale) && target->h == static_cast<int>(height * m_scale);
    if (whole && SameLayout(target) && !SDL_MUSTLOCK(target)) {
        // The common case, without SDL's general stretch.
        ScaleInto(target, pixels, width, height, m_scale);
        if (SDL_UpdateWindowSurface(m_window) == 0) ++m_presented;
        return;
    }
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), static_cast<int>(width),
                                                             static_cast<int>(height), 32,
                                                             static_cast<int>(width * 4), SDL_PIXELFORMAT_ARGB8888);
    if (source == nullptr) return;
    // The frame's alpha is the device's business, not the desktop's.
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    const bool same = target->w == static_cast<int>(width) && target->h == static_cast<int>(height);
    const int result = same ? SDL_BlitSurface(source, nullptr, target, nullptr)
                            : SDL_BlitScaled(source, nullptr, target, nullptr);
    SDL_FreeSurface(source);
    if (result == 0 && SDL_UpdateWindowSurface(m_window) == 0) ++m_presented;
}

bool WindowSink::Gone() const { return m_watched && g_watch.gone; }

void WindowSink::ShowReport(const std::vector<std::string>& lines) {
    m_report = lines;
    if (!lines.empty()) SetTitle(lines.front().c_str());
    DrawReport();
}

// In the X server's own "fixed" font, drawn straight into the window: the
// report needs no font of the game's data, which may be what failed.
void WindowSink::DrawReport() {
    if (!m_watched || g_watch.gone || m_report.empty()) return;
    Display* display = g_watch.display;
    const Window window = static_cast<Window>(g_watch.window);
    int width = 0, height = 0;
    SDL_GetWindowSize(m_window, &width, &height);
    GC gc = XCreateGC(display, window, 0, nullptr);
    XFontStruct* font = XLoadQueryFont(display, "fixed");
    if (font != nullptr) XSetFont(display, gc, font->fid);
    const int screen = DefaultScreen(display);
    XSetForeground(display, gc, BlackPixel(display, screen));
    XFillRectangle(display, window, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSetForeground(display, gc, WhitePixel(display, screen));
    constexpr int kMargin = 16;
    const int advance = font != nullptr ? std::max(1, static_cast<int>(font->max_bounds.width)) : 6;
    const int lineHeight = font != nullptr ? font->ascent + font->descent + 2 : 14;
    const size_t perLine = static_cast<size_t>(std::max(1, (width - 2 * kMargin) / advance));
    int y = kMargin + lineHeight;
    for (const std::string& line : m_report) {
        for (size_t at = 0; at == 0 || at < line.size(); at += perLine) {
            const std::string part = line.substr(at, perLine);
            XDrawString(display, window, gc, kMargin, y, part.c_str(), static_cast<int>(part.size()));
            y += lineHeight;
        }
        y += lineHeight / 2;
    }
    if (font != nullptr) XFreeFont(display, font);
    XFreeGC(display, gc);
    XFlush(display);
}

void WindowSink::SetTitle(const char* title) { SDL_SetWindowTitle(m_window, title != nullptr ? title : ""); }

bool WindowSink::ReadBack(std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height) const {
    SDL_Surface* surface = SDL_GetWindowSurface(m_window);
    if (m_presented == 0 || surface == nullptr || pixels == nullptr) return false;
    pixels->assign(static_cast<size_t>(surface->w) * static_cast<size_t>(surface->h), 0);
    if (SDL_LockSurface(surface) != 0) return false;
    const int converted = SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels,
                                            surface->pitch, SDL_PIXELFORMAT_ARGB8888, pixels->data(),
                                            surface->w * 4);
    SDL_UnlockSurface(surface);
    if (converted != 0) return false;
    for (uint32_t& p : *pixels) p &= 0x00FFFFFFu;
    if (width != nullptr) *width = static_cast<uint32_t>(surface->w);
    if (height != nullptr) *height = static_cast<uint32_t>(surface->h);
    return true;
}

}  // namespace platform::gfx
