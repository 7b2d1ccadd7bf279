#pragma once

// Non-blocking whole-file loading over the file system's operation queue.
// A request (load a file into a new buffer, load a file into the caller's
// buffer, read a range of a file the caller holds open) answers a request
// handle at once and then runs as a chain of file operations: each
// operation's completion callback starts the next step on the worker thread
// of the file's device. Reads go in pieces of FILESYSOPTS.ReadPieceSize, so
// a large load never holds a device for long.
//
// The caller polls ASYNCFILE_getstatus or installs a callback, and collects
// the buffer and byte count with ASYNCFILE_release, which frees the request.
// A load's buffer then belongs to the caller, who frees it through the file
// library's allocator. That allocator is called on device worker threads.
//
// A file that cannot be opened, or a load buffer that cannot be allocated,
// finishes the request with no data: ASYNCFILE_release answers 1 with a
// count of 0 and, for a load, a null buffer.
//
// Misuse is reported through the runtime's abort path; when the installed
// handler returns, the call answers its failure value (0 or -1).

#include <cstdint>

#include "basaltcore/file/filesys.h"

enum : uint32_t { ASYNCFILE_MAX_REQUESTS = 256 };

// ASYNCFILE_getstatus answers.
enum : int32_t {
    ASYNCFILE_STATUS_FINISHED = 1,
    ASYNCFILE_STATUS_PENDING = 0,
    ASYNCFILE_STATUS_UNKNOWN = -1,
};

// Called with the request handle when the request finishes, on the device's
// worker thread (or at once by ASYNCFILE_setcallback).
typedef void (*ASYNCFILE_CALLBACK)(uint32_t request);

// Allocation flags of ASYNCFILE_init and ASYNCFILE_load are those of the
// synchronous functions (file.h): FILE_FLAG_HIGH, FILE_FLAG_ALIGN.

// Allocates `count` request blocks (at most 256) through the file library's
// allocator; call after FILE_init.
void ASYNCFILE_init(uint32_t count, uint32_t flags);
// Cancels every request, waits for their chains to wind down and frees the
// blocks. Call before FILE_restore.
void ASYNCFILE_restore();

// Each answers the request handle (never below 256), or 0.
uint32_t ASYNCFILE_load(const char* path, uint32_t flags);
uint32_t ASYNCFILE_loadat(const char* path, void* buffer, uint32_t bufferSize);
// The caller keeps `file` open until the request has finished.
uint32_t ASYNCFILE_read(FILESYS_HANDLE file, uint32_t offset, void* buffer, uint32_t count);

void ASYNCFILE_setcallback(uint32_t request, ASYNCFILE_CALLBACK function);
int32_t ASYNCFILE_getstatus(uint32_t request);
// Waits for the request to finish (so not on a device worker while it is in
// flight), hands out the data and frees the request. 1, or -1 when the
// request is unknown or was cancelled. Either output may be null.
int32_t ASYNCFILE_release(uint32_t request, void** buffer, uint32_t* count);
// 1, or -1 when the request is unknown, already cancelled, or finished and
// released.
int32_t ASYNCFILE_cancel(uint32_t request);
