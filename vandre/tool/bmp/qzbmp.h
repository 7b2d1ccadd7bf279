#pragma once

// BMP images: Windows bitmap files read into engine images and engine images
// written as bitmap files, through file-name streams (so the name goes
// through the file-system manager). Registered with the engine's image
// formats under "bmp" by the program's start-up.
//
// Reading takes the core (12-byte) and info (40-byte and larger) headers,
// the palette following the header of the size the file states, 1, 4, 8,
// 15, 16 (5-5-5, or 5-6-5 or 5-5-5 through bit masks), 24 and 32 bits a
// pixel, uncompressed or 8-bit run-length rows (runs past the row's end
// clipped there), stored bottom-up or (negative height) top-down. 1- and
// 4-bit files become 4-bit images, 8-bit files 8-bit images, the rest 32-bit
// images. A side may be at most 16,384 pixels. A damaged, truncated or
// unsupported file returns null with a report that names the file (and,
// where it applies, an engine error under the BMP id 0x19D).
//
// Writing gives a 4- or 8-bit file for a palettised image and a 24-bit file
// for a 32-bit one (alpha dropped). An image with a side of 0 is refused
// with E_QV_INVIMAGESIZE before any file is made.
//
// Both need the engine started (image and stream modules open). Main thread.

#include <cstdint>

struct QvImage;

constexpr uint32_t qzBMPPLUGINID = 0x19D;
// The largest width or height read.
constexpr int32_t qzBMPMAXSIDE = 16384;

QvImage* QzBMPImageRead(const char* imageName);
QvImage* QzBMPImageWrite(QvImage* image, const char* imageName);

// The writer's lengths for a file of `bits` per pixel.
uint32_t BMPLenRGBTable(int32_t bits);
uint32_t BMPOffBits(int32_t bits);
uint64_t BMPLenLine(int32_t bits, int32_t width);
uint64_t BMPLenFile(int32_t bits, int32_t width, int32_t height);
