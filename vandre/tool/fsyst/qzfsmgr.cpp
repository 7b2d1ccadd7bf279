#include "vandre/tool/fsyst/qzfsmgr.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/kernel/sync.h"
#include "vandre/tool/fsyst/qzfsyst.h"

namespace pk = platform::kernel;

namespace {

constexpr const char* deviceName = "d:";
constexpr int32_t maxNbFiles = 20;
// Platform paths are built in a buffer of this size.
constexpr size_t pathBufferSize = 256;

QzFile files[maxNbFiles] = {};
bool filesInitialised = false;

// Guards the search for an unused file object and the close.
pk::RecursiveLock& FileTableLock() {
    static pk::RecursiveLock lock;
    return lock;
}

struct LockScope {
    LockScope() { FileTableLock().Lock(); }
    ~LockScope() { FileTableLock().Unlock(); }
};

// Called under the lock.
void InitialiseFiles() {
    if (filesInitialised) return;
    for (QzFile& file : files) {
        file.status = QZFILE_STATUS_UNUSED;
        file.handle = pk::kInvalidFile;
    }
    filesInitialised = true;
}

// The file object behind a handle that callers pass back, or null when it is
// not one of the pool's open files.
QzFile* OpenFile(void* handle) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(handle);
    const uintptr_t first = reinterpret_cast<uintptr_t>(&files[0]);
    if (address < first || address >= first + sizeof files) return nullptr;
    if ((address - first) % sizeof(QzFile) != 0) return nullptr;
    QzFile* file = static_cast<QzFile*>(handle);
    if (!filesInitialised || file->status == QZFILE_STATUS_UNUSED ||
        file->status == QZFILE_STATUS_RESERVED)
        return nullptr;
    return file;
}

// Access flags of a mode text; each letter is looked for anywhere in it.
uint32_t FlagsOfMode(const char* mode) {
    if (mode == nullptr) return 0;
    const bool plus = std::strchr(mode, '+') != nullptr;
    const bool binary = std::strchr(mode, 'b') != nullptr;
    uint32_t flags = 0;
    if (std::strchr(mode, 'r') != nullptr) {
        flags |= QZFILE_ACCESS_OPEN_READ;
        if (plus) flags |= QZFILE_ACCESS_OPEN_WRITE | QZFILE_ACCESS_OPEN_APPEND;
    }
    if (std::strchr(mode, 'w') != nullptr) {
        flags |= QZFILE_ACCESS_OPEN_WRITE | QZFILE_ACCESS_OPEN_CREATE;
        if (plus) flags |= QZFILE_ACCESS_OPEN_READ;
    }
    if (std::strchr(mode, 'a') != nullptr) {
        flags |= QZFILE_ACCESS_OPEN_WRITE | QZFILE_ACCESS_OPEN_APPEND;
        if (plus) flags |= QZFILE_ACCESS_OPEN_READ;
        if (binary) flags |= QZFILE_ACCESS_OPEN_CREATE;
    }
    return flags;
}

// The drive path of a file name: the device name, then the name after its
// first colon. False when it does not fit the path buffer.
bool BuildFileName(char* buffer, const char* fileName) {
    const char* colon = std::strchr(fileName, ':');
    const char* path = colon != nullptr ? colon + 1 : fileName;
    const size_t deviceLength = std::strlen(deviceName);
    const size_t pathLength = std::strlen(path);
    if (deviceLength + pathLength > pathBufferSize - 1) return false;
    std::memcpy(buffer, deviceName, deviceLength);
    for (size_t i = 0; i < pathLength; ++i)
        buffer[deviceLength + i] = path[i] == '/' ? '\\' : path[i];
    buffer[deviceLength + pathLength] = '\0';
    return true;
}

// Opens or creates a file for writing without emptying it.
pk::FileHandle OpenAlways(const char* path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        pk::FileHandle handle =
            pk::FileOpen(path, pk::FileCreation::OpenExisting, pk::kFileOpenWrite);
        if (handle != pk::kInvalidFile || pk::LastErrorCode() != ENOENT) return handle;
        handle = pk::FileOpen(path, pk::FileCreation::CreateNew, pk::kFileOpenWrite);
        // Someone else may have created it in between: open it then.
        if (handle != pk::kInvalidFile || pk::LastErrorCode() != EEXIST) return handle;
    }
    return pk::kInvalidFile;
}

int64_t SetPosition(QzFile* file, int64_t offset, int32_t mode) {
    pk::SeekOrigin origin = pk::SeekOrigin::End;
    if (mode == QZFILE_POSITION_BEGIN) origin = pk::SeekOrigin::Begin;
    else if (mode == QZFILE_POSITION_CURRENT) origin = pk::SeekOrigin::Current;
    const int64_t position = pk::FileSeek(file->handle, offset, origin);
    if (position >= 0) file->position = static_cast<uint64_t>(position);
    return position;
}

