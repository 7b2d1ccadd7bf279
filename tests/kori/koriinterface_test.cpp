// Handles bound by name and CRC, and the functions, classes and globals
// reached through them.
#include "kori/koriinterface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kori/korifixture.h"
#include "tools/audiowriter/koridefwriter.h"

namespace {

using test::g_reports;
using test::Aligned;
using test::KoriDefWriter;
using test::Message;

// The callbacks are plain function pointers and can capture nothing, so they log here. SetUp
// clears the log for each test.
std::vector<std::string> g_calls;
// Appends the subscriber's number to the text, so an entry tells both what arrived and who
// received it: "boom" at subscriber 2 becomes "boom2".
void Note(const std::string& what, uintptr_t user) { g_calls.push_back(what + std::to_string(user)); }

class KoriInterfaceTest : public test::KoriSystemTest {
protected:
    // The base fixture starts the registry, which Subscribe needs. The lock is taken last and held
    // through the test body, because the Fast forms report when called without it.
    void SetUp() override {
        KoriSystemTest::SetUp();
        g_calls.clear();
        // Two modules publishing a class of the same name with different CRCs.
        older = Aligned(KoriDefWriter().ModuleId(1).Class("Jetpack", 10).Function("Boom", 3).Build());
        // Subscribed second, this module is the first one met in a search by name. Thrust has CRC
        // 4 and starts at 5.
        newer = Aligned(KoriDefWriter().ModuleId(2).Class("Jetpack", 20).Global("Thrust", 4, 5).Build());
        ASSERT_EQ(Kori::System::Subscribe(older.data(), older.size() * 4), 0);
        ASSERT_EQ(Kori::System::Subscribe(newer.data(), newer.size() * 4), 0);
        Kori::System::Lock();
    }
    // Gives back the hold taken in SetUp before the base fixture unsubscribes both files and shuts
    // the registry down.
    void TearDown() override {
        Kori::System::Unlock();
        KoriSystemTest::TearDown();
    }
    // The registry uses the files in place, so their storage belongs to the fixture and lasts
    // until TearDown has unsubscribed them.
    std::vector<uint32_t> older, newer;
};

TEST_F(KoriInterfaceTest, BindsByModuleFirstThenAnywhereAndNamesWhatIsWrong) {
    Kori::ClassHandle handle;
    EXPECT_EQ(Kori::ClassHandle::Valid(&handle), Kori::kUnbound);
    ASSERT_EQ(Kori::ClassHandle::SetFast(&handle, {"Jetpack", 1, 10}), 0);
    EXPECT_EQ(handle.Entry(), &Kori::System::FindDefinition(older.data())->Classes()[0]);
    // No module 9 exists, so the first pass finds nothing and the second takes any module whose
    // name and CRC both match. It lands on the older Jetpack again, not on the newer one with CRC
    // 20.
    ASSERT_EQ(Kori::ClassHandle::SetFast(&handle, {"Jetpack", 9, 10}), 0);  // second pass
    EXPECT_EQ(handle.Entry(), &Kori::System::FindDefinition(older.data())->Classes()[0]);

    testing::internal::CaptureStdout();
    // A known name with a wrong CRC and an unknown name return the same code and differ only in
    // the text. The CRC printed is 20, from the newer module, although the request named module 1.
    EXPECT_EQ(Kori::ClassHandle::SetFast(&handle, {"Jetpack", 1, 30}), Kori::kNotFound);
    EXPECT_EQ(Kori::ClassHandle::SetFast(&handle, {"Hover", 1, 30}), Kori::kNotFound);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Kori::*Handle::Set] Interface \"Jetpack\" is incompatible (KORI CRC: 20 client CRC: 30).\n"
              "[Kori::*Handle::Set] Interface \"Hover\" (CRC 30) not present in system.\n\n");
    EXPECT_EQ(handle.Entry(), &Kori::System::FindDefinition(older.data())->Classes()[0]);  // unchanged

    // Behaviour 1 sends the message to the abort handler instead of standard output. The setting
    // is put back at once so that later binds print again.
    Kori::System::SetUnmatchedInterfaceBehaviour(1);
    EXPECT_EQ(Kori::ClassHandle::SetFast(&handle, {"Hover", 1, -2}), Kori::kNotFound);
    Kori::System::SetUnmatchedInterfaceBehaviour(0);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(Message(g_reports[0]), "[Kori::*Handle::Set] Interface \"Hover\" (CRC -2) not present in system.\n");

    // Expiry prints once, then the handle is simply unbound.
    Kori::FunctionHandle boom;
    ASSERT_EQ(Kori::FunctionHandle::SetFast(&boom, {"Boom", 1, 3}), 0);
    // The file goes while boom is still bound to it. The first call notices the expired entry,
    // prints and unbinds the handle; the second finds it unbound and stays quiet.
    ASSERT_EQ(Kori::System::Unsubscribe(older.data()), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Kori::Function::CallFast(&boom, nullptr), Kori::kUnbound);
    EXPECT_EQ(Kori::Function::CallFast(&boom, nullptr), Kori::kUnbound);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Kori::*Handle::Valid] Expired.\n");
}

