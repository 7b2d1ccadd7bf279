/*
 * Runs file operations on one worker thread per device. A call such as FILESYS_open builds an
 * operation in a pooled record and queues it by priority; the worker executes it and moves it to a
 * completed list, where it stays until FILESYS_completeop fetches the result and frees the record.
 * FILESYS_atomic holds back less urgent work during a series of steps, and the iSync helpers
 * queue, wait and collect in one call. FILE_setopts must supply an allocator before FILE_init lays
 * out state, operations, handles and devices in a single block, which FILE_restore takes apart.
 */
#include "basaltcore/file/filesys.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "basaltcore/debug/abort.h"
#include "basaltcore/file/consoledevice.h"
#include "basaltcore/file/rtlist.h"
#include "basaltcore/system/thread.h"
#include "basaltcore/system/timer.h"
#include "platform/kernel/sync.h"

using Zu::Allocator::ALLOC_PARAM_FILE;
using Zu::Allocator::ALLOC_PARAM_LINE;
using Zu::Allocator::ALLOC_PARAM_NAME;

namespace BasaltFile {

class FileOp;

template <typename T>
using List = RuntimeList<T>;

// What a FILESYS_HANDLE points to. Records live in an array that FILE_init zeroes and does not
// construct, and iFreeHandle wipes them with memset, so the struct must stay plain data.
struct Handle {
    Handle* m_pLink;
    // A file opened straight on a drive is its own owner. When the driver hands back an extra
    // handle, that record is the owner, and the position of the shared file is kept there.
    Handle* m_pOwner;         // the record that holds the underlying file
    intptr_t m_fileId;        // the device's file id
    DeviceRecord* m_pDevice;  // null marks a closed record
    uint64_t m_size;          // the device's size of the file, taken at open
    uint64_t m_position;      // the file position as last moved here; kept in the owner
};

// One slot per installable device. m_queueMutex guards the queue, the completed list, m_pCurrent
// and m_waiters; m_atomicMutex admits one thread at a time to atomic sections. Both mutexes, the
// signal and the thread exist while the device is started, not merely added.
struct DeviceRecord {
    DeviceRecord* m_pLink = nullptr;
    // Set by the worker as its first act and cleared as its last, so it tells other threads
    // whether the locks and queue can be used.
    std::atomic<uint32_t> m_running{0};
    std::atomic<uint32_t> m_stop{0};
    // The operation the worker has taken off the queue. While it executes it is in neither list,
    // so searches have to look here as well.
    FileOp* m_pCurrent = nullptr;
    List<FileOp> m_queue;      // sorted by priority, then serial
    List<FileOp> m_completed;  // awaiting FILESYS_completeop
    MUTEX m_queueMutex{};
    XBOXSIGNAL m_wake{};
    MUTEX m_atomicMutex{};
    XBOXTHREAD m_thread{};
    // Set after every completion; the last of the waiters that wake resets it.
    platform::kernel::Event m_completion{platform::kernel::ResetMode::Manual};
    uint32_t m_waiters = 0;  // threads waiting on m_completion (under the queue mutex)
    // The highest priority number the worker may start. Smaller numbers are more urgent, and 255
    // lets everything through.
    std::atomic<uint32_t> m_ceiling{255};
    Device* m_pDriver = nullptr;
    // Cleared first on removal; handles and operation numbers that lead to an inactive record are
    // refused.
    bool m_active = false;  // in the active list
};

}  // namespace BasaltFile

using namespace BasaltFile;

namespace {

constexpr uint32_t kDefaultOptsSize = sizeof(FILESYSOPTS);
// A caller's record may be larger than FILESYSOPTS, up to this many bytes; larger values are taken
// as a size field that was not set.
constexpr uint32_t kMaxOptsRecord = 511;
constexpr uint32_t kMaxPriority = 255;
// Sixteen bits, so that serial and device byte fill 24 bits of a handle and leave the top byte of
// the queue key for the priority.
constexpr uint32_t kMaxSerial = 65535;

// The allocator starts as null, which makes FILE_init refuse to run until FILE_setopts has
// supplied one.
FILESYSOPTS iDefaultOptions() {
    FILESYSOPTS opts{};
    opts.size = kDefaultOptsSize;
    opts.allocator = nullptr;
    opts.MaxOpenFiles = 8;
    opts.MaxFileOps = 128;
    opts.nSearchLocs = 2;
    opts.nSearchPathLength = 1024;
    opts.MaxDevices = 6;
    opts.ThreadStackSize = 0;
    opts.ReadPieceSize = 8192;
    opts.BufferAlignment = 128;
    opts.ReadFileFailCallback = &FILESYS_defaultreadfilefail;
    opts.ReadRetryCount = 0;
    return opts;
}

// The counts in here are also the bounds of the arrays in the block, which is why FILE_setopts
// freezes them between FILE_init and FILE_restore.
FILESYSOPTS g_opts = iDefaultOptions();

// Placed at the start of the FILE_init block and pointing into the rest of it. The free
// operations, the free handles and the serial have separate mutexes, so taking a record does not
// hold up a device's queue.
struct State {
    List<FileOp> freeOps;
    MUTEX opMutex{};  // free operations and device start-up
    List<Handle> freeHandles;
    MUTEX handleMutex{};
    uint32_t serial = 1;
    MUTEX serialMutex{};
    List<DeviceRecord> freeDevices;
    List<DeviceRecord> activeDevices;  // in the order they were added
    char** searchLocs = nullptr;       // nSearchLocs entries, null past the last
    char* searchPath = nullptr;
    unsigned char* ops = nullptr;  // MaxFileOps slots of kOpSlotSize
    Handle* handles = nullptr;
    DeviceRecord* devices = nullptr;
};

bool g_initialised = false;
State* g_state = nullptr;
void* g_ownBlock = nullptr;  // the block when the library allocated it

std::atomic<FILESYS_TRACEFUNC> g_trace{nullptr};
std::atomic<uintptr_t> g_traceUser{0};

// The device whose worker runs on this thread, if any.
thread_local DeviceRecord* t_workerDevice = nullptr;

// Means "no handle". It differs from null, the value a failed open gives its caller; iHandleInPool
// refuses both.
Handle* const kBadHandle = reinterpret_cast<Handle*>(~static_cast<uintptr_t>(0));

// The default callback, so the worker can call m_callback without testing it for null.
void iNoCallback(uint32_t, int32_t, uintptr_t) {}

// ---- memory ----

void* iAlloc(uint32_t size, const char* name, const char* file, int line) {
    IAllocator* allocator = g_opts.allocator;
    if (allocator == nullptr) return nullptr;
    AllocParam lineParam(ALLOC_PARAM_LINE, line);
    AllocParam fileParam(ALLOC_PARAM_FILE, file);
    AllocParam nameParam(ALLOC_PARAM_NAME, name);
    // The parameters are linked through locals on this frame, so they have to outlive the Alloc
    // call and nothing more.
    AllocParam& chain = lineParam.Chain(fileParam).Chain(nameParam);
    return allocator->Alloc(size, &chain);
}

void iFree(void* block) {
    if (block != nullptr && g_opts.allocator != nullptr) g_opts.allocator->Free(block, 0);
}

// A copy of a path (an absent path is taken as ""): in `local` when it fits
// there, else allocated; null when the allocator cannot give.
char* iCopyPath(const char* path, char* local, size_t localSize, const char* file, int line) {
    if (path == nullptr) path = "";
    size_t length = std::strlen(path);
    // Keeps length + 1 within 32 bits for the cast below.
    if (length >= UINT32_MAX) return nullptr;
    // Strictly less, to leave room for the terminator: with a 128-byte local buffer, 127
    // characters fit and 128 go to the allocator. The caller compares the result with its local
    // buffer to know whether to free it.
    char* copy = length < localSize ? local
                                    : static_cast<char*>(iAlloc(static_cast<uint32_t>(length + 1), path, file, line));
    if (copy != nullptr) std::memcpy(copy, path, length + 1);
    return copy;
}

// Text built on the stack when it fits, else through the allocator.
class PathBuffer {
public:
    // The size includes the terminator. Get() is null when the allocation failed or the size does
    // not fit 32 bits, so users test it before writing.
    explicit PathBuffer(size_t size) {
        if (size <= sizeof m_local) {
            m_text = m_local;
        } else if (size < UINT32_MAX) {
            m_text = static_cast<char*>(iAlloc(static_cast<uint32_t>(size), "path", __FILE__, __LINE__));
            m_allocated = m_text != nullptr;
        }
    }
    ~PathBuffer() {
        if (m_allocated) iFree(m_text);
    }
    // A copy would point into the other object's m_local or free the same block twice.
    PathBuffer(const PathBuffer&) = delete;
    PathBuffer& operator=(const PathBuffer&) = delete;
    char* Get() const { return m_text; }

private:
    char m_local[512];
    char* m_text = nullptr;
    bool m_allocated = false;
};

bool iSameNameIgnoringCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        // Folds the letters A to Z alone and ignores the locale, so "d:" matches "D:".
        char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (ca != cb) return false;
        // Reached with equal characters, so both strings end here; "D:" and "D:x" already differed
        // at this position.
        if (ca == '\0') return true;
    }
}

// The record must come from the g_state->devices array. The result becomes the low byte of
// operation handles and is the number AddDevice returns.
uint32_t iDeviceIndex(const DeviceRecord* device) {
    return static_cast<uint32_t>(device - g_state->devices);
}

bool iCheckRunning() {
    if (g_initialised) return true;
    BASALT_RUNTIME_ERROR("File library must be initialized with FILE_init first\n");
    return false;
}

NullDevice* iNullDevice() {
    // One shared object, because code compares a record's driver with this address to learn that a
    // path named no device.
    static NullDevice s_null;
    return &s_null;
}

}  // namespace

