#pragma once

// Frames and pictures for the decoder's end-to-end tests: flat key frames,
// inter frames of chosen modes with empty residuals, and pictures to load as
// references.

#include <cstdint>
#include <functional>
#include <vector>

#include "tools/vp6enc/vp6frames.h"
#include "videodecoder/vp6idct.h"
#include "videodecoder/vp6types.h"

namespace vp6test {

// The blocks of a flat picture: luma `lumaDc` in the first block, chroma at
// 128 (its predictor starts at 128), every other DC predicted.
inline std::vector<CodedBlock> FlatBlocks(uint32_t mbCount, int16_t lumaDc) {
    std::vector<CodedBlock> blocks(6 * size_t{mbCount});
    for (size_t k = 0; k < blocks.size(); ++k) blocks[k].planeType = (k % 6) < 4 ? 0 : 1;
    if (mbCount == 0) return blocks;
    blocks[0].byScan[0] = lumaDc;
    blocks[4].byScan[0] = -128;
    blocks[5].byScan[0] = -128;
    return blocks;
}

// The luma of an intra block whose DC (after prediction) is `dc`.
inline int IntraDcPixel(int dc, uint32_t q) { return 128 + ((dc * 4 * Vp6::kDcDequantTable[q] + 15) >> 5); }

inline FrameSyntax KeyFrame(uint32_t mbRows, uint32_t mbCols, int16_t lumaDc) {
    FrameSyntax key;
    key.fields.keyFrame = true;
    key.fields.mbRows = key.fields.displayMbRows = mbRows;
    key.fields.mbCols = key.fields.displayMbCols = mbCols;
    key.blocks = FlatBlocks(mbRows * mbCols, lumaDc);
    return key;
}

// An inter frame of the given modes with no residual.
inline FrameSyntax InterFrame(const FrameFields& like, std::vector<MacroblockSyntax> macroblocks) {
    FrameSyntax inter;
    inter.fields = like;
    inter.fields.keyFrame = false;
    inter.blocks.resize(6 * macroblocks.size());
    for (size_t k = 0; k < inter.blocks.size(); ++k) inter.blocks[k].planeType = (k % 6) < 4 ? 0 : 1;
    inter.macroblocks = std::move(macroblocks);
    return inter;
}

// A picture of `width` x `height` luma samples from a function, flat chroma.
struct Picture {
    int32_t width, height;
    std::vector<uint8_t> y, u, v;
    Picture(int32_t w, int32_t h, const std::function<uint8_t(int, int)>& luma, uint8_t chroma = 128)
        : width(w), height(h), y(size_t(w) * h), u(size_t(w / 2) * (h / 2), chroma), v(u) {
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) y[size_t(r) * w + c] = luma(c, r);
    }
    Vp6::YUV_FRAME_DESC Desc() {
        return {width, height, width, width / 2, height / 2, width / 2, y.data(), u.data(), v.data(), y.data()};
    }
    // The sample at (x, y), edges extended without end.
    int At(int x, int yPos) const {
        x = x < 0 ? 0 : (x >= width ? width - 1 : x);
        yPos = yPos < 0 ? 0 : (yPos >= height ? height - 1 : yPos);
        return y[size_t(yPos) * width + x];
    }
};

}  // namespace vp6test
