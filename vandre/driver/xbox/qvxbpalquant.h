#pragma once

// The palette quantiser: reduces the colours of images to a palette of at
// most 256 entries. Images are added to a colour tree (red, green, blue and
// alpha, one bit of each per level), the tree is folded down to the wanted
// number of colours, and images are then matched to the resulting palette.
//
// The state record is the caller's (usually a local): Init prepares it, Term
// gives back everything it holds.

#include <cstddef>
#include <cstdint>

struct QvImage;
struct QvRGBA;

// The size of the caller's state record; the quantiser's own state must fit.
constexpr size_t qvPALQUANTSTATESIZE = 16392;

struct alignas(8) QvPalQuant {
    uint8_t state[qvPALQUANTSTATESIZE];
};

// False when the tree's memory cannot be had.
bool QvPalQuantInit(QvPalQuant* palQuant);
// Adds every pixel of a 4-, 8- or 32-bit image (palettised pixels through
// their palette entries) with the weight.
void QvPalQuantAddImage(QvPalQuant* palQuant, QvImage* image, float weight);
// Folds the tree to at most maxcols (1 to 256) colours and writes them to
// palette[0 .. maxcols - 1] (entries not made are zero); the number made.
int32_t QvPalQuantResolvePalette(QvRGBA* palette, int32_t maxcols, QvPalQuant* palQuant);
// Writes the palette index of each pixel of img into dstpixels, rows
// dstStride apart. dstDepth 4 or 8; with dstDepth 4 and dstPacking 1 two
// indices share a byte (first pixel in the low nibble), else one a byte.
// Indices are always below 2^dstDepth and the number of resolved colours.
void QvPalQuantMatchImage(uint8_t* dstpixels, int32_t dstStride, int32_t dstDepth,
                          int32_t dstPacking, QvPalQuant* palQuant, QvImage* img);
void QvPalQuantTerm(QvPalQuant* palQuant);
