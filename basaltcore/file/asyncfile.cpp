#include "basaltcore/file/asyncfile.h"

#include <algorithm>
#include <cstring>

#include "basaltcore/debug/abort.h"
#include "basaltcore/file/file.h"
#include "basaltcore/file/filebuffer.h"
#include "basaltcore/file/rtlist.h"
#include "basaltcore/system/thread.h"
#include "basaltcore/system/timer.h"
#include "common/allocator.h"


namespace {

// The first operation of a request is queued at this priority, every later
// one a step more urgent, so a started chain finishes before new ones begin.
constexpr int32_t kFirstPriority = 100;
constexpr int32_t kStepPriority = 99;

constexpr uint32_t kIndexMask = 0xFFu;
constexpr uint32_t kSerialStep = 0x100u;

// A load's buffer word before the file size is known.
constexpr uintptr_t kBufferPending = 1;

enum class Kind : uint8_t { Load, LoadAt, Read };
// The operation in flight.
enum class Step : uint8_t { Open, Size, Read, Close };

struct Request {
    uint32_t handle;  // serial + index; the index alone while free
    Request* m_pLink;  // next free block
    uint32_t transferred;
    uint8_t released;
    uint8_t cancelled;
    Kind kind;
    Step step;
    uintptr_t buffer;  // load: kBufferPending until the size is known, then the buffer
    ASYNCFILE_CALLBACK callback;
    uint32_t operation;  // 0 once the request has finished
    FILESYS_HANDLE file;
    uint32_t offset;
    // Load: first the flags, then the size, then the bytes still to read.
    uint32_t count;
    unsigned char* destination;
};

bool g_initialised = false;
Request* g_blocks = nullptr;
uint32_t g_count = 0;
IAllocator* g_blockAllocator = nullptr;  // the allocator that holds g_blocks
BasaltFile::RuntimeList<Request> g_free;
uint32_t g_serial = 0;
MUTEX g_mutex{};

// The operation whose callback FILESYS_callbackop is installing on this
// thread. When it has completed already the library calls the callback at
// once; the step then runs in the installer's loop instead of one frame
// deeper, so a chain of fast completions cannot grow the stack.
thread_local uint32_t t_installing = 0;
thread_local bool t_completedInline = false;
// 1 + the device index of the worker whose completion step runs on this
// thread, 0 elsewhere: waiting there for that device's work would never end.
thread_local uint32_t t_stepDevice = 0;

// Bytes per read. A piece size of 0 leaves reads uncut, as it does for the
// file system's own reads.
uint32_t iPieceSize() {
    uint32_t piece = BasaltFile::iFileOptions().ReadPieceSize;
    return piece != 0 ? piece : UINT32_MAX;
}

void* iAlloc(uint32_t size, const char* name, uint32_t flags, int line, IAllocator** used) {
    return BasaltFile::iFileBufferAlloc(size, name, flags, __FILE__, line, used);
}

void iFreeBuffer(uintptr_t buffer) {
    if (buffer == 0 || buffer == kBufferPending) return;
    BasaltFile::iFileBufferFree(reinterpret_cast<void*>(buffer));
}

void iReport(const char* text) { BASALT_abortmessage("%s", text); }

bool iCheckInit(const char* message) {
    if (g_initialised) return true;
    iReport(message);
    return false;
}

// Under the mutex: the block a handle names while it still holds that handle.
Request* iFindLocked(uint32_t handle) {
    if (!g_initialised || handle < kSerialStep) return nullptr;
    uint32_t index = handle & kIndexMask;
    if (index >= g_count) return nullptr;
    Request* request = &g_blocks[index];
    return request->handle == handle ? request : nullptr;
}

uint32_t iIndex(const Request* request) { return static_cast<uint32_t>(request - g_blocks); }

// Under the mutex: back to the free list; the old handle is no longer recognised.
void iFreeLocked(Request* request) {
    if (request->cancelled != 0 && request->kind == Kind::Load) iFreeBuffer(request->buffer);
    request->buffer = 0;
    request->handle = iIndex(request);
    request->operation = 0;
    request->callback = nullptr;
    g_free.PushBack(request);
}

// Takes a free block and gives it a new handle; null when none is free.
Request* iTake() {
    MutexScope lock(&g_mutex);
    Request* request = g_free.PopFront();
    if (request != nullptr) {
        g_serial += kSerialStep;
        if (g_serial == 0) g_serial = kSerialStep;
        request->handle = g_serial + iIndex(request);
        request->transferred = 0;
        request->released = 0;
        request->cancelled = 0;
        request->callback = nullptr;
        request->operation = 0;
        request->file = nullptr;
        request->offset = 0;
        request->count = 0;
        request->destination = nullptr;
        request->buffer = 0;
    }
    return request;
}

void iStepCallback(uint32_t op, int32_t status, uintptr_t user);

// Makes `op` the request's operation in flight and installs the step
// callback. True when the operation had completed already: the caller then
// runs the step itself. False when the worker will run it.
bool iInstall(Request* request, uint32_t op, Step step) {
    {
        MutexScope lock(&g_mutex);
        request->operation = op;
        request->step = step;
    }
    const uint32_t outerOp = t_installing;
    const bool outerInline = t_completedInline;
    t_installing = op;
    t_completedInline = false;
    FILESYS_callbackop(op, &iStepCallback);
    const bool inlineDone = t_completedInline;
    t_installing = outerOp;
    t_completedInline = outerInline;
    return inlineDone;
}

// Ends the request: no operation in flight any more.
void iFinish(Request* request) {
    uint32_t handle = 0;
    ASYNCFILE_CALLBACK callback = nullptr;
    bool cancelled = false;
    {
        MutexScope lock(&g_mutex);
        request->operation = 0;
        handle = request->handle;
        callback = request->callback;
        cancelled = request->cancelled != 0;
        if (cancelled && request->released == 0) iFreeLocked(request);
    }
    if (!cancelled && callback != nullptr) callback(handle);
}

// Queues the next operation, or reports and answers 0.
uint32_t iQueued(uint32_t op, const char* failure) {
    if (op == 0) iReport(failure);
    return op;
}

uint32_t iQueueRead(Request* request, const char* failure) {
    uint32_t piece = std::min(request->count, iPieceSize());
    return iQueued(FILESYS_read(request->file, request->offset, request->destination, piece, kStepPriority,
                                reinterpret_cast<uintptr_t>(request)),
                   failure);
}

uint32_t iQueueClose(Request* request, const char* failure) {
    return iQueued(FILESYS_close(request->file, kStepPriority, reinterpret_cast<uintptr_t>(request)), failure);
}

// One step: collects the finished operation and queues the next one
// (answering it and what it is), or finishes the request (answering 0).
uint32_t iAdvance(Request* request, uint32_t op, Step* next) {
    const uint64_t result = FILESYS_completeop(op);
    bool cancelled = false;
    Step step = Step::Open;
    {
        MutexScope lock(&g_mutex);
        cancelled = request->cancelled != 0;
        step = request->step;
    }
    const bool load = request->kind == Kind::Load;
    uint32_t queued = 0;
    switch (step) {
    case Step::Open:
        request->file = reinterpret_cast<FILESYS_HANDLE>(static_cast<uintptr_t>(result));
        if (request->file == nullptr) break;
        if (cancelled) {
            *next = Step::Close;
            queued = iQueueClose(request, "ASYNCFILE_load[at] - unable to initiate file close\n");
        } else if (load) {
            *next = Step::Size;
            queued = iQueued(FILESYS_size(request->file, kStepPriority, reinterpret_cast<uintptr_t>(request)),
                             "ASYNCFILE_load - unable to initiate file size get\n");
        } else {
            *next = Step::Read;
            queued = iQueueRead(request, "ASYNCFILE_loadat - unable to initiate file read\n");
        }
        break;
    case Step::Size: {
        if (cancelled) {
            *next = Step::Close;
            queued = iQueueClose(request, "ASYNCFILE_load - unable to initiate file close\n");
            break;
        }
        const uint32_t flags = request->count;
        void* buffer = nullptr;
        // A size the read counts cannot hold is a buffer that cannot be made.
        if (result <= UINT32_MAX) buffer = iAlloc(static_cast<uint32_t>(result), "ASYNCFILE BUF", flags, __LINE__, nullptr);
        if (buffer == nullptr) {
            iReport("Destination buffer failed to allocate");
            // Finish with no data rather than read into nothing.
            {
                MutexScope lock(&g_mutex);
                request->buffer = 0;
            }
            request->count = 0;
            request->destination = nullptr;
            *next = Step::Close;
            queued = iQueueClose(request, "ASYNCFILE_load - unable to initiate file close\n");
            break;
        }
        {
            MutexScope lock(&g_mutex);
            request->buffer = reinterpret_cast<uintptr_t>(buffer);
        }
        request->count = static_cast<uint32_t>(result);
        request->destination = static_cast<unsigned char*>(buffer);
        *next = Step::Read;
        queued = iQueueRead(request, "ASYNCFILE_load - unable to initiate file read\n");
        break;
    }
    case Step::Read: {
        const uint32_t got = static_cast<uint32_t>(std::min<uint64_t>(result, request->count));
        request->transferred += got;
        request->destination += got;
        const bool read = request->kind == Kind::Read;
        if (got < iPieceSize() || cancelled) {
            if (read) break;
            *next = Step::Close;
            queued = iQueueClose(request, "ASYNCFILE_load[at] - unable to initiate file close\n");
            break;
        }
        request->offset += got;
        request->count -= got;
        *next = Step::Read;
        queued = iQueueRead(request, read ? "ASYNCFILE_read - unable to initiate file read\n"
                                          : "ASYNCFILE_load[at] - unable to initiate file read\n");
        break;
    }
    case Step::Close:
        break;
    }
    if (queued == 0) iFinish(request);
    return queued;
}

// Runs steps until an operation is left to the worker or the request finished.
void iDrive(Request* request, uint32_t op) {
    while (op != 0) {
        Step step = Step::Close;
        uint32_t next = iAdvance(request, op, &step);
        if (next == 0 || !iInstall(request, next, step)) return;
        op = next;
    }
}

void iStepCallback(uint32_t op, int32_t, uintptr_t user) {
    if (op == t_installing) {
        t_completedInline = true;
        return;
    }
    const uint32_t outer = t_stepDevice;
    t_stepDevice = (op & kIndexMask) + 1;
    iDrive(reinterpret_cast<Request*>(user), op);
    t_stepDevice = outer;
}

// Common tail of the three starts: the first operation is queued; install
// its step, or give the block back when it could not be queued.
uint32_t iStart(Request* request, uint32_t op, Step step, const char* failure) {
    if (op == 0) {
        iReport(failure);
        MutexScope lock(&g_mutex);
        iFreeLocked(request);
        return 0;
    }
    const uint32_t handle = request->handle;
    if (iInstall(request, op, step)) iDrive(request, op);
    return handle;
}

}  // namespace

