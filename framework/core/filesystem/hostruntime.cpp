/*
 * Holds one file-wide record of the running core runtime and moves it between down and up. Startup
 * runs its steps in order of dependency, and a step that fails has the earlier ones undone before
 * false is returned. The big-file part notes its progress in the record, so the same teardown
 * serves a half-made device and a finished one. Nothing locks the record, so calls to startup and
 * shutdown must not overlap.
 */
#include "framework/core/filesystem/hostruntime.h"

#include "basaltcore/debug/print.h"
#include "basaltcore/file/bigvfs.h"
#include "basaltcore/file/filesys.h"
#include "basaltcore/system/thread.h"
#include "basaltcore/system/timer.h"
#include "common/assert.h"
#include "framework/core/filesystem/hostfilesystem.h"

namespace {

constexpr int32_t kTimerFrequency = 100;
constexpr uint32_t kArchives = 1;
constexpr uint32_t kOpenEntries = 20;
constexpr int32_t kPriority = 100;

struct HostRuntime {
    bool running = false;
    IAllocator* allocator = nullptr;
    void* bigVFSMemory = nullptr;
    uint32_t bigVFSMemorySize = 0;
    BasaltFile::BigVFS* bigVFS = nullptr;
    int32_t bigVFSDevice = -1;
    int32_t archive = -1;  // the mounted archive's index, -1 when none
};

HostRuntime g_runtime;

bool iStartFiles(IAllocator* allocator) {
    FILESYSOPTS opts{};
    opts.size = sizeof opts;
    // The defaults come first, so that the allocator and callback set below replace them and not
    // the reverse.
    if (!FILESYS_getdefaultopts(&opts)) return false;
    opts.allocator = allocator;
    opts.ReadFileFailCallback = &HostReadFileFail;
    return FILE_setopts(&opts) && FILE_init(nullptr, 0);
}

// Creates "bf:" in memory of its own and puts it after the disc in the search path.
bool iStartBigFiles(HostRuntime& runtime) {
    const size_t size = BasaltFile::BigVFS::GetMemorySize(kArchives, kOpenEntries);
    AllocParam name(Zu::Allocator::ALLOC_PARAM_NAME, "BigVFS");
    runtime.bigVFSMemory = runtime.allocator->Alloc(static_cast<uint32_t>(size), &name);
    // Kept because Free needs the size again; after a failed Alloc it is ignored, since teardown
    // tests the pointer.
    runtime.bigVFSMemorySize = static_cast<uint32_t>(size);
    if (runtime.bigVFSMemory == nullptr) return false;
    runtime.bigVFS = BasaltFile::BigVFS::Create(kArchives, kOpenEntries, runtime.bigVFSMemory);
    if (runtime.bigVFS == nullptr) return false;
    runtime.bigVFSDevice = BasaltFile::AddDevice(runtime.bigVFS);
    if (runtime.bigVFSDevice < 0) return false;
    FILESYS_addsearchpath("bf:", false);
    return true;
}

// Takes down the big-file device, as far as it got.
void iStopBigFiles(HostRuntime& runtime) {
    // An index of 0 or more implies a live bigVFS, because mounting is tried only after
    // iStartBigFiles succeeds.
    if (runtime.archive >= 0) runtime.bigVFS->CloseArchive(runtime.archive);
    runtime.archive = -1;
    if (runtime.bigVFSDevice >= 0) {
        FILESYS_removesearchpath("bf:");
        BasaltFile::RemoveDevice(runtime.bigVFSDevice);
    }
    runtime.bigVFSDevice = -1;
    if (runtime.bigVFS != nullptr) runtime.bigVFS->Destroy();
    runtime.bigVFS = nullptr;
    // Freed last: the device object was created in this memory, so Destroy has to run before it
    // goes.
    if (runtime.bigVFSMemory != nullptr) runtime.allocator->Free(runtime.bigVFSMemory, runtime.bigVFSMemorySize);
    runtime.bigVFSMemory = nullptr;
}

}  // namespace

bool HostRuntimeStartup(IAllocator* allocator) {
    ZU_ASSERT_MSG(allocator, "Invalid allocator");
    ZU_ASSERT_MSG(!g_runtime.running, "The core runtime has been started already");
    if (allocator == nullptr || g_runtime.running) return false;
    HostRuntime& runtime = g_runtime;
    runtime = HostRuntime{};
    runtime.allocator = allocator;

    PRINT_init();
    THREAD_init();
    // Any result other than 100 counts as failure, and then only the thread layer is taken down.
    if (TIMER_init(kTimerFrequency) != kTimerFrequency) {
        THREAD_shutdown();
        return false;
    }
    if (!iStartFiles(allocator)) {
        TIMER_shutdown();
        THREAD_shutdown();
        return false;
    }
    if (!iStartBigFiles(runtime)) {
        iStopBigFiles(runtime);
        FILE_restore();
        TIMER_shutdown();
        THREAD_shutdown();
        return false;
    }
    // Asking first keeps a missing archive from reaching the fail function.
    if (iSyncNameOp(kHostArchivePath, kPriority)) runtime.archive = runtime.bigVFS->OpenArchive(kHostArchivePath, 0);
    // Set last, so a failed start leaves it false and a later shutdown returns at once.
    runtime.running = true;
    return true;
}

void HostRuntimeShutdown() {
    if (!g_runtime.running) return;
    iStopBigFiles(g_runtime);
    FILE_restore();
    TIMER_shutdown();
    THREAD_shutdown();
    g_runtime = HostRuntime{};
}
