// File bindings over the core runtime's files, timer and periodic tasks.
#include "audio/orvane/pathtobasalt.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/orvane/pathi.h"
#include "basaltcore/debug/print.h"
#include "basaltcore/file/asyncfile.h"
#include "basaltcore/file/file.h"
#include "basaltcore/file/stream.h"
#include "basaltcore/system/timer.h"

namespace {

// The stream pass runs every this many timer ticks, first this many later.
constexpr uint32_t kTaskPeriod = 5;
constexpr int32_t kTaskDelay = 100;
constexpr uint32_t kStreamSlack = 6144;

// Text longer than the buffer is cut, yet the result is the full length vsnprintf wanted. Printing
// through "%s" keeps percent signs in the finished text from being read as formats.
int DebugPrint(const char* format, ...) {
    char text[PRINT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PRINT_printf(PRINT_CH_ALERT, "%s", text);
    return n;
}

int StandardPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vprintf(format, args);
    va_end(args);
    return n;
}

// Adapts the stream pass to the task signature; both arguments are ignored.
void StreamTask(uintptr_t, int32_t) { PATHI_streamtask(); }

void NoCallback(uint32_t) {}

}  // namespace

void PATHI_streamtask() { PATHI_streamtick(); }

Path::PathToBasalt6::PathToBasalt6() {
    m_abortHook = DebugPrint;
    m_printHook = StandardPrint;
    m_taggedHook = nullptr;
    SYSTASK_add(StreamTask, kTaskPeriod, kTaskDelay, 0);
}

Path::PathToBasalt6::~PathToBasalt6() {
    m_abortHook = m_printHook = m_taggedHook = nullptr;
    SYSTASK_remove(StreamTask);
}

// Turns timer counts into milliseconds: 90000 counts at 60000 per second give 1500.
uint32_t Path::PathToBasalt6::GetTime() {
    const int32_t frequency = TIMER_getfrequency();
    if (frequency <= 0) return 0;  // the timer does not run
    const double ms = static_cast<double>(TIMER_getcount()) / frequency * 1000.0;
    // Converting a double outside the range of uint32_t is undefined in C++, so such values answer
    // 0 instead.
    if (!std::isfinite(ms) || ms < 0.0 || ms >= 4294967296.0) return 0;
    return static_cast<uint32_t>(ms);
}

uint32_t Path::PathToBasalt6::GetStreamOverhead(uint32_t requests) {
    return STREAM_controlsize(static_cast<int32_t>(requests), 0, 0) + kStreamSlack;
}

// Reads the file completely before returning. Null means an empty or missing size, no memory or a
// short read, and no block is left behind in any of these cases.
void* Path::PathToBasalt6::Load(const char* name, uintptr_t* request, uint32_t size) {
    if (size == 0) size = FILE_size(name);
    if (size == 0) return nullptr;
    ++*request;
    void* block = PATHI_memalloc(size);
    if (block == nullptr) return nullptr;
    // A block with an undefined tail is worse than none.
    if (FILE_loadatquiet(name, block, size, 0) != size) {
        PATHI_memfree(block);
        return nullptr;
    }
    return block;
}

// Load has already finished the read, so the answer is yes and the caller's block pointer stays
// untouched.
bool Path::PathToBasalt6::LoadStatus(uintptr_t, void**) { return true; }

bool Path::PathToBasalt6::Exists(const char* name) { return FILE_exists(name); }

uint32_t Path::PathToBasalt6::GetFileSize(const char* name) { return FILE_size(name); }

// Returns the block while the read may still be writing into it. The caller must keep it until
// LoadStatus answers true.
void* Path::PathToBasalt6Async::Load(const char* name, uintptr_t* request, uint32_t size) {
    PATHI_message(PATH_DEBUG_FILE, "Calling ASYNCFILE_load(%s)\n", name);
    int32_t bytes = static_cast<int32_t>(size);
    // A size of 0, or one too large for a signed 32-bit value, falls back to the size of the file.
    if (bytes < 1) bytes = static_cast<int32_t>(FILE_size(name));
    if (bytes < 1) {
        PATHI_message(PATH_DEBUG_ERROR, "LoadFile: invalid filesize %d\n", bytes);
        return nullptr;
    }
    void* block = PATHI_memalloc(static_cast<uint32_t>(bytes));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, static_cast<size_t>(bytes));  // a short file leaves no undefined tail
    const uint32_t handle = ASYNCFILE_loadat(name, block, static_cast<uint32_t>(bytes));
    // Handle 0 means that no read was started, so nothing will write to the block and it can be
    // freed at once.
    if (handle == 0) {
        PATHI_memfree(block);
        return nullptr;
    }
    *request = handle;
    // The callback does nothing; completion is found by polling LoadStatus.
    ASYNCFILE_setcallback(handle, NoCallback);
    return block;
}

// True means that the read is over, not that it worked: the caller must then check whether *block
// became null. An unknown handle also counts as over without data, so a loop waiting on it ends.
bool Path::PathToBasalt6Async::LoadStatus(uintptr_t request, void** block) {
    const int32_t status = ASYNCFILE_getstatus(static_cast<uint32_t>(request));
    if (status == ASYNCFILE_STATUS_UNKNOWN) {
        PATHI_message(PATH_DEBUG_FILE, "Unknown fileop %x\n", static_cast<unsigned>(request));
    } else if (status == ASYNCFILE_STATUS_FINISHED) {
        uint32_t count = 0;
        // Gives up the handle and fetches the byte count. PATHI_subbankready and
        // PATHI_finishbankread clear loadpending after the first true, so they do not poll this
        // request again.
        ASYNCFILE_release(static_cast<uint32_t>(request), nullptr, &count);
        if (count != 0) return true;
    } else {
        return false;
    }
    // No data arrived: the block is given back here.
    if (block != nullptr && *block != nullptr) {
        // Ownership ends here, so the caller's pointer is nulled to prevent a second free.
        PATHI_memfree(*block);
        *block = nullptr;
    }
    return true;
}

namespace {

// The old binding goes first: its periodic task is removed before the new
// one adds its own.
template <class Binding>
int InstallFileBinding() {
    Path::IPathToBasalt* old = g_path.filebinding;
    // Cleared before the delete, so g_path never points at a binding that is being destroyed. On
    // the first install old is null and the delete does nothing.
    g_path.filebinding = nullptr;
    delete old;
    g_path.filebinding = new Binding;
    return g_path.filebinding != nullptr ? 0 : PATH_ERR_NOMEM;
}

}  // namespace

int PATH_createfilebinding() { return InstallFileBinding<Path::PathToBasalt6>(); }

int PATH_createfilebindingasync() { return InstallFileBinding<Path::PathToBasalt6Async>(); }
