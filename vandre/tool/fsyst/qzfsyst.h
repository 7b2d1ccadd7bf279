#pragma once

// File systems and file objects of the file-system manager (qzfsmgr.h).
//
// A file system is a QzFileSystem record followed by its own data, with a
// table of operations that it fills in; the manager drives every file through
// the table of the file's own file system. Each file system owns a fixed pool
// of file objects (a QzFile followed by per-file data): an open takes an
// unused one and a close gives it back.
//
// Files opened asynchronously keep an outstanding operation; its end is
// observed by polling the file system's fSync (or fileGetStatus, or the
// manager's sync functions), which then runs the file's completion callback
// on the polling thread. Nothing here takes a lock.
//
// Records hold pointers: their sizes come from sizeof, never from counts.

#include <cstdint>

// A file-system name has at most 4 characters and its NUL.
constexpr int32_t QZFS_MAX_NAME_LENGTH = 5;

// File status.
enum : int32_t {
    QZFILE_STATUS_UNUSED = 1,    // free in the pool
    QZFILE_STATUS_READY = 2,     // open, no operation outstanding
    QZFILE_STATUS_PENDING = 3,   // an operation runs or its end is not observed yet
    QZFILE_STATUS_FAILED = 4,    // the last operation failed
    QZFILE_STATUS_RESERVED = 5,  // taken by an open in progress
};

// Outstanding asynchronous operation.
enum : int32_t {
    QZFS_FILEOP_NONE = 1,
    QZFS_FILEOP_OPEN = 2,
    QZFS_FILEOP_CLOSE = 3,
    QZFS_FILEOP_SETPOSITION = 4,
    QZFS_FILEOP_READ = 5,
};

// Access flags of an open.
enum : uint32_t {
    QZFILE_ACCESS_OPEN_READ = 1,
    QZFILE_ACCESS_OPEN_WRITE = 2,
    QZFILE_ACCESS_OPEN_CREATE = 4,  // create or empty a file opened for writing without APPEND
    QZFILE_ACCESS_OPEN_APPEND = 8,  // open or create, then start at the end
    QZFILE_ACCESS_OPEN_ASYNC = 16,
};

// Position modes of setPosition.
enum : int32_t {
    QZFILE_POSITION_BEGIN = 1,
    QZFILE_POSITION_CURRENT = 2,
    QZFILE_POSITION_END = 3,
};

// Registration callback types.
enum : int32_t {
    QZFS_CALLBACK_REGISTERED = 1,
    QZFS_CALLBACK_UNREGISTERED = 2,
};

// Results of _qzFSInit and of a file system's fOpen.
enum : int32_t {
    QZFS_RESULT_OK = 1,
    QZFS_RESULT_FULL = 2,          // the manager takes no further file system
    QZFS_RESULT_OPENFAILED = 3,    // the platform did not open the file
    QZFS_RESULT_NAMETOOLONG = 5,   // the platform path does not fit its buffer
    QZFS_RESULT_NAMEINUSE = 6,     // the file-system name is taken (or too long)
    QZFS_RESULT_DEVICEINUSE = 7,   // the device name is taken (or missing)
};

struct QzFile;
struct QzFileSystem;

// The completion callback of a file's outstanding operation.
typedef void (*QzFileCallBack)(QzFile* file, uint32_t bytes, int32_t status, int32_t operation,
                               void* callbackData);
// A registration callback; it gets the file system's name.
typedef void (*QzFileSystemCallBack)(const char* name);

typedef QzFile* (*QzFSGetFileObjectFunc)(QzFileSystem* fs, int32_t index);
typedef void (*QzFSCloseFunc)(QzFileSystem* fs);
typedef void (*QzFSFurtherFunc)(QzFileSystem* fs);
typedef int32_t (*QzFSFOpenFunc)(QzFileSystem* fs, QzFile* file, const char* fileName,
                                 uint32_t flags);