// ---- operations ----

namespace BasaltFile {

// A unit of work for one device. It is built in a pool slot, passes from queue to worker to
// completed list, and is destroyed when collected. It has a single link, so it can be in one list
// at a time.
class FileOp {
public:
    // A negative trace event keeps the operation out of the trace callback.
    explicit FileOp(int32_t traceEvent = -1) : m_traceEvent(traceEvent) {}
    virtual ~FileOp() = default;
    FileOp(const FileOp&) = delete;
    FileOp& operator=(const FileOp&) = delete;

    // One step on the worker: sets m_done, or leaves it 0 to be queued again.
    virtual void Execute(DeviceRecord* device) = 0;
    // The result, on the thread that completes the operation.
    virtual uint64_t Complete() = 0;
    // Called under the device's queue mutex for an operation not yet completed.
    virtual void Cancel(DeviceRecord* device);
    // The text handed to the device's Name for tracing; operations on a handle leave it empty.
    virtual const char* Description() const { return ""; }

    FileOp* m_pLink = nullptr;
    // The serial shifted up by 8 plus the device index. The serial is at least 1, so 0 can stand
    // for "no operation".
    uint32_t m_handle = 0;
    // Atomic because the worker tests it without the queue mutex just before it executes the
    // operation.
    std::atomic<uint8_t> m_cancelled{0};
    // 0 while there is more to do, 1 when finished, -2 when failed.
    int8_t m_done = 0;
    uint8_t m_priority = 0;
    int32_t m_traceEvent;
    Handle* m_pFile = kBadHandle;
    // The caller's value, passed back unchanged to the callback.
    uintptr_t m_user = 0;
    FILESYS_CALLBACK m_callback = &iNoCallback;
};

}  // namespace BasaltFile

