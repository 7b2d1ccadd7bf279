// The console file system: opens, transfers, positions and the polling of
// asynchronous operations over the kernel layer's files.
#include "vandre/tool/fsyst/xbox/qzfsxxbx.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/kernel/sync.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/plcore/qvstring.h"
#include "vandre/src/qvengine.h"
#include "vandre/tool/fsyst/qzfsmgr.h"

namespace pk = platform::kernel;

namespace {

// The creation function at the end allocates the record and its pool, fills in the operation table
// and lets the common part complete it. An open attaches a platform handle to a pool object and a
// close detaches it. Synchronous transfers finish inside the call and return their count.
// Asynchronous ones return 0 and leave the file pending until the sync function sees the end,
// moves the position and runs the callback; a transfer that ends at once is settled on the spot.
// Each file has one overlapped record and one event, so it carries one transfer at a time.
constexpr uint32_t fileSystemHint = 0x401BE;
// Platform paths are built in a buffer of this size.
constexpr uint32_t pathBufferSize = 256;

// The cast holds as long as the QzFile is the first member of QzXboxFile; the same goes for the
// QzFileSystem below.
QzXboxFile* XboxFile(QzFile* file) { return reinterpret_cast<QzXboxFile*>(file); }
QzXboxFileSystem* XboxFS(QzFileSystem* fs) { return reinterpret_cast<QzXboxFileSystem*>(fs); }

void StoreLastError(int code) { _qzGetFSManager()->lastError = static_cast<uint32_t>(code); }

// Building the platform path of a name on this file system.
enum class PathResult { Built, OtherDevice, TooLong };

// On device "d:", the name "D:snd/a.bin" has the prefix "D:", equal apart from case, and becomes
// "d:snd\a.bin". A name without a colon skips the comparison and gets this device name.
PathResult BuildPath(QzFileSystem* fs, const char* fileName, char* path) {
    const char* rest = _qzGetFileNameFromDeviceName(fileName);
    if (rest != fileName) {
        // The prefix with its colon must be this file system's device name.
        const size_t prefixLength = static_cast<size_t>(rest - fileName);
        if (std::strlen(fs->deviceName) != prefixLength) return PathResult::OtherDevice;
        for (size_t i = 0; i < prefixLength; ++i) {
            // The characters go through unsigned char because tolower is undefined for negative
            // values other than EOF.
            if (std::tolower(static_cast<unsigned char>(fs->deviceName[i])) !=
                std::tolower(static_cast<unsigned char>(fileName[i])))
                return PathResult::OtherDevice;
        }
    }
    return _qzFSBuildFileName(path, pathBufferSize, fs->deviceName, rest, '\\') != nullptr
               ? PathResult::Built
               : PathResult::TooLong;
}

// Opens or creates a file for writing without emptying it.
pk::FileHandle OpenAlways(const char* path, uint32_t platformFlags) {
    // Each round tries to open, and creates only when the file is missing. Creation that finds the
    // file already there leads to the second round. Errors of other kinds, such as a refused
    // access, go back to the caller at once, with the last error still theirs.
    for (int attempt = 0; attempt < 2; ++attempt) {
        pk::FileHandle handle = pk::FileOpen(path, pk::FileCreation::OpenExisting, platformFlags);
        if (handle != pk::kInvalidFile || pk::LastErrorCode() != ENOENT) return handle;
        handle = pk::FileOpen(path, pk::FileCreation::CreateNew, platformFlags);
        // Someone else may have created it in between: open it then.
        if (handle != pk::kInvalidFile || pk::LastErrorCode() != EEXIST) return handle;
    }
    return pk::kInvalidFile;
}

// Closes the event of the transfer in flight, once its end was seen.
void ReleaseEvent(QzXboxFile* x) {
    // Deleting null does nothing, so this may be called with no event. The overlapped record holds
    // a plain copy of the pointer, which is cleared too so that it never refers to a deleted
    // event.
    delete x->event;
    x->event = nullptr;
    x->overlapped.event = nullptr;
}

// Sets up the overlapped record and its event for a transfer at the position.
bool PrepareTransfer(QzXboxFile* x) {
    ReleaseEvent(x);
    x->event = new (std::nothrow) pk::Event(pk::ResetMode::Auto);
    if (x->event == nullptr) return false;
    // An overlapped transfer takes its place from the record, so file.position must be up to date
    // before the start.
    x->overlapped.offset = x->file.position;
    x->overlapped.event = x->event;
    return true;
}

// Waits for a transfer still in flight (its buffer is then free again).
void WaitForTransfer(QzXboxFile* x) {
    if (x->overlapped.state == pk::Overlapped::State::Running)
        pk::FileOverlappedResult(&x->overlapped, nullptr, true);
}

QzFile* TkXboxFSGetFileObject(QzFileSystem* fs, int32_t index) {
    // As unsigned, an index of -1 becomes 4294967295, so one comparison refuses both negative and
    // too large indexes.
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(fs->maxNbFiles)) return nullptr;
    return &XboxFS(fs)->files[index].file;
}