void ASYNCFILE_init(uint32_t count, uint32_t flags) {
    if (g_initialised) {
        iReport("ASYNCFILE_init - already initialized\n");
        return;
    }
    if (count > ASYNCFILE_MAX_REQUESTS) {
        iReport("ASYNCFILE_init - too many async requests specified (max 256)\n");
        return;
    }
    IAllocator* allocator = nullptr;
    void* block = iAlloc(static_cast<uint32_t>(sizeof(Request) * count), "ASYNCFILE", flags, __LINE__, &allocator);
    if (block == nullptr) {
        iReport("ASYNCFILE_init - unable to allocate request blocks\n");
        return;
    }
    std::memset(block, 0, sizeof(Request) * count);
    g_blocks = static_cast<Request*>(block);
    g_blockAllocator = allocator;
    g_count = count;
    g_free.Clear();
    for (uint32_t i = 0; i < count; ++i) {
        Request* request = &g_blocks[i];
        request->handle = i;
        request->operation = 0;
        g_free.PushBack(request);
    }
    g_serial = 0;
    MUTEX_create(MUTEX_clear(&g_mutex));
    g_initialised = true;
}

void ASYNCFILE_restore() {
    if (!g_initialised) return;
    for (uint32_t i = 0; i < g_count; ++i) {
        uint32_t handle = 0;
        {
            MutexScope lock(&g_mutex);
            handle = g_blocks[i].handle;
        }
        if (handle >= kSerialStep) ASYNCFILE_cancel(handle);
    }
    for (;;) {
        bool inFlight = false;
        {
            MutexScope lock(&g_mutex);
            for (uint32_t i = 0; i < g_count && !inFlight; ++i) inFlight = g_blocks[i].operation != 0;
        }
        if (!inFlight) break;
        SYSTASK_run();
        THREAD_sleep(0);
    }
    // The last step to finish may still be leaving the lock.
    {
        MutexScope lock(&g_mutex);
        g_initialised = false;
    }
    MUTEX_destroy(&g_mutex);
    if (g_blockAllocator != nullptr) g_blockAllocator->Free(g_blocks, 0);
    g_blocks = nullptr;
    g_blockAllocator = nullptr;
    g_count = 0;
    g_free.Clear();
}