namespace {

// A cancel wins over the result: an operation that finished its step after being cancelled still
// reports -1.
int32_t iStatusOf(const FileOp* op) { return op->m_cancelled.load() != 0 ? -1 : op->m_done; }

FileOp* iFindIn(const List<FileOp>& list, uint32_t handle) {
    // A linear search; the caller holds the queue mutex, since the worker relinks these lists.
    for (FileOp* op = list.head; op != nullptr; op = op->m_pLink) {
        if (op->m_handle == handle) return op;
    }
    return nullptr;
}

// The key orders by priority, then serial (first come, first served).
uint32_t iQueueKey(const FileOp* op) {
    // Priority 100 with handle 0x501 (serial 5, device 1) gives 0x64000500. The device byte is
    // masked off, and any operation of priority 99 starts with 0x63 and sorts ahead.
    return (static_cast<uint32_t>(op->m_priority) << 24) + (op->m_handle & 0xFFFF00u);
}

// Under the queue mutex: after the last queued operation whose key is not above.
void iInsertLocked(DeviceRecord* device, FileOp* op) {
    uint32_t key = iQueueKey(op);
    FileOp* after = nullptr;
    // Equal keys are passed over, so the operation lands behind them. Given 0x63000200 and
    // 0x64000300 in the queue, 0x64000100 goes between the two. `after` stays null when the new
    // key is the smallest, which must put the operation at the head.
    for (FileOp* at = device->m_queue.head; at != nullptr && iQueueKey(at) <= key; at = at->m_pLink)
        after = at;
    device->m_queue.InsertAfter(after, op);
}

// Accepts any pointer value a caller may pass and does not read through it, working on integers
// because the pointer may not belong to the array. It says nothing about whether the record is
// open.
bool iHandleInPool(const Handle* handle) {
    if (g_state == nullptr || handle == nullptr || handle == kBadHandle) return false;
    uintptr_t first = reinterpret_cast<uintptr_t>(g_state->handles);
    uintptr_t at = reinterpret_cast<uintptr_t>(handle);
    if (at < first) return false;
    uintptr_t offset = at - first;
    // The address must fall exactly on a record: with 8 open files, offsets 0 to 7 times
    // sizeof(Handle) pass, and 8 times is one past the end.
    return offset % sizeof(Handle) == 0 && offset / sizeof(Handle) < g_opts.MaxOpenFiles;
}

// An open handle whose device, and the device holding its bytes, are still installed.
bool iHandleLive(const Handle* handle) {
    // The owner is checked as well, so a file inside another one stops being usable once the outer
    // file is closed and its record wiped.
    return iHandleInPool(handle) && handle->m_pDevice != nullptr && handle->m_pDevice->m_active &&
           iHandleInPool(handle->m_pOwner) && handle->m_pOwner->m_pDevice != nullptr &&
           handle->m_pOwner->m_pDevice->m_active;
}

void iFreeHandle(Handle* handle) {
    if (!iHandleInPool(handle)) {
        BASALT_RUNTIME_ERROR("Invalid File Sys handle\n");
        return;
    }
    // Zeroing clears m_pDevice, which marks the record closed. It comes before PushBack because
    // the list uses the record's own link, and another thread may take the record as soon as it is
    // listed.
    std::memset(static_cast<void*>(handle), 0, sizeof *handle);
    MutexScope lock(&g_state->handleMutex);
    g_state->freeHandles.PushBack(handle);
}

void iCloseHandle(Handle* handle) {
    // A second close of the same handle is caught here, unless the record has been given to a new
    // file since.
    if (!iHandleInPool(handle) || handle->m_pDevice == nullptr) {
        BASALT_RUNTIME_ERROR("closing an invalid handle\n");
        return;
    }
    // A removed device has no driver left to close with.
    if (handle->m_pDevice->m_active) handle->m_pDevice->m_pDriver->Close(handle->m_fileId);
    iFreeHandle(handle);
}

// Handle operations check the handle first.
bool iCheckHandle(const Handle* handle) {
    if (!iCheckRunning()) return false;
    if (iHandleLive(handle)) return true;
    BASALT_RUNTIME_ERROR("invalid file handle\n");
    return false;
}

// Searches in the order of AddDevice, so of two devices with the same name the earlier one is
// found.
DeviceRecord* iLookupDevice(const char* name) {
    for (DeviceRecord* device = g_state->activeDevices.head; device != nullptr; device = device->m_pLink) {
        const char* deviceName = device->m_pDriver->Name();
        if (deviceName != nullptr && iSameNameIgnoringCase(name, deviceName)) return device;
    }
    return nullptr;
}

// The device name of a path: up to and including its first ':' (15
// characters at most). Without ':', a path from the root takes the first
// search location's device; any other names no device ("null:").
void iDeviceName(const char* path, char (&name)[Device::kNameSize]) {
    if (path == nullptr) path = "";
    const char* colon = std::strchr(path, ':');
    // With "D:" as the first search location, "\a.txt" goes to "D:"; "a.txt" has no colon and no
    // root, so it becomes "null:" and is searched for at open.
    if (colon == nullptr && (path[0] == '/' || path[0] == '\\')) {
        const char* first = g_state->searchLocs[0];
        if (first != nullptr) {
            path = first;
            colon = std::strchr(path, ':');
        }
    }
    if (colon == nullptr) {
        std::strcpy(name, "null:");
        return;
    }
    // The colon is kept: in "D:\x" it is at index 1, giving length 2 and the name "D:". The limit
    // leaves the last byte of the array for the terminator.
    size_t length = std::min<size_t>(static_cast<size_t>(colon - path) + 1, Device::kNameSize - 1);
    std::memcpy(name, path, length);
    name[length] = '\0';
}

// Null means the reason has been reported, either an uninitialised library or an unknown device,
// so callers return quietly.
DeviceRecord* iFindDevice(const char* path) {
    if (!iCheckRunning()) return nullptr;
    char name[Device::kNameSize];
    iDeviceName(path, name);
    DeviceRecord* device = iLookupDevice(name);
    if (device == nullptr) {
        BASALT_abortmessage(
            "fatal error: unknown device: %s.\n  Install a driver for this device with "
            "BasaltFile::AddDevice\n",
            name);
    }
    return device;
}

uint32_t iDeviceThread(uintptr_t argument);

// Undoes a start that failed after the locks were made; no worker may be running.
void iDestroyDeviceObjects(DeviceRecord* device) {
    SIGNAL_destroy(&device->m_wake);
    MUTEX_destroy(&device->m_atomicMutex);
    MUTEX_destroy(&device->m_queueMutex);
}

// Creates the device's locks and worker; under the operation-pool mutex, so
// two threads never start one device twice.
bool iStartDevice(DeviceRecord* device) {
    // The first test avoids the mutex once the device runs. The second, under the mutex, catches a
    // device that another thread started while this one waited.
    if (device->m_running.load() != 0) return true;
    MutexScope lock(&g_state->opMutex);
    if (device->m_running.load() != 0) return true;
    if (!SIGNAL_create(&device->m_wake)) {
        BASALT_RUNTIME_ERROR("Assertion failed\n");
        return false;
    }
    MUTEX_create(MUTEX_clear(&device->m_queueMutex));
    device->m_pCurrent = nullptr;
    // RemoveDevice leaves this event set. Without the reset, the wait at the end could pass before
    // a restarted worker is running.
    device->m_completion.Reset();
    device->m_waiters = 0;
    MUTEX_create(MUTEX_clear(&device->m_atomicMutex));
    device->m_ceiling.store(kMaxPriority);
    device->m_stop.store(0);
    // The driver starts before the thread, so the worker has a ready driver from its first
    // operation. If the thread then fails, the driver is stopped again.
    if (!device->m_pDriver->Start()) {
        BASALT_RUNTIME_ERROR("Assertion failed\n");
        iDestroyDeviceObjects(device);
        return false;
    }
    if (!THREAD_create(&device->m_thread, &iDeviceThread, reinterpret_cast<uintptr_t>(device), 0,
                       g_opts.ThreadStackSize, 1)) {
        BASALT_RUNTIME_ERROR("Assertion failed\n");
        device->m_pDriver->Stop();
        iDestroyDeviceObjects(device);
        return false;
    }
    // The worker sets the event once it runs.
    device->m_completion.Wait();
    device->m_completion.Reset();
    return true;
}

// The device an operation handle names, when it is in use and running.
DeviceRecord* iDeviceOf(uint32_t op) {
    // Handle 0x501 names device 1 and serial 5; just the low byte is used here. A result does not
    // prove the operation still exists, which callers settle by searching the lists.
    if (op == 0 || !g_initialised) return nullptr;
    uint32_t index = op & 0xFFu;
    if (index >= g_opts.MaxDevices) return nullptr;
    DeviceRecord* device = &g_state->devices[index];
    if (!device->m_active || device->m_running.load() == 0) return nullptr;
    return device;
}

// dynamic_cast to void* gives the start of the complete object, which is the slot address that
// placement new needs. It works on a live object, so it has to be called before the destructor.
void* iSlotOf(FileOp* op) { return dynamic_cast<void*>(op); }

// A free record is an operation that does nothing.
class FreeOp final : public FileOp {
public:
    // Never leaves m_done at 0, so the worker would not queue such a record again.
    void Execute(DeviceRecord*) override { m_done = -2; }
    uint64_t Complete() override { return 0; }
};

// The operation must already be out of every list. Its destructor gives back a path allocated for
// it, and the slot is refilled with a FreeOp so that it holds a destructible object at all times.
void iReleaseOp(FileOp* op) {
    void* slot = iSlotOf(op);
    op->~FileOp();
    FileOp* free = new (slot) FreeOp;
    MutexScope lock(&g_state->opMutex);
    g_state->freeOps.PushBack(free);
}

// On failure the operation still belongs to the caller, which has to release it.
bool iQueueOp(FileOp* op) {
    DeviceRecord* device = iDeviceOf(op->m_handle);
    if (device == nullptr) {
        BASALT_RUNTIME_ERROR("iQueueOp - ATTEMPT TO QUEUE FILEOP ON NON-EXISTENT DEVICE.\n");
        return false;
    }
    {
        MutexScope lock(&device->m_queueMutex);
        iInsertLocked(device, op);
    }
    // Signalled after the insert, so the worker finds the operation when it looks.
    SIGNAL_set(&device->m_wake);
    return true;
}

// Takes a record, builds an operation of kind Op in it with `args`, gives it
// a handle and queues it on the device. 0 when no operation could be made.
template <typename Op, typename... Args>
uint32_t iAllocateOp(DeviceRecord* device, int32_t priority, uintptr_t user, Args&&... args) {
    // No device: the lookup has reported why.
    if (device == nullptr || !iCheckRunning()) return 0;
    // The record is taken first and put back at the front if the priority is out of range or the
    // device cannot start.
    FileOp* free = nullptr;
    {
        MutexScope lock(&g_state->opMutex);
        free = g_state->freeOps.PopFront();
    }
    if (free == nullptr) {
        BASALT_RUNTIME_ERROR(
            "Out of free operations.  Use FILESYS_completeop to complete some operation or increase "
            "the number available with FILESYSOPTS.MaxFileOps.\n");
        return 0;
    }
    bool ok = true;
    if (priority < 0 || priority > static_cast<int32_t>(kMaxPriority)) {
        BASALT_RUNTIME_ERROR("iAllocateOp - INVALID PRIORITY, MUST BE [0..255].\n");
        ok = false;
    }
    if (ok) ok = iStartDevice(device);
    if (!ok) {
        MutexScope lock(&g_state->opMutex);
        g_state->freeOps.PushFront(free);
        return 0;
    }

    // The FreeOp in the slot is destroyed before the real operation is built in the same memory;
    // kOpSlotSize makes every kind fit.
    void* slot = iSlotOf(free);
    free->~FileOp();
    Op* op = new (slot) Op(std::forward<Args>(args)...);
    op->m_priority = static_cast<uint8_t>(priority);
    op->m_user = user;
    uint32_t serial = 0;
    {
        MutexScope lock(&g_state->serialMutex);
        serial = g_state->serial;
        // Runs from 1 to 65535 and back to 1. Skipping 0 keeps a handle on device 0 from being 0,
        // the failure value.
        g_state->serial = serial >= kMaxSerial ? 1 : serial + 1;
    }
    // Serial 5 on device 2 gives 5 * 256 + 2 = 1282, or 0x502.
    op->m_handle = (serial << 8) + iDeviceIndex(device);
    // Copied before queueing: once queued, the operation can run, complete and be released before
    // this function returns.
    uint32_t handle = op->m_handle;
    // Ready is false when the path could not be copied, and such an operation is released without
    // reaching the worker.
    if (!op->Ready() || !iQueueOp(op)) {
        iReleaseOp(op);
        return 0;
    }
    return handle;
}

// open, exists, and FILESYS_fileinfo directly. Answers -1 (no file), 1 (a
// probe found it) or 0 with the new handle in *out.
int iOpen(char* path, uint32_t mode, DeviceRecord* device, Handle** out) {
    // The driver may change the path it is given, so the caller passes text of its own that can be
    // written to.
    if (out != nullptr) *out = kBadHandle;
    DeviceRecord* found = device;
    FILESYS_HANDLE extra = kBadHandle;
    intptr_t id = -1;
    // With the locations "D:" and "T:\mod", the path "data/a.big" is tried as "D:/data/a.big" and
    // then as "T:\mod/data/a.big"; the first that opens wins.
    if (device->m_pDriver == iNullDevice()) {
        // No device in the path: try each search location in turn.
        for (uint32_t i = 0; i < g_opts.nSearchLocs; ++i) {
            const char* location = g_state->searchLocs[i];
            if (location == nullptr || location[0] == '\0') break;
            DeviceRecord* at = iFindDevice(location);
            if (at == nullptr) continue;
            if (at->m_pDriver == iNullDevice()) {
                BASALT_RUNTIME_ERROR("unknown device in search path\n");
                continue;
            }
            // The operation started the device it was queued on, and the location's device may be
            // another one that has not run yet.
            if (!iStartDevice(at)) continue;
            size_t locationLength = std::strlen(location);
            size_t pathLength = std::strlen(path);
            // One extra byte for the '/' and one for the terminator.
            PathBuffer full(locationLength + 1 + pathLength + 1);
            if (full.Get() == nullptr) continue;
            std::memcpy(full.Get(), location, locationLength);
            full.Get()[locationLength] = '/';
            std::memcpy(full.Get() + locationLength + 1, path, pathLength + 1);
            // Reset for every try, so a value left by a failed open is not taken as the owner of
            // the next file.
            extra = kBadHandle;
            // Runs on the calling thread and not on the location's own worker, so a driver's Open
            // can be called while that worker is busy in the same driver.
            id = at->m_pDriver->Open(full.Get(), mode, &extra);
            if (id != -1) {
                found = at;
                break;
            }
        }
    } else {
        id = device->m_pDriver->Open(path, mode, &extra);
    }
    if (id == -1) return -1;
    // A probe needs no handle record, so it works even when all of them are in use.
    if ((mode & FILESYS_MODE_PROBE) != 0) {
        found->m_pDriver->Close(id);
        return 1;
    }
    Handle* handle = nullptr;
    {
        MutexScope lock(&g_state->handleMutex);
        handle = g_state->freeHandles.PopFront();
    }
    if (handle == nullptr) {
        BASALT_RUNTIME_ERROR(
            "Out of file handles.  Close some files with FILESYS_close or increase the amount "
            "allocated with FILESYSOPTS.MaxOpenFiles\n");
        // The driver's file is open by now; without this close its id would be lost.
        found->m_pDriver->Close(id);
        return -1;
    }
    handle->m_fileId = id;
    // The device that found the file, not the one the path was queued on, so later operations go
    // to the right worker.
    handle->m_pDevice = found;
    handle->m_position = 0;
    // A driver that leaves `extra` alone, as XboxDevice does, makes the file its own owner.
    handle->m_pOwner = iHandleInPool(extra) ? extra : handle;
    // Asked once, here. FILESYS_size and FILESYS_fileinfo answer from this stored value.
    handle->m_size = found->m_pDriver->Size(id);
    if (out != nullptr) *out = handle;
    return 0;
}

// The handle's device, and the device and id that hold its bytes.
struct FileRoute {
    Device* driver;
    intptr_t id;
    Handle* owner;
    Device* underlying;
    intptr_t underlyingId;
};

// Follows one level of ownership. For a plain file the underlying device and id are the file's
// own. Callers check iHandleLive first, because both device pointers are used here.
FileRoute iRoute(Handle* handle) {
    Handle* owner = handle->m_pOwner;
    return {handle->m_pDevice->m_pDriver, handle->m_fileId, owner, owner->m_pDevice->m_pDriver,
            owner->m_fileId};
}

// Keeps its own copy of the path: the caller's string may be gone by the time the worker runs, and
// drivers rewrite separators in place.
class PathOp : public FileOp {
public:
    PathOp(int32_t traceEvent, const char* path)
        : FileOp(traceEvent), m_path(iCopyPath(path, m_local, sizeof m_local, __FILE__, __LINE__)) {}
    ~PathOp() override {
        // The pointer itself tells whether the text was allocated; iFree ignores the null of a
        // failed copy.
        if (m_path != m_local) iFree(m_path);
    }
    bool Ready() const { return m_path != nullptr; }
    const char* Description() const override { return m_path; }

protected:
    // A path of a file a game opens again and again (a music stream's next
    // part) fits in the operation, so that opening it takes no block.
    char m_local[128];
    char* m_path;
};

class OpenOp final : public PathOp {
public:
    OpenOp(const char* path, uint32_t mode) : PathOp(FILESYS_TRACE_OPEN, path), m_mode(mode) {}
    void Execute(DeviceRecord* device) override {
        Handle* handle = kBadHandle;
        // A result of 1, a successful probe, leaves the handle at kBadHandle, and Complete then
        // answers 0 although the status is 1.
        int result = iOpen(m_path, m_mode, device, &handle);
        m_pFile = handle;
        m_done = result == -1 ? -2 : 1;
    }
    uint64_t Complete() override {
        // Also covers a failed open, whose handle was never set.
        if (!iHandleInPool(m_pFile)) return 0;
        if (m_cancelled.load() != 0) {
            // Nobody will collect it: close what did open.
            iCloseHandle(m_pFile);
            return 0;
        }
        return reinterpret_cast<uintptr_t>(m_pFile);
    }

private:
    uint32_t m_mode;
};

class ExistsOp final : public PathOp {
public:
    explicit ExistsOp(const char* path) : PathOp(FILESYS_TRACE_EXISTS, path) {}
    void Execute(DeviceRecord* device) override {
        // NOFAILCALLBACK because a missing file is an ordinary answer here and must not reach the
        // application's failure callback or halt the worker.
        m_found = iOpen(m_path, FILESYS_MODE_PROBE | FILESYS_MODE_NOFAILCALLBACK | FILESYS_MODE_READONLY,
                        device, nullptr) != -1;
        m_done = 1;
    }
    uint64_t Complete() override { return m_found ? 1 : 0; }

private:
    bool m_found = false;
};

class DeleteOp final : public PathOp {
public:
    explicit DeleteOp(const char* path) : PathOp(-1, path) {}
    void Execute(DeviceRecord* device) override { m_done = device->m_pDriver->Delete(m_path) ? 1 : -2; }
    uint64_t Complete() override { return m_done == 1 ? 1 : 0; }
    // A delete ignores cancelling, so its status tells whether the file was removed.
    void Cancel(DeviceRecord*) override {}
};

class HandleOp : public FileOp {
public:
    HandleOp(int32_t traceEvent, Handle* file) : FileOp(traceEvent) { m_pFile = file; }
    // Nothing is allocated for these operations, so they can be queued as soon as they are built.
    bool Ready() const { return true; }
};

// Takes its turn in the queue, but the file is closed in Complete, on the thread that collects it.
// A close that is not collected with FILESYS_completeop leaves the file open.
class CloseOp final : public HandleOp {
public:
    explicit CloseOp(Handle* file) : HandleOp(FILESYS_TRACE_CLOSE, file) {}
    void Execute(DeviceRecord*) override { m_done = 1; }
    uint64_t Complete() override {
        iCloseHandle(m_pFile);
        return 1;
    }
    // Ignored, so that a close which was queued still completes normally.
    void Cancel(DeviceRecord*) override {}
};

class SizeOp final : public HandleOp {
public:
    explicit SizeOp(Handle* file) : HandleOp(-1, file) {}
    void Execute(DeviceRecord*) override {
        // The handle was good when the operation was queued, but it may have been closed or its
        // device removed since.
        if (!iHandleLive(m_pFile)) {
            m_done = -2;
            return;
        }
        m_size = m_pFile->m_size;
        m_done = 1;
    }
    uint64_t Complete() override { return m_size; }

private:
    uint64_t m_size = 0;
};

// Reads in one or more steps, moving offset, buffer and remaining count along after each. The
// buffer belongs to the caller and must stay valid until the operation has completed.
class ReadOp final : public HandleOp {
public:
    ReadOp(Handle* file, uint64_t offset, void* buffer, uint64_t size, bool wide)
        : HandleOp(FILESYS_TRACE_READ, file),
          m_offset(offset),
          m_remaining(size),
          m_buffer(static_cast<unsigned char*>(buffer)),
          m_wide(wide) {}

