// The start-up record and the host's disc-error answer.
#include "framework/core/filesystem/hostfilesystem.h"

#include <cstdio>
#include <cstring>

#include "common/string.h"
#include "platform/debugmon/debugmon.h"
#include "platform/kernel/image.h"

namespace {

constexpr const char* kDiscBootPath = "d:\\default.xbe";

}  // namespace

HostFileSystemInfo HostFileSystemInfo::Build(const char* imageName) {
    HostFileSystemInfo info{};
    const char* name = imageName != nullptr ? imageName : "";
    const char* last = std::strrchr(name, '\\');
    std::snprintf(info.bootPath, sizeof info.bootPath, "d:%s", last != nullptr ? last : "");
    if (String(info.bootPath).CompareNoCase(kDiscBootPath) != 0) {
        platform::debugmon::OutputString("Using host filesystem\n");
        info.mode = MODE_HOST;
    } else {
        info.mode = MODE_DISC;
    }
    return info;
}

const HostFileSystemInfo& GetHostFileSystemInfo() {
    static const HostFileSystemInfo info = HostFileSystemInfo::Build(platform::kernel::ImageFileName());
    return info;
}

bool HostReadFileFail() {
    // The disc-error handling has nothing to do yet: letting the operation
    // fail is the whole answer, and the caller sees the failed operation.
    return true;
}
