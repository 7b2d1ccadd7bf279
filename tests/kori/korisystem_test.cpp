// The registry's allocators, reporter, counted lock and definition files.
#include "kori/korisystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/thread.h"
#include "tests/kori/korifixture.h"
#include "tools/audiowriter/koridefwriter.h"
#include "tests/support/recording.h"

namespace {

using test::Aligned;
using test::KoriDefWriter;

using test::g_reports;
using test::KoriSystemTest;
using test::Message;
using test::Record;

// The fixture has already run Init over a core allocator, so the one request so far is the adaptor
// that presents it as a general allocator. Requests are logged as name/flags/size.
TEST_F(KoriSystemTest, CoreAllocatorGetsAGeneralAdaptorThatShutdownReleases) {
    ASSERT_EQ(core.requests.size(), 1u);
    EXPECT_EQ(core.requests[0], "KoriAlloc/1/" + std::to_string(sizeof(Kori::IAllocatorToICoreAdaptor)));
    Zu::Allocator::IAllocator* general = nullptr;
    ASSERT_EQ(Kori::System::GetAllocator(&general), 0);
    void* block = general->Alloc(24, nullptr);
    EXPECT_EQ(core.requests.back(), "KoriAlloc/1/24");
    general->Free(block, 24);
    // The plain Alloc and Free handle the lock themselves, so no hold is left behind after the
    // call.
    void* locked = Kori::System::Alloc(8);
    EXPECT_FALSE(Kori::System::IsLocked());
    Kori::System::Free(locked);

    // Allocators are fixed once the registry runs.
    test::RecordingAllocator other;
    // Both overloads are refused once Init has run, even for the allocator already in use, and
    // each refusal leaves one report.
    EXPECT_EQ(Kori::System::SetAllocator(&other), Kori::System::kAllocatorAfterInit);
    EXPECT_EQ(Kori::System::SetAllocator(&core), Kori::System::kAllocatorAfterInit);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(Message(g_reports[0]), "System::SetAllocator - Allocator must be set BEFORE calling Kori::System::Init().");
    Kori::System::Shutdown();
    EXPECT_TRUE(core.live.empty());  // the adaptor went back through its Release
    EXPECT_EQ(Kori::System::GetAllocator(&general), Kori::System::kNoAllocator);
    // The fixture's TearDown shuts the registry down once more, so it is started again first.
    Kori::System::Init();
}

// The mirror case, with a general allocator wrapped for core use. The fixture always supplies a
// core allocator, so this test starts and stops the registry by hand and clears the abort handler
// itself.
TEST(KoriAllocatorTest, GeneralAllocatorGetsACoreAdaptor) {
    test::RecordingAllocator general;
    g_reports.clear();
    Kori::System::SetAbortHandler(Record);
    ASSERT_EQ(Kori::System::SetAllocator(&general), 0);
    ASSERT_EQ(Kori::System::Init(), 0);
    ASSERT_EQ(general.sizes.size(), 1u);
    EXPECT_EQ(general.sizes[0], sizeof(Kori::ICoreToIAllocatorAdaptor));
    // No lock is held here, and the empty report list at the end shows that AllocFast and FreeFast
    // do not complain about it.
    void* block = Kori::System::AllocFast(40);
    EXPECT_EQ(general.sizes.back(), 40u);
    Kori::System::FreeFast(block);
    Kori::System::Shutdown();
    EXPECT_TRUE(general.live.empty());
    EXPECT_TRUE(g_reports.empty());
    Kori::System::SetAbortHandler(nullptr);
}

// The reporter works without Init; a handler is enough. Only the message is cut, from 300
// characters to 127, while the lead and the FILE and LINE tail stay whole. A null format gives an
// empty message.
TEST(KoriReporterTest, CutsTheMessageTo127Characters) {
    g_reports.clear();
    Kori::System::SetAbortHandler(Record);
    const std::string longText(300, 'x');
    Kori::System::Abort("a.cpp", 12, "%s", longText.c_str());
    Kori::System::Abort("b.cpp", 3, nullptr);
    Kori::System::SetAbortHandler(nullptr);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0], "\n*** KORI LIBRARY ABORTED *** " + std::string(127, 'x') + "\nFILE a.cpp LINE 12\n");
    EXPECT_EQ(g_reports[1], "\n*** KORI LIBRARY ABORTED *** \nFILE b.cpp LINE 3\n");
}

