// The library lock and its diagnostics, the variable-rate and server client
// tables, the fatal-error routine, the debug print and the links to the
// interface registry and the core runtime.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "audio/snd/cmn/sndi.h"
#include "basaltcore/debug/abort.h"
#include "basaltcore/system/thread.h"
#include "basaltcore/system/timer.h"
#include "kori/korisystem.h"
#include "platform/debugmon/debugmon.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"

namespace {

// The library mutex: recursive for its owner, with a count and the owner.
struct LibraryMutex {
    platform::kernel::RecursiveLock mutex;
    std::atomic<platform::kernel::ThreadId> owner{0};
    int32_t count = 0;
    bool created = false;
};
LibraryMutex g_mutex;

bool g_basaltLinked = false;

void MutexLock() {
    g_mutex.mutex.Lock();
    ++g_mutex.count;
    g_mutex.owner.store(platform::kernel::CurrentThreadId());
}

bool MutexHeld() {
    return g_mutex.owner.load() == platform::kernel::CurrentThreadId() && g_mutex.count > 0;
}

// Releasing a mutex the caller does not hold would corrupt it, so an unmatched
// unlock is refused before the mutex is touched.
void MutexUnlock() {
    if (!MutexHeld()) SNDI_ABORT("SNDI_mutexunlock - UNLOCK CALLED MORE THAN LOCK.");
    if (--g_mutex.count == 0) g_mutex.owner.store(0);
    g_mutex.mutex.Unlock();
}

void CheckKori() {
    if (!Kori::System::IsInitialized())
        SNDI_ABORT("SND - KORI MUTEXES USED, BUT KORI NOT INITIALIZED. KORI MUST REMAIN INITIALIZED WHILE SND "
                   "IS INITIALIZED.\n");
}
void KoriLock() {
    CheckKori();
    Kori::System::Lock();
}
void KoriUnlock() {
    CheckKori();
    Kori::System::Unlock();
}
bool KoriHeld() { return Kori::System::IsLocked(); }

constexpr SNDLOCKOPS kMutexOps{MutexLock, MutexUnlock, MutexHeld};
constexpr SNDLOCKOPS kKoriOps{KoriLock, KoriUnlock, KoriHeld};

void AbortToBasalt(const char* text) { BASALT_abortmessage("%s", text); }

void ServiceTask(uintptr_t, int32_t) { SNDSYS_service(); }

void RestoreAtExit() {
    if (g_snd.objectUsed)
        Snd::System::Restore();
    else
        SNDSYS_restore();
}

// A hold is measured in the holder's own running time: what it spends
// descheduled while other processes have the processor (or asleep) is no
// work done under the lock, and on a crowded machine the wall clock warned
// of holds of a few microseconds' work.
uint32_t HolderCyclesLow() { return static_cast<uint32_t>(platform::kernel::ThreadCycleCount()); }

}  // namespace

SndModule g_snd;

void SNDI_mutexcreate() {
    g_mutex.created = true;
    g_mutex.count = 0;
    g_mutex.owner.store(0);
    if (!g_snd.koriVectored) g_snd.lockOps = kMutexOps;
}

void SNDI_mutexdestroy() { g_mutex.created = false; }

bool SNDI_isheldbycaller() {
    if (!g_snd.state || g_snd.lockOps.isheld == nullptr) return false;
    return g_snd.lockOps.isheld();
}

void SNDSYS_entercritical() {
    if (g_snd.lockOps.lock == nullptr) g_snd.lockOps = kMutexOps;
    g_snd.lockOps.lock();
    if (g_snd.nesting == 0) g_snd.holdStart = HolderCyclesLow();
    if (++g_snd.nesting > SNDI_MAXNESTING)
        SNDI_ABORT("SNDSYS_entercritical - CALLED 100 TIMES MORE THAN SNDSYS_leavecritical, PROBABLE UNMATCHED "
                   "PAIR.\n");
}

void SNDSYS_leavecritical() {
    if (g_snd.lockOps.unlock == nullptr) g_snd.lockOps = kMutexOps;
    if (--g_snd.nesting == 0) {
        const uint32_t now = HolderCyclesLow();
        const uint32_t elapsed = now >= g_snd.holdStart ? now - g_snd.holdStart : 0xFFFFFFFFu - g_snd.holdStart + now;
        const uint32_t ms = elapsed / SNDI_CYCLES_PER_MS;
        if (ms >= SNDI_HOLDWARNING_MS)
            SNDI_printf("[SNDSYS_leavecritical] Warning - CRITICAL SECTION HELD TOO LONG (%i MILLISECONDS).\n",
                        static_cast<int>(ms));
    }
    g_snd.lockOps.unlock();
    if (g_snd.nesting < 0)
        SNDI_ABORT("SNDSYS_leavecritical - CALLED MORE TIME THAN SNDSYS_entercritical, PROBABLE UNMATCHED PAIR.\n");
}

