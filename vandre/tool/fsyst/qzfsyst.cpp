// The common part of every file system: initialisation, device names, paths,
// the end-of-file rule and the callbacks.
#include "vandre/tool/fsyst/qzfsyst.h"

#include <cstring>

#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/plcore/qvstring.h"
#include "vandre/src/qvengine.h"
#include "vandre/tool/fsyst/qzfsmgr.h"

namespace {

// A concrete file system fills in its operation table and then has its record completed here: the
// names are checked against what the manager already holds, the pool's objects are marked unused
// and a private copy of the device name is kept. The path helpers split a name at its colon and
// join it to a device name for the platform. When an asynchronous operation ends, the file system
// first updates the file's status, position and byte count, then calls the trigger at the end,
// which passes them to the file's callback. Registration callbacks live in the record and are
// looked up by type.
constexpr uint32_t deviceNameHint = 0x401BE;

// Set, get and trigger share this lookup, so a new callback type needs its case added here alone.
// An unknown type gives null, which each of them tests before use.
QzFileSystemCallBack* CallBackSlot(QzFileSystem* fs, int32_t type) {
    switch (type) {
    case QZFS_CALLBACK_REGISTERED: return &fs->registerCallBack;
    case QZFS_CALLBACK_UNREGISTERED: return &fs->unregisterCallBack;
    default: return nullptr;
    }
}

}  // namespace

// The checks that can refuse the file system come before the first write to the record, apart from
// the device name, which is checked when it is stored.
int32_t _qzFSInit(QzFileSystem* fs, int32_t maxNbFiles, const char* fsName,
                  const char* deviceName) {
    QVASSERT(deviceName != NULL);
    QVASSERT(fsName != NULL);
    if (fsName != nullptr) QVASSERT(qvstrlen(fsName) < QZFS_MAX_NAME_LENGTH);
    if (deviceName == nullptr) return QZFS_RESULT_DEVICEINUSE;
    // An over-long name would not fit the record's name field.
    if (fsName == nullptr || qvstrlen(fsName) >= QZFS_MAX_NAME_LENGTH) return QZFS_RESULT_NAMEINUSE;

    if (!_qzFSManagerIsNewFSRegistrable()) return QZFS_RESULT_FULL;
    if (_qzFSManagerIsFSNameInUse(fsName)) return QZFS_RESULT_NAMEINUSE;

    std::memcpy(fs->name, fsName, qvstrlen(fsName) + 1);
    fs->maxNbFiles = maxNbFiles;
    fs->defaultToAsync = false;
    // The objects come from the file system's own getFileObject, because their size is known there
    // and not here. That function must already work for the whole pool; an index it refuses is
    // skipped.
    for (int32_t i = 0; i < maxNbFiles; ++i) {
        QzFile* file = fs->getFileObject(fs, i);
        if (file == nullptr) continue;
        file->status = QZFILE_STATUS_UNUSED;
        file->async = fs->defaultToAsync;
    }

    // Cleared first because QzFileSystemSetDeviceName frees a name it finds, and a new record has
    // none to free.
    fs->deviceName = nullptr;
    const int32_t result = QzFileSystemSetDeviceName(fs, deviceName);
    if (result != QZFS_RESULT_OK) return result;

    fs->status = 2;
    // Both callbacks start empty, so they must be set after this call to have effect.
    fs->registerCallBack = nullptr;
    fs->unregisterCallBack = nullptr;
    return QZFS_RESULT_OK;
}

const char* _qzGetFileNameFromDeviceName(const char* fileName) {
    const char* colon = std::strchr(fileName, ':');
    return colon != nullptr ? colon + 1 : fileName;
}

char* _qzFSBuildFileName(char* buffer, uint32_t bufferSize, const char* deviceName,
                         const char* fileName, char separator) {
    const size_t deviceLength = std::strlen(deviceName);
    const size_t fileLength = std::strlen(fileName);
    // A size of 0 is tested first, since bufferSize - 1 would wrap to a huge limit. With 256 bytes
    // the two names may have 255 characters together. "d:" and "a/b" with '\' give "d:a\b"; the
    // device name itself is copied unchanged.
    if (bufferSize == 0 || deviceLength + fileLength > bufferSize - 1) return nullptr;
    std::memcpy(buffer, deviceName, deviceLength);
    for (size_t i = 0; i < fileLength; ++i) {
        const char c = fileName[i];
        buffer[deviceLength + i] = (c == '/' || c == '\\') ? separator : c;
    }
    buffer[deviceLength + fileLength] = '\0';
    return buffer;
}

