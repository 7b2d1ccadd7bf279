/*
 * Turns addresses from a call stack into function names and checks the text, using a symbol file
 * written by the test, a list of symbols held by the recording monitor, and hex when no file can
 * be opened. The fixture passes the program's path at set-up; Resolve then opens the file,
 * alternates reading and resolving, and closes it. The addresses, names, cursor and remaining
 * space go through every round, so progress in one carries over to the next. Shutdown comes before
 * the leak checks, which expect no live block and no reference.
 */
#include "rt_cct/symbollookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/kernelfixture.h"
#include "tests/support/pdbwriter.h"
#include "tests/support/recording.h"

namespace {

// Section 2, ".text", at 0x1000 with its data at 0x400: a function at
// offset o lies at 0xC00 + 0x11000 + o.
constexpr uintptr_t kAlpha = 0x11C00 + 0x100;
// Alpha is thus at 0x11D00 and Beta at 0x12400, the numbers seen in the hex texts below when no
// name is found.
constexpr uintptr_t kBeta = 0x11C00 + 0x800;

test::PdbWriter TwoFunctions() {
    test::PdbWriter pdb;
    // Added first so that ".text" becomes section 2, the number the public symbols refer to.
    pdb.AddSection(".data", 0x9000, 0x200);
    pdb.AddSection(".text", 0x1000, 0x400);
    // Fillers push the functions across page boundaries of the two-page window.
    for (int i = 0; i < 40; ++i) pdb.AddRecord(std::vector<uint8_t>(10 + i, 0x55));
    // The fillers before this hold 10 to 49 bytes each, 1180 in all, which is more than four pages
    // of 256 bytes, so one window cannot reach Alpha from the start.
    pdb.AddPublic(0x100, "Alpha", 2);
    // Neither a function, nor in the code section, nor a public symbol: none counts.
    pdb.AddPublic(0x180, "NotAFunction", 2, 0);
    pdb.AddPublic(0x190, "DataSymbol", 1, 2);
    pdb.AddPublic(0x1A0, "OtherKind", 2, 2, 0x1108);
    // The lengths jump about between 0 and 49, so empty records are among those the scan must step
    // over.
    for (int i = 0; i < 40; ++i) pdb.AddRecord(std::vector<uint8_t>(7 * i % 50, 0x66));
    // Stored mangled; the lookup is expected to give "ns::Beta", without a parameter list.
    pdb.AddPublic(0x800, "_ZN2ns4BetaEv", 2);
    return pdb;
}

struct Lookup : ::testing::Test {
    // The symbol file is looked for beside the program with the extension changed, here halden.pdb
    // on drive D.
    void SetUp() override { SymbolLookupInit("d:\\halden.xbe", &allocator); }
    void TearDown() override {
        SymbolLookupShutdown();
        EXPECT_TRUE(allocator.live.empty());
        EXPECT_EQ(allocator.refs, 0u);
    }

    void WritePdb(const std::vector<uint8_t>& bytes, const std::string& name = "halden.pdb") {
        ASSERT_TRUE(drives.Write('D', name, std::string(bytes.begin(), bytes.end())));
    }

    // The assert dialog's order: open once, then rounds of read and resolve
    // (at most 64 per redraw) until resolve is done, then close.
    int Resolve(std::vector<uintptr_t>& addresses, std::vector<const char*>& names, uint32_t space = 4096) {
        // Filled with a visible character, so a name the lookup fails to terminate runs on into it
        // and compares unequal. The names point into this buffer and last until the next Resolve.
        text.assign(space, '#');
        names.assign(addresses.size(), nullptr);
        char* cursor = text.data();
        uint32_t remaining = space;
        // May be -1 when no file opens. The rounds still run with it, since that is how the
        // program's own symbols and the hex texts are reached.
        const int file = SymbolLookupOpen();
        int redraws = 0;
        bool done = false;
        // The limit of 100 redraws, or 6400 rounds, makes a lookup that never finishes fail the
        // test instead of hanging it.
        while (!done && redraws < 100) {
            ++redraws;
            for (int round = 0; round < 64 && !done; ++round) {
                // Reading comes first in a round, so that resolving has new records to look at.
                SymbolLookupReadNext(file);
                done = SymbolLookupResolve(addresses.data(), names.data(), static_cast<uint32_t>(addresses.size()),
                                           &cursor, &remaining) == 1;
            }
        }
        EXPECT_TRUE(done);
        SymbolLookupClose(file);
        left = remaining;
        return file;
    }

