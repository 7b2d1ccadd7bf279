#pragma once

// Overlapped file transfers: positioned reads and writes that end either at
// once or later, with a record that the caller polls or waits on.
//
// A transfer starts with FileReadOverlapped or FileWriteOverlapped at the
// offset held in its Overlapped record. It either ends at once (true, with the
// count) or is left running (false, LastErrorCode kErrorIoPending); any other
// failure returns false with an errno-style code. The end of a running
// transfer is observed with FileOverlappedResult, which polls
// (kErrorIoIncomplete while it runs) or waits. The record's event, when it
// has one, is set when the transfer ends. The record and the buffer belong to
// the transfer until its end has been observed or it was cancelled.
//
// Completion modes: Immediate (the default) does the transfer on the calling
// thread, so it always ends at once; the host's page cache makes that as fast
// as a plain positioned read. Manual keeps every transfer running until a
// test ends it with CompletePendingTransfers (or a waiting result query ends
// it there and then, as if the device had finished), so the paths of running
// transfers are tested without timing.
//
// Any thread may start transfers; one record carries one transfer at a time.

#include <cstddef>
#include <cstdint>

#include "platform/kernel/file.h"

namespace platform::kernel {

class Event;

// Error codes of overlapped transfers, as the console numbers them; they lie
// above every errno value, so LastErrorCode tells them apart.
inline constexpr int kErrorOperationAborted = 995;  // cancelled before it ended
inline constexpr int kErrorIoIncomplete = 996;      // polled while still running
inline constexpr int kErrorIoPending = 997;         // started, ends later

struct Overlapped {
    uint64_t offset = 0;      // where in the file the transfer starts
    Event* event = nullptr;   // set when the transfer ends; may be null

    // The kernel's own state of the transfer; callers leave it alone.
    enum class State : uint8_t { Idle, Running, Ended };
    State state = State::Idle;
    bool write = false;
    int error = 0;            // 0, or the code of a failed or cancelled transfer
    uint32_t transferred = 0;
    FileHandle file = kInvalidFile;
    void* buffer = nullptr;
    uint32_t count = 0;
    Overlapped* nextRunning = nullptr;  // manual mode: the queue of running transfers
};

// Starts a transfer of `count` bytes at overlapped->offset. True when it
// ended at once (the count through `transferred`, fewer than asked only at
// the end of the file); false with kErrorIoPending when it runs on, or with
// another code when it could not start (bad handle, null record, a record
// that already carries a running transfer).
bool FileReadOverlapped(FileHandle file, void* buffer, uint32_t count, Overlapped* overlapped,
                        uint32_t* transferred);
bool FileWriteOverlapped(FileHandle file, const void* buffer, uint32_t count,
                         Overlapped* overlapped, uint32_t* transferred);

// The end of the record's transfer: true with the count when it ended well;
// false with kErrorIoIncomplete while it runs and `wait` is false, with
// kErrorOperationAborted after a cancel, or with the transfer's own error.
// A record that carries no transfer fails with EINVAL.
bool FileOverlappedResult(Overlapped* overlapped, uint32_t* transferred, bool wait);

// Stops a running transfer: it ends with kErrorOperationAborted and its
// buffer is free again. True when it stopped one; false when the record
// carries no running transfer (one that already ended is left as it is).
bool FileCancelOverlapped(Overlapped* overlapped);

enum class TransferCompletion : uint8_t { Immediate, Manual };

// Sets the completion mode for transfers started from now on; returns the
// previous mode.
TransferCompletion SetTransferCompletion(TransferCompletion mode);
// Manual mode: ends up to `max` running transfers in the order they started;
// returns how many ended.
size_t CompletePendingTransfers(size_t max = SIZE_MAX);
// The number of transfers still running.
size_t PendingTransferCount();

}  // namespace platform::kernel
