#pragma once

// Golden images for the graphics tests: a capture of any surface as
// A8R8G8B8, PNG files written and read through libpng, and a comparer.
//
// Goldens live in tests/data/gfx as "<name>.png". A comparison allows 2 per
// channel; on a mismatch it names the first differing pixel and writes the
// actual image beside the golden as "<name>.actual.png". With the
// environment variable HALDEN_WRITE_GOLDENS=1 it rewrites the golden instead
// (an explicit switch: goldens are checked by eye before they are committed).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/d3dtypes.h"

namespace test {

struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;  // A8R8G8B8, row by row
};

// The surface's pixels as A8R8G8B8 (empty on failure).
Image CaptureSurface(platform::gfx::D3DSurface* surface);
// The current render target.
Image CaptureRenderTarget();
// The picture last presented (the front buffer): after a presented frame
// the render target is the other buffer, which holds the frame before.
Image CaptureShownFrame();
// The top-left side x side window of the current render target (the part a
// small viewport draws into).
Image CaptureRenderTargetCorner(uint32_t side);

// False (with nothing written, or nothing read) on any failure.
bool WritePng(const std::string& path, const Image& image);
bool ReadPng(const std::string& path, Image* out);

// Compares with the golden of that name (see above).
::testing::AssertionResult MatchesGolden(const std::string& name, const Image& actual);

}  // namespace test
