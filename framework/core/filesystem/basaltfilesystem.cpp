// The "zuh" engine file system: set-up, path forms and the file operations.
#include "framework/core/filesystem/basaltfilesystem.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "basaltcore/debug/print.h"
#include "basaltcore/file/asyncfile.h"
#include "basaltcore/file/bigvfs.h"
#include "basaltcore/file/file.h"
#include "basaltcore/file/filesys.h"
#include "basaltcore/system/thread.h"
#include "basaltcore/system/timer.h"
#include "common/assert.h"
#include "common/string.h"
#include "framework/core/filesystem/hostfilesystem.h"
#include "platform/debugmon/debugmon.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/tool/fsyst/qzfsmgr.h"

namespace {

constexpr const char* kName = "zuh";
constexpr const char* kDeviceName = "zuh:";
constexpr uint32_t kRecordHint = 0x401BE;
// Longest path built from a name, its NUL included.
constexpr uint32_t kPathSize = 260;
// These two limits go both to GetMemorySize and to Create in MountBigFile. They have to agree
// there, since the device is built inside the block that was measured.
constexpr uint32_t kArchives = 1;
constexpr uint32_t kArchiveFiles = 20;

// Access modes of the core runtime's open.
enum : uint32_t { MODE_READ = 1, MODE_CREATE = 2, MODE_TRUNCATE = 4 };

// A file of "zuh": the engine's common part first, then ours.
struct ZuhFile {
    // Must stay the first member: the engine knows only the address of this part, and Zuh casts it
    // back to the whole record.
    QzFile file;
    FILESYS_HANDLE handle;
    uint64_t readStart;  // the position where the last read began
    int32_t isOpen;
};

// The engine record, made with the engine's memory functions because the
// file-system manager frees it when it lets go of it.
struct ZuhFileSystem {
    // Must stay first for the same reason, and also because the address of this part is what gets
    // freed as the whole block.
    QzFileSystem fs;
    ZuhFile* files;
};

ZuhFile* Zuh(QzFile* file) { return reinterpret_cast<ZuhFile*>(file); }
ZuhFileSystem* Zuh(QzFileSystem* fs) { return reinterpret_cast<ZuhFileSystem*>(fs); }

BasaltFileSystem& Self() { return BasaltFileSystem::GetSingleton(); }

// The name after its last colon, so every device prefix goes.
const char* StripDevices(const char* name) {
    // Searching from the end removes stacked prefixes in one go: "zuh:bf:a.bin" becomes "a.bin". A
    // bare "zuh:" becomes an empty string, which both path builders refuse.
    const char* colon = std::strrchr(name, ':');
    return colon != nullptr ? colon + 1 : name;
}

// "d:\" + the stripped name, normalised; false for a name that leaves nothing.
bool LoosePath(const char* name, char (&path)[kPathSize]) {
    const char* stripped = StripDevices(name);
    if (*stripped == '\0') return false;
    String text("d:\\");
    text += stripped;
    text.NormalisePath();
    // The buffer holds 260 bytes with the NUL, so a normalised path of 259 characters still fits
    // and one of 260 is refused rather than cut.
    if (text.Length() + 1 > kPathSize) return false;
    std::memcpy(path, text.c_str(), text.Length() + 1);
    return true;
}

// The stripped name, normalised, without one leading backslash, on "bf:".
bool ArchivePath(const char* name, char (&path)[kPathSize]) {
    const char* stripped = StripDevices(name);
    if (*stripped == '\0') return false;
    String text(stripped);
    text.NormalisePath();
    const char* rest = text.c_str();
    // Names inside the archive carry no root, so "\data\a.bin" becomes "bf:data\a.bin".
    if (*rest == '\\') ++rest;
    // snprintf returns the length the full text would have had. A result of 260 or more means the
    // text was cut, and the path is refused.
    return std::snprintf(path, kPathSize, "bf:%s", rest) < static_cast<int>(kPathSize);
}

}  // namespace

// The operations placed in the engine record.
struct BasaltFileSystemOps {
    static QzFile* GetFileObject(QzFileSystem* fs, int32_t index) {
        // Indices run from 0 to maxNbFiles - 1. Once CloseFileSystem has cleared the files
        // pointer, any index gives null.
        if (index < 0 || index >= fs->maxNbFiles || Zuh(fs)->files == nullptr) return nullptr;
        return &Zuh(fs)->files[index].file;
    }

