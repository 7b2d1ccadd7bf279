#pragma once

// The palette quantiser: reduces the colours of one or more images to a
// palette of at most 256 entries and maps images onto it. Colours are counted
// in a 16-way tree over red, green, blue and alpha (one bit of each channel a
// level, `QvPalQuantGetMaxDepth` levels); when more cells are occupied than
// the palette holds, colour space is cut into boxes by variance-minimising
// cuts, one entry a box, else every cell gets an entry of its own. Distances
// are measured with red and blue weighted below green.
//
// Main thread only. The quantiser record is the caller's (usually a local);
// Init prepares it, Term gives back everything it holds. Use: Init, AddImage
// once or more, ResolvePalette once, MatchImage for each image, Term.

#include <cstdint>

struct QvFreeList;
struct QvImage;
struct QvRGBA;

constexpr int32_t QVPALQUANT_MAXCOLOR = 256;

// Weighted colour statistics in match space.
struct QvPalQuantStats {
    float weight;
    float sum[4];     // red, green, blue, alpha
    float variance;   // before the statistics are finished: the sum of squares
    uint8_t index;    // palette index of a leaf
};

struct QvPalQuantNode {
    QvPalQuantStats stats;
    QvPalQuantNode* child[16];
};

// Per channel, in leaf-cell coordinates: low inclusive, high exclusive.
struct QvPalQuantBox {
    uint32_t low[4];
    uint32_t high[4];
};

struct QvPalQuant {
    QvPalQuantBox boxes[QVPALQUANT_MAXCOLOR];
    float score[QVPALQUANT_MAXCOLOR];
    QvPalQuantStats boxStats[QVPALQUANT_MAXCOLOR];
    QvPalQuantNode* root;
    QvFreeList* nodeFreeList;
    // The depth and cell-address table taken at Init, so that a later change
    // of the shared depth cannot mix two trees' addressing.
    uint32_t depth;
    uint32_t spread[256];
};

// The shared tree depth: 1 to 8, default 6. Changes reach quantisers
// initialised afterwards.
void QvPalQuantSetMaxDepth(uint32_t depth);
uint32_t QvPalQuantGetMaxDepth();

// True with an empty tree; false (reported) when its memory cannot be had.
bool QvPalQuantInit(QvPalQuant* palQuant);
// Adds every pixel of a 4-, 8- or 32-bit image (palettised ones through their
// palette) with the weight; other depths add nothing. A node that cannot be
// had ends the add with a report.
void QvPalQuantAddImage(QvPalQuant* palQuant, QvImage* image, float weight);
// Writes up to maxColours (at most 256) entries; entries not made are
// (0, 0, 0, 0). The number made.
int32_t QvPalQuantResolvePalette(QvRGBA* palette, int32_t maxColours, QvPalQuant* palQuant);
// One palette index per source pixel, rows dstStride apart. With dstDepth 4
// and dstPacking 1 two pixels share a byte, the even one in the low nibble.
// A colour never added takes the nearest subtree's index.
void QvPalQuantMatchImage(uint8_t* dstPixels, int32_t dstStride, int32_t dstDepth,
                          int32_t dstPacking, QvPalQuant* palQuant, QvImage* image);
void QvPalQuantTerm(QvPalQuant* palQuant);