uint32_t ASYNCFILE_load(const char* path, uint32_t flags) {
    if (!iCheckInit("ASYNCFILE_load - Not initialized with ASYNCFILE_init\n")) return 0;
    Request* request = iTake();
    if (request == nullptr) {
        iReport("ASYNCFILE_load - out of async request blocks\n");
        return 0;
    }
    request->kind = Kind::Load;
    request->buffer = kBufferPending;
    request->count = flags;
    uint32_t op = FILESYS_open(path, FILESYS_MODE_READONLY, kFirstPriority, reinterpret_cast<uintptr_t>(request));
    return iStart(request, op, Step::Open, "ASYNCFILE_load - unable to initiate file open\n");
}

uint32_t ASYNCFILE_loadat(const char* path, void* buffer, uint32_t bufferSize) {
    if (!iCheckInit("ASYNCFILE_loadat - Not initialized with ASYNCFILE_init\n")) return 0;
    if (buffer == nullptr && bufferSize != 0) {
        iReport("ASYNCFILE_loadat - buffer is NULL\n");
        return 0;
    }
    Request* request = iTake();
    if (request == nullptr) {
        iReport("ASYNCFILE_loadat - out of async request blocks\n");
        return 0;
    }
    if (bufferSize == 0) iReport("ASYNCFILE_loadat - buffer size must be > 0 bytes\n");
    request->kind = Kind::LoadAt;
    request->count = bufferSize;
    request->destination = static_cast<unsigned char*>(buffer);
    uint32_t op = FILESYS_open(path, FILESYS_MODE_READONLY, kFirstPriority, reinterpret_cast<uintptr_t>(request));
    return iStart(request, op, Step::Open, "ASYNCFILE_loadat - unable to initiate file open");
}