    // The manager is letting go of the record: the files go with it.
    static void CloseFileSystem(QzFileSystem* fs) {
        // Reached through the manager when it drops the record, or directly from Close when
        // unregistering fails. The singleton may be gone by then, so its pointer is tested before
        // its allocator is used.
        ZuhFileSystem* zfs = Zuh(fs);
        BasaltFileSystem* self = BasaltFileSystem::GetSingletonPtr();
        if (zfs->files != nullptr) {
            // Reads still in flight are stopped before their files close.
            for (int32_t i = 0; i < fs->maxNbFiles; ++i)
                if (zfs->files[i].handle != nullptr) FileClose(&zfs->files[i].file);
            if (self != nullptr && self->m_pAllocator != nullptr)
                self->m_pAllocator->Free(zfs->files, sizeof(ZuhFile) * BasaltFileSystem::NUM_FILES);
            zfs->files = nullptr;
        }
        // Makes the singleton forget the record, whose memory is about to be freed by whoever
        // called this.
        if (self != nullptr && self->m_pFileSystemData == fs) self->m_pFileSystemData = nullptr;
    }

    static uint32_t AccessMode(uint32_t flags) {
        // An exact comparison, which is why FileOpen removes the async bit beforehand: with that
        // bit left in, an asynchronous read would not be recognised as a plain read.
        if (flags == QZFILE_ACCESS_OPEN_READ) return MODE_READ;
        uint32_t mode = (flags & QZFILE_ACCESS_OPEN_CREATE) ? uint32_t{MODE_CREATE} : 0u;
        if ((flags & QZFILE_ACCESS_OPEN_WRITE) && !(flags & QZFILE_ACCESS_OPEN_APPEND)) mode |= MODE_TRUNCATE;
        return mode;
    }

    static int32_t FileOpen(QzFileSystem*, QzFile* file, const char* name, uint32_t flags) {
        const uint32_t mode = AccessMode(flags & ~uint32_t{QZFILE_ACCESS_OPEN_ASYNC});
        ZuhFile* z = Zuh(file);
        // File records are reused, so what the previous user left here is reset before the open is
        // tried.
        file->async = 0;
        file->position = 0;

        char candidates[2][kPathSize];
        int32_t count = 0;
        if (name == nullptr || !LoosePath(name, candidates[0])) {
            ZU_WARNING(false, "ERROR: bad filename (too long?): %s\n", name != nullptr ? name : "(null)");
            return QZFS_RESULT_NAMETOOLONG;
        }
        count = 1;
        // A name that makes no valid archive path is not an error here; the loose path is then
        // simply the sole candidate. Since candidates are tried in order, a loose file wins over
        // an archived one of the same name.
        if (BasaltFileSystem::m_useBigFiles && ArchivePath(name, candidates[1])) count = 2;

        for (int32_t i = 0; i < count; ++i) {
            // A miss on the loose path is ordinary for a file that sits only in the archive, so
            // the open asks for no failure callback.
            FILESYS_HANDLE handle = iSyncOpen(candidates[i], mode | FILESYS_MODE_NOFAILCALLBACK, BasaltFileSystem::PRIORITY);
            if (handle == nullptr) continue;
            z->handle = handle;
            z->isOpen = 1;
            z->readStart = 0;
            // The size is cached here. FileRead clamps against it, FileSetPosition stays within
            // it, and FileWrite raises it when writing past the end.
            file->size = iSyncSize(handle, BasaltFileSystem::PRIORITY);
            file->bytesTransferred = 0;
            // The open itself is synchronous even for an asynchronous file, so its completion is
            // signalled before FileOpen returns.
            if (flags & QZFILE_ACCESS_OPEN_ASYNC) {
                file->async = 1;
                file->status = QZFILE_STATUS_READY;
                qzFSTriggerFileOutstandingOpCallback(file);
            } else {
                file->status = QZFILE_STATUS_READY;
            }
            return QZFS_RESULT_OK;
        }
        ZU_WARNING(false, "ERROR: file not found: %s\n", name);
        return QZFS_RESULT_OPENFAILED;
    }

