// The registry's running state and its counted lock.
#include "kori/korisystem.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/kernel/thread.h"

namespace {

TEST(KoriSystemTest, LockIsCountedAndOwnedByOneThread) {
    ASSERT_EQ(Kori::System::Init(), 0);
    EXPECT_TRUE(Kori::System::IsInitialized());
    Kori::System::Lock();
    Kori::System::Lock();
    EXPECT_TRUE(Kori::System::IsLockedByCaller());

    std::atomic<int> seen{-1};
    auto other = [](uintptr_t p) -> uint32_t {
        auto* s = reinterpret_cast<std::atomic<int>*>(p);
        // Another thread neither holds the lock nor may release it.
        *s = (Kori::System::IsLockedByCaller() ? 1 : 0) + (Kori::System::Unlock() ? 2 : 0);
        return 0;
    };
    platform::kernel::ThreadHandle t =
        platform::kernel::StartThread(other, reinterpret_cast<uintptr_t>(&seen), 0, 0);
    ASSERT_NE(t, nullptr);
    platform::kernel::JoinThread(t, platform::kernel::kWaitInfinite);
    platform::kernel::CloseThread(t);
    EXPECT_EQ(seen.load(), 0);

    EXPECT_EQ(Kori::System::Restore(), -1);  // still held
    EXPECT_TRUE(Kori::System::Unlock());
    EXPECT_TRUE(Kori::System::IsLockedByCaller());
    EXPECT_TRUE(Kori::System::Unlock());
    EXPECT_FALSE(Kori::System::IsLockedByCaller());
    EXPECT_FALSE(Kori::System::Unlock());
    EXPECT_EQ(Kori::System::Restore(), 0);
    EXPECT_FALSE(Kori::System::IsInitialized());
}

}  // namespace
