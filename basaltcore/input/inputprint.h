#pragma once

// The debug print channel of the input package ("print_ch_input").

#include <cstdint>

namespace BasaltInput {

inline constexpr int32_t kInputPrintChannel = 11;

}  // namespace BasaltInput