    // Answers a truth value, not one of the QZFS_RESULT codes that FileOpen uses. A file without a
    // handle closes successfully, and the record is marked closed even when the runtime reports a
    // failure, so that it can be opened again.
    static int32_t FileClose(QzFile* file) {
        ZU_CHECK_MSG(file, false, "Invalid File.");
        ZuhFile* z = Zuh(file);
        // A read still in flight would land in a buffer its owner may free.
        FileAbort(file);
        bool closed = true;
        if (z->handle != nullptr) {
            closed = iSyncHandleOp(z->handle, BasaltFileSystem::PRIORITY);
            ZU_WARNING(closed, "FILESYS_closesync failed!\n");
        }
        z->handle = nullptr;
        z->isOpen = 0;
        return closed;
    }

    static uint32_t FileRead(QzFile* file, void* buffer, uint32_t count) {
        ZuhFile* z = Zuh(file);
        // The bound on the position also means that the cast to 32 bits in StartRead loses
        // nothing.
        ZU_CHECK(file->position < 2147483647, 0);
        const uint64_t start = file->position;
        const uint64_t left = file->size > file->position ? file->size - file->position : 0;
        // With a size of 1000 and a position of 900, a request for 200 bytes is cut to 100. At the
        // end of the file the count becomes 0 and the call returns without touching the status.
        if (count > left) count = static_cast<uint32_t>(left);
        if (count == 0 || buffer == nullptr) return 0;

        if (!file->async) {
            // The synchronous path moves the position by the bytes that really arrived. A short
            // read is marked as failed but still returns its partial count.
            z->readStart = start;
            file->status = QZFILE_STATUS_PENDING;
            const uint64_t read = iSyncRead(z->handle, file->position, buffer, count, BasaltFileSystem::PRIORITY);
            file->position += read;
            file->status = read == count ? QZFILE_STATUS_READY : QZFILE_STATUS_FAILED;
            return static_cast<uint32_t>(read);
        }

        file->outstandingOp = QZFS_FILEOP_READ;
        if (StartRead(file, buffer, count) < 0) {
            ZU_WARNING(false, "Error: ReadAsync returned less than zero\n");
            return 0;
        }
        // Only a read that started counts for the bytes FileSync reports.
        z->readStart = start;
        // The callback on the file thread does not touch this status; it marks the request slot,
        // and UpdateLoadRequests changes the status when it collects that slot.
        file->status = QZFILE_STATUS_PENDING;
        // The position moves by the whole count at once, before the bytes are there, so a
        // following read continues behind this one. A read that later fails does not move it back.
        file->position += count;
        return count;
    }

    // 0 once the request is in a slot with its callback, -1 when it could not be.
    static int32_t StartRead(QzFile* file, void* buffer, uint32_t count) {
        BasaltFileSystem& self = Self();
        ZuhFile* z = Zuh(file);
        if (z->handle == nullptr || buffer == nullptr || self.m_pLoadRequests == nullptr) return -1;
        BasaltFileSystem::LoadRequest* slot = nullptr;
        {
            MutexScope lock(&self.m_mutex);
            for (uint32_t i = 0; i < BasaltFileSystem::NUM_LOAD_REQUESTS && slot == nullptr; ++i)
                if (self.m_pLoadRequests[i].request == 0) slot = &self.m_pLoadRequests[i];
        }
        // There is no waiting for a free slot: with the table full the read is refused, and
        // FileRead returns 0.
        if (slot == nullptr) {
            ZU_WARNING(false, "BasaltFileSystem out of LoadRequests for async reads");
            return -1;
        }
        const uint32_t request =
            ASYNCFILE_read(z->handle, static_cast<uint32_t>(file->position), buffer, count);
        // An id of 0 means that the runtime did not take the read. Nothing has been written to the
        // slot yet, so it remains free.
        if (request == 0) return -1;
        {
            MutexScope lock(&self.m_mutex);
            *slot = {request, file, count, 0};
        }
        // Set after the slot is filled, because OnReadComplete finds its slot by the request id. A
        // completion that came before the id was stored would match nothing and be lost.
        ASYNCFILE_setcallback(request, &OnReadComplete);
        return 0;
    }

    // On the core runtime's file thread.
    static void OnReadComplete(uint32_t request) {
        BasaltFileSystem* self = BasaltFileSystem::GetSingletonPtr();
        if (self == nullptr || self->m_pLoadRequests == nullptr) return;
        // The slots are shared with the threads that start, collect and abort reads. A request
        // whose slot FileAbort has already cleared finds no match, and its completion is ignored.
        MutexScope lock(&self->m_mutex);
        for (uint32_t i = 0; i < BasaltFileSystem::NUM_LOAD_REQUESTS; ++i)
            if (self->m_pLoadRequests[i].request == request) self->m_pLoadRequests[i].completed = 1;
    }

