/*
 * Checks the debug monitor: back traces and symbol names, plain names from decorated ones,
 * debugger detection from a status text, the printable form of raw bytes, and swapping the monitor
 * for a recorder. Most tests call the free functions directly with small tables of input and
 * expected output. The back trace test goes through an exported function of its own, so that the
 * first frame has a known name and address.
 */
#include "platform/debugmon/debugmon.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/recording.h"

// Exported (the test links with its symbols exported), so the program's own
// symbol table names it.
extern "C" __attribute__((noinline)) uintptr_t DebugMonitorTestExported(uintptr_t* addresses, uint32_t count) {
    // The first slot is read only after a successful trace, so 0 stands for a refused one.
    return platform::debugmon::Get().BackTrace(addresses, count) ? addresses[0] : 0;
}

namespace {

TEST(DebugMonitor, BackTraceStartsAtTheCallerAndIsCutTo32) {
    uintptr_t addresses[40];
    // Filled with a marker, so slots the trace did not write can be told apart. With 40 asked for
    // and 32 the limit, slots 32 to 39 must still hold 7.
    for (uintptr_t& a : addresses) a = 7;
    const uintptr_t first = DebugMonitorTestExported(addresses, 40);
    ASSERT_NE(first, 0u);
    // The first frame returns into the exported function, which names it.
    uintptr_t start = 0;
    const char* name = platform::debugmon::SymbolAt(first, &start);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "DebugMonitorTestExported");
    // The address lies somewhere inside the function, while the symbol lookup gives back where the
    // function begins.
    EXPECT_EQ(start, reinterpret_cast<uintptr_t>(&DebugMonitorTestExported));
    for (int i = 32; i < 40; ++i) EXPECT_EQ(addresses[i], 7u) << i;
    // Nowhere to write and no room to write are both refused.
    EXPECT_FALSE(platform::debugmon::Get().BackTrace(nullptr, 4));
    EXPECT_FALSE(platform::debugmon::Get().BackTrace(addresses, 0));
    EXPECT_EQ(platform::debugmon::SymbolAt(0, nullptr), nullptr);
}

TEST(DebugMonitor, UndecorateGivesThePlainNameCutAtTheArgumentsAndTheLimit) {
    // The first name stands for ns::Foo(int), which is cut at the bracket and, with a limit of 4,
    // further down to "ns::". A name that does not demangle is used as it is, but is still cut at
    // its first bracket.
    struct Case {
        const char* decorated;
        uint32_t maxChars;
        const char* plain;
    } cases[] = {
        {"_ZN2ns3FooEi", 1023, "ns::Foo"},
        {"_ZN5Outer5InnerC2Ev", 1023, "Outer::Inner::Inner"},
        {"main", 1023, "main"},
        {"not(a) mangled name", 1023, "not"},
        {"_ZN2ns3FooEi", 4, "ns::"},
        {"abc", 5000, "abc"},
        {"", 1023, ""},
    };
    for (const Case& c : cases) {
        // The result's memory comes from the function passed in, so it is given back with the
        // matching free.
        char* name = platform::debugmon::UndecorateSymbolName(c.decorated, c.maxChars, std::malloc);
        ASSERT_NE(name, nullptr) << c.decorated;
        EXPECT_STREQ(name, c.plain) << c.decorated;
        std::free(name);
    }
    // The caller's limit of 5000 is itself capped, so the 2000 characters are cut at the fixed
    // maximum.
    const std::string longName(2000, 'x');
    char* cut = platform::debugmon::UndecorateSymbolName(longName.c_str(), 5000, std::malloc);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(std::strlen(cut), platform::debugmon::kMaxUndecoratedChars);
    std::free(cut);
    // A null name, no allocator and an allocator that fails each give null.
    EXPECT_EQ(platform::debugmon::UndecorateSymbolName(nullptr, 10, std::malloc), nullptr);
    EXPECT_EQ(platform::debugmon::UndecorateSymbolName("main", 10, nullptr), nullptr);
    EXPECT_EQ(platform::debugmon::UndecorateSymbolName("main", 10, [](size_t) -> void* { return nullptr; }), nullptr);
}