void TkXboxFSClose(QzFileSystem* fs) {
    QzXboxFileSystem* xfs = XboxFS(fs);
    // The pool pointer is cleared at the end, so a second call does nothing. The record itself
    // stays for the caller to free.
    if (xfs->files == nullptr) return;
    // Files left open must not keep a transfer into the pool or a handle.
    for (int32_t i = 0; i < fs->maxNbFiles; ++i) {
        QzXboxFile* x = &xfs->files[i];
        // Cancelled before the event is deleted, because the running transfer still refers to that
        // event.
        pk::FileCancelOverlapped(&x->overlapped);
        ReleaseEvent(x);
        if (x->handle != pk::kInvalidFile) pk::FileClose(x->handle);
        // The objects were built by placement new in plain memory, so their destructors must be
        // called by hand before QvFree.
        x->~QzXboxFile();
    }
    QvFree(xfs->files);
    xfs->files = nullptr;
}

// Modes other than begin and current count from the end. The result is the position after the
// call, so a refused move shows as an unchanged value and not as an error.
int64_t TkXboxFSystemSetPosition(QzFile* file, int32_t offset, int32_t mode) {
    pk::SeekOrigin origin = pk::SeekOrigin::End;
    if (mode == QZFILE_POSITION_BEGIN) origin = pk::SeekOrigin::Begin;
    else if (mode == QZFILE_POSITION_CURRENT) origin = pk::SeekOrigin::Current;
    const int64_t position = pk::FileSeek(XboxFile(file)->handle, offset, origin);
    // A refused move (before the start, or no handle) leaves the position.
    if (position >= 0) file->position = static_cast<uint64_t>(position);
    return static_cast<int64_t>(file->position);
}

int32_t TkXboxFSystemFOpen(QzFileSystem* fs, QzFile* file, const char* fileName, uint32_t flags) {
    QzXboxFile* x = XboxFile(file);
    char path[pathBufferSize];
    switch (BuildPath(fs, fileName, path)) {
    case PathResult::Built: break;
    case PathResult::TooLong: return QZFS_RESULT_NAMETOOLONG;
    case PathResult::OtherDevice: return QZFS_RESULT_OPENFAILED;
    }

    file->async = (flags & QZFILE_ACCESS_OPEN_ASYNC) != 0;
    // Asynchronous files bypass the platform's buffering, which is why their transfer sizes are
    // asserted to be whole sectors when a transfer starts.
    uint32_t platformFlags = file->async ? uint32_t{pk::kFileOpenNoBuffering} : 0u;
    pk::FileHandle handle;
    if (flags & QZFILE_ACCESS_OPEN_WRITE) {
        platformFlags |= pk::kFileOpenWrite;
        if (flags & QZFILE_ACCESS_OPEN_APPEND) {
            handle = OpenAlways(path, platformFlags);
        } else {
            QVASSERT((flags & QZFILE_ACCESS_OPEN_CREATE));
            handle = pk::FileOpen(path, pk::FileCreation::CreateAlways, platformFlags);
        }
    } else {
        handle = pk::FileOpen(path, pk::FileCreation::OpenExisting, platformFlags);
    }
    if (handle == pk::kInvalidFile) return QZFS_RESULT_OPENFAILED;

    uint64_t size = 0;
    // The size is taken here once and the end-of-file test relies on it, so an open that cannot
    // learn it fails and gives the handle back.
    if (!pk::FileSize(handle, &size)) {
        pk::FileClose(handle);
        return QZFS_RESULT_OPENFAILED;
    }
    x->handle = handle;
    x->writePending = false;
    // An asynchronous file starts as pending although its handle is ready. The first sync finds no
    // transfer, makes it ready and runs the open's callback if one is outstanding. Until then
    // reads are refused.
    file->status = file->async ? QZFILE_STATUS_PENDING : QZFILE_STATUS_READY;
    file->position = 0;
    file->size = size;
    // This must follow the lines above, as the move uses the stored handle and replaces the
    // position of 0. A 300-byte file opened for append starts at 300.
    if (flags & QZFILE_ACCESS_OPEN_APPEND) TkXboxFSystemSetPosition(file, 0, QZFILE_POSITION_END);
    return QZFS_RESULT_OK;
}