    // Collects every completed request: its file becomes ready, or failed
    // when the runtime delivered fewer bytes than were asked for.
    static void UpdateLoadRequests() {
        BasaltFileSystem& self = Self();
        for (uint32_t i = 0; i < BasaltFileSystem::NUM_LOAD_REQUESTS; ++i) {
            BasaltFileSystem::LoadRequest request;
            {
                MutexScope lock(&self.m_mutex);
                // Works on a copy, so the mutex is not held during ASYNCFILE_release and the
                // completion callback is not kept waiting by it.
                request = self.m_pLoadRequests[i];
            }
            if (request.file == nullptr || request.completed == 0) continue;
            uint32_t delivered = 0;
            const int32_t released = ASYNCFILE_release(request.request, nullptr, &delivered);
            ZU_WARNING(released >= 0, "ASYNCFILE_release unknown handle or request has already been canceled.\n");
            // A request for 4096 bytes that delivered 1000 counts as failed, and so does one whose
            // release was refused.
            const bool whole = released >= 0 && delivered == request.count;
            {
                MutexScope lock(&self.m_mutex);
                // The slot must be empty before HasPendingRequest looks for this file below;
                // otherwise the request just collected would count as still in flight and the file
                // would stay pending.
                self.m_pLoadRequests[i] = {};
            }
            // A failure sticks until the file's next read; a file with more
            // requests in flight stays busy.
            if (!whole) request.file->status = QZFILE_STATUS_FAILED;
            else if (request.file->status != QZFILE_STATUS_FAILED && !HasPendingRequest(request.file))
                request.file->status = QZFILE_STATUS_READY;
        }
    }

    // Takes the mutex itself, so callers use it outside their own locked scopes. A completed read
    // counts as pending until UpdateLoadRequests has collected it.
    static bool HasPendingRequest(QzFile* file) {
        BasaltFileSystem& self = Self();
        MutexScope lock(&self.m_mutex);
        for (uint32_t i = 0; i < BasaltFileSystem::NUM_LOAD_REQUESTS; ++i)
            if (self.m_pLoadRequests[i].request != 0 && self.m_pLoadRequests[i].file == file) return true;
        return false;
    }

    static int32_t FileSync(QzFile* file, int32_t wait) {
        // A file that is not pending is answered at once, without the completion callback and
        // without a new byte count.
        if (file->status != QZFILE_STATUS_PENDING)
            return file->status == QZFILE_STATUS_FAILED ? QZFILE_STATUS_FAILED : QZFILE_STATUS_READY;
        if (file->outstandingOp == QZFS_FILEOP_SETPOSITION) file->status = QZFILE_STATUS_READY;

        int32_t report = QZFILE_STATUS_READY;
        while (file->status == QZFILE_STATUS_PENDING) {
            // Each pass first collects finished requests, which may belong to any file, and only
            // then asks whether this file still has one. Without wait the loop ends after one pass
            // and the answer is pending; with wait it polls until the file's requests are gone.
            UpdateLoadRequests();
            if (HasPendingRequest(file)) {
                file->bytesTransferred = 0;
                SYSTASK_run();
                report = QZFILE_STATUS_PENDING;
                if (!wait) break;
                THREAD_sleep(0);  // let the file thread run before polling again
                continue;
            }
            // Nothing of this file is outstanding any more, and no failure
            // was collected for it: the read landed whole.
            if (file->status == QZFILE_STATUS_PENDING) file->status = QZFILE_STATUS_READY;
        }
        // The byte count covers the latest read only, because each started read replaces
        // readStart. After reads of 100 and then 50 bytes from position 0, the position is 150,
        // readStart is 100, and 50 is reported.
        if (file->status == QZFILE_STATUS_READY) {
            if (file->outstandingOp == QZFS_FILEOP_READ)
                file->bytesTransferred = static_cast<uint32_t>(file->position - Zuh(file)->readStart);
            report = QZFILE_STATUS_READY;
            qzFSTriggerFileOutstandingOpCallback(file);
        } else if (file->status == QZFILE_STATUS_FAILED) {
            file->bytesTransferred = 0;
            report = QZFILE_STATUS_FAILED;
        }
        return report;
    }

