#pragma once

// Movie files for the video library's tests, fuzz seeds and benchmarks: the
// chunk writer and STF texts, and VP6 streams written by the VP6 frame
// writer from generated syntax.

#include <cstdint>
#include <vector>

#include "tools/moviewriter/moviewriter.h"

namespace vidratest {

// A VP6 stream of `count` frames of mbRows x mbCols macroblocks, a key frame
// every `keyEvery` frames (the first always), its content from `seed`.
std::vector<Vp6Frame> MakeVp6Frames(uint32_t mbRows, uint32_t mbCols, uint32_t count, uint32_t keyEvery,
                                    uint32_t seed);

}  // namespace vidratest
