#include "framework/core/filesystem/hostfilesystem.h"

bool HostReadFileFail() {
    // The disc-error handling has nothing to do yet: letting the operation
    // fail is the whole answer, and the caller sees the failed operation.
    return true;
}
