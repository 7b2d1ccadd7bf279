/*
 * Loads, saves and measures whole files by running short sequences of queued operations and
 * waiting for each one. The public functions come in reporting and quiet pairs that differ in one
 * flag; both pack their arguments into a record on the stack and hand it, with a body function, to
 * iRunAtomic. The body opens the file at the section's priority, does the remaining steps one
 * level more urgent, and closes the file on every path after a successful open. Its result comes
 * back as an integer that holds a pointer, a byte count or a success flag, with 0 for failure.
 */
#include "basaltcore/file/file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "basaltcore/debug/abort.h"
#include "basaltcore/debug/print.h"
#include "basaltcore/file/bigfile.h"
#include "basaltcore/file/filebuffer.h"
#include "basaltcore/file/filesys.h"
#include "basaltcore/system/thread.h"
#include "common/allocator.h"


namespace {

// The open runs at the section's priority, every later step one more urgent.
constexpr int32_t kSyncPriority = 100;
// Without the read-only bit a drive opens the file for writing, so loads and size queries pass it.
constexpr uint32_t kReadOnly = FILESYS_MODE_READONLY;
// Both bits together let a save replace an existing file as well as make a new one.
constexpr uint32_t kCreateTruncate = FILESYS_MODE_CREATE | FILESYS_MODE_TRUNCATE;

// Gives messages and allocation names a printable string when the path is null.
const char* iShown(const char* path) { return path != nullptr ? path : ""; }

// The line is passed in because __LINE__ written here would name this helper for every allocation.
void* iAllocBuffer(uint32_t size, const char* name, uint32_t flags, int line) {
    return BasaltFile::iFileBufferAlloc(size, name, flags, __FILE__, line);
}

void iFreeBuffer(void* block) { BasaltFile::iFileBufferFree(block); }

// Runs a body inside an atomic section of the path's device. The record may live on the caller's
// stack, since the section has ended when this returns. A 0 can come from the body or from a
// section that was refused.
uintptr_t iRunAtomic(FILESYS_ATOMICFUNC body, const char* path, void* record) {
    BasaltFile::DeviceRecord* device = FILESYS_finddevice(path);
    // An unknown device has been reported by the lookup already.
    if (device == nullptr) return 0;
    // The section's priority becomes the device's ceiling, so queued work numbered above 100 waits
    // while the body's steps at 100 and 99 go through.
    return FILESYS_atomic(body, device, kSyncPriority, reinterpret_cast<uintptr_t>(record));
}

// ---- FILE_load ----

struct LoadArgs {
    const char* path;
    // Written on success alone; a failed load leaves the caller's value as it was.
    uint32_t* size;
    uint32_t flags;
    bool report;
};

uintptr_t iLoad(int32_t priority, uintptr_t argument) {
    const LoadArgs& a = *reinterpret_cast<const LoadArgs*>(argument);
    const char* shown = iShown(a.path);
    FILESYS_HANDLE file = iSyncOpen(a.path, kReadOnly, priority);
    if (file == nullptr) {
        if (a.report) BASALT_abortmessage("FILE_load - unable to open file %s\n", shown);
        return 0;
    }
    const uint64_t size = iSyncSize(file, priority - 1);
    // A file of 4 GiB or more cannot be described by a 32-bit size, so it takes the same path as a
    // failed allocation.
    void* buffer = size <= UINT32_MAX
                       ? iAllocBuffer(static_cast<uint32_t>(size), shown, a.flags, __LINE__)
                       : nullptr;
    if (buffer == nullptr) {
        if (a.report) BASALT_abortmessage("FILE_load - unable to reserve memory for file %s\n", shown);
        // iSyncHandleOp closes the file. Leaving without it would keep one of the MaxOpenFiles
        // records in use.
        iSyncHandleOp(file, priority - 1);
        return 0;
    }
    // An empty file skips the read and still returns a buffer, because the allocation is at least
    // one byte. Null therefore means failure, not emptiness.
    const uint64_t got = size != 0 ? iSyncRead(file, 0, buffer, size, priority - 1) : 0;
    iSyncHandleOp(file, priority - 1);
    if (got != size) {
        // A buffer with an undefined tail is worse than none.
        if (a.report) BASALT_abortmessage("FILE_load - unable to read file %s\n", shown);
        iFreeBuffer(buffer);
        return 0;
    }
    if (a.size != nullptr) *a.size = static_cast<uint32_t>(size);
    return reinterpret_cast<uintptr_t>(buffer);
}

void* iLoadFile(const char* path, uint32_t* size, uint32_t flags, bool report) {
    // Checked by both forms: the quiet one would write through it just the same.
    if (size != nullptr && !SYSTEM_isvalidptr(size, sizeof *size, 1)) {
        BASALT_RUNTIME_ERROR("size pointer is bad\n");
        return nullptr;
    }
    // The record sits on this stack frame and carries the report flag to the body, which is shared
    // by both forms.
    LoadArgs args{path, size, flags, report};
    return reinterpret_cast<void*>(iRunAtomic(&iLoad, path, &args));
}

// ---- FILE_loadat ----

struct LoadAtArgs {
    const char* path;
    void* buffer;
    uint32_t bufferSize;
    bool report;
};

uintptr_t iLoadAt(int32_t priority, uintptr_t argument) {
    const LoadAtArgs& a = *reinterpret_cast<const LoadAtArgs*>(argument);
    const char* shown = iShown(a.path);
    FILESYS_HANDLE file = iSyncOpen(a.path, kReadOnly, priority);
    if (file == nullptr) {
        if (a.report) BASALT_abortmessage("FILE_loadat - unable to open file %s\n", shown);
        return 0;
    }
    // The read stops at the end of the file; anything short of that is a failure.
    const uint64_t expected = std::min<uint64_t>(a.bufferSize, iSyncSize(file, priority - 1));
    // With a 4096-byte buffer and a 1000-byte file, expected is 1000 and a full read answers 1000.
    // An empty file answers 0, the same value as a failure.
    const uint64_t got = expected != 0 ? iSyncRead(file, 0, a.buffer, expected, priority - 1) : 0;
    iSyncHandleOp(file, priority - 1);
    if (got != expected) {
        if (a.report) BASALT_abortmessage("FILE_loadat - unable to read file %s\n", shown);
        return 0;
    }
    return static_cast<uintptr_t>(got);
}

uint32_t iLoadFileAt(const char* path, void* buffer, uint32_t bufferSize, bool report) {
    if (bufferSize == 0) {
        BASALT_RUNTIME_ERROR("Buffer size is 0.");
        return 0;
    }
    if (buffer == nullptr) {
        BASALT_RUNTIME_ERROR("buffer is NULL\n");
        return 0;
    }
    LoadAtArgs args{path, buffer, bufferSize, report};
    return static_cast<uint32_t>(iRunAtomic(&iLoadAt, path, &args));
}

// ---- FILE_scatterload ----

struct ScatterArgs {
    int32_t count;
    const char* const* paths;
    void** buffers;
    uint32_t* sizes;
    uint32_t flags;
    bool report;
};

// Each FILE_loadquiet opens its own section at priority 100. For a file on the device already
// held, that nests inside this one and is accepted, because the ceiling is 100 and an equal
// priority passes.
uintptr_t iScatterLoad(int32_t, uintptr_t argument) {
    const ScatterArgs& a = *reinterpret_cast<const ScatterArgs*>(argument);
    bool all = true;
    for (int32_t i = 0; i < a.count; ++i) {
        uint32_t size = 0;
        void* buffer = FILE_loadquiet(a.paths[i], &size, a.flags);
        // Stored even when null. Buffers that did load stay with the caller when the final answer
        // is false, so they still have to be freed.
        a.buffers[i] = buffer;
        if (a.sizes != nullptr) a.sizes[i] = buffer != nullptr ? size : 0;
        if (buffer == nullptr) {
            if (a.report) BASALT_abortmessage("FILE_scatterload - unable to load file %s\n", iShown(a.paths[i]));
            all = false;
        }
    }
    return all ? 1 : 0;
}

bool iScatter(int32_t count, const char* const* paths, void** buffers, uint32_t* sizes, uint32_t flags,
              bool report) {
    // An empty or negative count answers false without a report.
    if (count < 1) return false;
    if (paths == nullptr || buffers == nullptr) {
        BASALT_RUNTIME_ERROR("FILE_scatterload - path or buffer array is NULL\n");
        return false;
    }
    // Should the section not run at all, no slot is left holding an old pointer.
    for (int32_t i = 0; i < count; ++i) {
        buffers[i] = nullptr;
        if (sizes != nullptr) sizes[i] = 0;
    }
    ScatterArgs args{count, paths, buffers, sizes, flags, report};
    // The section belongs to the first path's device; files on other devices are covered by their
    // own load's section alone.
    return iRunAtomic(&iScatterLoad, paths[0], &args) != 0;
}

// ---- FILE_loadbigheader ----

struct BigHeaderArgs {
    const char* path;
    uint32_t flags;
    uint32_t* headerSize;
    bool report;
};

// Reads a fixed first piece, learns the header size from it, and makes a second read when the
// header is longer. The directory is checked before allocation if the first piece holds all of it,
// otherwise after the rest has arrived.
uintptr_t iLoadBigHeader(int32_t priority, uintptr_t argument) {
    const BigHeaderArgs& a = *reinterpret_cast<const BigHeaderArgs*>(argument);
    const char* shown = iShown(a.path);
    FILESYS_HANDLE file = iSyncOpen(a.path, kReadOnly, priority);
    if (file == nullptr) {
        if (a.report) BASALT_abortmessage("FILE_loadbigheader - unable to open file\n");
        return 0;
    }
    const uint64_t fileSize = iSyncSize(file, priority - 1);
    unsigned char first[FILE_BIGHEADER_FIRSTREAD];
    // A file shorter than the first read gives fewer bytes, so the parsers below are told how many
    // are held, not the array's size.
    const uint64_t held = iSyncRead(file, 0, first, sizeof first, priority - 1);
    if (BigFileType(first, static_cast<size_t>(held)) == 0) {
        if (a.report) BASALT_abortmessage("FILE_loadbigheader - invalid big file header in file %s\n", shown);
        iSyncHandleOp(file, priority - 1);
        return 0;
    }
    const uint32_t headerSize = BigFileHeaderSize(first, static_cast<size_t>(held));
    if (headerSize > fileSize) {
        // Never allocate what a lying header claims.
        BASALT_abortmessage("bigfile %s refused: its header size %u runs past the end of the %llu-byte file\n",
                            shown, headerSize, static_cast<unsigned long long>(fileSize));
        iSyncHandleOp(file, priority - 1);
        return 0;
    }
    // Names the file and what is wrong with its directory.
    const bool whole = headerSize <= held;
    if (whole && !BigFileValidate(first, static_cast<size_t>(held), fileSize, shown)) {
        iSyncHandleOp(file, priority - 1);
        return 0;
    }

    char name[300];
    // snprintf cuts a long path so that the name and its terminator fit in 300 bytes.
    std::snprintf(name, sizeof name, "BigFile Header (%s)", shown);
    unsigned char* buffer = static_cast<unsigned char*>(iAllocBuffer(headerSize, name, a.flags, __LINE__));
    if (buffer == nullptr) {
        if (a.report) BASALT_abortmessage("FILE_loadbigheader - unable to reserve memory for header");
        iSyncHandleOp(file, priority - 1);
        return 0;
    }
    const uint32_t copied = std::min<uint32_t>(headerSize, static_cast<uint32_t>(held));
    std::memcpy(buffer, first, copied);
    uint64_t got = copied;
    // For a 5000-byte header, 2048 bytes are copied and 2952 more are read at offset 2048. A short
    // first read means the file gave no more, so no second read is made and validation sees the
    // shortage.
    if (headerSize > copied && held == sizeof first)
        got += iSyncRead(file, copied, buffer + copied, headerSize - copied, priority - 1);
    iSyncHandleOp(file, priority - 1);

    // A short read shows as a header that runs past the bytes held.
    if (!whole && !BigFileValidate(buffer, static_cast<size_t>(got), fileSize, shown)) {
        iFreeBuffer(buffer);
        return 0;
    }
    if (a.headerSize != nullptr) *a.headerSize = headerSize;
    return reinterpret_cast<uintptr_t>(buffer);
}

void* iBigHeader(const char* path, uint32_t flags, uint32_t* headerSize, bool report) {
    // Cleared before anything can fail, so a null result leaves a header size of 0.
    if (headerSize != nullptr) *headerSize = 0;
    BigHeaderArgs args{path, flags, headerSize, report};
    return reinterpret_cast<void*>(iRunAtomic(&iLoadBigHeader, path, &args));
}

// ---- FILE_save ----

struct SaveArgs {
    const char* path;
    const void* buffer;
    uint32_t count;
    bool report;
};

uintptr_t iSave(int32_t priority, uintptr_t argument) {
    const SaveArgs& a = *reinterpret_cast<const SaveArgs*>(argument);
    const char* shown = iShown(a.path);
    FILESYS_HANDLE file = iSyncOpen(a.path, kCreateTruncate, priority);
    if (file == nullptr) {
        if (a.report) BASALT_abortmessage("FILE_save - unable to open file %s\n", shown);
        return 0;
    }
    // With a count of 0 the write is skipped: the open has already made or emptied the file, and
    // the save succeeds.
    const uint64_t written = a.count != 0 ? iSyncWrite(file, 0, a.buffer, a.count, priority - 1) : 0;
    iSyncHandleOp(file, priority - 1);
    // The file is not removed after a short write, so what was written stays on the drive.
    if (written != a.count) {
        if (a.report) BASALT_abortmessage("FILE_save - failure writing to file %s\n", shown);
        return 0;
    }
    return 1;
}

bool iSaveFile(const char* path, const void* buffer, uint32_t count, bool report) {
    // A null buffer is accepted with a count of 0, since nothing is read from it.
    if (buffer == nullptr && count != 0) {
        BASALT_RUNTIME_ERROR("FILE_save - buffer is NULL\n");
        return false;
    }
    SaveArgs args{path, buffer, count, report};
    return iRunAtomic(&iSave, path, &args) != 0;
}

// ---- FILE_size ----

struct SizeArgs {
    const char* path;
    uint32_t size;
};

uintptr_t iSize(int32_t priority, uintptr_t argument) {
    SizeArgs& a = *reinterpret_cast<SizeArgs*>(argument);
    FILESYS_HANDLE file = iSyncOpen(a.path, kReadOnly, priority);
    if (file == nullptr) return 0;
    const uint64_t size = iSyncSize(file, priority - 1);
    iSyncHandleOp(file, priority - 1);
    // A size the 32-bit answer cannot hold is no size at all.
    a.size = size <= UINT32_MAX ? static_cast<uint32_t>(size) : 0;
    // Answers 1 because the open worked, even when the size was too large and became 0; the caller
    // then prints no "unable to open" message.
    return 1;
}

uint32_t iFileSize(const char* path, bool report) {
    // The path is made printable here because args.path is also the message text. The size starts
    // at 0, so a failed open answers 0.
    SizeArgs args{iShown(path), 0};
    if (iRunAtomic(&iSize, path, &args) == 0 && report)
        PRINT_printf(PRINT_CH_FILE, "FILE_size - unable to open file %s\n", args.path);
    return args.size;
}

}  // namespace

