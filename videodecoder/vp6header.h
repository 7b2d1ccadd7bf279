#pragma once

// The VP6 frame header: reads the raw bits and the bool-coded fields of one
// frame and applies them to the instance (sizes, scaling, filters, the
// quantiser). Expects `frameDataSize` set and `bitReader` started on the frame.
// Returns 1 when the header is accepted and 0 when it is refused; a refused
// frame must not be decoded, and its header changes nothing of the instance
// (the next frames decode as if it had never come).

#include <cstdint>

#include "videodecoder/vp6types.h"

namespace Vp6 {

// Stream versions above this are refused.
constexpr uint32_t kMaxVersion = 7;

int ReadFrameHeader(PB_INST* instance);

// True when the frame carries its coefficients in a second partition.
inline bool HasSecondPartition(const PB_INST* instance) {
    return instance->multiStream != 0 || instance->profile == 0;
}

}  // namespace Vp6