uint32_t ASYNCFILE_read(FILESYS_HANDLE file, uint32_t offset, void* buffer, uint32_t count) {
    if (!iCheckInit("ASYNCFILE_read - Not initialized with ASYNCFILE_init\n")) return 0;
    if (buffer == nullptr && count != 0) {
        iReport("ASYNCFILE_read - buffer is NULL\n");
        return 0;
    }
    Request* request = iTake();
    if (request == nullptr) {
        iReport("ASYNCFILE_read - out of async request blocks\n");
        return 0;
    }
    request->kind = Kind::Read;
    request->file = file;
    request->offset = offset;
    request->count = count;
    request->destination = static_cast<unsigned char*>(buffer);
    uint32_t piece = std::min(count, iPieceSize());
    uint32_t op = FILESYS_read(file, offset, buffer, piece, kFirstPriority, reinterpret_cast<uintptr_t>(request));
    return iStart(request, op, Step::Read, "ASYNCFILE_read - unable to initiate file read\n");
}

void ASYNCFILE_setcallback(uint32_t handle, ASYNCFILE_CALLBACK function) {
    if (!iCheckInit("ASYNCFILE_setcallback - Not initialized with ASYNCFILE_init\n")) return;
    const char* refusal = nullptr;
    bool finished = false;
    {
        MutexScope lock(&g_mutex);
        Request* request = iFindLocked(handle);
        if (request == nullptr) {
            refusal = "ASYNCFILE_setcallback - unknown request handle\n";
        } else if (request->callback != nullptr) {
            refusal = "ASYNCFILE_setcallback - callback already installed\n";
        } else {
            request->callback = function;
            finished = request->operation == 0;
        }
    }
    if (refusal != nullptr) {
        iReport(refusal);
        return;
    }
    if (finished && function != nullptr) function(handle);
}

