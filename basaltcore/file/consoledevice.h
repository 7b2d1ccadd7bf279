#pragma once

// The console's own drives as file devices, and the device that stands for a
// path without a device name.
//
// XboxDevice maps the device operations onto the kernel layer's drive files
// ("D:", "T:", "U:", "Z:"; the kernel keeps every path inside its drive's
// root). Opens and reads that fail are tried ReadRetryCount more times and
// then handed to the application's ReadFileFailCallback (FILESYSOPTS), unless
// the open mode carries FILESYS_MODE_NOFAILCALLBACK.

#include <cstdint>

#include "basaltcore/file/filesys.h"

namespace BasaltFile {

class XboxDevice : public Device {
public:
    explicit XboxDevice(const char* name) : Device(name) {}

    // '/' becomes '\' in the path itself; a path starting with '\' gets the
    // device name in front. The extra handle is left alone.
    intptr_t Open(char* path, uint32_t mode, FILESYS_HANDLE* extra) override;
    void Close(intptr_t id) override;
    uint32_t Read(intptr_t id, void* buffer, uint32_t count, Device* underlying,
                  intptr_t underlyingId) override;
    // A failure prints "write failed" on the file channel and answers 0.
    uint32_t Write(intptr_t id, const void* buffer, uint32_t count, Device* underlying,
                   intptr_t underlyingId) override;
    // Any origin but 0, 1 or 2 is a fatal error and counts from the start.
    int64_t Seek(intptr_t id, int64_t position, int32_t origin, Device* underlying,
                 intptr_t underlyingId) override;
    uint64_t Size(intptr_t id) override;
    // The kernel's sort key times the medium's 2,048-byte sector.
    uint64_t SortKey(intptr_t id) override;
    bool Delete(const char* path) override;
};

// "null:": every open fails; the other operations do nothing.
class NullDevice : public Device {
public:
    NullDevice() : Device("null:") {}

    intptr_t Open(char* path, uint32_t mode, FILESYS_HANDLE* extra) override;
    void Close(intptr_t id) override;
    uint32_t Read(intptr_t id, void* buffer, uint32_t count, Device* underlying,
                  intptr_t underlyingId) override;
    int64_t Seek(intptr_t id, int64_t position, int32_t origin, Device* underlying,
                 intptr_t underlyingId) override;
    uint64_t Size(intptr_t id) override;
};

}  // namespace BasaltFile