void* FILE_load(const char* path, uint32_t* size, uint32_t flags) { return iLoadFile(path, size, flags, true); }

void* FILE_loadquiet(const char* path, uint32_t* size, uint32_t flags) {
    return iLoadFile(path, size, flags, false);
}

// The flags argument is unnamed and has no effect here: the caller brings the buffer, so there is
// no allocation to steer.
uint32_t FILE_loadat(const char* path, void* buffer, uint32_t bufferSize, uint32_t) {
    return iLoadFileAt(path, buffer, bufferSize, true);
}

uint32_t FILE_loadatquiet(const char* path, void* buffer, uint32_t bufferSize, uint32_t) {
    return iLoadFileAt(path, buffer, bufferSize, false);
}

bool FILE_scatterload(int32_t count, const char* const* paths, void** buffers, uint32_t* sizes, uint32_t flags) {
    return iScatter(count, paths, buffers, sizes, flags, true);
}

bool FILE_scatterloadquiet(int32_t count, const char* const* paths, void** buffers, uint32_t* sizes,
                           uint32_t flags) {
    return iScatter(count, paths, buffers, sizes, flags, false);
}

void* FILE_loadbigheader(const char* path, uint32_t flags, uint32_t* headerSize) {
    return iBigHeader(path, flags, headerSize, true);
}

void* FILE_loadbigheaderquiet(const char* path, uint32_t flags, uint32_t* headerSize) {
    return iBigHeader(path, flags, headerSize, false);
}

bool FILE_save(const char* path, const void* buffer, uint32_t count) { return iSaveFile(path, buffer, count, true); }

bool FILE_savequiet(const char* path, const void* buffer, uint32_t count) {
    return iSaveFile(path, buffer, count, false);
}

uint32_t FILE_size(const char* path) { return iFileSize(path, true); }

uint32_t FILE_sizequiet(const char* path) { return iFileSize(path, false); }

// One queued operation has no later steps to protect, so this runs without an atomic section. The
// file is opened as a probe and closed again on the worker.
bool FILE_exists(const char* path) { return iSyncNameOp(iShown(path), kSyncPriority); }