int32_t TkXboxFSystemFClose(QzFile* file) {
    QzXboxFile* x = XboxFile(file);
    // The caller's buffer and the event must outlive a running transfer, so the close blocks until
    // it has ended.
    if (file->async) WaitForTransfer(x);
    ReleaseEvent(x);
    x->writePending = false;
    file->status = QZFILE_STATUS_UNUSED;
    const bool closed = pk::FileClose(x->handle);
    x->handle = pk::kInvalidFile;
    return closed;
}

// The root of this file system's drive ("d:\"), whose sector size counts.
uint32_t SectorSize(QzFileSystem* fs) {
    char root[pathBufferSize];
    // One byte is held back for the backslash added below: a name of at most 254 characters, the
    // backslash and the NUL fill the 256 bytes exactly.
    if (_qzFSBuildFileName(root, pathBufferSize - 1, fs->deviceName, "", '\\') == nullptr) return 0;
    const size_t length = std::strlen(root);
    if (length == 0 || root[length - 1] != '\\') {
        root[length] = '\\';
        root[length + 1] = '\0';
    }
    return pk::DiskSectorSize(root);
}

// Starts an overlapped transfer at the position; true when one was issued.
bool StartAsync(QzXboxFile* x, void* buffer, uint32_t nBytes, bool write, uint32_t* count,
                bool* ended) {
    // False means that nothing was issued. True covers three outcomes: ended at once (*ended set,
    // the caller settles position and status), still running (status pending) and refused by the
    // platform (status failed, event released).
    const uint32_t diskSectorSize = SectorSize(x->file.fileSystem);
    QVASSERT(diskSectorSize > 0);
    if (diskSectorSize == 0) {
        StoreLastError(pk::LastErrorCode());
        return false;
    }
    // With 512-byte sectors, 1024 bytes pass and 1000 do not.
    QVASSERT(nBytes % diskSectorSize == 0);
    if (!PrepareTransfer(x)) {
        StoreLastError(ENOMEM);
        x->file.status = QZFILE_STATUS_FAILED;
        return false;
    }
    *ended = write ? pk::FileWriteOverlapped(x->handle, buffer, nBytes, &x->overlapped, count)
                   : pk::FileReadOverlapped(x->handle, buffer, nBytes, &x->overlapped, count);
    // Read straight after the transfer call, before another platform call can replace the code.
    const int error = *ended ? 0 : pk::LastErrorCode();
    StoreLastError(error);
    if (*ended) return true;
    if (error == pk::kErrorIoPending || error == 0) {
        x->file.status = QZFILE_STATUS_PENDING;
    } else {
        QVASSERT(error == pk::kErrorIoPending);
        x->file.status = QZFILE_STATUS_FAILED;
        ReleaseEvent(x);
    }
    return true;
}

uint32_t TkXboxFSystemFRead(QzFile* file, void* buffer, uint32_t nBytes) {
    QzXboxFile* x = XboxFile(file);
    QVASSERT(file->status == QZFILE_STATUS_READY);
    // A pending or failed file reads nothing, so an asynchronous caller must sync to ready between
    // two reads.
    if (file->status != QZFILE_STATUS_READY) return 0;

    if (!file->async) {
        file->status = QZFILE_STATUS_PENDING;
        const int64_t read = pk::FileRead(x->handle, buffer, nBytes);
        if (read < 0) {
            file->status = QZFILE_STATUS_FAILED;
            StoreLastError(pk::LastErrorCode());
            return 0;
        }
        // A short read is no failure: at 250 in a 300-byte file, asking for 100 returns 50 and
        // leaves the position at 300, where the end-of-file test is true.
        file->position += static_cast<uint64_t>(read);
        file->status = QZFILE_STATUS_READY;
        StoreLastError(0);
        return static_cast<uint32_t>(read);
    }

    uint32_t count = 0;
    bool ended = false;
    // Set before the start because a read that ends at once runs its callback below, and the
    // trigger needs the operation. It is taken back when nothing was issued.
    file->outstandingOp = QZFS_FILEOP_READ;
    if (!StartAsync(x, buffer, nBytes, false, &count, &ended)) {
        file->outstandingOp = QZFS_FILEOP_NONE;
        return 0;
    }
    if (ended) {
        QVASSERT(count == nBytes);
        TkXboxFSystemSetPosition(file, static_cast<int32_t>(count), QZFILE_POSITION_CURRENT);
        file->bytesTransferred = count;
        file->status = QZFILE_STATUS_READY;
        // Closed before the callback, which may start the next transfer.
        ReleaseEvent(x);
        qzFSTriggerFileOutstandingOpCallback(file);
    }
    // The count of an asynchronous read reaches the caller through the callback and
    // bytesTransferred, never through this result.
    return 0;
}