int32_t _qzFSFileExists(QzFileSystem* fs, const char* fileName) {
    QzFile* file = _qzFSManagerFOpenOnFS(fs, fileName, QZFILE_ACCESS_OPEN_READ, nullptr, nullptr);
    if (file == nullptr) return false;
    fs->fClose(file);
    return true;
}

int32_t _qzFSIsEOF(QzFile* file) {
    // All bits set would compare as -1 below, less than any real size, so it needs its own test.
    // An empty file is at its end at once, as 0 >= 0.
    if (file->position == UINT64_MAX) return true;
    // High words compare signed, low words unsigned: a signed 64-bit compare.
    return static_cast<int64_t>(file->position) >= static_cast<int64_t>(file->size);
}

int32_t QzFileSystemSetCallBack(QzFileSystem* fs, int32_t type, QzFileSystemCallBack callback) {
    QzFileSystemCallBack* slot = CallBackSlot(fs, type);
    QVASSERT(slot != NULL);
    if (slot == nullptr) return false;
    *slot = callback;
    return true;
}

QzFileSystemCallBack QzFileSystemGetCallBack(QzFileSystem* fs, int32_t type) {
    QzFileSystemCallBack* slot = CallBackSlot(fs, type);
    QVASSERT(slot != NULL);
    return slot != nullptr ? *slot : nullptr;
}

void _qzFileSystemTriggerCallBack(QzFileSystem* fs, int32_t type) {
    QzFileSystemCallBack* slot = CallBackSlot(fs, type);
    QVASSERT(slot != NULL);
    if (slot != nullptr && *slot != nullptr) (*slot)(fs->name);
}

int32_t QzFileSystemSetDeviceName(QzFileSystem* fs, const char* deviceName) {
    QVASSERT(deviceName != NULL);
    if (deviceName == nullptr) return QZFS_RESULT_DEVICEINUSE;
    QzFileSystem* user = _qzGetFileSystemFromDeviceName(deviceName);
    // Finding the file system itself is no conflict, so it may change "d:" to "D:".
    if (user != nullptr && user != fs) return QZFS_RESULT_DEVICEINUSE;

    if (fs->deviceName != nullptr) QvFree(fs->deviceName);
    const size_t length = qvstrlen(deviceName);
    fs->deviceName = static_cast<char*>(QvMalloc(static_cast<uint32_t>(length + 1), deviceNameHint));
    if (fs->deviceName == nullptr) return QZFS_RESULT_DEVICEINUSE;
    std::memcpy(fs->deviceName, deviceName, length + 1);
    return QZFS_RESULT_OK;
}

const char* QzFileSystemGetDeviceName(QzFileSystem* fs) { return fs->deviceName; }
int32_t QzFileSystemGetStatus(QzFileSystem* fs) { return fs->status; }
void QzFileSystemDefaultToAsync(QzFileSystem* fs, int32_t flag) { fs->defaultToAsync = flag; }
int32_t QzFileSystemIsDefaultedToAsync(QzFileSystem* fs) { return fs->defaultToAsync; }

void QzFileSystemSetOutstandingOpCallback(QzFile* file, QzFileCallBack callback,
                                          void* callbackData) {
    QVASSERT(file);
    if (file == nullptr) return;
    file->callback = callback;
    file->callbackData = callbackData;
}

// The caller must have stored the final status, position and byte count before this call, since
// they are read here. Synchronous files return at once.
void qzFSTriggerFileOutstandingOpCallback(QzFile* file) {
    if (file == nullptr || !file->async) return;
    const int32_t operation = file->outstandingOp;
    if (operation == QZFS_FILEOP_NONE || file->callback == nullptr) {
        file->outstandingOp = QZFS_FILEOP_NONE;
        return;
    }
    // A position change reports the low 32 bits of the new position, other operations their byte
    // count.
    const uint32_t bytes = operation == QZFS_FILEOP_SETPOSITION
                               ? static_cast<uint32_t>(file->position)
                               : file->bytesTransferred;
    file->outstandingOp = QZFS_FILEOP_NONE;
    file->callback(file, bytes, file->status, operation, file->callbackData);
}