    // FileClose calls this for each file it closes, so a file with nothing in flight is an
    // ordinary case: no slot matches, the file stays unchanged and the answer is true.
    static int32_t FileAbort(QzFile* file) {
        BasaltFileSystem& self = Self();
        if (self.m_pLoadRequests == nullptr) return false;
        for (uint32_t i = 0; i < BasaltFileSystem::NUM_LOAD_REQUESTS; ++i) {
            uint32_t request = 0;
            {
                MutexScope lock(&self.m_mutex);
                if (self.m_pLoadRequests[i].file == file) request = self.m_pLoadRequests[i].request;
            }
            // Covers both a slot of another file and a free one, since request keeps its initial 0
            // or reads as 0.
            if (request == 0) continue;
            const bool cancelled = ASYNCFILE_cancel(request) >= 0;
            ZU_WARNING(cancelled, "ASYNC file operation has already completed.\n");
            // A piece being read when the cancel came still lands: wait for
            // the chain to wind down, so that no byte arrives after the owner
            // has let go of the buffer.
            while (cancelled && ASYNCFILE_getstatus(request) == ASYNCFILE_STATUS_PENDING) THREAD_sleep(0);
            // The file can be used again, but its position keeps the advance that FileRead made
            // for the abandoned read. A caller that wants those bytes has to set the position
            // first.
            file->status = QZFILE_STATUS_READY;
            file->outstandingOp = QZFS_FILEOP_NONE;
            MutexScope lock(&self.m_mutex);
            // Emptying the slot lets another read use it and makes a late completion of this
            // request match nothing.
            self.m_pLoadRequests[i] = {};
        }
        return true;
    }

    static uint32_t FileWrite(QzFile* file, const void* buffer, uint32_t count) {
        if (file == nullptr || buffer == nullptr || count == 0) return 0;
        ZuhFile* z = Zuh(file);
        file->status = QZFILE_STATUS_PENDING;
        // Writes are synchronous, also on a file that was opened as asynchronous, so the status is
        // final when the call returns.
        const uint64_t written = iSyncWrite(z->handle, file->position, buffer, count, BasaltFileSystem::PRIORITY);
        file->status = written == count ? QZFILE_STATUS_READY : QZFILE_STATUS_FAILED;
        file->position += written;
        // Writing 20 bytes at position 90 of a 100-byte file moves both position and size to 110.
        // An overwrite in the middle leaves the size alone.
        if (file->position > file->size) file->size = file->position;
        return static_cast<uint32_t>(written);
    }

    static int64_t FileSetPosition(QzFile* file, int32_t offset, int32_t method) {
        int64_t position;
        switch (method) {
        case QZFILE_POSITION_BEGIN: position = offset; break;
        case QZFILE_POSITION_CURRENT: position = static_cast<int64_t>(file->position) + offset; break;
        // Counted backwards from the end: an offset of 10 in a 100-byte file gives position 90,
        // and a negative offset runs past the end and is clamped below.
        case QZFILE_POSITION_END: position = static_cast<int64_t>(file->size) - offset; break;
        default:
            ZU_WARNING(false, "Invalid move method specified: returning invalid position");
            return -1;
        }
        // The result is kept between 0 and the size, so a seek cannot leave a gap in front of a
        // later write.
        if (position < 0) position = 0;
        if (position > static_cast<int64_t>(file->size)) position = static_cast<int64_t>(file->size);
        file->position = static_cast<uint64_t>(position);
        // An asynchronous file keeps its status, so a seek does not make a read in flight look
        // finished.
        if (!file->async) file->status = QZFILE_STATUS_READY;
        return static_cast<uint32_t>(position);
    }

    static int32_t FileIsEOF(QzFile* file) {
        // A null file counts as not at its end, while FileGetStatus reports a null file as failed.
        // A loop that tests just for the end would not stop on null.
        if (file == nullptr) return 0;
        return file->position >= file->size ? 1 : 0;
    }

    static int32_t FileGetStatus(QzFile* file) {
        return file != nullptr ? file->status : QZFILE_STATUS_FAILED;
    }

    static int32_t FileExists(QzFileSystem*, const char* name) {
        char path[kPathSize];
        if (name == nullptr || !LoosePath(name, path)) return false;
        // Looks in the same order as FileOpen, loose before archive, so the two agree on where a
        // name is found. The buffer is reused for the archive path once the loose one has been
        // tried.
        if (iSyncNameOp(path, BasaltFileSystem::PRIORITY)) return true;
        return BasaltFileSystem::m_useBigFiles && ArchivePath(name, path) &&
               iSyncNameOp(path, BasaltFileSystem::PRIORITY);
    }
};