    test::TempDrives drives;
    test::RecordingAllocator allocator;
    test::RecordingDebugMonitor monitor;
    std::string text;
    uint32_t left = 0;
};

TEST_F(Lookup, TheSymbolFileNamesBothFunctionsAndLeavesAnAddressBelowThemAlone) {
    monitor.fixedSymbols = true;
    WritePdb(TwoFunctions().Bytes());
    // An address belongs to the nearest function at or below it. The last one is far beyond Beta
    // yet still gets its name, as no function follows; 0x11000 lies below Alpha and gets none.
    std::vector<uintptr_t> addresses = {kBeta + 0x40, kAlpha + 0x10, kAlpha, 0x11000, kBeta + 0x100000};
    std::vector<const char*> names;
    EXPECT_GE(Resolve(addresses, names), 0);
    // A named address is moved back to the start of its function, so 0x12440 becomes 0x12400.
    EXPECT_EQ(addresses, (std::vector<uintptr_t>{kBeta, kAlpha, kAlpha, 0x11000, kBeta}));
    ASSERT_NE(names[0], nullptr);
    EXPECT_STREQ(names[0], "ns::Beta");
    EXPECT_STREQ(names[1], "Alpha");
    EXPECT_STREQ(names[2], "Alpha");
    // With a file open, an address nobody can name stays null and is not turned into hex.
    EXPECT_EQ(names[3], nullptr);
    EXPECT_STREQ(names[4], "ns::Beta");
    // Names sit one after the other in the caller's buffer.
    EXPECT_EQ(names[1], names[0] + 9);
    // A function met twice has its name written twice: "ns::Beta" takes 9 bytes with its
    // terminator and "Alpha" 6, so 30 are used and 4066 left.
    EXPECT_EQ(left, 4096u - 2 * 9 - 2 * 6);
}

// The dialog's whole order: a captured stack of 30 addresses, named over
// redraws of at most 64 rounds each.
TEST_F(Lookup, TheDialogsOrderNamesAThirtyAddressStack) {
    monitor.fixedSymbols = true;
    monitor.fixedFrames = true;
    monitor.symbols = {{0x5000, 0x5100, "_ZN6Player6UpdateEf"}};
    // Every third address starts with Alpha, Beta or the monitor's own symbol in turn; the largest
    // offset, 29, stays inside that symbol's range.
    for (uint32_t i = 0; i < 30; ++i) monitor.frames.push_back(i % 3 == 0 ? kAlpha + i : i % 3 == 1 ? kBeta + i : 0x5000 + i);
    WritePdb(TwoFunctions().Bytes());
    std::vector<uintptr_t> addresses(30);
    ASSERT_EQ(CaptureCallStack(addresses.data(), 30), 30u);
    std::vector<const char*> names;
    EXPECT_GE(Resolve(addresses, names), 0);
    for (uint32_t i = 0; i < 30; ++i) {
        ASSERT_NE(names[i], nullptr) << i;
        EXPECT_STREQ(names[i], i % 3 == 0 ? "Alpha" : i % 3 == 1 ? "ns::Beta" : "Player::Update") << i;
    }
}

TEST_F(Lookup, AnAddressTheFileDoesNotNameIsAskedOfTheProgramsOwnSymbols) {
    monitor.fixedSymbols = true;
    monitor.symbols = {{0x5000, 0x5100, "_ZN6Player6UpdateEf"}};
    WritePdb(TwoFunctions().Bytes());
    std::vector<uintptr_t> addresses = {0x5010, kAlpha};
    std::vector<const char*> names;
    Resolve(addresses, names);
    EXPECT_STREQ(names[0], "Player::Update");
    // Unlike a name from the file, one from the program's own symbols leaves the address as it
    // was.
    EXPECT_EQ(addresses[0], 0x5010u);
    EXPECT_STREQ(names[1], "Alpha");
}

TEST_F(Lookup, WithoutASymbolFileOwnSymbolsNameWhatTheyCanAndTheRestIsHex) {
    monitor.fixedSymbols = true;
    monitor.symbols = {{0x5000, 0x5100, "_ZN6Player6UpdateEf"}};
    std::vector<uintptr_t> addresses = {0x1234, 0x5010, 0xabcdef, 0x123456789abcull};
    std::vector<const char*> names;
    EXPECT_EQ(Resolve(addresses, names), -1);
    EXPECT_STREQ(names[0], "0x00001234");
    EXPECT_STREQ(names[1], "Player::Update");
    EXPECT_STREQ(names[2], "0x00abcdef");
    // Pointer-sized: a 64-bit address is not cut to eight digits.
    EXPECT_STREQ(names[3], "0x123456789abc");
    // "Player::Update" is 14 characters and a terminator.
    EXPECT_EQ(names[2], names[1] + 15);
    EXPECT_TRUE(allocator.sizes.size() >= 1u);
}

TEST_F(Lookup, TextThatDoesNotFitIsCutAndEndsTheSpace) {
    monitor.fixedSymbols = true;
    std::vector<uintptr_t> addresses = {0x1234, 0x5678, 0x9abc};
    std::vector<const char*> names;
    // The first text takes 11 of the 16 bytes. The second has 5 left, enough for "0x00" and its
    // terminator, and the third gets nothing. Running out of space still counts as done.
    Resolve(addresses, names, 16);
    EXPECT_STREQ(names[0], "0x00001234");
    EXPECT_STREQ(names[1], "0x00");
    EXPECT_EQ(names[2], nullptr);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(text[15], '\0');
}

TEST_F(Lookup, APathWithoutADotGetsThePdbExtension) {
    // A second call replaces the path given at set-up. The single shutdown in TearDown must still
    // bring the references to zero.
    SymbolLookupInit("d:\\program", &allocator);
    WritePdb(TwoFunctions().Bytes(), "program.pdb");
    std::vector<uintptr_t> addresses = {kAlpha};
    std::vector<const char*> names;
    EXPECT_GE(Resolve(addresses, names), 0);
    EXPECT_STREQ(names[0], "Alpha");
}

TEST_F(Lookup, NoAllocatorOrARefusingOneGivesHex) {
    WritePdb(TwoFunctions().Bytes());
    // The symbol file is present and sound, so the refused memory alone is what makes opening
    // fail.
    allocator.refuse = true;
    monitor.fixedSymbols = true;
    std::vector<uintptr_t> addresses = {kAlpha};
    std::vector<const char*> names;
    EXPECT_EQ(Resolve(addresses, names), -1);
    EXPECT_STREQ(names[0], "0x00011d00");
}

// Each damage either refuses the file (hex) or ends the scan where the
// damage starts; none reads outside the file or the page buffers.
TEST_F(Lookup, DamagedFilesGiveHexOrWhatWasFoundBeforeTheDamage) {
    monitor.fixedSymbols = true;
    const test::PdbWriter good = TwoFunctions();
    const std::vector<uint8_t> bytes = good.Bytes();
    // Several cases place their damage relative to the stream directory: the stream count comes
    // first, then the stream sizes, and the page numbers start 16 bytes in.
    const size_t dir = good.DirectoryOffset();
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* what;
        // Takes the bytes by value, so each case damages its own copy of the good file.
        Bytes (*damage)(Bytes, size_t);
        // Whether opening still succeeds. Damage that only shows once symbols are being read
        // leaves the file open.
        bool opens;
    } cases[] = {
        {"short header", [](Bytes b, size_t) { b.resize(0x30); return b; }, false},
        {"page size 0", [](Bytes b, size_t) { test::PdbWriter::Put32(b, 0x20, 0); return b; }, false},
        {"page size past the file", [](Bytes b, size_t) { test::PdbWriter::Put32(b, 0x20, 0x8000); return b; }, false},
        {"page list past the file", [](Bytes b, size_t) { test::PdbWriter::Put16(b, 0x34, 0xFFFF); return b; }, false},
        {"directory page past the file", [](Bytes b, size_t) { test::PdbWriter::Put32(b, 256, 0xFFFFFFF0u); return b; },
         false},
        {"stream count past the page", [](Bytes b, size_t d) { test::PdbWriter::Put32(b, d, 0x40000000u); return b; },
         false},
        {"no one-page stream", [](Bytes b, size_t d) { test::PdbWriter::Put32(b, d + 12, 0); return b; }, false},
        {"section page past the file",
         [](Bytes b, size_t d) {
             // The section stream's page number follows the symbol stream's.
             const uint32_t symbolPages = (b[d + 8] | b[d + 9] << 8) / 256 + 1;
             // A symbol stream of 1500 bytes, for instance, takes 1500 / 256 + 1 = 6 pages, which
             // puts the section stream's page number at d + 40.
             test::PdbWriter::Put32(b, d + 16 + 4 * symbolPages, 0x7FFFFFFF);
             return b;
         },
         false},
        {"symbol page past the file", [](Bytes b, size_t d) { test::PdbWriter::Put32(b, d + 16, 0x7FFFFFFF); return b; },
         true},
        {"symbol stream larger than the directory page holds",
         [](Bytes b, size_t d) { test::PdbWriter::Put32(b, d + 8, 0x00FFFFFF); return b; }, false},
        {"a record longer than the window",
         [](Bytes b, size_t) { test::PdbWriter::Put16(b, 3 * 256, 0xFFFF); return b; }, true},
        {"truncated after the directory", [](Bytes b, size_t) { b.resize(3 * 256 + 100); return b; }, false},
    };
    for (const Case& c : cases) {
        WritePdb(c.damage(bytes, dir));
        std::vector<uintptr_t> addresses = {kAlpha + 4, kBeta + 4};
        std::vector<const char*> names;
        const int file = Resolve(addresses, names);
        EXPECT_EQ(file >= 0, c.opens) << c.what;
        if (!c.opens) {
            // A refused file leaves the address as given, 4 past the start of Alpha.
            EXPECT_STREQ(names[0], "0x00011d04") << c.what;
            EXPECT_STREQ(names[1], "0x00012404") << c.what;
        } else {
            // The damage comes before Beta's record, so the scan ends without it; as the file did
            // open, the name stays null.
            EXPECT_EQ(names[1], nullptr) << c.what;
        }
        EXPECT_TRUE(allocator.live.empty()) << c.what;
    }
}