TEST_F(KoriSystemTest, LockIsCountedAndOnlyItsHolderReleasesIt) {
    Kori::System::Unlock();  // without a hold
    // The surplus unlock is reported but still counted, which leaves -1. Shutdown and Init bring
    // the count back to 0, and the checks below rely on that.
    EXPECT_EQ(Kori::System::LockCount(), -1);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(Message(g_reports[0]), "System::Unlock - UNLOCK CALLED MORE THAN LOCK.");
    Kori::System::Shutdown();
    Kori::System::Init();

    Kori::System::Lock();
    Kori::System::Lock();
    EXPECT_TRUE(Kori::System::IsLocked());
    // Starts at -1, a value the thread cannot store, so a thread that never ran would fail the
    // check.
    std::atomic<int> seen{-1};
    auto other = [](uintptr_t p) -> uint32_t {
        auto* s = reinterpret_cast<std::atomic<int>*>(p);
        // IsLocked answers for the calling thread, so it is false here although the count is 2.
        // The foreign Unlock is refused and leaves the count at 2, so the thread stores 0 + 2 = 2.
        const bool held = Kori::System::IsLocked();
        Kori::System::Unlock();  // refused: not the holder
        *s = (held ? 1 : 0) + (Kori::System::LockCount() == 2 ? 2 : 0);
        return 0;
    };
    platform::kernel::ThreadHandle t = platform::kernel::StartThread(other, reinterpret_cast<uintptr_t>(&seen), 0, 0);
    ASSERT_NE(t, nullptr);
    // The thread writes to a local of this test and to the shared report list, so it must have
    // ended before either is read.
    platform::kernel::JoinThread(t, platform::kernel::kWaitInfinite);
    platform::kernel::CloseThread(t);
    EXPECT_EQ(seen.load(), 2);
    EXPECT_EQ(g_reports.size(), 2u);
    Kori::System::Unlock();
    // Two locks need two unlocks; after the first the thread still holds the registry.
    EXPECT_TRUE(Kori::System::IsLocked());
    Kori::System::Unlock();
    EXPECT_FALSE(Kori::System::IsLocked());
    EXPECT_EQ(Kori::System::LockCount(), 0);
}

// Follows two files through the registry: newest first in the list, entries resolved to names and
// keys, then one file taken out again while the other stays.
TEST_F(KoriSystemTest, SubscribeResolvesEntriesAndUnsubscribeExpiresThem) {
    auto first = Aligned(KoriDefWriter().ModuleId(7).Function("Play", 0x1234).Class("Jetpack", -2).Global("Thrust", 0x55, 9).Build());
    auto second = Aligned(KoriDefWriter().Function("Stop", 1).Build());
    const size_t size1 = first.size() * 4, size2 = second.size() * 4;
    ASSERT_EQ(Kori::System::Subscribe(first.data(), size1), 0);
    ASSERT_EQ(Kori::System::Subscribe(second.data(), size2), 0);
    EXPECT_TRUE(g_reports.empty());

    Kori::DefinitionRecord* latest = Kori::System::FirstDefinition();
    ASSERT_EQ(latest->file, reinterpret_cast<const uint8_t*>(second.data()));
    Kori::DefinitionRecord* record = latest->next;
    ASSERT_EQ(record, Kori::System::FindDefinition(first.data()));
    EXPECT_EQ(record->moduleId, 7);
    EXPECT_EQ(record->Functions()[0].name, "Play");
    EXPECT_EQ(record->Classes()[0].name, "Jetpack");
    EXPECT_EQ(record->Globals()[0].name, "Thrust");
    EXPECT_EQ(record->Globals()[0].value, 9u);
    // A key holds the low 16 bits of the CRC below a 16-bit serial, so the CRC -2 appears as
    // 0xFFFE. The first serial is read from the record, not assumed; the rest follow on through
    // functions, classes and globals and into the next file.
    const uint32_t serial = record->Functions()[0].key >> 16;
    EXPECT_EQ(record->Functions()[0].key, 0x1234u | serial << 16);
    EXPECT_EQ(record->Classes()[0].key, 0xFFFEu | (serial + 1) << 16);
    EXPECT_EQ(record->Globals()[0].key, 0x55u | (serial + 2) << 16);
    EXPECT_EQ(latest->Functions()[0].key >> 16, serial + 3);

    // Only the subscribed flag was written.
    std::vector<uint8_t> written(size1);
    std::memcpy(written.data(), first.data(), size1);
    auto fresh = KoriDefWriter().ModuleId(7).Function("Play", 0x1234).Class("Jetpack", -2).Global("Thrust", 0x55, 9).Build();
    // Byte 9 is the subscribed flag. The fresh image is then padded with zeros to size1, because
    // Aligned rounds up and adds a spare word, and the comparison covers that padding too.
    fresh[9] = 1;
    fresh.resize(size1, 0);
    EXPECT_EQ(written, fresh);

    ASSERT_EQ(Kori::System::Unsubscribe(first.data()), 0);
    // The record has left the list but can still be read, with its keys marked expired. That mark
    // is how a handle bound to it learns that its entry is gone.
    for (size_t i = 0; i < record->EntryCount(); ++i) EXPECT_EQ(record->entries[i].key, Kori::kExpiredKey);
    EXPECT_EQ(Kori::System::FirstDefinition(), latest);
    EXPECT_EQ(latest->next, nullptr);

    // The same image is refused; a fresh copy is taken.
    EXPECT_EQ(Kori::System::Subscribe(first.data(), size1), Kori::System::kBadDefinition);
    EXPECT_EQ(g_reports.size(), 1u);
    auto copy = Aligned(KoriDefWriter().Function("Play", 0x1234).Build());
    EXPECT_EQ(Kori::System::Subscribe(copy.data(), copy.size() * 4), 0);
}