    // One piece: seek, read, and finish on the last piece or a short one.
    void Execute(DeviceRecord*) override {
        if (!iHandleLive(m_pFile)) {
            // Bytes already delivered count as a finished short read; with none it is a failure.
            m_done = m_total != 0 ? 1 : -2;
            return;
        }
        FileRoute route = iRoute(m_pFile);
        // Done for every piece, because other operations may have moved the file between two
        // steps.
        int64_t position = route.driver->Seek(route.id, static_cast<int64_t>(m_offset), 0,
                                              route.underlying, route.underlyingId);
        // Recorded even when it is wrong or negative, so that WriteOp compares its offset with
        // where the file was really left.
        route.owner->m_position = static_cast<uint64_t>(position);
        if (position < 0 || static_cast<uint64_t>(position) != m_offset) {
            // Reading from anywhere else would hand back the wrong bytes.
            m_done = 1;
            return;
        }
        uint64_t piece = m_remaining;
        // A 20000-byte read with a piece size of 8192 runs as 8192, 8192 and 3616 bytes, and more
        // urgent operations can run in between. A read queued by FILESYS_read is split by the
        // driver's limit alone.
        if (m_wide && g_opts.ReadPieceSize != 0) piece = std::min<uint64_t>(piece, g_opts.ReadPieceSize);
        uint32_t largest = route.driver->LargestTransfer();
        if (largest != 0) piece = std::min<uint64_t>(piece, largest);
        piece = std::min<uint64_t>(piece, UINT32_MAX);
        uint32_t got = route.driver->Read(route.id, m_buffer, static_cast<uint32_t>(piece), route.underlying,
                                          route.underlyingId);
        // Clamped so that a driver answering too much cannot push m_remaining below zero and wrap
        // it.
        got = static_cast<uint32_t>(std::min<uint64_t>(got, piece));
        route.owner->m_position += got;
        m_remaining -= got;
        m_offset += got;
        m_total += got;
        m_buffer += got;
        // Fewer bytes than asked for is taken as the end of the file. Otherwise m_done stays 0 and
        // the worker queues the operation again.
        if (m_remaining == 0 || got < piece) m_done = 1;
    }
    uint64_t Complete() override { return m_total; }

private:
    uint64_t m_offset;
    uint64_t m_remaining;
    uint64_t m_total = 0;
    unsigned char* m_buffer;
    bool m_wide;
};

// Writes everything in a single step, unlike a read. The source buffer must stay valid until the
// operation has completed.
class WriteOp final : public HandleOp {
public:
    WriteOp(Handle* file, uint64_t offset, const void* buffer, uint32_t size)
        : HandleOp(FILESYS_TRACE_WRITE, file), m_offset(offset), m_buffer(buffer), m_size(size) {}

