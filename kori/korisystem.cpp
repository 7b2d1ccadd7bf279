// The registry's running state and its counted lock.
#include "kori/korisystem.h"

#include <atomic>

#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"

namespace Kori {
namespace {

struct RegistryLock {
    platform::kernel::RecursiveLock mutex;
    // Written only by the holder; read by others to learn that they are not it.
    std::atomic<platform::kernel::ThreadId> owner{0};
    int32_t count = 0;
};

struct KoriModule {
    std::atomic<bool> initialized{false};
    RegistryLock lock;
};

KoriModule g_kori;

}  // namespace

int32_t System::Init() {
    g_kori.initialized.store(true);
    return 0;
}

int32_t System::Restore() {
    if (!g_kori.initialized.load() || g_kori.lock.owner.load() != 0) return -1;
    g_kori.initialized.store(false);
    return 0;
}

bool System::IsInitialized() { return g_kori.initialized.load(); }

void System::Lock() {
    g_kori.lock.mutex.Lock();
    ++g_kori.lock.count;
    g_kori.lock.owner.store(platform::kernel::CurrentThreadId());
}

bool System::Unlock() {
    if (!IsLockedByCaller()) return false;
    if (--g_kori.lock.count == 0) g_kori.lock.owner.store(0);
    g_kori.lock.mutex.Unlock();
    return true;
}

bool System::IsLockedByCaller() {
    return g_kori.lock.owner.load() == platform::kernel::CurrentThreadId() && g_kori.lock.count > 0;
}

}  // namespace Kori
