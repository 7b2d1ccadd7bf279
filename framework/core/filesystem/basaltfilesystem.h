#pragma once

// The engine file system "zuh" over the core runtime's files: the default
// file system of the file-system manager, so every engine and game file
// without another device prefix is read through it.
//
// Names lose their device prefixes (everything up to the last colon) and are
// looked for first as loose files under "d:\", then, once an archive is
// mounted, inside it: loose files override archived ones. Opens, reads,
// writes and seeks are synchronous; a file opened asynchronously queues its
// reads in eight load requests, which the core runtime completes on its file
// thread and FileSync observes on the main thread, running the file's
// completion callback there. A read that fails or comes short leaves the file
// failed (status 4), never ready.
//
// One instance, built by static initialisation; start-up opens it with the
// global allocator right after the file-system manager and closes it at
// shutdown. Main thread only, except the completion callback (under the
// file system's mutex).

#include <cstdint>

#include "basaltcore/system/thread.h"
#include "common/allocator.h"
#include "common/singleton.h"

struct QzFileSystem;
struct QzFile;

namespace BasaltFile {
class BigVFS;
}

// The archive start-up mounts when the engine reports that it exists.
inline constexpr const char* kHostArchivePath = "\\HALDEN.ZPK";

class BasaltFileSystem : public Singleton<BasaltFileSystem> {
public:
    enum : uint32_t {
        NUM_FILES = 20,
        NUM_LOAD_REQUESTS = 8,
        READ_BUFFER_SIZE = 0x140000,
        ASYNC_REQUESTS = 256,
        PRIORITY = 100,
        TIMER_FREQUENCY = 100,
    };

    // One asynchronous read in flight; `request` 0 marks a free slot.
    struct LoadRequest {
        uint32_t request;
        QzFile* file;
        uint32_t count;
        int32_t completed;  // set by the completion callback
    };

    BasaltFileSystem() = default;
    ~BasaltFileSystem() override;

    // Brings up the core runtime over the allocator (one reference held while
    // open), creates "zuh" with 20 files, registers it and makes it the
    // default. False, with nothing left allocated or registered, when the
    // allocator is null, it is open already or a step fails.
    bool Open(IAllocator* pAllocator);
    // Mounts the big-file archive at `path`, creating the "bf:" device first.
    bool MountBigFile(const char* path);
    void UnmountBigFile();
    // Unregisters "zuh" (unless the manager closed it already), frees
    // everything and takes the big-file device down; true.
    bool Close();
    // Stops async files, files, the mutex, the timer and the thread layer.
    void ShutdownRuntime();

    // Whether an archive is mounted.
    static bool GetBigVFS();
    // Why the last MountBigFile failed, as the archive device said it;
    // empty after one that mounted.
    const char* GetBigFileRefusal() const { return m_bigFileRefusal; }

    QzFileSystem* GetFileSystem() const { return m_pFileSystemData; }
    bool IsOpen() const { return m_pAllocator != nullptr; }

private:
    friend struct BasaltFileSystemOps;

    int32_t m_bigFileHandle = -1;
    void* m_pBigVFSMemory = nullptr;
    uint32_t m_bigVFSMemorySize = 0;
    BasaltFile::BigVFS* m_pBigVFS = nullptr;
    int32_t m_bigVFSDevice = -1;
    QzFileSystem* m_pFileSystemData = nullptr;
    IAllocator* m_pAllocator = nullptr;
    LoadRequest* m_pLoadRequests = nullptr;
    char* m_pFilesystemName = nullptr;
    uint8_t* m_pReadBuffer = nullptr;
    MUTEX m_mutex{};
    bool m_runtimeUp = false;
    char m_bigFileRefusal[160] = {};

    static inline bool m_useBigFiles = false;
};