    void Execute(DeviceRecord*) override {
        if (!iHandleLive(m_pFile)) {
            m_done = -2;
            return;
        }
        FileRoute route = iRoute(m_pFile);
        // Saves a seek for sequential writes: after 100 bytes at offset 0 the owner's position is
        // 100, so a write at 100 goes straight on.
        if (route.owner->m_position != m_offset) {
            int64_t position = route.driver->Seek(route.id, static_cast<int64_t>(m_offset), 0,
                                                  route.underlying, route.underlyingId);
            route.owner->m_position = static_cast<uint64_t>(position);
            if (position < 0 || static_cast<uint64_t>(position) != m_offset) {
                BASALT_RUNTIME_ERROR("seek failed\n");
                m_done = -2;
                return;
            }
        }
        // Clamped to the request, so Complete cannot claim more bytes than were asked for.
        m_written = std::min(route.driver->Write(route.id, m_buffer, m_size, route.underlying,
                                                 route.underlyingId),
                             m_size);
        route.owner->m_position += m_written;
        m_done = 1;
    }
    uint64_t Complete() override { return m_written; }

private:
    uint64_t m_offset;
    const void* m_buffer;
    uint32_t m_size;
    uint32_t m_written = 0;
};

// The largest operation rounded up to a multiple of 16, so 200 bytes would give 208. A new kind of
// operation has to be added to this list, or it could run past its slot.
constexpr size_t kOpSlotSize =
    (std::max({sizeof(FreeOp), sizeof(OpenOp), sizeof(ExistsOp), sizeof(DeleteOp), sizeof(CloseOp),
               sizeof(SizeOp), sizeof(ReadOp), sizeof(WriteOp)}) +
     15) &
    ~size_t{15};

// ---- the worker ----

void iTrace(DeviceRecord* device, const FileOp* op, bool start) {
    // Loaded once into a local, so a callback cleared by another thread between test and call does
    // no harm.
    FILESYS_TRACEFUNC trace = g_trace.load();
    if (trace == nullptr || op->m_traceEvent < 0) return;
    const char* text = device->m_pDriver->Name(op->Description(), g_traceUser.load());
    // Start and end carry the same device text; the end is always reported as FILESYS_TRACE_END,
    // whatever the kind.
    trace(start ? op->m_traceEvent : FILESYS_TRACE_END, text != nullptr ? text : "");
}

uint32_t iDeviceThread(uintptr_t argument) {
    DeviceRecord* device = reinterpret_cast<DeviceRecord*>(argument);
    // Lets FILESYS_waitop and iHaltDeviceThread recognise that they are called on this worker.
    t_workerDevice = device;
    // Running is set before the event, so the thread waiting in iStartDevice returns to a device
    // that counts as started.
    device->m_running.store(1);
    device->m_completion.Set();
    while (device->m_stop.load() == 0) {
        FileOp* op = nullptr;
        {
            MutexScope lock(&device->m_queueMutex);
            device->m_pCurrent = nullptr;
            op = device->m_queue.head;
            // Looking at the head is enough: the queue is sorted, so if its first entry is above
            // the ceiling, so are the others.
            if (op != nullptr && op->m_priority <= device->m_ceiling.load()) {
                device->m_queue.PopFront();
                device->m_pCurrent = op;
            } else {
                op = nullptr;
            }
        }
        if (op == nullptr) {
            // Woken by a new operation, a changed priority, the end of an atomic section or a
            // removal; the loop then looks at the queue afresh.
            SIGNAL_wait(&device->m_wake);
            continue;
        }

        iTrace(device, op, true);
        if (op->m_cancelled.load() == 0)
            op->Execute(device);
        else
            op->m_done = -2;  // cancelled after it was taken, before it began
        iTrace(device, op, false);

        // Queueing again and completing happen under the queue mutex, so a
        // cancel or a collector never sees the record half-way.
        uint32_t handle = 0;
        // The values for the callback are copied to locals because the record may belong to
        // someone else once the mutex is released.
        int32_t status = 0;
        FILESYS_CALLBACK callback = nullptr;
        uintptr_t user = 0;
        {
            MutexScope lock(&device->m_queueMutex);
            if (op->m_done == 0) {
                if (op->m_cancelled.load() == 0) {
                    iInsertLocked(device, op);  // the next piece; more urgent work may go first
                    continue;
                }
                // Without this a cancelled read would complete with m_done still at 0.
                op->m_done = 1;  // a step ended after a cancel: complete with what was done
            }
            device->m_completed.PushFront(op);
            device->m_pCurrent = nullptr;
            // Once on the completed list the record may be collected at any time.
            handle = op->m_handle;
            status = iStatusOf(op);
            callback = op->m_callback;
            user = op->m_user;
        }
        // Called without the queue mutex, on the worker, so the device does no other work until it
        // returns. It may queue operations but cannot wait for one on this device.
        callback(handle, status, user);
        device->m_completion.Set();
    }
    t_workerDevice = nullptr;
    // The last access to the record: RemoveDevice spins on this flag and then takes the device
    // apart.
    device->m_running.store(0);
    return 0;
}

// Ops of a device that can no longer run them go back to the pool.
void iDropOps(List<FileOp>& list) {
    while (FileOp* op = list.PopFront()) iReleaseOp(op);
}

// Must add up the same parts, in the same sizes, that FILE_init carves. The first 15 bytes allow
// for aligning the start of the block. The sums are 64-bit, so that large option values show up as
// too big and do not wrap.
uint64_t iRequiredSize() {
    auto round16 = [](uint64_t value) { return (value + 15) & ~uint64_t{15}; };
    return 15 + round16(sizeof(State)) + round16(sizeof(char*) * uint64_t{g_opts.nSearchLocs}) +
           round16(g_opts.nSearchPathLength) + uint64_t{kOpSlotSize} * g_opts.MaxFileOps +
           round16(sizeof(Handle) * uint64_t{g_opts.MaxOpenFiles}) + sizeof(DeviceRecord) * uint64_t{g_opts.MaxDevices};
}

// Everything FILE_init built, in reverse; the devices must be removed first.
void iTearDown() {
    State* state = g_state;
    for (uint32_t i = 0; i < g_opts.MaxFileOps; ++i) {
        // Works for every slot, free or not, because each holds an object with a virtual
        // destructor.
        reinterpret_cast<FileOp*>(state->ops + i * kOpSlotSize)->~FileOp();
    }
    for (uint32_t i = 0; i < g_opts.MaxDevices; ++i) state->devices[i].~DeviceRecord();
    MUTEX_destroy(&state->serialMutex);
    MUTEX_destroy(&state->handleMutex);
    MUTEX_destroy(&state->opMutex);
    // State lies inside the block, so it is destroyed before the block is freed.
    state->~State();
    g_state = nullptr;
    g_initialised = false;
    // A buffer supplied by the caller of FILE_init is not freed; it stays the caller's.
    if (g_ownBlock != nullptr) {
        iFree(g_ownBlock);
        g_ownBlock = nullptr;
    }
}

// Joins the present search locations with ';', leaving out `skip`.
bool iJoinSearchPath(char* out, size_t size, const char* skip) {
    size_t used = 0;
    out[0] = '\0';
    bool first = true;
    for (uint32_t i = 0; i < g_opts.nSearchLocs; ++i) {
        const char* location = g_state->searchLocs[i];
        if (location == nullptr) break;
        // Compares addresses, not text, so exactly the entry that was passed in is left out even
        // if another has the same spelling. Null leaves nothing out.
        if (location == skip) continue;
        size_t length = std::strlen(location);
        // The 2 covers a ';' and the terminator. "D:" and "T:" join to "D:;T:", 5 characters plus
        // the terminator.
        if (used + length + 2 > size) return false;
        if (!first) out[used++] = ';';
        std::memcpy(out + used, location, length + 1);
        used += length;
        first = false;
    }
    return true;
}

}  // namespace

void BasaltFile::FileOp::Cancel(DeviceRecord* device) {
    // Set before the operation is looked for in the queue, so one that is executing is marked too,
    // and the worker completes it after the current step.
    m_cancelled.store(1);
    if (!device->m_queue.Remove(this)) return;  // executing: it completes after its step
    // A cancelled operation still has to be collected with FILESYS_completeop; until then it keeps
    // its record and reports -1.
    device->m_completed.PushFront(this);
    uint32_t handle = m_handle;
    uintptr_t user = m_user;
    FILESYS_CALLBACK callback = m_callback;
    // FILESYS_cancelop holds the queue mutex during this call, unlike the worker, which calls back
    // after releasing it.
    callback(handle, -1, user);
    device->m_completion.Set();
}

// ---- options and start-up ----

bool FILESYS_defaultreadfilefail() {
    BASALT_abortmessage(
        "%s",
        "Error opening or reading a file.  Your application must install a ReadFile fail function by "
        "setting the ReadFileFailCallback member of FILESYSOPTS.  The system will now hang.\n");
    // False tells the device not to go on, and the failing worker is then halted until its device
    // is removed.
    return false;
}

bool FILESYS_getdefaultopts(FILESYSOPTS* opts) {
    // Works before FILE_init too. The caller's size field must be set, since it limits how much is
    // written.
    if (opts == nullptr || opts->size < 1 || opts->size > kMaxOptsRecord) {
        BASALT_RUNTIME_ERROR("set size field first\n");
        return false;
    }
    // Saved first, because the copy below overwrites the field with the library's own record size.
    uint32_t size = opts->size;
    // For a record larger than the library's, the part past the copied options is left as zeros.
    if (size > sizeof(FILESYSOPTS)) std::memset(static_cast<void*>(opts), 0, size);
    std::memcpy(static_cast<void*>(opts), &g_opts, std::min<size_t>(size, sizeof(FILESYSOPTS)));
    return true;
}

bool FILE_setopts(const FILESYSOPTS* opts) {
    if (opts == nullptr || opts->size < 1 || opts->size > sizeof(FILESYSOPTS)) {
        BASALT_RUNTIME_ERROR("set size field first\n");
        return false;
    }
    // Only whole records are taken; a refused one leaves the options alone.
    if (opts->size != sizeof(FILESYSOPTS)) {
        BASALT_RUNTIME_ERROR("size field is incorrect\n");
        return false;
    }
    // These options set the layout of the block, the worker threads or the owner of memory already
    // handed out. The others, such as the retry count and the piece size, can be changed while the
    // library runs.
    if (g_initialised) {
        const char* frozen = nullptr;
        if (opts->allocator != g_opts.allocator)
            frozen = "the malloc function cannot be changed while the File library is initialized\n";
        else if (opts->MaxOpenFiles != g_opts.MaxOpenFiles)
            frozen = "MaxOpenFiles cannot be changed while the File library is initialized\n";
        else if (opts->MaxFileOps != g_opts.MaxFileOps)
            frozen = "MaxFileOps cannot be changed while the File library is initialized\n";
        else if (opts->nSearchLocs != g_opts.nSearchLocs)
            frozen = "nSearchLocs cannot be changed while the File library is initialized\n";
        else if (opts->nSearchPathLength != g_opts.nSearchPathLength)
            frozen = "nSearchPathLength cannot be changed while the File library is initialized\n";
        else if (opts->MaxDevices != g_opts.MaxDevices)
            frozen = "MaxDevices cannot be changed while the File library is initialized\n";
        else if (opts->ThreadStackSize != g_opts.ThreadStackSize)
            frozen = "ThreadStackSize cannot be changed while the File library is initialized\n";
        if (frozen != nullptr) {
            BASALT_RUNTIME_ERROR(frozen);
            return false;
        }
    }
    // A device index has to fit the low byte of an operation handle.
    if (opts->MaxDevices >= 256) {
        BASALT_RUNTIME_ERROR("The maximum number of devices allowed is 256\n");
        return false;
    }
    g_opts = *opts;
    return true;
}