BasaltFileSystem::~BasaltFileSystem() {
    // Frees nothing itself. The instance is static and dies at program exit, so Close must have
    // run before then.
    ZU_ASSERT(!m_pFileSystemData);
    ZU_ASSERT(!m_pLoadRequests);
    ZU_ASSERT(!m_pFilesystemName);
    ZU_ASSERT(!m_pReadBuffer);
    ZU_ASSERT(!m_pAllocator);
}

namespace {

// The core runtime, as far as "zuh" needs it; false with what started stopped.
bool StartRuntime(IAllocator* pAllocator, MUTEX* mutex) {
    ZU_CHECK_MSG(pAllocator, false, "Invalid allocator");
    PRINT_init();
    PRINT_printf(PRINT_CH_ALERT, "BASALT Version: %d.%d.%d\n", 6, 24, 0);
    PRINT_printf(PRINT_CH_ALERT, "SND  Version: %d.%d.%d\n", 9, 4, 0);
    PRINT_printf(PRINT_CH_ALERT, "MUS  Version: %d.%d.%d\n", 5, 1, 0);
    if (platform::debugmon::IsDebuggerPresent()) {
        PRINT_setdeviceenable(0, 0);
        PRINT_setdeviceenable(PRINT_DEV_DEBUGGER, 1);
    }
    THREAD_init();
    // A timer running at another frequency than the one asked for counts as a failure. At this
    // point the thread layer is what has to be stopped again.
    if (TIMER_init(BasaltFileSystem::TIMER_FREQUENCY) != BasaltFileSystem::TIMER_FREQUENCY) {
        THREAD_shutdown();
        return false;
    }
    FILESYSOPTS opts{};
    opts.size = sizeof opts;
    // The defaults are filled in first and then overridden; the other way round they would replace
    // the allocator and the callback.
    FILESYS_getdefaultopts(&opts);
    opts.allocator = pAllocator;
    opts.ReadFileFailCallback = &HostReadFileFail;
    // Made before asynchronous reads can start, because the request slots and the completion
    // callback both lock it. The failure path below undoes the steps in reverse order.
    MUTEX_create(mutex);
    if (!FILE_setopts(&opts) || !FILE_init(nullptr, 0)) {
        MUTEX_destroy(mutex);
        TIMER_shutdown();
        THREAD_shutdown();
        return false;
    }
    ASYNCFILE_init(BasaltFileSystem::ASYNC_REQUESTS, 0);
    return true;
}

}  // namespace

