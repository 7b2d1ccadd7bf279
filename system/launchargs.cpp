// The launch arguments' list.
#include "system/launchargs.h"

#include "common/assert.h"

namespace {
const char* const* s_argumentArr = nullptr;
uint32_t s_numArgs = 0;
}  // namespace

void FreeArguments() {
    s_argumentArr = nullptr;
    s_numArgs = 0;
}

void InitArgumentsFromArray(uint32_t count, const char* const* array) {
    FreeArguments();
    if (array == nullptr) return;
    s_argumentArr = array;
    s_numArgs = count;
}

uint32_t GetNumArgs() { return s_numArgs; }

const char* GetArg(uint32_t argIndex) {
    ZU_ASSERT(s_argumentArr && (argIndex < s_numArgs));
    if (s_argumentArr == nullptr || argIndex >= s_numArgs) return nullptr;
    return s_argumentArr[argIndex];
}
