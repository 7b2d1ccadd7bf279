// The library's global state: entry guard, initialisation and shutdown,
// debug flags, memory and allocator hooks, reports and aborts, bindings.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "audio/orvane/pathi.h"

PathLibrary g_path;
const char* const g_pathReasonNames[4] = {"pending", "expired", "purged", "completed"};

namespace {

constexpr size_t kReportSize = 512;
const char kVersion[] = "Orvane music library " __DATE__ " V5.01.00";

struct AllocatorBinding {
    Zu::Allocator::IAllocator* allocator = nullptr;
    Zu::Allocator::AllocParam params;
};
AllocatorBinding g_allocator;

void VPrint(const char* format, va_list args) {
    char text[kReportSize];
    std::vsnprintf(text, sizeof text, format, args);
    if (g_path.filebinding != nullptr)
        g_path.filebinding->ReportTagged(text, "VN_mg");
    else if (text[0] != '\0')
        std::fputs(text, stdout);
}

template <class T>
void DeleteBinding(T*& binding) {
    T* doomed = binding;
    binding = nullptr;
    delete doomed;
}

}  // namespace

namespace {

// True on the thread of a service pass while it holds the guard: calls made
// from its callbacks must fail as busy, not wait for the pass they are in.
thread_local bool t_inPass = false;

bool Serving() {
    return g_path.initialised.load(std::memory_order_acquire) != 0 &&
           g_path.aborted.load(std::memory_order_acquire) == 0;
}

bool TryEnter() {
    const uint32_t count = g_path.busy.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (count == 1 && Serving()) return true;
    g_path.busy.fetch_sub(1, std::memory_order_acq_rel);
    return false;
}

// Whether the guard is taken, or was a moment ago, only by service passes on
// other threads: a pass holding it, or a pass's attempt that met ours and
// made both fail. Anything else holding it (a call on this thread, a
// callback) is not waited for.
bool OnlyPassesInTheWay() {
    return g_path.passes.load(std::memory_order_acquire) != 0 || g_path.busy.load(std::memory_order_acquire) == 0;
}

std::chrono::steady_clock::time_point PassWaitEnd() {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(kMostPassWaitMs);
}

}  // namespace

bool PATHI_enter() {
    if (TryEnter()) return true;
    // The passes run on the sound driver's and the timer's threads, beside
    // the game's on another core: a call that met one would fail for no
    // fault of its own (a project switch losing its new music, a destroy
    // leaving its tracks behind). A pass is short, so the call waits it out.
    const auto deadline = PassWaitEnd();
    while (!t_inPass && Serving() && OnlyPassesInTheWay() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        if (TryEnter()) return true;
    }
    return false;
}

void PATHI_leave() {
    g_path.current = nullptr;
    g_path.busy.fetch_sub(1, std::memory_order_acq_rel);
}

bool PATHI_enterpass() {
    // Before the library starts a pass has nothing to serve; it must not
    // touch the guard then, or the start would find it taken.
    if (!Serving()) return false;
    g_path.passes.fetch_add(1, std::memory_order_acq_rel);
    if (TryEnter()) {
        t_inPass = true;
        return true;
    }
    g_path.passes.fetch_sub(1, std::memory_order_acq_rel);
    return false;
}

void PATHI_leavepass() {
    t_inPass = false;
    PATHI_leave();
    g_path.passes.fetch_sub(1, std::memory_order_acq_rel);
}

int PATHI_init() {
    // A pass that checked just before a shutdown may still be on its way out.
    for (const auto deadline = PassWaitEnd(); g_path.busy.load(std::memory_order_acquire) != 0 &&
                                              g_path.passes.load(std::memory_order_acquire) != 0 &&
                                              std::chrono::steady_clock::now() < deadline;)
        std::this_thread::yield();
    if (g_path.busy.load(std::memory_order_acquire) != 0 || g_path.aborted.load()) return PATH_ERR_BUSY;
    for (PathProject*& slot : g_path.projects) slot = nullptr;
    g_path.current = nullptr;
    g_path.initialised.store(1, std::memory_order_release);
    g_path.globalpause.store(0);
    PATHI_print("%s", kVersion);
    PATHI_print("\n");
    return 0;
}