// The size FILE_init demands for a caller's own buffer. It depends on the options, so those have
// to be set before asking. A total beyond 32 bits is answered as UINT32_MAX.
uint32_t iFileBufferSize() {
    uint64_t size = iRequiredSize();
    return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

bool FILE_init(void* buffer, uint32_t size) {
    if (g_opts.allocator == nullptr) {
        BASALT_RUNTIME_ERROR("FILE_init - must supply an allocator using FILE_setopts.");
        return false;
    }
    if (g_initialised) {
        BASALT_RUNTIME_ERROR("File library is already initialized.  Call FILE_restore first.\n");
        return false;
    }
    uint64_t required = iRequiredSize();
    // Without a buffer the library allocates one and ignores the size passed in. A requirement
    // that does not fit 32 bits leaves the buffer null and fails just below.
    if (buffer == nullptr && required < UINT32_MAX) {
        buffer = iAlloc(static_cast<uint32_t>(required), "File System", __FILE__, __LINE__);
        size = static_cast<uint32_t>(required);
        g_ownBlock = buffer;
    }
    if (buffer == nullptr) {
        BASALT_RUNTIME_ERROR("memory buffer is NULL\n");
        return false;
    }
    // An exact match is demanded, which catches options that were changed after the caller asked
    // for the size.
    if (size != required) {
        BASALT_RUNTIME_ERROR("bufsize is incorrect\n");
        return false;
    }

    // Carve the block: state, search locations, search text, operations,
    // handles, devices, each on a 16-byte boundary.
    std::memset(buffer, 0, size);
    // The order and rounding here must agree with iRequiredSize, or the last records would run
    // past the block.
    auto round16 = [](uintptr_t value) { return (value + 15) & ~uintptr_t{15}; };
    uintptr_t at = round16(reinterpret_cast<uintptr_t>(buffer));
    State* state = new (reinterpret_cast<void*>(at)) State;
    at = round16(at + sizeof(State));
    state->searchLocs = reinterpret_cast<char**>(at);
    at = round16(at + sizeof(char*) * g_opts.nSearchLocs);
    state->searchPath = reinterpret_cast<char*>(at);
    at = round16(at + g_opts.nSearchPathLength);
    state->ops = reinterpret_cast<unsigned char*>(at);
    // Needs no rounding, because the slot size is a multiple of 16.
    at += kOpSlotSize * g_opts.MaxFileOps;
    state->handles = reinterpret_cast<Handle*>(at);
    at = round16(at + sizeof(Handle) * g_opts.MaxOpenFiles);
    static_assert(alignof(DeviceRecord) <= 16 && alignof(Handle) <= 16, "records fit the block's alignment");
    state->devices = reinterpret_cast<DeviceRecord*>(at);

    MUTEX_create(MUTEX_clear(&state->opMutex));
    MUTEX_create(MUTEX_clear(&state->handleMutex));
    // Every slot gets a live object at once, which iReleaseOp, iAllocateOp and iTearDown all rely
    // on when they call a destructor.
    for (uint32_t i = 0; i < g_opts.MaxFileOps; ++i)
        state->freeOps.PushBack(new (state->ops + i * kOpSlotSize) FreeOp);
    // Handles are used as zeroed memory, where a null m_pDevice already means closed.
    for (uint32_t i = 0; i < g_opts.MaxOpenFiles; ++i) state->freeHandles.PushBack(&state->handles[i]);
    for (uint32_t i = 0; i < g_opts.MaxDevices; ++i)
        state->freeDevices.PushBack(new (&state->devices[i]) DeviceRecord);
    state->serial = 1;
    MUTEX_create(MUTEX_clear(&state->serialMutex));
    g_state = state;
    // Set before the devices are added, because AddDevice and the search path functions refuse to
    // work on an uninitialised library.
    g_initialised = true;

    // Static, because the device records keep plain pointers to the drivers, and the same objects
    // serve again after a restore and a new init.
    static XboxDevice s_drives[] = {XboxDevice("D:"), XboxDevice("T:"), XboxDevice("U:"), XboxDevice("Z:")};
    bool ok = AddDevice(iNullDevice()) >= 0;
    // With the null device this takes five records, so MaxDevices below 5 makes the init fail; the
    // default of 6 leaves one for another device.
    for (XboxDevice& drive : s_drives) ok = ok && AddDevice(&drive) >= 0;
    if (ok) {
        FILESYS_setsearchpath("D:");
        // FILESYS_setsearchpath returns nothing, so its success is judged by whether a first
        // location is there.
        DeviceRecord* first = g_state->searchLocs[0] != nullptr ? iFindDevice(g_state->searchLocs[0]) : nullptr;
        if (first == nullptr || first->m_pDriver == iNullDevice()) {
            BASALT_RUNTIME_ERROR("Invalid current working directory\n");
            ok = false;
        } else {
            // Started now, so that a drive or thread that cannot start fails the init and not the
            // first open.
            ok = iStartDevice(first);
        }
    }
    if (!ok) {
        // Covers all slots, because removing one that was not in use does nothing.
        for (uint32_t i = 0; i < g_opts.MaxDevices; ++i) RemoveDevice(static_cast<int32_t>(i));
        iTearDown();
        return false;
    }
    // Lets the exit handlers shut the library down if the application does not.
    SYSTEM_addexithandler(&FILE_restore);
    return true;
}

void FILE_restore() {
    if (!g_initialised) {
        BASALT_RUNTIME_ERROR("File library is not initialized.\n");
        return;
    }
    // Stops each worker and drops its operations before the block that holds them goes away.
    for (uint32_t i = 0; i < g_opts.MaxDevices; ++i) RemoveDevice(static_cast<int32_t>(i));
    iTearDown();
    // A later run of the exit handlers must not shut down twice.
    SYSTEM_removeexithandler(&FILE_restore);
}

// ---- devices ----

BasaltFile::Device::Device(const char* name) : m_name{} {
    if (name != nullptr) {
        // The array starts as zeros and its last byte is not copied into, so a long name is cut
        // and still terminated.
        size_t length = std::min<size_t>(std::strlen(name), kNameSize - 1);
        std::memcpy(m_name, name, length);
    }
}

BasaltFile::Device::~Device() = default;
bool BasaltFile::Device::Start() { return true; }
void BasaltFile::Device::Stop() {}
// A device without Write answers 0 bytes, which FILE_save takes as a failure unless there was
// nothing to write.
uint32_t BasaltFile::Device::Write(intptr_t, const void*, uint32_t, Device*, intptr_t) { return 0; }
uint64_t BasaltFile::Device::SortKey(intptr_t) { return 0; }
// False makes a queued delete end with status -2.
bool BasaltFile::Device::Delete(const char*) { return false; }
uint64_t BasaltFile::Device::DeviceQuery() { return 0; }
const char* BasaltFile::Device::Name(const char*, uintptr_t) { return m_name; }
// 0 means no limit on the bytes per read.
uint32_t BasaltFile::Device::LargestTransfer() { return 0; }

// Registers a driver without starting it; the worker is created when the first operation or atomic
// section needs it. The record keeps the pointer, so the driver has to outlive its registration.
int32_t BasaltFile::AddDevice(Device* device) {
    if (!iCheckRunning()) return -1;
    if (device == nullptr) {
        BASALT_RUNTIME_ERROR("Unknown device\n");
        return -1;
    }
    // Records are taken from the front of the free list, which FILE_init fills in index order.
    DeviceRecord* record = g_state->freeDevices.PopFront();
    if (record == nullptr) {
        BASALT_RUNTIME_ERROR(
            "out of devices.  Free some with BasaltFile::RemoveDevice or allocate more by increasing "
            "FILESYSOPTS.MaxDevices.\n");
        return -1;
    }
    record->m_pDriver = device;
    record->m_active = true;
    g_state->activeDevices.PushBack(record);
    return static_cast<int32_t>(iDeviceIndex(record));
}

void BasaltFile::RemoveDevice(int32_t index) {
    if (!iCheckRunning()) return;
    if (index < 0 || static_cast<uint32_t>(index) >= g_opts.MaxDevices) {
        BASALT_RUNTIME_ERROR("Invalid Device handle.\n");
        return;
    }
    DeviceRecord* device = &g_state->devices[index];
    if (!device->m_active) return;
    g_state->activeDevices.Remove(device);
    // Cleared before the worker is stopped, so operation numbers and handles of this device are
    // refused from here on.
    device->m_active = false;
    if (device->m_running.load() != 0) {
        // The flag is set before the signal, so a worker that wakes sees it. A worker parked in
        // iHaltDeviceThread watches the same flag.
        device->m_stop.store(1);
        SIGNAL_set(&device->m_wake);
        while (device->m_running.load() != 0) THREAD_sleep(0);
        // The worker touches nothing of the record after clearing running;
        // waiting for its end keeps no thread behind.
        THREAD_waitexit(&device->m_thread, 0);
        SIGNAL_destroy(&device->m_wake);
        device->m_completion.Set();
        THREAD_destroy(&device->m_thread);
        MUTEX_destroy(&device->m_queueMutex);
        MUTEX_destroy(&device->m_atomicMutex);
        // The driver is stopped after the thread has ended, so the worker cannot call into a
        // stopped driver.
        device->m_pDriver->Stop();
    }
    // Operations left on the device can never complete now.
    iDropOps(device->m_queue);
    iDropOps(device->m_completed);
    device->m_pCurrent = nullptr;
    // The record is put back to its fresh state, since the next AddDevice takes it from the front
    // of the free list.
    device->m_stop.store(0);
    device->m_ceiling.store(kMaxPriority);
    device->m_pDriver = nullptr;
    g_state->freeDevices.PushFront(device);
}

void BasaltFile::iHaltDeviceThread() {
    DeviceRecord* device = t_workerDevice;
    // Threads that are not device workers, such as a caller of FILESYS_fileinfo, are not halted.
    if (device == nullptr) return;
    while (device->m_stop.load() == 0) SIGNAL_wait(&device->m_wake);
}

// ---- search path and device lookup ----

BasaltFile::DeviceRecord* FILESYS_finddevice(const char* path) { return iFindDevice(path); }

void FILESYS_setsearchpath(const char* text) {
    if (!iCheckRunning()) return;
    if (text == nullptr) {
        BASALT_RUNTIME_ERROR("path cannot be NULL\n");
        return;
    }
    size_t length = std::strlen(text);
    // With a length of 1024 the longest accepted text has 1022 characters. A refusal here or below
    // leaves the old search path in place.
    if (length + 1 >= g_opts.nSearchPathLength) {
        BASALT_RUNTIME_ERROR(
            "search path is too long for buffer.  Increase buffer size (FILESYSOPTS.nSearchPathLength)\n");
        return;
    }
    // "D:;T:" has one ';' and so two locations. An empty text counts as one empty location, at
    // which iOpen stops searching.
    size_t locations = 1 + static_cast<size_t>(std::count(text, text + length, ';'));
    if (locations > g_opts.nSearchLocs) {
        BASALT_RUNTIME_ERROR(
            "too many search locations.  Increase number of allocated search locatations "
            "(FILESYSOPTS.nSearchLocs)\n");
        return;
    }
    char* buffer = g_state->searchPath;
    // memmove, because the text may itself lie in the search buffer.
    std::memmove(buffer, text, length + 1);
    for (uint32_t i = 0; i < g_opts.nSearchLocs; ++i) g_state->searchLocs[i] = nullptr;
    char* start = buffer;
    for (size_t i = 0; i < locations; ++i) {
        char* end = std::strchr(start, ';');
        // The text is split in place, so the location pointers stay valid until the next call
        // rewrites the buffer.
        if (end != nullptr) *end = '\0';
        size_t n = std::strlen(start);
        // One trailing separator is dropped, because iOpen puts a '/' between location and path.
        if (n > 0 && (start[n - 1] == '/' || start[n - 1] == '\\')) start[n - 1] = '\0';
        g_state->searchLocs[i] = start;
        if (end == nullptr) break;
        start = end + 1;
    }
}

void FILESYS_addsearchpath(const char* location, bool atFront) {
    if (!iCheckRunning()) return;
    if (location == nullptr) {
        BASALT_RUNTIME_ERROR("path cannot be NULL\n");
        return;
    }
    // Room for the present path, the new location, the ';' and the terminator.
    size_t size = g_opts.nSearchPathLength + std::strlen(location) + 2;
    PathBuffer joined(size);
    // Separate from the joined text, because snprintf must not read from the buffer it writes.
    PathBuffer text(size);
    if (joined.Get() == nullptr || text.Get() == nullptr || !iJoinSearchPath(joined.Get(), size, nullptr))
        return;
    const char* present = joined.Get();
    // With no locations yet, the new one is used alone, without a stray ';'.
    if (present[0] == '\0' && g_state->searchLocs[0] == nullptr)
        std::strcpy(text.Get(), location);
    else if (atFront)
        std::snprintf(text.Get(), size, "%s;%s", location, present);
    else
        std::snprintf(text.Get(), size, "%s;%s", present, location);
    // The result goes through the normal setter, which checks length and count and splits the
    // text.
    FILESYS_setsearchpath(text.Get());
}

bool FILESYS_removesearchpath(const char* location) {
    if (!iCheckRunning()) return false;
    if (location == nullptr) {
        BASALT_RUNTIME_ERROR("path cannot be NULL\n");
        return false;
    }
    size_t length = std::strlen(location);
    // Stored locations have lost their trailing separator, so a name that ends in one could not
    // match.
    if (length > 0 && (location[length - 1] == '/' || location[length - 1] == '\\')) {
        BASALT_RUNTIME_ERROR("Do not put a trailing dirsep character on the path\n");
        return false;
    }
    for (uint32_t i = 0; i < g_opts.nSearchLocs; ++i) {
        const char* present = g_state->searchLocs[i];
        if (present == nullptr) break;
        // An exact, case-sensitive match; the first one found is removed and the search ends.
        if (std::strcmp(present, location) != 0) continue;
        size_t size = g_opts.nSearchPathLength + 1;
        PathBuffer joined(size);
        if (joined.Get() == nullptr || !iJoinSearchPath(joined.Get(), size, present)) return false;
        // The path is joined into a separate buffer first, because the setter overwrites the text
        // the locations point to.
        FILESYS_setsearchpath(joined.Get());
        return true;
    }
    return false;
}

uint64_t FILESYS_devicequery(const char* path) {
    if (!iCheckRunning()) return 0;
    char name[Device::kNameSize];
    iDeviceName(path, name);
    DeviceRecord* device = iLookupDevice(name);
    // Reported as a runtime error, where iFindDevice would use the abort message. The driver is
    // then asked directly on the calling thread.
    if (device == nullptr) {
        BASALT_RUNTIME_ERROR("Unknown device\n");
        return 0;
    }
    return device->m_pDriver->DeviceQuery();
}

// ---- queueing ----

uint32_t FILESYS_open(const char* path, uint32_t mode, int32_t priority, uintptr_t user) {
    // An unknown device makes the lookup null, and iAllocateOp turns that into 0. A nonzero result
    // has to be collected with FILESYS_completeop, or its record stays in use.
    return iAllocateOp<OpenOp>(iFindDevice(path), priority, user, path, mode);
}

uint32_t FILESYS_close(FILESYS_HANDLE file, int32_t priority, uintptr_t user) {
    if (!iCheckHandle(file)) return 0;
    // The handle stays usable until the close is collected. An operation that reaches the worker
    // after that finds it dead and fails.
    return iAllocateOp<CloseOp>(file->m_pDevice, priority, user, file);
}

uint32_t FILESYS_read(FILESYS_HANDLE file, uint32_t offset, void* buffer, uint32_t size, int32_t priority,
                      uintptr_t user) {
    if (!iCheckHandle(file)) return 0;
    // The false keeps the read in one step unless the driver limits its transfers, so urgent work
    // has to wait for all of it.
    return iAllocateOp<ReadOp>(file->m_pDevice, priority, user, file, uint64_t{offset}, buffer, uint64_t{size},
                               false);
}

uint32_t FILESYS_read64(FILESYS_HANDLE file, uint64_t offset, void* buffer, uint64_t size, int32_t priority,
                        uintptr_t user) {
    if (!iCheckHandle(file)) return 0;
    // The true lets ReadPieceSize split the read, so a long load can be interrupted by more urgent
    // operations.
    return iAllocateOp<ReadOp>(file->m_pDevice, priority, user, file, offset, buffer, size, true);
}

uint32_t FILESYS_write(FILESYS_HANDLE file, uint64_t offset, const void* buffer, uint32_t size, int32_t priority,
                       uintptr_t user) {
    if (!iCheckHandle(file)) return 0;
    return iAllocateOp<WriteOp>(file->m_pDevice, priority, user, file, offset, buffer, size);
}

uint32_t FILESYS_size(FILESYS_HANDLE file, int32_t priority, uintptr_t user) {
    if (!iCheckHandle(file)) return 0;
    return iAllocateOp<SizeOp>(file->m_pDevice, priority, user, file);
}

uint32_t FILESYS_exists(const char* path, int32_t priority, uintptr_t user) {
    return iAllocateOp<ExistsOp>(iFindDevice(path), priority, user, path);
}

uint32_t FILESYS_delete(const char* path, int32_t priority, uintptr_t user) {
    // Checked here because the search locations are read before any other check would run.
    if (!iCheckRunning()) return 0;
    if (path == nullptr) path = "";
    if (std::strchr(path, ':') != nullptr) return iAllocateOp<DeleteOp>(iFindDevice(path), priority, user, path);
    // No device: the first search location's device, its name put in front.
    const char* first = g_state->searchLocs[0];
    // A first location without a device name leads to the null device, whose Delete answers false.
    DeviceRecord* device = iFindDevice(first != nullptr ? first : "");
    if (device == nullptr) return 0;
    const char* name = device->m_pDriver->Name();
    if (name == nullptr) name = "";
    size_t nameLength = std::strlen(name);
    size_t pathLength = std::strlen(path);
    // For "\save\a" on "D:" this builds "D:\save\a". The buffer ends with this call, and DeleteOp
    // keeps its own copy.
    PathBuffer full(nameLength + pathLength + 1);
    if (full.Get() == nullptr) return 0;
    std::memcpy(full.Get(), name, nameLength);
    std::memcpy(full.Get() + nameLength, path, pathLength + 1);
    return iAllocateOp<DeleteOp>(device, priority, user, static_cast<const char*>(full.Get()));
}

// ---- completion ----

namespace {

// Under the queue mutex: the operation has not left queue and worker.
bool iPendingLocked(DeviceRecord* device, uint32_t op) {
    // Looked at first, so an operation that has completed is not called pending whatever
    // m_pCurrent says.
    if (iFindIn(device->m_completed, op) != nullptr) return false;
    if (device->m_pCurrent != nullptr && device->m_pCurrent->m_handle == op) return true;
    return iFindIn(device->m_queue, op) != nullptr;
}

}  // namespace

// Waits and reports the status but does not collect: the operation stays on the completed list for
// FILESYS_completeop. It returns the unknown status at once for a number whose device is gone.
int32_t FILESYS_waitop(uint32_t op) {
    DeviceRecord* device = iDeviceOf(op);
    if (device == nullptr) return FILESYS_STATUS_UNKNOWN;
    // The worker would be waiting for itself to finish, so this is refused.
    if (t_workerDevice == device) {
        BASALT_RUNTIME_ERROR("Error - you cannot call FILESYS_waitop from the callback thread\n");
        return FILESYS_STATUS_UNKNOWN;
    }
    const bool mainThread = THREAD_iscurrent(nullptr);
    for (;;) {
        if (device->m_running.load() == 0) return FILESYS_STATUS_UNKNOWN;
        bool pending = false;
        {
            MutexScope lock(&device->m_queueMutex);
            pending = iPendingLocked(device, op);
            // Counted under the same lock as the pending test, so a waiter is registered before
            // the operation can complete. The main thread polls and does not touch the event, so
            // it is not counted.
            if (pending && !mainThread) ++device->m_waiters;
        }
        if (!pending) return FILESYS_getstatus(op);
        if (mainThread) {
            // The main thread keeps the periodic system tasks going while it waits.
            SYSTASK_run();
            THREAD_sleep(1);
            continue;
        }
        // Any completion on the device ends this wait, so the loop checks its own operation again
        // each time.
        device->m_completion.Wait();
        // Only the last waiter to wake resets the event, so no waiter that
        // has seen its operation pending can miss the completion it waits for.
        MutexScope lock(&device->m_queueMutex);
        if (--device->m_waiters == 0) device->m_completion.Reset();
    }
}

int32_t FILESYS_getstatus(uint32_t op) {
    DeviceRecord* device = iDeviceOf(op);
    if (device == nullptr) return FILESYS_STATUS_UNKNOWN;
    int32_t status = FILESYS_STATUS_UNKNOWN;
    MutexScope lock(&device->m_queueMutex);
    // For a completed operation this is 1 for done, -2 for failed or -1 for cancelled.
    if (FileOp* done = iFindIn(device->m_completed, op))
        status = iStatusOf(done);
    else if (iPendingLocked(device, op))
        status = FILESYS_STATUS_PENDING;
    return status;
}

uint64_t FILESYS_completeop(uint32_t op) {
    DeviceRecord* device = iDeviceOf(op);
    FileOp* record = nullptr;
    if (device != nullptr) {
        MutexScope lock(&device->m_queueMutex);
        record = iFindIn(device->m_completed, op);
        // Taken off the list under the mutex, so of two threads that collect the same number one
        // gets the record and the other the error.
        if (record != nullptr) device->m_completed.Remove(record);
    }
    if (record == nullptr) {
        BASALT_RUNTIME_ERROR("FILESYS_completeop - OPERATION NOT FOUND IN COMPLETED LIST.\n");
        return 0;
    }
    // Runs on the calling thread without the mutex. For a close, and for an open that was
    // cancelled, the driver's Close is called from here.
    uint64_t result = record->Complete();
    record->m_handle = 0;
    // After this the number is unknown, and the slot may already hold another operation.
    iReleaseOp(record);
    return result;
}

void FILESYS_callbackop(uint32_t op, FILESYS_CALLBACK function) {
    if (function == nullptr) {
        BASALT_RUNTIME_ERROR("callback is NULL\n");
        return;
    }
    DeviceRecord* device = iDeviceOf(op);
    bool known = false;
    if (device != nullptr) {
        // Test and action share one lock, so the operation cannot complete between them and miss
        // its callback.
        MutexScope lock(&device->m_queueMutex);
        if (FileOp* done = iFindIn(device->m_completed, op)) {
            known = true;
            // Already finished: the callback runs at once, on this thread and with the queue mutex
            // held. Otherwise it is stored for the worker to call.
            function(op, iStatusOf(done), done->m_user);
        } else if (iPendingLocked(device, op)) {
            known = true;
            FileOp* pending = device->m_pCurrent != nullptr && device->m_pCurrent->m_handle == op
                                  ? device->m_pCurrent
                                  : iFindIn(device->m_queue, op);
            pending->m_callback = function;
        }
    }
    if (!known) BASALT_RUNTIME_ERROR("FILESYS_callbackop - UNKNOWN FILEOP.\n");
}

void FILESYS_cancelop(uint32_t op) {
    DeviceRecord* device = iDeviceOf(op);
    if (device == nullptr) return;
    MutexScope lock(&device->m_queueMutex);
    // Unknown, completed and already collected operations are ignored without a report.
    if (iPendingLocked(device, op)) {
        // One that is not in the queue is with the worker. It is marked, finishes its present
        // step, and then completes as cancelled.
        FileOp* pending = iFindIn(device->m_queue, op);
        if (pending == nullptr) pending = device->m_pCurrent;
        pending->Cancel(device);
    }
}

void FILESYS_setpriority(uint32_t op, int32_t priority) {
    if (priority < 0 || priority > static_cast<int32_t>(kMaxPriority)) {
        BASALT_RUNTIME_ERROR("Priority out of range.  Must be 0-255.\n");
        return;
    }
    DeviceRecord* device = iDeviceOf(op);
    if (device == nullptr) return;
    {
        MutexScope lock(&device->m_queueMutex);
        // An operation that is executing is not in the queue and keeps its priority. A read in
        // pieces can be changed while it waits between two of them.
        if (FileOp* queued = iFindIn(device->m_queue, op)) {
            // Taken out and inserted again, because changing the priority in place would break the
            // sorted order.
            device->m_queue.Remove(queued);
            queued->m_priority = static_cast<uint8_t>(priority);
            iInsertLocked(device, queued);
        }
    }
    // The new priority may bring the operation under the ceiling, so the worker has to look again.
    SIGNAL_set(&device->m_wake);
}

uintptr_t FILESYS_atomic(FILESYS_ATOMICFUNC function, BasaltFile::DeviceRecord* device, int32_t priority,
                         uintptr_t argument) {
    if (device == nullptr) {
        BASALT_RUNTIME_ERROR("FILESYS_atomic - device must not be NULL.\n");
        return 0;
    }
    // The device is started first, because its atomic mutex does not exist before that.
    if (!iCheckRunning() || function == nullptr || !iStartDevice(device)) return 0;
    MutexScope lock(&device->m_atomicMutex);
    uint32_t ceiling = device->m_ceiling.load();
    // A nested section may be as urgent as the outer one or more so: under a ceiling of 100,
    // priority 99 is accepted and 120 refused, since its own operations could never start.
    if (priority < 0 || static_cast<uint32_t>(priority) > ceiling) {
        BASALT_RUNTIME_ERROR("FILESYS_atomic - CALLED AT PRIORITY LOWER THAN CURRENT DEVICE PRIORITY.\n");
        return 0;
    }
    // At 100, a queued operation of priority 120 stays put while those from 0 to 100 run,
    // including ones queued by other threads.
    device->m_ceiling.store(static_cast<uint32_t>(priority));
    uintptr_t result = function(priority, argument);
    // The old value and not 255, so that an outer section keeps its ceiling after a nested one
    // ends.
    device->m_ceiling.store(ceiling);
    // Operations held back by the ceiling may run now, and nothing else would wake the worker for
    // them.
    SIGNAL_set(&device->m_wake);
    return result;
}

// ---- direct ----

bool FILESYS_fileinfo(const char* path, uint32_t mode, uint64_t* sortKey, uint64_t* size) {
    // Cleared before the first test, so every failure leaves zeros.
    if (sortKey != nullptr) *sortKey = 0;
    if (size != nullptr) *size = 0;
    DeviceRecord* device = iFindDevice(path);
    if (device == nullptr) return false;
    if (path == nullptr) path = "";
    size_t length = std::strlen(path);
    PathBuffer copy(length + 1);
    if (copy.Get() == nullptr) return false;
    // Drivers rewrite separators in the path, so they get a copy and not the caller's string.
    std::memcpy(copy.Get(), path, length + 1);
    Handle* handle = kBadHandle;
    // Runs on the calling thread without queueing, so it does not wait for other operations. The
    // added flags keep a missing file quiet and the open read-only.
    if (iOpen(copy.Get(), mode | FILESYS_MODE_NOFAILCALLBACK | FILESYS_MODE_READONLY, device, &handle) == -1)
        return false;
    // A probe in `mode` gives no handle; the answer is then true and both values stay 0.
    if (iHandleInPool(handle)) {
        // Uses the handle's device, which differs from the looked-up one when the file came from
        // the search path.
        if (sortKey != nullptr) *sortKey = handle->m_pDevice->m_pDriver->SortKey(handle->m_fileId);
        if (size != nullptr) *size = handle->m_size;
        iCloseHandle(handle);
    }
    return true;
}

bool FILESYS_filesize(const char* path, uint32_t mode, uint64_t* size) {
    return FILESYS_fileinfo(path, mode, nullptr, size);
}

void FILESYS_settracecallback(FILESYS_TRACEFUNC function, uintptr_t user) {
    // The value goes first: a worker loads the function before the value, so when it sees the new
    // function the new value is there too.
    g_traceUser.store(user);
    g_trace.store(function);
}

// ---- synchronous helpers ----

namespace {

// Turns an operation number into its result. Failed operations are collected as well, which
// returns their record to the pool; those and operations that were never queued answer 0.
uint64_t iSyncFinish(uint32_t op) {
    if (op == 0) return 0;
    if (FILESYS_waitop(op) == FILESYS_STATUS_UNKNOWN) return 0;
    return FILESYS_completeop(op);
}

}  // namespace

// Null on failure, because a failed open completes with 0.
FILESYS_HANDLE iSyncOpen(const char* path, uint32_t mode, int32_t priority) {
    return reinterpret_cast<FILESYS_HANDLE>(
        static_cast<uintptr_t>(iSyncFinish(FILESYS_open(path, mode, priority, 0))));
}

// Answers the bytes read, which is less than `size` at the end of the file or after a failure;
// callers compare the two.
uint64_t iSyncRead(FILESYS_HANDLE file, uint64_t offset, void* buffer, uint64_t size, int32_t priority) {
    return iSyncFinish(FILESYS_read64(file, offset, buffer, size, priority, 0));
}

uint64_t iSyncWrite(FILESYS_HANDLE file, uint64_t offset, const void* buffer, uint32_t size, int32_t priority) {
    return iSyncFinish(FILESYS_write(file, offset, buffer, size, priority, 0));
}

// Closes the file: it queues the close and collects it, so the handle is dead when this returns.
bool iSyncHandleOp(FILESYS_HANDLE file, int32_t priority) {
    return iSyncFinish(FILESYS_close(file, priority, 0)) != 0;
}

// Answers 0 for an empty file and for a failed query alike.
uint64_t iSyncSize(FILESYS_HANDLE file, int32_t priority) {
    return iSyncFinish(FILESYS_size(file, priority, 0));
}

// Tells whether the named file can be opened, by way of a probe on the worker.
bool iSyncNameOp(const char* path, int32_t priority) {
    return iSyncFinish(FILESYS_exists(path, priority, 0)) != 0;
}

// True when the driver reported the file as deleted.
bool iSyncDelete(const char* path, int32_t priority) {
    return iSyncFinish(FILESYS_delete(path, priority, 0)) != 0;
}