typedef int32_t (*QzFSFCloseFunc)(QzFile* file);
typedef uint32_t (*QzFSFReadFunc)(QzFile* file, void* buffer, uint32_t nBytes);
typedef uint32_t (*QzFSFWriteFunc)(QzFile* file, const void* buffer, uint32_t nBytes);
typedef int64_t (*QzFSSetPositionFunc)(QzFile* file, int32_t offset, int32_t mode);
typedef int32_t (*QzFSFSyncFunc)(QzFile* file, int32_t wait);
typedef int32_t (*QzFSAbortFunc)(QzFile* file);
typedef int32_t (*QzFSIsEOFFunc)(QzFile* file);
typedef int32_t (*QzFSFileGetStatusFunc)(QzFile* file);
typedef int32_t (*QzFSFileExistsFunc)(QzFileSystem* fs, const char* fileName);

struct QzFileSystem {
    QzFileSystem* next;  // the manager's list
    int32_t maxNbFiles;  // file objects in the pool
    int32_t status;      // 2 once _qzFSInit succeeded
    char* deviceName;    // with its colon ("d:"); owned
    int32_t defaultToAsync;
    QzFSGetFileObjectFunc getFileObject;  // none for an index outside the pool
    QzFSCloseFunc close;                  // releases the file system's own data
    QzFSFurtherFunc further;              // unused by the manager
    QzFileSystemCallBack registerCallBack;
    QzFileSystemCallBack unregisterCallBack;
    QzFSFOpenFunc fOpen;  // 1 on success
    QzFSFCloseFunc fClose;
    QzFSFReadFunc fRead;
    QzFSFWriteFunc fWrite;
    QzFSSetPositionFunc setPosition;
    QzFSFSyncFunc fSync;  // the status after observing the outstanding operation
    QzFSAbortFunc abort;
    QzFSIsEOFFunc isEOF;
    QzFSFileGetStatusFunc fileGetStatus;
    QzFSFileExistsFunc fileExists;
    char name[QZFS_MAX_NAME_LENGTH];
};

struct QzFile {
    uint64_t size;      // set at open
    uint64_t position;  // current byte position
    int32_t async;      // opened for asynchronous operation
    int32_t status;
    int32_t outstandingOp;
    uint32_t bytesTransferred;  // what the completion callback reports
    QzFileCallBack callback;
    void* callbackData;
    QzFileSystem* fileSystem;  // its table serves every operation on the file
};

// Initialises the common part: 1, 2 when the manager is full, 6 when the name
// is registered or has 5 characters or more, 7 when the device name is
// missing or taken. The caller fills getFileObject first, registers the file
// system afterwards and frees the record on failure.
int32_t _qzFSInit(QzFileSystem* fs, int32_t maxNbFiles, const char* fsName,
                  const char* deviceName);

// The part of the name after its first colon; the whole name without one.
const char* _qzGetFileNameFromDeviceName(const char* fileName);
// Writes the device name, then the file name with '/' and '\' turned into
// `separator`, then NUL. Null when both names together exceed bufferSize - 1.
char* _qzFSBuildFileName(char* buffer, uint32_t bufferSize, const char* deviceName,
                         const char* fileName, char separator);
// True when a read open of the name on this file system succeeds (the file
// is closed again).
int32_t _qzFSFileExists(QzFileSystem* fs, const char* fileName);
// True when the position has all bits set, or is not below the size.
int32_t _qzFSIsEOF(QzFile* file);

int32_t QzFileSystemSetCallBack(QzFileSystem* fs, int32_t type, QzFileSystemCallBack callback);
QzFileSystemCallBack QzFileSystemGetCallBack(QzFileSystem* fs, int32_t type);
void _qzFileSystemTriggerCallBack(QzFileSystem* fs, int32_t type);

// 1, or 7 when another registered file system uses the device name (case
// ignored) or the name is missing or cannot be stored.
int32_t QzFileSystemSetDeviceName(QzFileSystem* fs, const char* deviceName);
const char* QzFileSystemGetDeviceName(QzFileSystem* fs);
int32_t QzFileSystemGetStatus(QzFileSystem* fs);
void QzFileSystemDefaultToAsync(QzFileSystem* fs, int32_t flag);
int32_t QzFileSystemIsDefaultedToAsync(QzFileSystem* fs);

void QzFileSystemSetOutstandingOpCallback(QzFile* file, QzFileCallBack callback,
                                          void* callbackData);
// Runs the completion callback of an asynchronous file's outstanding
// operation, once: the operation is cleared before the call, so the callback
// may start the next one.
void qzFSTriggerFileOutstandingOpCallback(QzFile* file);