int PATH_initialised() { return g_path.initialised.load(std::memory_order_acquire); }

int PATH_shutdown() {
    if (!g_path.initialised.load()) {
        // Bindings are installed before the first project initialises the
        // library. A shutdown that comes before any project still takes
        // them down: a binding kept past its sound system's life would be
        // destroyed by the next start's install, against the new system.
        if (g_path.busy.fetch_add(1, std::memory_order_acq_rel) == 0 && !g_path.aborted.load()) {
            DeleteBinding(g_path.filebinding);
            DeleteBinding(g_path.sndbinding);
        }
        g_path.busy.fetch_sub(1, std::memory_order_acq_rel);
        return PATH_ERR_NOTINIT;
    }
    PATH_destroy(PATH_PROJECTBITS);
    int remaining = 0;
    for (PathProject* project : g_path.projects) {
        if (project == nullptr) continue;
        for (PathTrack* track : project->tracks) remaining += track != nullptr;
    }
    if (remaining != 0) {
        PATHI_message(PATH_DEBUG_ERROR, "Couldn't shut down PATH.lib, %d tracks remain active\n", remaining);
        return 0;
    }
    if (PATHI_enter()) {
        DeleteBinding(g_path.filebinding);
        DeleteBinding(g_path.sndbinding);
        PATHI_leave();
        g_path.initialised.store(0, std::memory_order_release);
    }
    return g_path.initialised.load() ? 0 : 1;
}

void PATH_setdebugflags(int mode, uint32_t bits) {
    switch (mode) {
    case 0: g_path.debugflags.fetch_and(~bits, std::memory_order_relaxed); break;
    case 1: g_path.debugflags.fetch_or(bits, std::memory_order_relaxed); break;
    case 2: g_path.debugflags.store(bits, std::memory_order_relaxed); break;
    default: break;
    }
}

uint32_t PATH_getdebugflags() { return g_path.debugflags.load(std::memory_order_relaxed); }

const char* PATH_getversion() { return kVersion; }

void PATH_setcallbacks(PathNodeCallback node, PathEventCallback eventFinished,
                       PathUserEventCallback userEvent) {
    g_path.nodecallback.store(node, std::memory_order_relaxed);
    g_path.eventcallback.store(eventFinished, std::memory_order_relaxed);
    g_path.usercallback.store(userEvent, std::memory_order_relaxed);
}

// Memory.

void* PATHI_memalloc(uint32_t size) {
    if (g_path.allochook == nullptr) {
        PATHI_setabortsource(__FILE__, __LINE__);
        PATHI_abort("PATHI_memalloc - Alloc failed.");
        return nullptr;
    }
    return g_path.allochook(size);
}

void PATHI_memfree(void* block) {
    if (g_path.freehook == nullptr) {
        PATHI_setabortsource(__FILE__, __LINE__);
        PATHI_abort("PATHI_memfree - Free failed.");
        return;
    }
    g_path.freehook(block);
}

void PATH_setallocator(Zu::Allocator::IAllocator* allocator, const Zu::Allocator::AllocParam* params) {
    g_allocator.allocator = allocator;
    g_allocator.params = params != nullptr ? *params : Zu::Allocator::AllocParam{};
    g_path.allochook = PATHI_allocatoralloc;
    g_path.freehook = PATHI_allocatorfree;
}

Zu::Allocator::IAllocator* PATH_getallocator() { return g_allocator.allocator; }

void* PATHI_allocatoralloc(uint32_t size) {
    if (g_allocator.allocator == nullptr) {
        PATHI_setabortsource(__FILE__, __LINE__);
        PATHI_abort("PATHI_memalloc - no allocator assigned.");
        return nullptr;
    }
    Zu::Allocator::AllocParam params = g_allocator.params;
    return g_allocator.allocator->Alloc(size, &params);
}

void PATHI_allocatorfree(void* block) {
    if (g_allocator.allocator == nullptr) {
        PATHI_setabortsource(__FILE__, __LINE__);
        PATHI_abort("PATHI_memfree - can't free, no allocator assigned.");
        return;
    }
    g_allocator.allocator->Free(block, 0);
}