int32_t Snd::System::VectorToKoriMutex() {
    if (g_snd.state)
        SNDI_ABORT("Snd::System::VectorToKoriMutex - MUST BE CALLED BEFORE Snd::System::Init().\n");
    if (!Kori::System::IsInitialized())
        SNDI_ABORT("Snd::System::VectorToKoriMutex - KORI MUST BE INITIALIZED BEFORE VECTORING TO IT'S MUTEX.\n");
    g_snd.lockOps = kKoriOps;
    g_snd.koriVectored = true;
    return 0;
}

int32_t Snd::System::VectorToBasalt() {
    g_snd.opts.abortfunc = AbortToBasalt;
    g_snd.snapshot.abortfunc = AbortToBasalt;
    if (!g_basaltLinked) {
        g_basaltLinked = true;
        SYSTASK_add(ServiceTask, 1, 1, 0);
    }
    SYSTEM_addexithandler(RestoreAtExit);
    return 0;
}

// ------------------------------------------------------------------ clients

void SNDSYS_add100hzclient(SNDCLIENTFUNC function) {
    if (!g_snd.state) return;
    if (g_snd.count100hz >= SNDI_MAXCLIENTS) SNDI_ABORT("SNDSYS_add100hzclient - OUT OF LIST SPACE.\n");
    g_snd.clients100hz[g_snd.count100hz++] = function;
}

namespace {
// Removes `function` from a client table keeping the order; false when absent.
bool RemoveClient(SNDCLIENTFUNC* table, int32_t* count, SNDCLIENTFUNC function) {
    for (int32_t i = 0; i < *count; ++i) {
        if (table[i] != function) continue;
        for (int32_t j = i + 1; j < *count; ++j) table[j - 1] = table[j];
        table[--*count] = nullptr;
        return true;
    }
    return false;
}
}  // namespace

void SNDSYS_remove100hzclient(SNDCLIENTFUNC function) {
    if (!g_snd.state) return;
    SNDSYS_entercritical();
    if (!RemoveClient(g_snd.clients100hz, &g_snd.count100hz, function))
        SNDI_ABORT("SNDSYS_remove100hzclient - COULDN'T FIND CLIENT.\n");
    SNDSYS_leavecritical();
}

void iSNDserveraddclient(SNDCLIENTFUNC function) {
    if (g_snd.countServer >= SNDI_MAXCLIENTS) SNDI_ABORT("iSNDserveraddclient - OUT OF LIST SPACE.\n");
    g_snd.serverClients[g_snd.countServer++] = function;
}

void iSNDserverremoveclient(SNDCLIENTFUNC function) {
    if (!RemoveClient(g_snd.serverClients, &g_snd.countServer, function))
        SNDI_ABORT("iSNDserverremoveclient - COULDN'T FIND SERVER.\n");
}

void SNDSYS_service() {
    if (!g_snd.state) return;
    SNDI_CHECKOUTSIDE("SNDSYS_service");
    for (int32_t i = 0; i < g_snd.countServer; ++i) g_snd.serverClients[i]();
}

void SNDI_addvarclient(SNDVARCLIENT* node) {
    SNDLINKI_pushtail(&g_snd.varClients, reinterpret_cast<SNDLINKNODE*>(node));
}

void SNDI_removevarclient(SNDVARCLIENT* node) {
    SNDLINKI_remove(&g_snd.varClients, reinterpret_cast<SNDLINKNODE*>(node));
}

// -------------------------------------------------------- abort and print

void SNDI_setabortsite(const char* file, int32_t line) {
    g_snd.abortFile = file;
    g_snd.abortLine = line;
}

void SNDI_abort(const char* format, ...) {
    g_snd.aborted = 1;
    // Leave only a lock this thread holds: other threads must not stay
    // blocked, and another thread's lock is not ours to release.
    while (g_snd.nesting > 0 && g_snd.lockOps.isheld != nullptr && g_snd.lockOps.isheld()) SNDSYS_leavecritical();

    char message[SNDI_ABORTMESSAGE_CHARS];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    char text[SNDI_PRINT_CHARS];
    std::snprintf(text, sizeof text, "%s FILE %s LINE %d\n", message, g_snd.abortFile, g_snd.abortLine);

    if (SNDABORTFUNC abortfunc = g_snd.state ? g_snd.snapshot.abortfunc : g_snd.opts.abortfunc)
        abortfunc(text);
    else
        SNDI_printf("\n*** SND LIBRARY ABORTED *** %s\n", text);
    // Halting breaks into an attached debugger first.
    platform::debugmon::Halt();
    // A monitor that returns from Halt (a test's) leaves nothing to go on with.
    std::abort();
}

int32_t SNDI_printf(const char* format, ...) {
    char text[SNDI_PRINT_CHARS] = "";
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    platform::debugmon::OutputString(text);
    return 0;
}

void SNDI_resetbasaltlinkfortests() { g_basaltLinked = false; }

void SNDI_resetlockfortests() {
    // An abort may have left the library mutex held by this thread.
    while (MutexHeld()) {
        if (--g_mutex.count == 0) g_mutex.owner.store(0);
        g_mutex.mutex.Unlock();
    }
    g_mutex.created = false;
}
