#pragma once

// Drives the decoder's header, coefficient and transform layers over whole
// frames in macroblock order, as the macroblock layer will (intra blocks
// only), and writes such frames: for tests, fuzzing and the benchmark.

#include <cstdint>
#include <vector>

#include "tests/support/vp6/vp6writer.h"
#include "videodecoder/vp6types.h"

namespace vp6test {

// An instance made as the decoder's start does it (requested size = coded
// size); null when an allocation fails, with everything freed.
Vp6::PB_INST* StartTestInstance(uint32_t width, uint32_t height);

// Reads the header of `frame` (kept alive by the caller while decoding) and
// sets up the coefficient readers and model for the frame; the header result.
int BeginFrame(Vp6::PB_INST* instance, const Bytes& frame);

// Decodes every block of the frame in macroblock order: tokens, DC
// prediction, transform and intra reconstruction into `newFrame`. When
// `tokens` is given, each block's decoded values by scan index (before DC
// prediction) are appended to it.
void DecodeIntraBlocks(Vp6::PB_INST* instance, std::vector<CodedBlock>* tokens);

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