// The entries share one name and CRC 0, which Subscribe accepts; their serials alone tell the keys
// apart. Serial 0 is never handed out.
TEST_F(KoriSystemTest, SerialsRunTo32767ThenRestartAt1) {
    KoriDefWriter writer;
    for (int i = 0; i < 32768; ++i) writer.Function("f", 0);
    auto file = Aligned(writer.Build());
    ASSERT_EQ(Kori::System::Subscribe(file.data(), file.size() * 4), 0);
    const Kori::DefinitionRecord* record = Kori::System::FirstDefinition();
    int wraps = 0;
    // 32768 entries give 32767 neighbouring pairs, so wherever in 1 to 32767 the serials begin,
    // they pass the restart once at most. The one break allowed in the sequence is 32767 followed
    // by 1.
    for (size_t i = 0; i + 1 < record->EntryCount(); ++i) {
        const uint32_t now = record->entries[i].key >> 16, next = record->entries[i + 1].key >> 16;
        ASSERT_GE(now, 1u);
        ASSERT_LE(now, 32767u);
        if (next != now + 1) {
            EXPECT_EQ(now, 32767u);
            EXPECT_EQ(next, 1u);
            ++wraps;
        }
    }
    EXPECT_LE(wraps, 1);
}

// Spoils one thing at a time in a valid file and expects the matching message, an unchanged image
// and an empty registry.
TEST_F(KoriSystemTest, BadFilesAreReportedAndLeftUntouched) {
    const std::vector<uint8_t> good = KoriDefWriter().Function("Play", 5).Global("Level", 6, 1).Build();
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t size;  // 0: the whole file
        std::string message;
    };
    // Numbers are little-endian, so a change to a high byte is large. In "counts", 0x40 in byte 15
    // adds 0x4000 entries of 16 bytes: 262144 + 12 + 16 = 262172. In "name offset", byte 47 turns
    // 0x44 into 0x10000044. At 76 bytes "Play" still fits, but "Level" starts at 0x49, which is
    // 73, and needs 6 bytes with its terminator, so entry 1 is the one named.
    const Case cases[] = {
        {"fourth magic byte", with(3, 'X'), 0, "Kori::System::Subscribe - INVALID INTERFACE DEFINITION FILE."},
        {"shorter than a header", good, 36, "Kori::System::Subscribe - INVALID INTERFACE DEFINITION FILE."},
        {"version", with(4, 1), 0,
         "Kori::System::Subscribe - INTERFACE DEFINITION VERSION 1 NOT SUPPORTED (EXPECTING 0 TO 0)."},
        {"platform 2", with(8, 2), 0, "Kori::System::Subscribe - SYSTEM DEFINITION IS FOR INCORRECT PLATFORM (PS2)."},
        {"platform 9", with(8, 9), 0,
         "Kori::System::Subscribe - SYSTEM DEFINITION IS FOR INCORRECT PLATFORM (UNKNOWN)."},
        {"counts", with(15, 0x40), 0,
         "Kori::System::Subscribe - ENTRY TABLES (262172 BYTES) END BEYOND THE FILE (80 BYTES)."},
        {"name offset", with(47, 0x10), 0,
         "Kori::System::Subscribe - NAME OF ENTRY 0 AT OFFSET 0x10000044 LIES OUTSIDE THE FILE."},
        {"name runs off the end", good, 76,
         "Kori::System::Subscribe - NAME OF ENTRY 1 AT OFFSET 0x49 LIES OUTSIDE THE FILE."},
    };
    ASSERT_EQ(good.size(), 80u);  // 40 + 12 + 16, "Play\0Level\0", padding
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_reports.clear();
        auto file = Aligned(c.bytes);
        const std::vector<uint32_t> before = file;
        EXPECT_EQ(Kori::System::Subscribe(file.data(), c.size != 0 ? c.size : c.bytes.size()),
                  Kori::System::kBadDefinition);
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(Message(g_reports[0]), c.message);
        // A refused file must not even have its subscribed flag written, so the image is compared
        // whole with the copy taken before the call.
        EXPECT_EQ(file, before);
        EXPECT_EQ(Kori::System::FirstDefinition(), nullptr);
    }
    g_reports.clear();
    auto file = Aligned(good);
    // Shifted by 2, the pointer is off its 4-byte boundary. The 80 bytes still lie inside the
    // storage, since Aligned made 21 words, or 84 bytes.
    EXPECT_EQ(Kori::System::Subscribe(reinterpret_cast<uint8_t*>(file.data()) + 2, good.size()),
              Kori::System::kBadDefinition);
    // A null pointer is refused with its own message before anything is read through it.
    EXPECT_EQ(Kori::System::Subscribe(nullptr, 0), Kori::System::kBadDefinition);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(Message(g_reports[1]), "Kori::System::Subscribe - INVALID POINTER TO OBJECT 0x0 .\n");
}

}  // namespace
