#pragma once

// Writes key frames of coefficient blocks in macroblock order, with the
// neighbour contexts the decoder uses: for tests, fuzzing and the benchmark.

#include <cstdint>
#include <vector>

#include "tools/vp6enc/vp6writer.h"
#include "videodecoder/vp6types.h"

namespace vp6test {

// Which context records a block of a macroblock uses, as the decoder's
// macroblock walk gives them.
struct BlockPlace {
    uint32_t planeType;
    uint32_t plane;  // 0 Y, 1 U, 2 V
    uint32_t above;  // index into the plane's above row
    uint32_t left;   // index of the left record
};
BlockPlace PlaceOf(uint32_t column, uint32_t block);

// Writes blocks (macroblock order, six per macroblock) on the bool path with
// the neighbour contexts the decoder will use.
void WriteBlocksBool(BoolEncoder& encoder, const CoeffModel& model, uint32_t mbRows, uint32_t mbCols,
                     const std::vector<CodedBlock>& blocks);

// A whole key frame of mbRows x mbCols macroblocks carrying `blocks`, on the
// path that `fields.useHuffman` selects.
Bytes WriteKeyFrame(FrameFields fields, const ModelUpdates& updates, const std::vector<CodedBlock>& blocks);

// Blocks of a picture with plausible statistics, from a seed.
std::vector<CodedBlock> MakeBlocks(uint32_t mbRows, uint32_t mbCols, uint32_t seed);

}  // namespace vp6test