// Asynchronous files move the handle's own position along with the stored one; synchronous files
// just add the count.
void AdvanceAfterWrite(QzXboxFile* x, uint32_t written) {
    QzFile* file = &x->file;
    if (file->async) TkXboxFSystemSetPosition(file, static_cast<int32_t>(written), QZFILE_POSITION_CURRENT);
    else file->position += written;
    // The size follows growth so that the end-of-file test stays right. With size 100, 20 bytes
    // written at 90 give 110, while 20 bytes written at 10 leave it at 100.
    if (file->position > file->size) file->size = file->position;
}

uint32_t TkXboxFSystemFWrite(QzFile* file, const void* buffer, uint32_t nBytes) {
    QzXboxFile* x = XboxFile(file);
    if (!file->async) {
        file->status = QZFILE_STATUS_PENDING;
        const int64_t written = pk::FileWrite(x->handle, buffer, nBytes);
        if (written < 0) {
            StoreLastError(pk::LastErrorCode());
            file->status = QZFILE_STATUS_FAILED;
            return 0;
        }
        AdvanceAfterWrite(x, static_cast<uint32_t>(written));
        file->status = QZFILE_STATUS_READY;
        return static_cast<uint32_t>(written);
    }

    // One transfer at a time: the record and its event carry the one in flight.
    if (x->overlapped.state == pk::Overlapped::State::Running) return 0;
    uint32_t count = 0;
    bool ended = false;
    // The const is dropped because reads and writes share StartAsync; with the write flag the
    // buffer goes to the write call alone.
    if (!StartAsync(x, const_cast<void*>(buffer), nBytes, true, &count, &ended)) return 0;
    if (ended) {
        AdvanceAfterWrite(x, count);
        file->status = QZFILE_STATUS_READY;
        ReleaseEvent(x);
    } else if (file->status == QZFILE_STATUS_PENDING) {
        // Writes do not set outstandingOp, so this flag is what tells the sync function that a
        // transfer is in flight and that its count may extend the size.
        x->writePending = true;
    }
    return 0;
}

int32_t TkXboxFSystemFSync(QzFile* file, int32_t wait) {
    QzXboxFile* x = XboxFile(file);
    // Past this test the file is leaving the pending state, which keeps a completion from being
    // handled twice.
    if (!file->async || file->status != QZFILE_STATUS_PENDING) return file->status;

    int32_t newStatus = QZFILE_STATUS_READY;
    // This value stands for an operation without a transfer, such as an open. A read replaces it
    // with its count and a failed transfer with 0.
    file->bytesTransferred = TkFSManagerGetValue(static_cast<uint32_t>(file->size));
    if (file->outstandingOp == QZFS_FILEOP_READ || x->writePending) {
        uint32_t count = 0;
        if (!pk::FileOverlappedResult(&x->overlapped, &count, wait != 0)) {
            const int error = pk::LastErrorCode();
            StoreLastError(error);
            // The transfer is still running: the file stays pending with its event and flag kept,
            // and a later sync looks again. Without wait this is the normal answer to a poll.
            if (error == pk::kErrorIoPending || error == pk::kErrorIoIncomplete || error == 0)
                return file->status;
            newStatus = QZFILE_STATUS_FAILED;
            file->bytesTransferred = 0;
        } else if (x->writePending) {
            AdvanceAfterWrite(x, count);
        } else {
            TkXboxFSystemSetPosition(file, static_cast<int32_t>(count), QZFILE_POSITION_CURRENT);
            file->bytesTransferred = count;
        }
        x->writePending = false;
    }

    // Status and event are settled before the callback, which sees the final status and may start
    // the next transfer with a new event.
    file->status = newStatus;
    if (x->event != nullptr) {
        WaitForTransfer(x);
        ReleaseEvent(x);
    }
    qzFSTriggerFileOutstandingOpCallback(file);
    // Read again after the callback, so it is pending once more if the callback started another
    // transfer.
    return file->status;
}