TEST(DebugMonitor, TracerPidTellsWhetherADebuggerIsAttached) {
    // The texts follow the layout of the Linux process status file, where a TracerPid of 0 means
    // no tracer. A last line without a line end still counts, and a missing line means not
    // attached.
    struct Case {
        const char* status;
        bool attached;
    } cases[] = {
        {"Name:\tx\nTracerPid:\t0\nUid:\t0\n", false},
        {"Name:\tx\nTracerPid:\t4711\nUid:\t0\n", true},
        {"TracerPid: 1", true},
        {"Name:\tx\n", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::debugmon::TracerPidAttached(c.status), c.attached) << c.status;
    EXPECT_FALSE(platform::debugmon::TracerPidAttached(nullptr));
}

TEST(DebugMonitor, PrintableBytesEscapeWhatIsNotPrintableAsciiAndCutLongTexts) {
    // Escapes are two upper-case hex digits, and a backslash already in the text is left alone.
    // Dots appear only when something was cut: "abcd" fits a limit of 4, "abcdef" does not. The
    // bytes are kept with their length, so a zero in the middle does not end them.
    struct Case {
        std::string bytes;
        size_t most;
        const char* shown;
    } cases[] = {
        {"maps\\demoB -x_9~", 64, "maps\\demoB -x_9~"},
        {"\x1b[2J\r\n\t", 64, "\\x1B[2J\\x0D\\x0A\\x09"},
        {std::string("a\0b", 3), 64, "a\\x00b"},
        {"\x7f\x80\xff", 64, "\\x7F\\x80\\xFF"},
        {"abcdef", 4, "abcd..."},
        {"abcd", 4, "abcd"},
        {"", 4, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::debugmon::PrintableBytes(c.bytes.data(), c.bytes.size(), c.most), c.shown) << c.shown;
    EXPECT_EQ(platform::debugmon::PrintableBytes(nullptr, 5, 5), "");
}

// A terminated text ends at its terminator, is read no further than one byte
// past the cut (a name at the end of a block has nothing after it), and a
// null one is shown as nothing, which is what every caller showing a missing
// name wants.
TEST(DebugMonitor, PrintableBytesOfATextStopsAtItsEndOrOneBytePastTheCut) {
    EXPECT_EQ(platform::debugmon::PrintableBytes("a\x1b", 64), "a\\x1B");
    EXPECT_EQ(platform::debugmon::PrintableBytes("abcd", 4), "abcd");
    // Exactly five bytes with no terminator: the fifth must be read to know that the text goes on
    // and needs its dots, and there is nothing after it to read.
    const char unterminated[5] = {'a', 'b', 'c', 'd', 'e'};
    EXPECT_EQ(platform::debugmon::PrintableBytes(unterminated, 4), "abcd...");
    EXPECT_EQ(platform::debugmon::PrintableBytes(nullptr, 4), "");
}

TEST(DebugMonitor, InstallReturnsThePreviousMonitorAndNullRestoresTheRealOne) {
    platform::debugmon::Monitor* real = &platform::debugmon::Get();
    {
        // The recorder puts itself in place when it is made and the real monitor back when the
        // block ends. In between, the free functions reach the recorder.
        test::RecordingDebugMonitor recorder;
        EXPECT_EQ(&platform::debugmon::Get(), &recorder);
        platform::debugmon::OutputString("hello");
        platform::debugmon::Break();
        EXPECT_EQ(recorder.output, "hello");
        EXPECT_EQ(recorder.breaks, 1);
    }
    EXPECT_EQ(&platform::debugmon::Get(), real);
    // The real monitor is already in place, so it is also the previous one that comes back.
    platform::debugmon::Monitor* previous = platform::debugmon::Install(nullptr);
    EXPECT_EQ(previous, real);
}

TEST(DebugMonitor, RealBreakWithoutDebuggerReturns) {
    // Tests do not run under a tracer: a break must be a no-op, not a trap.
    if (platform::debugmon::IsDebuggerPresent()) GTEST_SKIP() << "running under a debugger";
    platform::debugmon::Break();
    SUCCEED();
}

}  // namespace