void* Path::IPathToBasalt::operator new(size_t size) noexcept { return PATHI_memalloc(static_cast<uint32_t>(size)); }
void Path::IPathToBasalt::operator delete(void* block) noexcept { PATHI_memfree(block); }
void* Path::IPathTrack::operator new(size_t size) noexcept { return PATHI_memalloc(static_cast<uint32_t>(size)); }
void Path::IPathTrack::operator delete(void* block) noexcept { PATHI_memfree(block); }
void* Path::IPathToSnd::operator new(size_t size) noexcept { return PATHI_memalloc(static_cast<uint32_t>(size)); }
void Path::IPathToSnd::operator delete(void* block) noexcept { PATHI_memfree(block); }

// Reports.

void PATHI_print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VPrint(format, args);
    va_end(args);
}

void PATHI_message(uint32_t flags, const char* format, ...) {
    if ((g_path.debugflags.load(std::memory_order_relaxed) & flags) == 0) return;
    va_list args;
    va_start(args, format);
    VPrint(format, args);
    va_end(args);
}

void PATHI_assertfail(const char* file, int line, const char* expression) {
    PATHI_message(PATH_DEBUG_ERROR, "Assertion failed, %s line %d: %s\n", file, line, expression);
}

void PATHI_setabortsource(const char* file, uint32_t line) {
    g_path.abortfile = file;
    g_path.abortline = line;
}

void PATHI_abort(const char* format, ...) {
    char message[kReportSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // Room for the message and its source; a longer text is cut.
    char text[kReportSize * 2];
    const int length = g_path.abortfile != nullptr
                           ? std::snprintf(text, sizeof text, "%sFILE %s LINE %u\n", message, g_path.abortfile,
                                           g_path.abortline)
                           : std::snprintf(text, sizeof text, "%s", message);
    (void)length;
    if (g_path.filebinding != nullptr) {
        g_path.filebinding->ReportAbort(text);
        return;
    }
    // Without a host to hand the failure to, the library stops serving rather
    // than ending the program: every later call fails as busy.
    std::printf("\n******** ORVANE LIBRARY ABORTED ********\n %s\n", text);
    g_path.aborted.store(1, std::memory_order_release);
}

void Path::IPathToBasalt::ReportAbort(const char* text) {
    if (m_abortHook != nullptr) m_abortHook("%s", text);
}

void Path::IPathToBasalt::ReportTagged(const char* text, const char* tag) {
    if (m_taggedHook != nullptr)
        m_taggedHook("%s  %s", tag, text);
    else if (m_printHook != nullptr)
        m_printHook("%s", text);
}

// Sound binding.

int PATH_createsndbinding() {
    DeleteBinding(g_path.sndbinding);
    g_path.sndbinding = new Path::PathToSnd;
    return g_path.sndbinding != nullptr ? 0 : PATH_ERR_NOMEM;
}

int Path::IPathTrack::GetNumSubBanks() {
    return m_trackInfo != nullptr ? LoadLE16(m_trackInfo + 4) : 0;
}

void PATHI_setbindingsfortest(Path::IPathToBasalt* file, Path::IPathToSnd* snd) {
    if (g_path.filebinding != file) DeleteBinding(g_path.filebinding);
    if (g_path.sndbinding != snd) DeleteBinding(g_path.sndbinding);
    g_path.filebinding = file;
    g_path.sndbinding = snd;
}

void PATHI_resetfortest() {
    for (PathProject*& slot : g_path.projects) {
        if (slot != nullptr) PATHI_freeprojectfortest(slot);
        slot = nullptr;
    }
    DeleteBinding(g_path.filebinding);
    DeleteBinding(g_path.sndbinding);
    PATHI_holdactionkindfortest(-1);
    PATHI_resetrandomfortest();
    g_path.initialised.store(0);
    g_path.aborted.store(0);
    g_path.busy.store(0);
    g_path.passes.store(0);
    g_path.current = nullptr;
    g_path.globalpause.store(0);
    g_path.clock = 0;
    g_path.defaultfxbus = 0;
    g_path.abortfile = nullptr;
    g_path.abortline = 0;
    g_path.debugflags.store(0x100);
    g_path.defaultvolume.store(100);
    g_path.verify.store(1);
    PATH_setcallbacks(nullptr, nullptr, nullptr);
}
