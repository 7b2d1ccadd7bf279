#pragma once

// PNG files made by libpng itself for the reader's tests and fuzz seeds:
// rows of packed bytes as the format stores them, with an optional palette,
// palette transparency, or transparent colour.

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct PngFile {
    uint32_t width;
    uint32_t height;
    int bitDepth;
    int colourType;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<png_color> palette;
    std::vector<uint8_t> alpha;  // a palette's transparency chunk
    // A grey file's transparent grey, or an RGB file's red, green and blue.
    std::vector<uint16_t> transparent = {};

    std::string File() const {
        std::string out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(
            png, &out,
            [](png_structp p, png_bytep data, png_size_t length) {
                static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), length);
            },
            nullptr);
        png_set_IHDR(png, info, width, height, bitDepth, colourType, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        if (!alpha.empty()) png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
        if (!transparent.empty()) {
            png_color_16 colour = {};
            if (transparent.size() == 1) {
                colour.gray = transparent[0];
            } else {
                colour.red = transparent[0];
                colour.green = transparent[1];
                colour.blue = transparent[2];
            }
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
        png_write_info(png, info);
        for (const auto& row : rows) png_write_row(png, row.data());
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return out;
    }
};

}  // namespace test
