#pragma once

// The core runtime's file system: every storage device is reached through
// one asynchronous operation queue. A caller asks for an operation and gets
// an operation handle at once; the operation waits on the queue of the device
// its path names, ordered by priority (0 most urgent, 255 least) and then by
// the order of asking, and that device's own worker thread carries it out.
// The caller waits for it, installs a completion callback or polls it, and
// collects its result with FILESYS_completeop, which frees the record.
//
// Everything works inside one memory block sized from FILESYSOPTS and carved
// into fixed pools (operations, open-file handles, devices, search path).
// Pools never grow: running out of one is a fatal error whose message names
// the option to raise. Misuse is fatal too. Fatal errors go through the
// runtime's abort path; when the installed handler returns, the call answers
// its failure value (0, null, false or -3).
//
// Device names are the path up to and including its first ':' ("null:",
// "D:", "T:", "U:", "Z:" are installed by FILE_init), compared ignoring case.
// A path without a device is looked for along the search path ("D:" after
// FILE_init); one starting with '/' or '\' belongs to the first search
// location's device.

#include <cstddef>
#include <cstdint>

#include "common/allocator.h"

namespace BasaltFile {
class Device;
struct Handle;
struct DeviceRecord;
}  // namespace BasaltFile

// An open file: the address of its handle record. Null is never a valid handle.
typedef BasaltFile::Handle* FILESYS_HANDLE;

// The application's answer to a console file that cannot be opened or read:
// true lets the operation fail, false makes the device's worker sleep until
// the device is removed.
typedef bool (*FILESYS_READFAILFUNC)();
// Completion callback: operation handle, status (FILESYS_STATUS_*), user value.
typedef void (*FILESYS_CALLBACK)(uint32_t op, int32_t status, uintptr_t user);
// Body of an atomic section: gets the section's priority and the argument.
typedef uintptr_t (*FILESYS_ATOMICFUNC)(int32_t priority, uintptr_t argument);
// Trace function: event (FILESYS_TRACE_*) and the device's description text.
typedef void (*FILESYS_TRACEFUNC)(int32_t event, const char* text);

// Options. The caller sets `size` to sizeof(FILESYSOPTS) before any call that
// takes the record; FILESYS_getdefaultopts fills in the rest.
struct FILESYSOPTS {
    uint32_t size;
    // Library block, path copies and file buffers; "the malloc function" in messages.
    IAllocator* allocator;
    uint32_t MaxOpenFiles;       // 8
    uint32_t MaxFileOps;         // 128
    uint32_t nSearchLocs;        // 2
    uint32_t nSearchPathLength;  // 1024, bytes of search-path text
    uint32_t MaxDevices;         // 6, below 256
    uint32_t ThreadStackSize;    // 0 = the platform default
    uint32_t reserved0[2];
    // Largest piece of a 64-bit read and of the asynchronous loaders (8192).
    uint32_t ReadPieceSize;
    // Alignment of file buffers whose flags ask for it (128).
    uint32_t BufferAlignment;
    uint32_t reserved1[6];
    FILESYS_READFAILFUNC ReadFileFailCallback;  // the built-in fail function
    // Extra attempts the console device makes before it calls ReadFileFailCallback (0).
    uint32_t ReadRetryCount;
};

// Open modes.
enum : uint32_t {
    FILESYS_MODE_READONLY = 0x1,       // otherwise read and write
    FILESYS_MODE_CREATE = 0x2,
    FILESYS_MODE_TRUNCATE = 0x4,       // with CREATE: create always
    FILESYS_MODE_UNBUFFERED = 0x8,
    FILESYS_MODE_SEQUENTIAL = 0x10,
    FILESYS_MODE_PROBE = 0x10000,      // close again at once, make no handle
    FILESYS_MODE_NOFAILCALLBACK = 0x20000,
};

// Operation status.
enum : int32_t {
    FILESYS_STATUS_DONE = 1,
    FILESYS_STATUS_PENDING = 0,
    FILESYS_STATUS_CANCELLED = -1,
    FILESYS_STATUS_FAILED = -2,
    FILESYS_STATUS_UNKNOWN = -3,
};

// Trace events: an execute begins (1-5) or ends (0).
enum : int32_t {
    FILESYS_TRACE_END = 0,
    FILESYS_TRACE_OPEN = 1,
    FILESYS_TRACE_CLOSE = 2,
    FILESYS_TRACE_READ = 3,
    FILESYS_TRACE_WRITE = 4,
    FILESYS_TRACE_EXISTS = 5,
};

// ---- set-up ----

// The ReadFileFailCallback of the default options: reports that the system
// will now hang and answers false.
bool FILESYS_defaultreadfilefail();

// Copies the first min(size, sizeof) bytes of the present options (the
// defaults until FILE_setopts) into the record; a larger record is zeroed
// first. The size field must be 1 to 511.
bool FILESYS_getdefaultopts(FILESYSOPTS* opts);
// Stores a complete record (size == sizeof(FILESYSOPTS)). While the library
// runs, the options that size its block may not change. A refused record
// changes nothing.
bool FILE_setopts(const FILESYSOPTS* opts);
// The exact block size FILE_init needs for the present options.
uint32_t iFileBufferSize();
// Starts the library in `buffer` (exactly iFileBufferSize() bytes, aligned to
// 16), or in a block of its own when buffer is null.
bool FILE_init(void* buffer, uint32_t size);
void FILE_restore();

// ---- devices and search path ----

namespace BasaltFile {

// A storage device driver. The library calls it on the device's worker
// thread. File ids are the device's own; -1 is never a valid id. The
// underlying device and id of read, write and seek name the file that really
// holds the bytes (another device's, for an archive device); for an ordinary
// file they are this device and id.
class Device {
public:
    enum : size_t { kNameSize = 16 };  // up to 15 characters