TEST_F(KoriInterfaceTest, FunctionsRunEveryImplementationLatestFirst) {
    Kori::FunctionHandle boom;
    ASSERT_EQ(Kori::FunctionHandle::SetFast(&boom, {"Boom", 1, 3}), 0);
    testing::internal::CaptureStdout();
    // A bound function without subscribers is no error: the call returns its own code and prints
    // nothing.
    EXPECT_EQ(Kori::Function::CallFast(&boom, nullptr), Kori::kNotImplemented);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    auto call = [](void* args, uintptr_t user) { Note(static_cast<const char*>(args), user); };
    // The subscribers are locals, so both are unsubscribed before the body ends. The later one
    // runs first: the first call logs boom2 then boom1, and the second, with b gone, only boom1.
    Kori::Subscriber a(+call, 1), b(+call, 2);
    Kori::Function::SubscribeFast(&boom, &a);
    Kori::Function::SubscribeFast(&boom, &b);
    char args[] = "boom";
    EXPECT_EQ(Kori::Function::CallFast(&boom, args), 0);
    Kori::Function::UnsubscribeFast(&boom, &b);
    EXPECT_EQ(Kori::Function::CallFast(&boom, args), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"boom2", "boom1", "boom1"}));
    Kori::Function::UnsubscribeFast(&boom, &a);
    EXPECT_TRUE(g_reports.empty());
}

// An implementation that follows each instance it is told of.
struct Follower {
    Kori::Subscriber constructor, memberData, destructor;
    Kori::Class* instance = nullptr;
};