TEST(CaptureCallStack, CutsTo32AndCountsTheLeadingNonZeroAddresses) {
    test::RecordingDebugMonitor monitor;
    monitor.fixedFrames = true;
    uintptr_t addresses[40];
    // More frames than the limit of 32, with a buffer that could take all 40.
    monitor.frames.assign(40, 0x1000);
    EXPECT_EQ(CaptureCallStack(addresses, 40), 32u);
    // Counting stops at the first zero, so 0x40 behind the gap is not included.
    monitor.frames = {0x10, 0x20, 0, 0x40};
    EXPECT_EQ(CaptureCallStack(addresses, 30), 2u);
    monitor.frames = {0, 0x20};
    EXPECT_EQ(CaptureCallStack(addresses, 30), 0u);
    monitor.frames.clear();
    EXPECT_EQ(CaptureCallStack(addresses, 30), 0u);
    EXPECT_EQ(CaptureCallStack(nullptr, 30), 0u);
}

TEST(CaptureCallStack, TheRealBackTraceGivesFrames) {
    uintptr_t addresses[30];
    // No recording monitor stands in here, so the depth depends on the build and the runner; only
    // the presence of a frame is checked.
    EXPECT_GT(CaptureCallStack(addresses, 30), 0u);
}

}  // namespace