// Opens into a reserved file object; true on success.
bool DriveOpen(QzFile* file, const char* fileName, uint32_t flags) {
    char path[pathBufferSize];
    if (!BuildFileName(path, fileName)) return false;

    pk::FileHandle handle;
    if (flags & QZFILE_ACCESS_OPEN_WRITE) {
        handle = (flags & QZFILE_ACCESS_OPEN_APPEND)
                     ? OpenAlways(path)
                     : pk::FileOpen(path, pk::FileCreation::CreateAlways, pk::kFileOpenWrite);
    } else {
        handle = pk::FileOpen(path, pk::FileCreation::OpenExisting, 0);
    }
    if (handle == pk::kInvalidFile) return false;

    uint64_t size = 0;
    if (!pk::FileSize(handle, &size)) {
        pk::FileClose(handle);
        return false;
    }
    file->handle = handle;
    file->size = size;
    file->position = 0;
    file->status = QZFILE_STATUS_READY;
    if ((flags & QZFILE_ACCESS_OPEN_APPEND) && SetPosition(file, 0, QZFILE_POSITION_END) < 0) {
        pk::FileClose(handle);
        file->handle = pk::kInvalidFile;
        return false;
    }
    return true;
}

// The bytes of `count` items of `size`, or 0 for a request that cannot be
// made (no items, or more than 32 bits can count).
uint32_t TransferBytes(uint32_t size, uint32_t count) {
    const uint64_t bytes = static_cast<uint64_t>(size) * count;
    return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

}  // namespace

void* QvFopen(const char* name, const char* mode) {
    if (name == nullptr) return nullptr;
    const uint32_t flags = FlagsOfMode(mode);

    QzFile* file = nullptr;
    {
        LockScope lock;
        InitialiseFiles();
        for (QzFile& candidate : files) {
            if (candidate.status == QZFILE_STATUS_UNUSED) {
                candidate.status = QZFILE_STATUS_RESERVED;
                file = &candidate;
                break;
            }
        }
    }
    if (file == nullptr) return nullptr;

    if (!DriveOpen(file, name, flags)) {
        LockScope lock;
        file->status = QZFILE_STATUS_UNUSED;
        return nullptr;
    }
    return file;
}

int32_t QvFclose(void* handle) {
    LockScope lock;
    QzFile* file = OpenFile(handle);
    if (file == nullptr) return -1;
    file->status = QZFILE_STATUS_UNUSED;
    const bool closed = pk::FileClose(file->handle);
    file->handle = pk::kInvalidFile;
    return closed ? 0 : -1;
}

uint32_t QvFread(void* buffer, uint32_t size, uint32_t count, void* handle) {
    QzFile* file = OpenFile(handle);
    const uint32_t bytes = TransferBytes(size, count);
    if (file == nullptr || buffer == nullptr || bytes == 0) return 0;
    // A file whose last transfer failed, or one in use, reads nothing.
    if (file->status != QZFILE_STATUS_READY) return 0;

    file->status = QZFILE_STATUS_PENDING;
    const int64_t read = pk::FileRead(file->handle, buffer, bytes);
    if (read < 0) {
        file->status = QZFILE_STATUS_FAILED;
        return 0;
    }
    file->position += static_cast<uint64_t>(read);
    file->status = QZFILE_STATUS_READY;
    return static_cast<uint32_t>(read) / size;
}

uint32_t QvFwrite(const void* buffer, uint32_t size, uint32_t count, void* handle) {
    QzFile* file = OpenFile(handle);
    const uint32_t bytes = TransferBytes(size, count);
    if (file == nullptr || buffer == nullptr || bytes == 0) return 0;

    file->status = QZFILE_STATUS_PENDING;
    const int64_t written = pk::FileWrite(file->handle, buffer, bytes);
    if (written < 0) {
        file->status = QZFILE_STATUS_FAILED;
        return 0;
    }
    file->position += static_cast<uint64_t>(written);
    if (file->position > file->size) file->size = file->position;
    file->status = QZFILE_STATUS_READY;
    return static_cast<uint32_t>(written) / size;
}

int32_t QvFseek(void* handle, int32_t offset, int32_t origin) {
    QzFile* file = OpenFile(handle);
    if (file == nullptr) return -1;
    int32_t mode;
    switch (origin) {
    case 0: mode = QZFILE_POSITION_BEGIN; break;
    case 1: mode = QZFILE_POSITION_CURRENT; break;
    case 2: mode = QZFILE_POSITION_END; break;
    default: return -1;
    }
    return SetPosition(file, offset, mode) >= 0 ? 0 : -1;
}

int32_t QvFeof(void* handle) {
    QzFile* file = OpenFile(handle);
    if (file == nullptr) return 1;
    return (file->position == UINT64_MAX || file->position >= file->size) ? 1 : 0;
}

int32_t QvFtell(void* handle) {
    QzFile* file = OpenFile(handle);
    if (file == nullptr) return -1;
    return static_cast<int32_t>(static_cast<uint32_t>(file->position));
}

uint64_t _qvFileBytesLeft(void* handle) {
    QzFile* file = OpenFile(handle);
    if (file == nullptr || file->position >= file->size) return 0;
    return file->size - file->position;
}

bool QvFexist(const char* fileName) {
    if (fileName == nullptr) return false;
    char path[pathBufferSize];
    if (!BuildFileName(path, fileName)) return false;
    const pk::FileHandle handle = pk::FileOpen(path, pk::FileCreation::OpenExisting, 0);
    if (handle == pk::kInvalidFile) return false;
    pk::FileClose(handle);
    return true;
}
