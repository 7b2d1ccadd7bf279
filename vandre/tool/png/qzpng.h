#pragma once

// PNG images: PNG files read into engine images and engine images written as
// PNG files, through libpng with the engine's memory functions and file-name
// streams. Registered with the engine's image formats under "png" by the
// program's start-up.
//
// Reading: grey files become 8-bit images with a grey-ramp palette, palette
// files 4-bit (below 8 bits a pixel) or 8-bit images with the file's palette
// and transparency over the ramp, every other colour type a 32-bit image (16-
// bit channels stripped to 8, missing alpha 255). Grey and RGB files with a
// transparent colour (tRNS) become 32-bit images too, that colour alpha 0. A side may be at most
// 16,384 pixels. A damaged, truncated or oversized file returns null with a
// report that names the file and an engine error under the PNG id 0x10D;
// libpng's warnings go to the engine's reports too.
//
// Writing: 4- and 8-bit images as palette files (with a palette and a
// transparency chunk of 2^depth entries), 32-bit images as RGBA files. An
// image with a side of 0 is refused with E_QV_INVIMAGESIZE before any file
// is made.
//
// Both need the engine started. Main thread.

#include <cstdint>

struct QvImage;

constexpr uint32_t qzPNGPLUGINID = 0x10D;
// The largest width or height read.
constexpr uint32_t qzPNGMAXSIDE = 16384;
// The most memory one chunk (an ancillary chunk, or its text or profile
// inflated) may take while a file is read.
constexpr uint32_t qzPNGMAXCHUNKBYTES = 8u << 20;

QvImage* QzPNGImageRead(const char* imageName);
QvImage* QzPNGImageWrite(QvImage* image, const char* imageName);
