#pragma once

// The file-system manager: the one place through which the engine and the
// game open files, with stdio-like functions over file objects (QzFile,
// qzfsyst.h).
//
// File systems register under a name (at most 4 characters) and a device
// prefix such as "d:". A file name goes to the file system whose device
// prefix, compared ignoring case, matches the name up to one of its colons
// (the first matching colon wins; prefixes above 103 characters are not
// tried); any other name goes to the default file system. Registered file
// systems belong to the manager: closing or unregistering one frees it with
// the engine's memory functions, which must therefore have made it.
//
// The manager needs the engine's memory and text functions (after the
// engine's init). Registration and lookups belong to the main thread; the
// reservation of file objects and the close run under the manager's lock.
// Failures return none, FALSE or -1, and raise the error callback's codes.

#include <cstdint>

#include "vandre/tool/fsyst/qzfsyst.h"

// Codes given to the error callback.
enum : int32_t {
    QZFS_ERROR_NOFILESYSTEM = 4,   // an open on no file system
    QZFS_ERROR_TOOMANYFS = 5,      // a registration beyond maxNbFS
    QZFS_ERROR_FSNOTFOUND = 6,     // no file system for a name
    QZFS_ERROR_NAMEINUSE = 7,      // a file-system name already registered
    QZFS_ERROR_NOFREEFILE = 8,     // the file system's pool is used up
};

// Callback types of QzFSManagerSetCallBack.
enum : int32_t { QZFS_MANAGER_CALLBACK_ERROR = 1 };

typedef void (*QzFSManagerErrorCallBack)(int32_t code);

struct QzFSManager {
    QzFileSystem* fsList;  // newest first
    int32_t maxNbFS;       // below 1: no limit
    int32_t curNbFS;
    int32_t isOpened;
    uint32_t lastError;  // 8 after no free file object, else the last platform error code
    QzFSManagerErrorCallBack errorCallback;
};

// TRUE. A second open reports and keeps what is registered.
int32_t QzFSManagerOpen(int32_t maxNbFS);
// Closes and frees every registered file system; nothing when not open.
void QzFSManagerClose();
int32_t QzFSManagerSetCallBack(int32_t type, QzFSManagerErrorCallBack callback);
int32_t TkFSManagerTriggerErrorCallBack(int32_t code);
int32_t _qzFSManagerIsNewFSRegistrable();
int32_t QzFSManagerRegister(QzFileSystem* fs);
int32_t QzFSManagerUnregister(QzFileSystem* fs);
QzFileSystem* QzFSManagerGetFileSystemFromName(const char* name);
int32_t _qzFSManagerIsFSNameInUse(const char* name);
QzFileSystem* _qzGetFileSystemFromDeviceName(const char* deviceName);
QzFileSystem* QzFSManagerGetFileSystemFromFileName(const char* fileName);
void QzFSManagerSetDefaultFileSystem(QzFileSystem* fs);
QzFileSystem* QzFSManagerGetDefaultFileSystem();
QzFSManager* _qzGetFSManager();
uint32_t TkFSManagerGetValue(uint32_t value);

QzFile* QzFSManagerFOpen(const char* fileName, uint32_t flags, QzFileCallBack callback,
                         void* callbackData);
QzFile* _qzFSManagerFOpenOnFS(QzFileSystem* fs, const char* fileName, uint32_t flags,
                              QzFileCallBack callback, void* callbackData);
void QzFSManagerSyncAllFilesOnFileSystem(QzFileSystem* fs);
void QzFSManagerSyncAllFiles();

// The engine's file functions; a file is a QzFile passed as void*.
//
// Each letter of `mode` counts wherever it stands: "r" reads an existing
// file; "w" creates or empties a file and writes; "a" opens or creates a file
// and writes at its end; "+" adds the other direction ("r+" also writes, and
// starts at the end); "b" with "a" also creates.
void* QvFopen(const char* fileName, const char* mode);
// 0.
int32_t QvFclose(void* file);
// Whole elements transferred; 0 for an element size of 0.
uint32_t QvFread(void* buffer, uint32_t size, uint32_t count, void* file);
uint32_t QvFwrite(const void* buffer, uint32_t size, uint32_t count, void* file);
// Origin 0 from the start, 1 from the current position, 2 from the end: 0;
// any other origin -1, position unchanged.
int32_t QvFseek(void* file, int32_t offset, int32_t origin);
// One line, its CR LF turned into LF, NUL-terminated; the position is left
// just after the line. None when nothing was read or maxLength is below 2.
char* QvFgets(char* buffer, int32_t maxLength, void* file);
// The bytes written; "" writes nothing.
uint32_t QvFputs(const char* string, void* file);
int32_t QvFeof(void* file);
int32_t QvFexist(const char* fileName);
// The low 32 bits of the position; -1 for none or a file that is not open.
int32_t QvFtell(void* file);
// The bytes between the position and the end of the file; 0 for a file that
// is not open.
uint64_t _qvFileBytesLeft(void* file);
// Stops the file's asynchronous operation; the caller closes it afterwards.
int32_t QvFAsyncCancel(void* file);
