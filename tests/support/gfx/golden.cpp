// Golden images: capture, PNG files through libpng's simplified interface,
// and the comparer.
#include "tests/support/gfx/golden.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

#include "platform/gfx/d3d.h"
#include "platform/gfx/formats.h"

namespace test {

namespace gfx = platform::gfx;

// Width and height are set only after the decode succeeds, so a null surface, a failed call or a
// format the decoder refuses gives the same empty 0 x 0 image.
Image CaptureSurface(gfx::D3DSurface* surface) {
    Image image;
    gfx::D3DSURFACE_DESC desc{};
    gfx::D3DLOCKED_RECT locked{};
    if (surface == nullptr || gfx::D3DSurface_GetDesc(surface, &desc) != gfx::D3D_OK ||
        gfx::D3DSurface_LockRect(surface, &locked, nullptr, gfx::D3DLOCK_READONLY) != gfx::D3D_OK)
        return image;
    // The width is widened to size_t before the multiplication, so the product is not cut to 32
    // bits.
    std::vector<uint32_t> pixels(size_t{desc.Width} * desc.Height);
    if (!gfx::DecodeLevel(desc.Format, static_cast<const uint8_t*>(locked.pBits), desc.Size,
                          desc.Width, desc.Height, static_cast<uint32_t>(locked.Pitch), nullptr, 0,
                          pixels.data()))
        return image;
    image.width = desc.Width;
    image.height = desc.Height;
    image.pixels = std::move(pixels);
    return image;
}

Image CaptureRenderTarget() {
    // The getter hands out a reference, which is released once the pixels are copied; the image
    // owns its copy.
    gfx::D3DSurface* target = nullptr;
    if (gfx::D3DDevice_GetRenderTarget(&target) != gfx::D3D_OK) return {};
    Image image = CaptureSurface(target);
    gfx::D3DResource_Release(target);
    return image;
}

Image CaptureShownFrame() {
    // Index -1 asks for the front buffer; the back buffers count from 0.
    gfx::D3DSurface* front = nullptr;
    if (gfx::D3DDevice_GetBackBuffer(-1, &front) != gfx::D3D_OK) return {};
    Image image = CaptureSurface(front);
    gfx::D3DResource_Release(front);
    return image;
}

Image CaptureRenderTargetCorner(uint32_t side) {
    const Image full = CaptureRenderTarget();
    Image image;
    image.width = image.height = side;
    // Source rows are full.width apart while the window's rows are packed. With a 640 wide target,
    // pixel (3, 2) comes from index 2 * 640 + 3 = 1283.
    for (uint32_t y = 0; y < side && y < full.height; ++y)
        for (uint32_t x = 0; x < side && x < full.width; ++x) image.pixels.push_back(full.pixels[y * full.width + x]);
    return image;
}

bool WritePng(const std::string& path, const Image& image) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_BGRA;  // A8R8G8B8 words are B, G, R, A bytes in memory
    // The count is tested first because libpng takes the array's size on trust from width and
    // height: a 4 x 4 image with 15 pixels returns false before a file is opened. The stride of 0
    // means tightly packed rows, top row first.
    return image.pixels.size() == size_t{image.width} * image.height &&
           png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr) != 0;
}

bool ReadPng(const std::string& path, Image* out) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return false;
    // Set after the header is read, since that step stores the file's own format here. Finishing
    // the read then converts whatever the PNG holds to four bytes per pixel. `*out` is touched
    // only on success.
    png.format = PNG_FORMAT_BGRA;
    Image image;
    image.width = png.width;
    image.height = png.height;
    image.pixels.resize(size_t{png.width} * png.height);
    if (png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) == 0) {
        png_image_free(&png);
        return false;
    }
    *out = std::move(image);
    return true;
}

namespace {

std::string GoldenPath(const std::string& name, const char* suffix) {
    return std::string(HALDEN_SOURCE_DIR) + "/tests/data/gfx/" + name + suffix;
}

// The largest difference of the four channels, alpha included, not their sum. For 0xFF102030 and
// 0xFF122330 the channels differ by 0, 3, 2 and 0 from blue up, so the result is 3. The casts to
// int keep a negative difference from wrapping.
int Difference(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
        most = std::max(most, std::abs(d));
    }
    return most;
}

}  // namespace

::testing::AssertionResult MatchesGolden(const std::string& name, const Image& actual) {
    constexpr int kTolerance = 2;
    const std::string path = GoldenPath(name, ".png");
    // Only the exact value "1" rewrites. In that mode nothing is compared, so the result tells
    // only whether the file was written.
    const char* rewrite = std::getenv("HALDEN_WRITE_GOLDENS");
    if (rewrite != nullptr && std::strcmp(rewrite, "1") == 0) {
        if (!WritePng(path, actual)) return ::testing::AssertionFailure() << "cannot write " << path;
        return ::testing::AssertionSuccess();
    }
    Image golden;
    if (!ReadPng(path, &golden)) {
        WritePng(GoldenPath(name, ".actual.png"), actual);
        return ::testing::AssertionFailure()
               << "no golden " << path << " (actual image written beside it)";
    }
    // Sizes must agree before the loop, which indexes both images with the golden's width.
    if (golden.width != actual.width || golden.height != actual.height) {
        WritePng(GoldenPath(name, ".actual.png"), actual);
        return ::testing::AssertionFailure()
               << name << ": golden is " << golden.width << " x " << golden.height
               << ", actual " << actual.width << " x " << actual.height;
    }
    for (uint32_t y = 0; y < golden.height; ++y)
        for (uint32_t x = 0; x < golden.width; ++x) {
            const uint32_t g = golden.pixels[size_t{y} * golden.width + x];
            const uint32_t a = actual.pixels[size_t{y} * golden.width + x];
            // The limit is inclusive: a difference of 2 passes and 3 fails.
            if (Difference(g, a) > kTolerance) {
                WritePng(GoldenPath(name, ".actual.png"), actual);
                char text[128];
                std::snprintf(text, sizeof text,
                              "%s: pixel (%u, %u) is 0x%08X, golden 0x%08X (actual written beside)",
                              name.c_str(), x, y, a, g);
                return ::testing::AssertionFailure() << text;
            }
        }
    return ::testing::AssertionSuccess();
}

}  // namespace test
