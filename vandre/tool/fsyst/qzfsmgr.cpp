// The file-system manager: the registry of file systems, the choice of a file
// system for a name, file objects, and the engine's file functions.
#include "vandre/tool/fsyst/qzfsmgr.h"

#include <cstring>

#include "platform/kernel/sync.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/plcore/qvstring.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvfile.h"

namespace pk = platform::kernel;

namespace {

// A device prefix tried in a file name has at most this many characters,
// its colon included.
constexpr size_t maxPrefixLength = 103;

// The manager's record, and beside it the default file system.
QzFSManager fsm = {};
// Not part of fsm, so clearing that record does not clear this: open and close reset both.
// Unregistering the file system resets it too, which keeps it from pointing at a freed record.
QzFileSystem* defaultFS = nullptr;

// The engine's booleans, so that the checks read as the manager's state.
constexpr int32_t TRUE = 1;
constexpr int32_t FALSE = 0;

// Guards the reservation of file objects and the close.
pk::RecursiveLock& ManagerLock() {
    // Made on the first call, which the language lets happen only once even with several threads.
    static pk::RecursiveLock lock;
    return lock;
}

// Ties the lock to a scope, so the early returns and breaks below release it too.
struct Lock {
    Lock() { ManagerLock().Lock(); }
    ~Lock() { ManagerLock().Unlock(); }
};

// Reports nothing itself, since a missing name is an error for a lookup but the good case for a
// registration.
QzFileSystem* FindByName(const char* name) {
    for (QzFileSystem* fs = fsm.fsList; fs != nullptr; fs = fs->next) {
        if (qvstrcmp(fs->name, name) == 0) return fs;
    }
    return nullptr;
}

// Closes the file system's own data and frees the record.
void Release(QzFileSystem* fs) {
    // Runs while deviceName is still set. The record stays allocated here; the callers pass it to
    // QvFree afterwards.
    if (fs->close != nullptr) fs->close(fs);
    if (fs->deviceName != nullptr) QvFree(fs->deviceName);
    fs->deviceName = nullptr;
}

// The letters are looked for anywhere in the string, so "w+b" and "wb+" give the same flags:
// write, create and read. A mode without r, w or a gives 0.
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

// The bytes of `count` elements of `size`; 0 when no element can be
// transferred or the product does not fit 32 bits.
uint32_t TransferBytes(uint32_t size, uint32_t count) {
    // 65536 elements of 65536 bytes make 2^32, one more than fits, and give 0. A size of 0 gives 0
    // as well, which lets QvFread and QvFwrite return before they divide by it.
    const uint64_t bytes = static_cast<uint64_t>(size) * count;
    return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

// Only reports; the callers carry on, and the lookup then gives them null because the list is
// empty.
void ReportManagerUse() {
    QVASSERT(fsm.isOpened == TRUE);
    if (!fsm.isOpened) QVMESSAGE("The file system manager hasn't been initialised.");
    QVASSERT(fsm.curNbFS > 0);
    if (fsm.curNbFS <= 0) QVMESSAGE("There are no file system registered.");
}

}  // namespace

int32_t QzFSManagerOpen(int32_t maxNbFS) {
    // The core's file streams and image path reach the manager's functions
    // through the core's file table; opening the manager installs them, so
    // no program can use a file before the manager exists and none depends
    // on a static initialiser the linker could drop.
    static constexpr QvFileFunctions kEngineFiles = {QvFopen, QvFclose, QvFread,  QvFwrite,        QvFseek,
                                                     QvFeof,  QvFexist, QvFtell, _qvFileBytesLeft};
    _qvFileSetFunctions(&kEngineFiles);
    // A second open would forget the registered file systems without closing them.
    QVASSERT((fsm.isOpened == FALSE));
    // The second open counts as a success, but the limit given to the first stays in force.
    if (fsm.isOpened) {
        QVMESSAGE("The file system manager is already opened");
        return true;
    }
    // Clears the error callback as well, so a callback has to be set after opening.
    fsm = {};
    defaultFS = nullptr;
    fsm.maxNbFS = maxNbFS;
    fsm.isOpened = true;
    return true;
}

void QzFSManagerClose() {
    if (!fsm.isOpened) return;
    QzFileSystem* fs = fsm.fsList;
    while (fs != nullptr) {
        // Read before the record is freed. The callback runs between Release and QvFree, so it
        // gets a record that is still allocated but whose deviceName is already null.
        QzFileSystem* next = fs->next;
        Release(fs);
        _qzFileSystemTriggerCallBack(fs, QZFS_CALLBACK_UNREGISTERED);
        QvFree(fs);
        fs = next;
    }
    fsm = {};
    defaultFS = nullptr;
}

int32_t QzFSManagerSetCallBack(int32_t type, QzFSManagerErrorCallBack callback) {
    QVASSERT(type == QZFS_MANAGER_CALLBACK_ERROR);
    if (type != QZFS_MANAGER_CALLBACK_ERROR) return false;
    fsm.errorCallback = callback;
    return true;
}

// Runs the callback at once, on the calling thread. It leaves fsm.lastError alone; a caller that
// wants the code kept stores it itself.
int32_t TkFSManagerTriggerErrorCallBack(int32_t code) {
    if (fsm.errorCallback == nullptr) return false;
    fsm.errorCallback(code);
    return true;
}

int32_t _qzFSManagerIsNewFSRegistrable() {
    // A limit below 1 means no limit. With a limit of 4 and 3 registered, 3 + 1 <= 4 passes; the
    // fifth file system is refused.
    if (fsm.maxNbFS < 1 || fsm.curNbFS + 1 <= fsm.maxNbFS) return true;
    TkFSManagerTriggerErrorCallBack(QZFS_ERROR_TOOMANYFS);
    return false;
}

int32_t QzFSManagerRegister(QzFileSystem* fs) {
    QVASSERT(fs != NULL);
    if (fs == nullptr) return false;
    // The name field holds at most 4 characters; never read past it.
    const size_t nameLength = strnlen(fs->name, QZFS_MAX_NAME_LENGTH);
    QVASSERT(nameLength < QZFS_MAX_NAME_LENGTH);
    if (nameLength >= QZFS_MAX_NAME_LENGTH) return false;
    // The name check also stops one record from being linked twice, which would make the list loop
    // back on itself. A refused record stays with the caller; an accepted one belongs to the
    // manager, which frees it with QvFree.
    if (!_qzFSManagerIsNewFSRegistrable() || _qzFSManagerIsFSNameInUse(fs->name)) return false;

    _qzFileSystemTriggerCallBack(fs, QZFS_CALLBACK_REGISTERED);
    // New file systems go to the head, so of two with the same device name the later one is found
    // first.
    fs->next = fsm.fsList;
    fsm.fsList = fs;
    ++fsm.curNbFS;
    return true;
}

int32_t QzFSManagerUnregister(QzFileSystem* fs) {
    if (fs == nullptr) return false;
    // Done before the search, so a default that was never registered is dropped as well, although
    // the result is then false.
    if (defaultFS == fs) defaultFS = nullptr;
    // link is the address of the pointer that leads to fs, be it the list head or a next field, so
    // removing the first file system needs no case of its own.
    QzFileSystem** link = &fsm.fsList;
    while (*link != nullptr && *link != fs) link = &(*link)->next;
    if (*link == nullptr) return false;

    // The callback is told while the file system is still linked and not yet closed.
    _qzFileSystemTriggerCallBack(fs, QZFS_CALLBACK_UNREGISTERED);
    *link = fs->next;
    Release(fs);
    QvFree(fs);
    --fsm.curNbFS;
    return true;
}

QzFileSystem* QzFSManagerGetFileSystemFromName(const char* name) {
    QzFileSystem* fs = name != nullptr ? FindByName(name) : nullptr;
    if (fs == nullptr) TkFSManagerTriggerErrorCallBack(QZFS_ERROR_FSNOTFOUND);
    return fs;
}

int32_t _qzFSManagerIsFSNameInUse(const char* name) {
    // A free name is no error: registration asks this of every new name.
    if (FindByName(name) == nullptr) return false;
    TkFSManagerTriggerErrorCallBack(QZFS_ERROR_NAMEINUSE);
    return true;
}

QzFileSystem* _qzGetFileSystemFromDeviceName(const char* deviceName) {
    // A file system without a device name is never found here; it is reached by its name or as the
    // default.
    for (QzFileSystem* fs = fsm.fsList; fs != nullptr; fs = fs->next) {
        if (fs->deviceName != nullptr && qvstricmp(fs->deviceName, deviceName) == 0) return fs;
    }
    return nullptr;
}

QzFileSystem* QzFSManagerGetFileSystemFromFileName(const char* fileName) {
    // With nothing registered the lookup fails even if a default has been set.
    if (fsm.fsList == nullptr || fileName == nullptr) {
        TkFSManagerTriggerErrorCallBack(QZFS_ERROR_FSNOTFOUND);
        return nullptr;
    }
    char prefix[maxPrefixLength + 1];
    for (size_t i = 0; fileName[i] != '\0' && i < maxPrefixLength; ++i) {
        if (fileName[i] != ':') continue;
        // The colon is copied too, so device names must be registered with theirs. "host:dir/a:b"
        // tries "host:" and then "host:dir/a:", and the first known prefix wins. At the last
        // index, 102, the copy takes 103 characters and the terminator the 104th place.
        std::memcpy(prefix, fileName, i + 1);
        prefix[i + 1] = '\0';
        if (QzFileSystem* fs = _qzGetFileSystemFromDeviceName(prefix)) return fs;
    }
    if (defaultFS == nullptr) TkFSManagerTriggerErrorCallBack(QZFS_ERROR_FSNOTFOUND);
    return defaultFS;
}

// Neither registers fs nor takes ownership of it; null removes the default.
void QzFSManagerSetDefaultFileSystem(QzFileSystem* fs) { defaultFS = fs; }
QzFileSystem* QzFSManagerGetDefaultFileSystem() { return defaultFS; }
QzFSManager* _qzGetFSManager() { return &fsm; }
uint32_t TkFSManagerGetValue(uint32_t value) { return value; }

QzFile* QzFSManagerFOpen(const char* fileName, uint32_t flags, QzFileCallBack callback,
                         void* callbackData) {
    ReportManagerUse();
    QzFileSystem* fs = QzFSManagerGetFileSystemFromFileName(fileName);
    if (fs == nullptr) return nullptr;
    // The name goes on unchanged, device prefix included.
    return _qzFSManagerFOpenOnFS(fs, fileName, flags, callback, callbackData);
}

QzFile* _qzFSManagerFOpenOnFS(QzFileSystem* fs, const char* fileName, uint32_t flags,
                              QzFileCallBack callback, void* callbackData) {
    if (fs == nullptr) {
        TkFSManagerTriggerErrorCallBack(QZFS_ERROR_NOFILESYSTEM);
        return nullptr;
    }
    if (fileName == nullptr) return nullptr;

    QzFile* file = nullptr;
    {
        // Finding and marking happen under one lock, or two threads could pick the same object.
        // Once it is RESERVED other searches pass it over, so fOpen can run with the lock
        // released.
        Lock lock;
        for (int32_t i = 0; i < fs->maxNbFiles; ++i) {
            QzFile* candidate = fs->getFileObject(fs, i);
            if (candidate != nullptr && candidate->status == QZFILE_STATUS_UNUSED) {
                candidate->status = QZFILE_STATUS_RESERVED;
                file = candidate;
                break;
            }
        }
    }
    if (file == nullptr) {
        fsm.lastError = QZFS_ERROR_NOFREEFILE;
        TkFSManagerTriggerErrorCallBack(QZFS_ERROR_NOFREEFILE);
        return nullptr;
    }

    if (fs->defaultToAsync) flags |= QZFILE_ACCESS_OPEN_ASYNC;
    if (flags & QZFILE_ACCESS_OPEN_ASYNC) {
        // Set before fOpen, so that the operation and its callback are in place should it finish
        // during that call.
        file->outstandingOp = QZFS_FILEOP_OPEN;
        QzFileSystemSetOutstandingOpCallback(file, callback, callbackData);
    }
    if (fs->fOpen(fs, file, fileName, flags) != QZFS_RESULT_OK) {
        // Gives the object back; otherwise it would stay reserved and the file system would have
        // one file fewer to hand out.
        Lock lock;
        file->status = QZFILE_STATUS_UNUSED;
        return nullptr;
    }
    return file;
}

void QzFSManagerSyncAllFilesOnFileSystem(QzFileSystem* fs) {
    if (fs == nullptr) return;
    for (int32_t i = 0; i < fs->maxNbFiles; ++i) {
        QzFile* file = fs->getFileObject(fs, i);
        if (file != nullptr && file->status != QZFILE_STATUS_UNUSED) fs->fSync(file, false);
    }
}

void QzFSManagerSyncAllFiles() {
    for (QzFileSystem* fs = fsm.fsList; fs != nullptr; fs = fs->next)
        QzFSManagerSyncAllFilesOnFileSystem(fs);
}

void* QvFopen(const char* fileName, const char* mode) {
    return QzFSManagerFOpen(fileName, FlagsOfMode(mode), nullptr, nullptr);
}

int32_t QvFclose(void* fptr) {
    QzFile* file = static_cast<QzFile*>(fptr);
    if (file == nullptr) return 0;
    // Held over both steps: the object is marked free before fClose runs, and without the lock
    // another open could reserve it while it is still being closed.
    Lock lock;
    file->status = QZFILE_STATUS_UNUSED;
    file->fileSystem->fClose(file);
    return 0;
}

uint32_t QvFread(void* buffer, uint32_t size, uint32_t count, void* fptr) {
    QzFile* file = static_cast<QzFile*>(fptr);
    const uint32_t bytes = TransferBytes(size, count);
    if (file == nullptr || bytes == 0) return 0;
    // Whole elements only: with a size of 4 and 10 bytes read the result is 2, and the 2 bytes
    // left over are not reported.
    return file->fileSystem->fRead(file, buffer, bytes) / size;
}

uint32_t QvFwrite(const void* buffer, uint32_t size, uint32_t count, void* fptr) {
    QzFile* file = static_cast<QzFile*>(fptr);
    const uint32_t bytes = TransferBytes(size, count);
    if (file == nullptr || bytes == 0) return 0;
    return file->fileSystem->fWrite(file, buffer, bytes) / size;
}

int32_t QvFseek(void* fptr, int32_t offset, int32_t origin) {
    QzFile* file = static_cast<QzFile*>(fptr);
    int32_t mode;
    // Origins count as in the C library's fseek: start, current position, end. Another value fails
    // before the file is touched.
    switch (origin) {
    case 0: mode = QZFILE_POSITION_BEGIN; break;
    case 1: mode = QZFILE_POSITION_CURRENT; break;
    case 2: mode = QZFILE_POSITION_END; break;
    default: return -1;
    }
    if (file == nullptr) return -1;
    // The pending state is set before the request goes out, so that it does not overwrite what the
    // request itself stores. The 0 returned says that the request was handed on, not that the move
    // is complete.
    if (file->async) {
        file->outstandingOp = QZFS_FILEOP_SETPOSITION;
        file->status = QZFILE_STATUS_PENDING;
    }
    file->fileSystem->setPosition(file, offset, mode);
    return 0;
}

char* QvFgets(char* buffer, int32_t maxLength, void* fptr) {
    QVASSERT(buffer);
    QVASSERT(fptr);
    if (buffer == nullptr || fptr == nullptr || maxLength < 2) return nullptr;
    // Reads as much as the buffer takes, then seeks back over what lies beyond the line feed, so
    // the file must allow seeking. The one byte kept back is for the terminator.
    uint32_t count = QvFread(buffer, 1, static_cast<uint32_t>(maxLength - 1), fptr);
    if (count == 0) return nullptr;

    uint32_t i = 0;
    while (i < count) {
        if (buffer[i] == '\n') {
            buffer[i + 1] = '\0';
            // The reduced count: the position ends just after this line feed
            // even when carriage returns were taken out.
            const uint32_t beyond = count - (i + 1);
            if (beyond != 0) QvFseek(fptr, -static_cast<int32_t>(beyond), 1);
            return buffer;
        }
        // Say 7 bytes were read: a, b, CR, LF, c, d, e. Closing the gap leaves 6 with the line
        // feed at index 2, so 3 lie beyond it, and seeking back 3 from position 7 gives 4, the
        // start of the next line. The ranges overlap, hence memmove.
        if (buffer[i] == '\r' && i + 1 < count && buffer[i + 1] == '\n') {
            std::memmove(buffer + i, buffer + i + 1, count - (i + 1));
            --count;
            continue;  // the line feed now stands here
        }
        ++i;
    }
    // No line feed was read: either the file ended or the line is longer than the buffer, and the
    // next call goes on with the rest.
    buffer[count] = '\0';
    return buffer;
}

// Writes neither the terminator nor a line feed. Elements of one byte make the result a count of
// characters.
uint32_t QvFputs(const char* string, void* fptr) {
    if (string == nullptr) return 0;
    const size_t length = std::strlen(string);
    if (length == 0) return 0;
    return QvFwrite(string, 1, static_cast<uint32_t>(length), fptr);
}

int32_t QvFeof(void* fptr) {
    QzFile* file = static_cast<QzFile*>(fptr);
    // A null file counts as ended, so that a loop reading until the end stops.
    if (file == nullptr) return true;
    return file->fileSystem->isEOF(file);
}

int32_t QvFexist(const char* fileName) {
    ReportManagerUse();
    QzFileSystem* fs = QzFSManagerGetFileSystemFromFileName(fileName);
    if (fs == nullptr) return false;
    return fs->fileExists(fs, fileName);
}

int32_t QvFtell(void* fptr) {
    QzFile* file = static_cast<QzFile*>(fptr);
    // An unused or reserved object has no opened file behind it, so its position means nothing
    // yet.
    if (file == nullptr || file->status == QZFILE_STATUS_UNUSED ||
        file->status == QZFILE_STATUS_RESERVED)
        return -1;
    return static_cast<int32_t>(static_cast<uint32_t>(file->position));
}

uint64_t _qvFileBytesLeft(void* fptr) {
    QzFile* file = static_cast<QzFile*>(fptr);
    // The last test also covers a position past the end: at 120 in a file of 100 bytes the result
    // is 0, where the subtraction would wrap to a huge unsigned number.
    if (file == nullptr || file->status == QZFILE_STATUS_UNUSED ||
        file->status == QZFILE_STATUS_RESERVED || file->position >= file->size)
        return 0;
    return file->size - file->position;
}

int32_t QvFAsyncCancel(void* fptr) {
    QVASSERT(fptr);
    QzFile* file = static_cast<QzFile*>(fptr);
    if (file == nullptr) return false;
    return file->fileSystem->abort(file);
}