int32_t TkXboxFSystemAbort(QzFile* file) {
    QzXboxFile* x = XboxFile(file);
    // The transfer stops here, so its buffer is the caller's again. The file
    // stays out of the pool until QvFclose closes its handle: marked unused,
    // the next open would take it and lose the handle.
    pk::FileCancelOverlapped(&x->overlapped);
    ReleaseEvent(x);
    x->writePending = false;
    // With no operation left and a status other than pending, a later sync returns at once and the
    // cancelled operation's callback does not run.
    file->outstandingOp = QZFS_FILEOP_NONE;
    file->status = QZFILE_STATUS_FAILED;
    return true;
}

int32_t TkXboxFSFileGetStatus(QzFile* file) {
    // The query is also a poll that does not wait, so the completion callback may run inside it,
    // on the caller's thread.
    if (file->status != QZFILE_STATUS_UNUSED) TkXboxFSystemFSync(file, false);
    return file->status;
}

int32_t TkXboxFSystemFileExists(QzFileSystem* fs, const char* fileName) {
    char path[pathBufferSize];
    if (BuildPath(fs, fileName, path) != PathResult::Built) return false;
    // Asking for the attributes takes no file object, so this works even when the pool is used up.
    return pk::FileAttributes(path) != pk::kInvalidFileAttributes;
}

}  // namespace

QzFileSystem* QzXboxFSystemInit(int32_t maxNbOpenFiles, const char* deviceName,
                                const char* fsName) {
    if (fsName == nullptr || deviceName == nullptr || maxNbOpenFiles < 1) return nullptr;
    if (_qzFSManagerIsFSNameInUse(fsName)) return nullptr;

    auto* xfs = static_cast<QzXboxFileSystem*>(QvMalloc(sizeof(QzXboxFileSystem), fileSystemHint));
    if (xfs == nullptr) return nullptr;
    // The zeroed record has no device name, so the failure path below can test for one even when
    // _qzFSInit returned before touching it.
    std::memset(xfs, 0, sizeof *xfs);
    QzFileSystem* fs = &xfs->fs;
    fs->getFileObject = TkXboxFSGetFileObject;
    fs->close = TkXboxFSClose;
    fs->fOpen = TkXboxFSystemFOpen;
    fs->fClose = TkXboxFSystemFClose;
    fs->fRead = TkXboxFSystemFRead;
    fs->fWrite = TkXboxFSystemFWrite;
    fs->setPosition = TkXboxFSystemSetPosition;
    fs->fSync = TkXboxFSystemFSync;
    fs->abort = TkXboxFSystemAbort;
    fs->isEOF = _qzFSIsEOF;
    fs->fileGetStatus = TkXboxFSFileGetStatus;
    fs->fileExists = TkXboxFSystemFileExists;

    xfs->files = static_cast<QzXboxFile*>(
        QvCalloc(static_cast<uint32_t>(maxNbOpenFiles), sizeof(QzXboxFile), fileSystemHint));
    if (xfs->files == nullptr) {
        QvFree(xfs);
        return nullptr;
    }
    for (int32_t i = 0; i < maxNbOpenFiles; ++i) {
        QzXboxFile* x = new (&xfs->files[i]) QzXboxFile{};
        // Operations receive just the file, and find the device name for the sector size through
        // this link.
        x->file.fileSystem = fs;
        x->file.outstandingOp = QZFS_FILEOP_NONE;
        x->handle = pk::kInvalidFile;
        x->event = nullptr;
    }
    fs->maxNbFiles = maxNbOpenFiles;  // the pool is reachable while _qzFSInit walks it

    // This call also marks the pool's objects unused, so it must come after they are built and
    // getFileObject is set.
    if (_qzFSInit(fs, maxNbOpenFiles, fsName, deviceName) != QZFS_RESULT_OK) {
        if (fs->deviceName != nullptr) QvFree(fs->deviceName);
        // The pool goes before the record that points to it. Its handles are still invalid here,
        // so none is closed.
        TkXboxFSClose(fs);
        QvFree(xfs);
        return nullptr;
    }
    return fs;
}
