#include "basaltcore/file/consoledevice.h"

#include <climits>
#include <cstring>

#include "basaltcore/debug/abort.h"
#include "basaltcore/debug/print.h"
#include "platform/kernel/file.h"

namespace kernel = platform::kernel;

namespace {

constexpr uint64_t kSectorSize = 2048;

FILESYSOPTS iOptions() {
    FILESYSOPTS opts{};
    // The size must be filled in before the call: FILESYS_getdefaultopts refuses a record whose
    // size is 0.
    opts.size = sizeof opts;
    FILESYS_getdefaultopts(&opts);
    return opts;
}

kernel::FileHandle iFile(intptr_t id) {
    // Ids outside 0 to INT_MAX, including the -1 of a failed open, become the invalid handle
    // instead of being narrowed into some other file's number.
    return id >= 0 && id <= INT_MAX ? static_cast<kernel::FileHandle>(id) : kernel::kInvalidFile;
}

// A failure that outlasted the retries goes to the application; when it
// does not let the operation fail, this device does nothing more.
void iReadFileFailed(const FILESYSOPTS& opts) {
    FILESYS_READFAILFUNC fail =
        opts.ReadFileFailCallback != nullptr ? opts.ReadFileFailCallback : &FILESYS_defaultreadfilefail;
    // Off a device worker the halt returns at once, and on one it returns when the device is being
    // removed, so callers still need a failure value to answer.
    if (!fail()) BasaltFile::iHaltDeviceThread();
}

}  // namespace

namespace BasaltFile {

intptr_t XboxDevice::Open(char* path, uint32_t mode, FILESYS_HANDLE* /*extra*/) {
    if (path == nullptr) return -1;
    uint32_t flags = (mode & FILESYS_MODE_READONLY) != 0 ? 0u : uint32_t{kernel::kFileOpenWrite};
    if ((mode & FILESYS_MODE_UNBUFFERED) != 0) flags |= kernel::kFileOpenNoBuffering;
    if ((mode & FILESYS_MODE_SEQUENTIAL) != 0) flags |= kernel::kFileOpenSequential;
    kernel::FileCreation creation;
    // CREATE with TRUNCATE replaces an existing file, CREATE alone wants a new one, TRUNCATE alone
    // wants an existing one, and neither opens what is there.
    if ((mode & FILESYS_MODE_CREATE) != 0)
        creation = (mode & FILESYS_MODE_TRUNCATE) != 0 ? kernel::FileCreation::CreateAlways
                                                       : kernel::FileCreation::CreateNew;
    else
        creation = (mode & FILESYS_MODE_TRUNCATE) != 0 ? kernel::FileCreation::TruncateExisting
                                                       : kernel::FileCreation::OpenExisting;

    for (char* at = path; *at != '\0'; ++at) {
        if (*at == '/') *at = '\\';
    }
    // A path from the root is on this drive. One too long to name fails
    // like any other open.
    char full[1024];
    const char* name = path;
    if (path[0] == '\\') {
        size_t prefix = std::strlen(m_name);
        size_t length = std::strlen(path);
        name = nullptr;
        // The 1 is for the terminator: "\a.txt" on "D:" needs 2 + 6 + 1 = 9 bytes and becomes
        // "D:\a.txt".
        if (prefix + length + 1 <= sizeof full) {
            std::memcpy(full, m_name, prefix);
            std::memcpy(full + prefix, path, length + 1);
            name = full;
        }
    }

    const FILESYSOPTS opts = iOptions();
    kernel::FileHandle file = kernel::kInvalidFile;
    // A retry count of 0 still makes one attempt. The 64-bit counter lets the loop end even for
    // the largest 32-bit count.
    for (uint64_t attempt = 0; attempt <= opts.ReadRetryCount && file == kernel::kInvalidFile; ++attempt)
        file = kernel::FileOpen(name, creation, flags);
    if (file == kernel::kInvalidFile) {
        if ((mode & FILESYS_MODE_NOFAILCALLBACK) == 0) iReadFileFailed(opts);
        return -1;
    }
    return file;
}

void XboxDevice::Close(intptr_t id) { kernel::FileClose(iFile(id)); }

uint32_t XboxDevice::Read(intptr_t id, void* buffer, uint32_t count, Device*, intptr_t) {
    const FILESYSOPTS opts = iOptions();
    int64_t got = -1;
    // A result of 0 bytes is not a failure and is not retried; negative results are.
    for (uint64_t attempt = 0; attempt <= opts.ReadRetryCount && got < 0; ++attempt)
        got = kernel::FileRead(iFile(id), buffer, count);
    if (got < 0) {
        iReadFileFailed(opts);
        return 0;
    }
    return static_cast<uint32_t>(got);
}

uint32_t XboxDevice::Write(intptr_t id, const void* buffer, uint32_t count, Device*, intptr_t) {
    int64_t written = kernel::FileWrite(iFile(id), buffer, count);
    if (written < 0) {
        PRINT_printf(PRINT_CH_FILE, "write failed\n");
        return 0;
    }
    return static_cast<uint32_t>(written);
}

int64_t XboxDevice::Seek(intptr_t id, int64_t position, int32_t origin, Device*, intptr_t) {
    kernel::SeekOrigin from = kernel::SeekOrigin::Begin;
    switch (origin) {
    case 0: from = kernel::SeekOrigin::Begin; break;
    case 1: from = kernel::SeekOrigin::Current; break;
    case 2: from = kernel::SeekOrigin::End; break;
    default: BASALT_RUNTIME_ERROR("illegal whence value\n"); break;
    }
    return kernel::FileSeek(iFile(id), position, from);
}

uint64_t XboxDevice::Size(intptr_t id) {
    uint64_t size = 0;
    if (!kernel::FileSize(iFile(id), &size)) return 0;
    return size;
}

uint64_t XboxDevice::SortKey(intptr_t id) {
    uint32_t key = 0;
    if (!kernel::FileSortKey(iFile(id), &key)) {
        BASALT_abortmessage("XGetFilePhysicalSortKey returned an error: %d\n", kernel::LastErrorCode());
        return 0;
    }
    // The constant is 64 bits wide, so the product is too: key 3 gives 6144, and large keys do not
    // wrap.
    return key * kSectorSize;
}

bool XboxDevice::Delete(const char* path) { return path != nullptr && kernel::FileDelete(path); }

// iOpen recognises this device by its address and walks the search path instead of calling this.
intptr_t NullDevice::Open(char*, uint32_t, FILESYS_HANDLE*) { return -1; }
void NullDevice::Close(intptr_t) {}
uint32_t NullDevice::Read(intptr_t, void*, uint32_t, Device*, intptr_t) { return 0; }
int64_t NullDevice::Seek(intptr_t, int64_t, int32_t, Device*, intptr_t) { return 0; }
uint64_t NullDevice::Size(intptr_t) { return 0; }

}  // namespace BasaltFile