    explicit Device(const char* name);
    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Called before the worker is created; must answer true.
    virtual bool Start();
    // Called after the worker has ended.
    virtual void Stop();
    // The path may be changed in place. Answers the file id or -1; `extra`
    // (preset to -1) may receive the handle of the file that holds the bytes.
    virtual intptr_t Open(char* path, uint32_t mode, FILESYS_HANDLE* extra) = 0;
    virtual void Close(intptr_t id) = 0;
    virtual uint32_t Read(intptr_t id, void* buffer, uint32_t count, Device* underlying,
                          intptr_t underlyingId) = 0;
    virtual uint32_t Write(intptr_t id, const void* buffer, uint32_t count, Device* underlying,
                           intptr_t underlyingId);
    // Origin 0 from the start, 1 from the present position, 2 from the end.
    virtual int64_t Seek(intptr_t id, int64_t position, int32_t origin, Device* underlying,
                         intptr_t underlyingId) = 0;
    virtual uint64_t Size(intptr_t id) = 0;
    // Where the file lies on its medium, for ordering reads; 0 when unknown.
    virtual uint64_t SortKey(intptr_t id);
    virtual bool Delete(const char* path);
    virtual uint64_t DeviceQuery();
    // The device's name. The description of the traced operation and the
    // trace user value are offered to devices that want to say more.
    virtual const char* Name(const char* description = nullptr, uintptr_t user = 0);
    // Largest transfer in bytes; 0 = no limit.
    virtual uint32_t LargestTransfer();

protected:
    char m_name[kNameSize];
};

// Installs a device (started on first use) and answers its index.
int32_t AddDevice(Device* device);
// Stops the device's worker and frees its slot; the driver is not destroyed.
void RemoveDevice(int32_t index);

// For device drivers: a worker whose device has given up for good sleeps
// here until the device is removed. Returns at once on any other thread.
void iHaltDeviceThread();

}  // namespace BasaltFile

// The device record for a path; null (after the fatal report) for an unknown device.
BasaltFile::DeviceRecord* FILESYS_finddevice(const char* path);
// ';'-separated locations, each a device name with an optional directory.
void FILESYS_setsearchpath(const char* text);
void FILESYS_addsearchpath(const char* location, bool atFront);
bool FILESYS_removesearchpath(const char* location);
uint64_t FILESYS_devicequery(const char* path);

// ---- queueing (each answers the operation handle, 0 when none could be made) ----

uint32_t FILESYS_open(const char* path, uint32_t mode, int32_t priority, uintptr_t user);
uint32_t FILESYS_close(FILESYS_HANDLE file, int32_t priority, uintptr_t user);
uint32_t FILESYS_read(FILESYS_HANDLE file, uint32_t offset, void* buffer, uint32_t size,
                      int32_t priority, uintptr_t user);
uint32_t FILESYS_read64(FILESYS_HANDLE file, uint64_t offset, void* buffer, uint64_t size,
                        int32_t priority, uintptr_t user);
uint32_t FILESYS_write(FILESYS_HANDLE file, uint64_t offset, const void* buffer, uint32_t size,
                       int32_t priority, uintptr_t user);
uint32_t FILESYS_size(FILESYS_HANDLE file, int32_t priority, uintptr_t user);
uint32_t FILESYS_exists(const char* path, int32_t priority, uintptr_t user);
// A path without ':' is deleted on the first search location's device.
uint32_t FILESYS_delete(const char* path, int32_t priority, uintptr_t user);

// ---- completion ----

// Blocks until the operation has left queue and worker; answers its status.
// Not on a device's own worker thread.
int32_t FILESYS_waitop(uint32_t op);
int32_t FILESYS_getstatus(uint32_t op);
// The result of a completed operation (open: the handle; reads and writes:
// bytes; size: the size; exists and delete: 1 or 0); frees the record.
uint64_t FILESYS_completeop(uint32_t op);
void FILESYS_callbackop(uint32_t op, FILESYS_CALLBACK function);
void FILESYS_cancelop(uint32_t op);
void FILESYS_setpriority(uint32_t op, int32_t priority);
// Runs function(priority, argument) on the calling thread while the device's
// worker takes no operation less urgent than `priority`.
uintptr_t FILESYS_atomic(FILESYS_ATOMICFUNC function, BasaltFile::DeviceRecord* device,
                         int32_t priority, uintptr_t argument);

// ---- direct, on the caller's thread ----

bool FILESYS_fileinfo(const char* path, uint32_t mode, uint64_t* sortKey, uint64_t* size);
bool FILESYS_filesize(const char* path, uint32_t mode, uint64_t* size);
void FILESYS_settracecallback(FILESYS_TRACEFUNC function, uintptr_t user);

// ---- synchronous helpers: queue, wait, answer what FILESYS_completeop answers ----

FILESYS_HANDLE iSyncOpen(const char* path, uint32_t mode, int32_t priority);
uint64_t iSyncRead(FILESYS_HANDLE file, uint64_t offset, void* buffer, uint64_t size,
                   int32_t priority);
uint64_t iSyncWrite(FILESYS_HANDLE file, uint64_t offset, const void* buffer, uint32_t size,
                    int32_t priority);
// Closes the file; true when it was closed.
bool iSyncHandleOp(FILESYS_HANDLE file, int32_t priority);
uint64_t iSyncSize(FILESYS_HANDLE file, int32_t priority);
// True when the file exists.
bool iSyncNameOp(const char* path, int32_t priority);
bool iSyncDelete(const char* path, int32_t priority);