bool BasaltFileSystem::Open(IAllocator* pAllocator) {
    ZU_ASSERT_MSG(pAllocator, "Invalid allocator");
    ZU_ASSERT_MSG(!m_pAllocator, "The host file system is open already");
    if (pAllocator == nullptr || m_pAllocator != nullptr) return false;
    m_pAllocator = pAllocator;
    // The reference taken here is given back at the end of Close, which the failure path also
    // runs.
    m_pAllocator->AddRef();

    auto* record = static_cast<ZuhFileSystem*>(QvMalloc(sizeof(ZuhFileSystem), kRecordHint));
    m_pLoadRequests = static_cast<LoadRequest*>(pAllocator->Alloc(sizeof(LoadRequest) * NUM_LOAD_REQUESTS, nullptr));
    m_pFilesystemName = static_cast<char*>(pAllocator->Alloc(QZFS_MAX_NAME_LENGTH, nullptr));
    m_pReadBuffer = static_cast<uint8_t*>(pAllocator->Alloc(READ_BUFFER_SIZE, nullptr));
    ZuhFile* files = static_cast<ZuhFile*>(pAllocator->Alloc(sizeof(ZuhFile) * NUM_FILES, nullptr));
    ZU_ASSERT(record && m_pLoadRequests && m_pFilesystemName && m_pReadBuffer && files);

    bool created = record != nullptr && m_pLoadRequests != nullptr && m_pFilesystemName != nullptr &&
                   m_pReadBuffer != nullptr && files != nullptr;
    if (created) {
        std::memset(record, 0, sizeof *record);
        // Zeroed slots are free slots: a request id of 0 is what StartRead looks for.
        std::memset(m_pLoadRequests, 0, sizeof(LoadRequest) * NUM_LOAD_REQUESTS);
        std::memset(m_pFilesystemName, 0, QZFS_MAX_NAME_LENGTH);
        std::memcpy(m_pFilesystemName, kName, std::strlen(kName) + 1);
        std::memset(m_pReadBuffer, 0, READ_BUFFER_SIZE);
        QzFileSystem* fs = &record->fs;
        fs->getFileObject = &BasaltFileSystemOps::GetFileObject;
        fs->close = &BasaltFileSystemOps::CloseFileSystem;
        fs->fOpen = &BasaltFileSystemOps::FileOpen;
        fs->fClose = &BasaltFileSystemOps::FileClose;
        fs->fRead = &BasaltFileSystemOps::FileRead;
        fs->fWrite = &BasaltFileSystemOps::FileWrite;
        fs->setPosition = &BasaltFileSystemOps::FileSetPosition;
        fs->fSync = &BasaltFileSystemOps::FileSync;
        fs->abort = &BasaltFileSystemOps::FileAbort;
        fs->isEOF = &BasaltFileSystemOps::FileIsEOF;
        fs->fileGetStatus = &BasaltFileSystemOps::FileGetStatus;
        fs->fileExists = &BasaltFileSystemOps::FileExists;
        for (uint32_t i = 0; i < NUM_FILES; ++i) {
            // Gives each file a null handle, which CloseFileSystem takes to mean that there is
            // nothing to close.
            new (&files[i]) ZuhFile{};
            files[i].file.fileSystem = fs;
            files[i].file.outstandingOp = QZFS_FILEOP_NONE;
        }
        record->files = files;
        fs->maxNbFiles = NUM_FILES;  // the pool is reachable while _qzFSInit walks it
        m_pFileSystemData = fs;
        // The runtime has to be up before _qzFSInit, which the next line skips if the start
        // failed. The flag records whether ShutdownRuntime has anything to stop.
        m_runtimeUp = StartRuntime(pAllocator, &m_mutex);
        created = m_runtimeUp && _qzFSInit(fs, NUM_FILES, m_pFilesystemName, kDeviceName) == QZFS_RESULT_OK;
    }
    const bool registered = created && QzFSManagerRegister(m_pFileSystemData);
    if (!registered) {
        if (record != nullptr) {
            if (record->fs.deviceName != nullptr) QvFree(record->fs.deviceName);
            QvFree(record);
        }
        if (files != nullptr) pAllocator->Free(files, sizeof(ZuhFile) * NUM_FILES);
        // The record has been freed by now; clearing the pointer keeps Close from unregistering it
        // and freeing it a second time.
        m_pFileSystemData = nullptr;
        // The runtime was given the allocator in its options, so it is stopped before Close gives
        // up the reference to that allocator.
        if (m_runtimeUp) ShutdownRuntime();
        Close();
        return false;
    }
    QzFSManagerSetDefaultFileSystem(m_pFileSystemData);
    return true;
}

// The archive device is made on the first call and then kept, so a later mount just opens an
// archive on it. When mounting fails, the reason is left as text in m_bigFileRefusal, which each
// call clears at its start.
bool BasaltFileSystem::MountBigFile(const char* path) {
    ZU_CHECK(m_pAllocator && path, false);
    m_bigFileRefusal[0] = '\0';
    if (m_pBigVFS == nullptr) {
        m_bigVFSMemorySize = static_cast<uint32_t>(BasaltFile::BigVFS::GetMemorySize(kArchives, kArchiveFiles));
        AllocParam name(Zu::Allocator::ALLOC_PARAM_NAME, "BigVFS");
        m_pBigVFSMemory = m_pAllocator->Alloc(m_bigVFSMemorySize, &name);
        if (m_pBigVFSMemory == nullptr) {
            std::snprintf(m_bigFileRefusal, sizeof m_bigFileRefusal, "no memory for the archive device");
            return false;
        }
        m_pBigVFS = BasaltFile::BigVFS::Create(kArchives, kArchiveFiles, m_pBigVFSMemory);
        if (m_pBigVFS != nullptr) m_bigVFSDevice = BasaltFile::AddDevice(m_pBigVFS);
        // Two failures share this path: the device was not created, or it was created but not
        // accepted by AddDevice. Clearing the pointers lets the next call try again from the
        // beginning.
        if (m_pBigVFS == nullptr || m_bigVFSDevice < 0) {
            if (m_pBigVFS != nullptr) m_pBigVFS->Destroy();
            m_pBigVFS = nullptr;
            m_pAllocator->Free(m_pBigVFSMemory, m_bigVFSMemorySize);
            m_pBigVFSMemory = nullptr;
            std::snprintf(m_bigFileRefusal, sizeof m_bigFileRefusal, "the archive device could not be made");
            return false;
        }
        FILESYS_addsearchpath("bf:", false);
    }
    // With an archive already open the path is not looked at and the answer is true. Changing to
    // another archive takes an UnmountBigFile first.
    if (m_bigFileHandle >= 0) return true;
    m_bigFileHandle = m_pBigVFS->OpenArchive(path, 0);
    // This flag is what makes FileOpen and FileExists try the archive path as well.
    m_useBigFiles = m_bigFileHandle >= 0;
    if (!m_useBigFiles) std::snprintf(m_bigFileRefusal, sizeof m_bigFileRefusal, "%s", m_pBigVFS->GetRefusal());
    return m_useBigFiles;
}

