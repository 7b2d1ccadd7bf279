// The running image's file name.
#include "platform/kernel/image.h"

#include <cstdio>

namespace platform::kernel {

namespace {

constexpr const char* kDefaultImage = "d:\\default.xbe";
char g_imageName[260] = "d:\\default.xbe";

}  // namespace

// Hands out the static buffer itself, not a copy, so a later SetImageFileName changes the text
// behind a pointer obtained earlier.
const char* ImageFileName() { return g_imageName; }

void SetImageFileName(const char* name) {
    std::snprintf(g_imageName, sizeof g_imageName, "%s", name != nullptr ? name : kDefaultImage);
}

}  // namespace platform::kernel