TEST_F(KoriInterfaceTest, InstancesLiveWhileReferencedAndReleaseOnce) {
    // Static, so the lambdas can reach it without a capture. The assignment resets whatever an
    // earlier run in the same process left in it.
    static Follower f;
    f = Follower{};
    f.memberData = Kori::Subscriber(+[](void* data, uintptr_t user) { Note("data" + std::to_string(*static_cast<int*>(data)) + "/", user); }, 2);
    f.destructor = Kori::Subscriber(+[](Kori::Class* instance, uintptr_t user) {
        Note("gone", user);
        // Dropping the subscription from inside its own callback must not upset the walk that is
        // calling it. It also gives back the reference that subscription held.
        Kori::Class::UnsubscribeDestructorFast(instance, &f.destructor);  // itself, while running
    }, 3);
    f.constructor = Kori::Subscriber(+[](Kori::Class* instance, void*, uintptr_t user) {
        Note("made", user);
        f.instance = instance;
        // Subscribing here, while the instance is still being created, is early enough to receive
        // the creation data: the log shows data7 straight after made1.
        Kori::Class::SubscribeMemberDataFast(instance, &f.memberData);
        Kori::Class::SubscribeDestructorFast(instance, &f.destructor);
    }, 1);
    Kori::ClassHandle handle;
    ASSERT_EQ(Kori::ClassHandle::SetFast(&handle, {"Jetpack", 2, 20}), 0);
    Kori::Class::SubscribeConstructorFast(&handle, &f.constructor);

    int data = 7;
    Kori::Class* instance = nullptr;
    ASSERT_EQ(Kori::Class::CreateInstanceFast(&handle, &data, &instance), 0);
    ASSERT_EQ(instance, f.instance);
    data = 8;
    Kori::Class::SetMemberDataFast(instance, &data);
    int32_t refs = 0;
    Kori::Class::GetRefCount(instance, &refs);
    // One reference belongs to the creator, one to the member-data subscription and one to the
    // destructor subscription. Release drops the first and its callback the third, which leaves 1.
    EXPECT_EQ(refs, 3);
    Kori::Class::ReleaseFast(instance);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"made1", "data7/2", "data8/2", "gone3"}));
    Kori::Class::GetRefCount(instance, &refs);
    EXPECT_EQ(refs, 1);  // the member-data subscription still holds it

    // A second release is refused before it touches anything.
    Kori::Class::ReleaseFast(instance);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(Message(g_reports[0]), "Kori::Class::Release - Release() MAY ONLY BE CALLED ONCE.");
    Kori::Class::GetRefCount(instance, &refs);
    EXPECT_EQ(refs, 1);
    // This was the last reference, so the instance is freed here. Without this call its block
    // would still be live when the fixture checks the allocator.
    Kori::Class::UnsubscribeMemberDataFast(instance, &f.memberData);  // frees it (the fixture checks)
    Kori::Class::UnsubscribeConstructorFast(&handle, &f.constructor);
}

TEST_F(KoriInterfaceTest, GlobalsNotifyOnChangeAndOnSubscribe) {
    Kori::GlobalVariableHandle thrust;
    ASSERT_EQ(Kori::GlobalVariableHandle::SetFast(&thrust, {"Thrust", 2, 4}), 0);
    Kori::Subscriber watcher(+[](uint32_t* value, uintptr_t user) { Note("v" + std::to_string(*value) + "/", user); }, 9);
    // Subscribing calls the watcher at once with the current value, 5. Setting 5 again is no
    // change and stays silent; setting 6 calls it a second time.
    Kori::GlobalVariable::SubscribeFast(&thrust, &watcher);
    const uint32_t same = 5, other = 6;
    Kori::GlobalVariable::SetFast(&thrust, &same);
    Kori::GlobalVariable::SetFast(&thrust, &other);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"v5/9", "v6/9"}));
    Kori::GlobalVariable::UnsubscribeFast(&thrust, &watcher);
}

TEST_F(KoriInterfaceTest, FastFormsReportWhenUnlockedAndWrappersLock) {
    // Drops the fixture's hold. SetFast still binds and returns 0 but leaves a report, whereas the
    // plain Set takes the lock for itself, adds no report and leaves the registry unlocked.
    Kori::System::Unlock();
    Kori::GlobalVariableHandle thrust;
    EXPECT_EQ(Kori::GlobalVariableHandle::SetFast(&thrust, {"Thrust", 2, 4}), 0);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(Message(g_reports[0]), "Kori::GlobalVariableHandle::SetFast - CALLED IN UNLOCKED STATE.");
    const uint32_t value = 11;
    EXPECT_EQ(Kori::GlobalVariable::Set(&thrust, &value), 0);
    EXPECT_EQ(Kori::System::FindDefinition(newer.data())->Globals()[0].value, 11u);
    EXPECT_EQ(g_reports.size(), 1u);
    EXPECT_FALSE(Kori::System::IsLocked());
    // TearDown unlocks once, and an unlock without a hold would be reported, so the hold is
    // restored.
    Kori::System::Lock();
}

}  // namespace