// Closes the archive but leaves the device, its memory and the search path for the next mount;
// Close takes those away.
void BasaltFileSystem::UnmountBigFile() {
    ZU_ASSERT(m_useBigFiles);
    if (!m_useBigFiles || m_pBigVFS == nullptr) return;
    m_pBigVFS->CloseArchive(m_bigFileHandle);
    m_bigFileHandle = -1;
    m_useBigFiles = false;
}

bool BasaltFileSystem::Close() {
    // Closing a file system that is not open is a success, so a repeated Close does nothing.
    ZU_CHECK(m_pAllocator, true);
    // Unregistering hands the record back to the manager, which frees it
    // and, through CloseFileSystem, the files.
    if (m_pFileSystemData != nullptr && !QzFSManagerUnregister(m_pFileSystemData)) {
        QzFileSystem* fs = m_pFileSystemData;
        BasaltFileSystemOps::CloseFileSystem(fs);
        if (fs->deviceName != nullptr) QvFree(fs->deviceName);
        QvFree(fs);
    }
    m_pFileSystemData = nullptr;
    // The slots go after the files have been closed. Without the table, FileAbort returns early
    // and reads in flight would not be stopped.
    if (m_pLoadRequests != nullptr) m_pAllocator->Free(m_pLoadRequests, sizeof(LoadRequest) * NUM_LOAD_REQUESTS);
    if (m_pFilesystemName != nullptr) m_pAllocator->Free(m_pFilesystemName, QZFS_MAX_NAME_LENGTH);
    if (m_pReadBuffer != nullptr) m_pAllocator->Free(m_pReadBuffer, READ_BUFFER_SIZE);
    m_pLoadRequests = nullptr;
    m_pFilesystemName = nullptr;
    m_pReadBuffer = nullptr;
    if (m_pBigVFS != nullptr) {
        // Taken down from the outside in: the archive, the search path and the device
        // registration, then the object, and last the memory block it was built in.
        if (m_bigFileHandle >= 0) m_pBigVFS->CloseArchive(m_bigFileHandle);
        FILESYS_removesearchpath("bf:");
        if (m_bigVFSDevice >= 0) BasaltFile::RemoveDevice(m_bigVFSDevice);
        m_pBigVFS->Destroy();
        m_pAllocator->Free(m_pBigVFSMemory, m_bigVFSMemorySize);
    }
    m_pBigVFS = nullptr;
    m_pBigVFSMemory = nullptr;
    m_bigVFSDevice = -1;
    m_bigFileHandle = -1;
    m_useBigFiles = false;
    // Last, because the frees above still go through this allocator.
    m_pAllocator->Release();
    m_pAllocator = nullptr;
    return true;
}

// Close does not call this. Closing files locks m_mutex, so an open file system is closed before
// the runtime goes down. The flag makes a second call harmless.
void BasaltFileSystem::ShutdownRuntime() {
    if (!m_runtimeUp) return;
    ASYNCFILE_restore();
    FILE_restore();
    // Destroyed after the asynchronous and file layers have stopped, since the completion callback
    // locks it.
    MUTEX_destroy(&m_mutex);
    TIMER_shutdown();
    THREAD_shutdown();
    m_runtimeUp = false;
}

// Tells whether an archive is mounted at present, not whether the device exists: after
// UnmountBigFile it is false although the device is kept.
bool BasaltFileSystem::GetBigVFS() { return m_useBigFiles; }

namespace {

// The one instance, built by static initialisation.
BasaltFileSystem g_basaltFileSystem;

}  // namespace
