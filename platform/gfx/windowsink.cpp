// The desktop window frame sink, over SDL2 when the build asks for it.
#include "platform/gfx/windowsink.h"

#if defined(HALDEN_GFX_WINDOW)
#include <SDL2/SDL.h>
#endif

namespace platform::gfx {

#if defined(HALDEN_GFX_WINDOW)

namespace {

class WindowSink : public IFrameSink {
public:
    WindowSink(SDL_Window* window, SDL_Renderer* renderer) : window_(window), renderer_(renderer) {}
    ~WindowSink() override {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        SDL_DestroyRenderer(renderer_);
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void Present(const uint32_t* pixels, uint32_t width, uint32_t height) override {
        // Window events are taken here so the window stays responsive; what
        // they ask for (closing included) is the program's business, not the sink's.
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
        }
        if (texture_ == nullptr || width != width_ || height != height_) {
            if (texture_ != nullptr) SDL_DestroyTexture(texture_);
            texture_ =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  static_cast<int>(width), static_cast<int>(height));
            width_ = width;
            height_ = height;
        }
        if (texture_ == nullptr) return;
        SDL_UpdateTexture(texture_, nullptr, pixels, static_cast<int>(width * 4));
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    }

private:
    SDL_Window* window_;
    SDL_Renderer* renderer_;
    SDL_Texture* texture_ = nullptr;
    uint32_t width_ = 0, height_ = 0;
};

}  // namespace

std::unique_ptr<IFrameSink> MakeWindowSink(const char* title, uint32_t width, uint32_t height) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          static_cast<int>(width), static_cast<int>(height), 0);
    SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (renderer == nullptr) {
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    return std::make_unique<WindowSink>(window, renderer);
}

#else

std::unique_ptr<IFrameSink> MakeWindowSink(const char* /*title*/, uint32_t /*width*/,
                                           uint32_t /*height*/) {
    return nullptr;
}

#endif

}  // namespace platform::gfx