int32_t ASYNCFILE_getstatus(uint32_t handle) {
    if (!iCheckInit("ASYNCFILE_getstatus - Not initialized with ASYNCFILE_init\n")) return ASYNCFILE_STATUS_UNKNOWN;
    MutexScope lock(&g_mutex);
    const Request* request = iFindLocked(handle);
    int32_t status = ASYNCFILE_STATUS_UNKNOWN;
    if (request != nullptr) status = request->operation == 0 ? ASYNCFILE_STATUS_FINISHED : ASYNCFILE_STATUS_PENDING;
    return status;
}

int32_t ASYNCFILE_release(uint32_t handle, void** buffer, uint32_t* count) {
    if (buffer != nullptr) *buffer = nullptr;
    if (count != nullptr) *count = 0;
    if (!iCheckInit("ASYNCFILE_release - Not initialized with ASYNCFILE_init\n")) return -1;
    Request* request = nullptr;
    uint32_t onOwnWorker = 0;
    bool again = false;
    {
        MutexScope lock(&g_mutex);
        request = iFindLocked(handle);
        if (request == nullptr || request->cancelled != 0) return -1;
        const uint32_t inFlight = request->operation;
        if (inFlight != 0 && t_stepDevice == (inFlight & kIndexMask) + 1) {
            onOwnWorker = inFlight;
        } else {
            again = request->released != 0;
            request->released = 1;
        }
    }
    if (onOwnWorker != 0) {
        // On the worker that has to run the rest of the chain: waiting would
        // never end. The file system reports the wait it refuses.
        FILESYS_waitop(onOwnWorker);
        return -1;
    }
    if (again) iReport("ASYNCFILE_release - release called more than once for this request\n");

    for (;;) {
        bool ours = false;
        uint32_t op = 0;
        {
            MutexScope lock(&g_mutex);
            ours = request->handle == handle;
            op = ours ? request->operation : 0;
        }
        if (!ours) return -1;  // an earlier release freed it meanwhile
        if (op == 0) break;
        FILESYS_waitop(op);
        bool moved = false;
        {
            MutexScope lock(&g_mutex);
            moved = request->handle != handle || request->operation != op;
        }
        // Done but not yet collected: its step is about to run.
        if (!moved) THREAD_sleep(0);
    }

    MutexScope lock(&g_mutex);
    int32_t result = -1;
    if (request->handle == handle) {
        if (request->cancelled == 0) {
            if (buffer != nullptr) *buffer = request->destination - request->transferred;
            if (count != nullptr) *count = request->transferred;
            result = 1;
        }
        iFreeLocked(request);
    }
    return result;
}

int32_t ASYNCFILE_cancel(uint32_t handle) {
    if (!iCheckInit("ASYNCFILE_cancel - Not initialized with ASYNCFILE_init\n")) return -1;
    uint32_t op = 0;
    {
        MutexScope lock(&g_mutex);
        Request* request = iFindLocked(handle);
        if (request == nullptr || request->cancelled != 0 || (request->operation == 0 && request->released != 0))
            return -1;
        request->cancelled = 1;
        op = request->operation;
        if (op == 0) iFreeLocked(request);  // finished and not released
    }
    // A queued operation completes at once with status -1 and its step winds
    // the chain down on this thread; an executing one finishes its step first.
    if (op != 0) FILESYS_cancelop(op);
    return 1;
}
