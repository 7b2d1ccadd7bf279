// Overlapped transfers over positioned reads and writes, with the manual
// completion mode that tests drive.
#include "platform/kernel/overlapped.h"

#include <pthread.h>

#include <cerrno>

#include "platform/kernel/sync.h"

namespace platform::kernel {

namespace {

// Guards the mode, the queue of running transfers and every record's state.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
TransferCompletion g_mode = TransferCompletion::Immediate;
// Singly linked through nextRunning, oldest first. Head and tail are both null when the queue is
// empty. The queue links the callers' records and owns none of them.
Overlapped* g_runningHead = nullptr;
Overlapped* g_runningTail = nullptr;

struct Locked {
    Locked() { pthread_mutex_lock(&g_lock); }
    ~Locked() { pthread_mutex_unlock(&g_lock); }
};

bool Fail(int code) {
    detail::SetLastErrorCode(code);
    return false;
}

// Does the transfer itself and marks the record ended; called with the lock held.
void EndLocked(Overlapped* o) {
    // The offset is read here, not in Start, so a queued record must keep its offset unchanged
    // until it ends. The blocking transfer runs under g_lock, so other overlapped calls wait for
    // it.
    const int64_t moved = o->write ? FileWriteAt(o->file, o->offset, o->buffer, o->count)
                                   : FileReadAt(o->file, o->offset, o->buffer, o->count);
    // Read the code at once, before another call on this thread can replace it.
    o->error = moved < 0 ? LastErrorCode() : 0;
    o->transferred = moved < 0 ? 0 : static_cast<uint32_t>(moved);
    o->state = Overlapped::State::Ended;
    o->buffer = nullptr;
    // Set comes after the fields are filled in. It takes g_waitLock while g_lock is held, so code
    // holding g_waitLock must not take g_lock.
    if (o->event != nullptr) o->event->Set();
}

// Takes the record out of the running queue; called with the lock held.
bool UnqueueLocked(Overlapped* o) {
    Overlapped* previous = nullptr;
    for (Overlapped* at = g_runningHead; at != nullptr; previous = at, at = at->nextRunning) {
        if (at != o) continue;
        (previous != nullptr ? previous->nextRunning : g_runningHead) = o->nextRunning;
        // When the last record leaves, the tail moves back to its predecessor; for a sole record
        // that is null, which matches the now empty head.
        if (g_runningTail == o) g_runningTail = previous;
        o->nextRunning = nullptr;
        return true;
    }
    return false;
}

bool Start(FileHandle file, void* buffer, uint32_t count, bool write, Overlapped* o,
           uint32_t* transferred) {
    if (o == nullptr || (buffer == nullptr && count > 0)) return Fail(EFAULT);
    if (file < 0) return Fail(EBADF);
    Locked lock;
    // Must precede the writes below: relinking a queued record would overwrite its nextRunning and
    // lose the records behind it. An ended record may be started again directly.
    if (o->state == Overlapped::State::Running) return Fail(EBUSY);
    o->state = Overlapped::State::Running;
    o->write = write;
    o->file = file;
    o->buffer = buffer;
    o->count = count;
    o->error = 0;
    o->transferred = 0;
    if (g_mode == TransferCompletion::Manual) {
        o->nextRunning = nullptr;
        (g_runningTail != nullptr ? g_runningTail->nextRunning : g_runningHead) = o;
        g_runningTail = o;
        // Not a failure: the record is queued, and no bytes move until EndLocked runs for it.
        return Fail(kErrorIoPending);
    }
    EndLocked(o);
    if (o->error != 0) return Fail(o->error);
    if (transferred != nullptr) *transferred = o->transferred;
    detail::SetLastErrorCode(0);
    return true;
}

}  // namespace

bool FileReadOverlapped(FileHandle file, void* buffer, uint32_t count, Overlapped* overlapped,
                        uint32_t* transferred) {
    return Start(file, buffer, count, false, overlapped, transferred);
}

bool FileWriteOverlapped(FileHandle file, const void* buffer, uint32_t count,
                         Overlapped* overlapped, uint32_t* transferred) {
    // The buffer is only read; the record keeps one pointer for both directions.
    return Start(file, const_cast<void*>(buffer), count, true, overlapped, transferred);
}

bool FileOverlappedResult(Overlapped* overlapped, uint32_t* transferred, bool wait) {
    if (overlapped == nullptr) return Fail(EFAULT);
    Locked lock;
    switch (overlapped->state) {
    case Overlapped::State::Idle: return Fail(EINVAL);
    case Overlapped::State::Running:
        if (!wait) return Fail(kErrorIoIncomplete);
        // A waited-for record ends out of turn: with A, B and C queued, waiting on B leaves A and
        // C in order.
        UnqueueLocked(overlapped);
        EndLocked(overlapped);
        break;
    case Overlapped::State::Ended: break;
    }
    // Written before the error check, so a failed or cancelled transfer reports 0 bytes. The state
    // stays Ended, so asking again gives the same answer.
    if (transferred != nullptr) *transferred = overlapped->transferred;
    if (overlapped->error != 0) return Fail(overlapped->error);
    detail::SetLastErrorCode(0);
    return true;
}

bool FileCancelOverlapped(Overlapped* overlapped) {
    if (overlapped == nullptr) return Fail(EFAULT);
    Locked lock;
    if (overlapped->state != Overlapped::State::Running) return Fail(EINVAL);
    UnqueueLocked(overlapped);
    overlapped->state = Overlapped::State::Ended;
    overlapped->error = kErrorOperationAborted;
    overlapped->transferred = 0;
    overlapped->buffer = nullptr;
    if (overlapped->event != nullptr) overlapped->event->Set();
    return true;
}

TransferCompletion SetTransferCompletion(TransferCompletion mode) {
    Locked lock;
    const TransferCompletion previous = g_mode;
    // Only Start looks at the mode. Transfers already queued stay queued after a switch to
    // Immediate, until they are completed, waited for or cancelled.
    g_mode = mode;
    return previous;
}

size_t CompletePendingTransfers(size_t max) {
    Locked lock;
    size_t ended = 0;
    // The lock is held for the whole batch, so no new transfer can join the queue between two
    // completions.
    while (ended < max && g_runningHead != nullptr) {
        Overlapped* o = g_runningHead;
        UnqueueLocked(o);
        EndLocked(o);
        ++ended;
    }
    return ended;
}

size_t PendingTransferCount() {
    Locked lock;
    size_t count = 0;
    for (Overlapped* at = g_runningHead; at != nullptr; at = at->nextRunning) ++count;
    return count;
}

}  // namespace platform::kernel
