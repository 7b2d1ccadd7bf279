#pragma once

// An optional frame sink that shows every presented frame in a desktop
// window. Built only with the CMake option HALDEN_GFX_WINDOW (off by
// default); without it, or without a display, MakeWindowSink answers null
// and frames go to the device's read-back alone. Render thread only.

#include <cstdint>
#include <memory>

#include "platform/gfx/device.h"

namespace platform::gfx {

// A window of width x height showing the frames it is given (scaled to
// fit), or null when no window can be had.
std::unique_ptr<IFrameSink> MakeWindowSink(const char* title, uint32_t width, uint32_t height);

}  // namespace platform::gfx
