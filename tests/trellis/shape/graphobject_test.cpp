/*
 * Exercises the allocation and error-reporting layer beneath the shapes. MemObject::sAlloc and
 * sFree go through the one allocator last given to GraphObject::SetAllocator, and failures travel
 * as text through the current error handler. RecordingErrors and RecordingDebugMonitor collect
 * that text for comparison. Allocator and handler are shared by the whole process, so the tests
 * that install a local allocator set it back to null before it goes out of scope.
 */
#include "trellis/shape/graphobject.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/configuration.h"
#include "tests/trellis/shape/shapefixture.h"

namespace {

using Trellis::GraphObject;
using Trellis::MemObject;

TEST(MemObject, NothingWithoutAnAllocator) {
    test::RecordingErrors errors;
    GraphObject::SetAllocator(nullptr);
    EXPECT_EQ(TRELLIS_ALLOC("x", 16, 16, 0, 0), nullptr);
    int dummy = 0;
    MemObject::sFree(&dummy);
    ASSERT_EQ(errors.texts().size(), 2u);
    EXPECT_EQ(errors.texts()[0],
              "MemObject::sAlloc -- Allocator not defined, call GraphObject::SetAllocator before "
              "calling any Trellis functions requiring memory allocation\n");
    EXPECT_EQ(errors.texts()[1],
              "MemObject::sFree -- Allocator not defined, call GraphObject::SetAllocator before "
              "calling any Trellis functions requiring memory allocation or deallocation\n");
}

TEST(MemObject, ParameterChainAndRelease) {
    test::RecordingErrors errors;
    test::AligningAllocator allocator;
    GraphObject::SetAllocator(&allocator);
    EXPECT_EQ(GraphObject::GetAllocator(), &allocator);
    const char* name = "block name";
    const char* file = "some/file.cpp";
    void* block = MemObject::sAlloc(name, 100, 128, 32, 0x55, file, 77);
    ASSERT_NE(block, nullptr);
    // The alignment applies 32 bytes into the block, not to its start: for 128 and 32 the block
    // address is 96 modulo 128.
    EXPECT_EQ((test::Address(block) + 32) % 128, 0u);
    ASSERT_EQ(allocator.chains.size(), 1u);
    // Each pair is a parameter number and its value, in chain order; the requested size of 100 is
    // not among them.
    const std::vector<std::pair<uint32_t, uintptr_t>> expected = {
        {1, reinterpret_cast<uintptr_t>(name)}, {2, 128}, {3, 32}, {4, 0x55},
        {5, reinterpret_cast<uintptr_t>(file)}, {6, 77}};
    EXPECT_EQ(allocator.chains[0], expected);
    MemObject::sFree(block);
    MemObject::sFree(nullptr);  // ignored
    EXPECT_EQ(allocator.frees, 1);
    // sFree passes a size of 0, so an allocator that needs the block size has to keep it itself.
    EXPECT_EQ(allocator.freeSizes, std::vector<uint32_t>{0});
    EXPECT_TRUE(allocator.live.empty());
    EXPECT_TRUE(errors.texts().empty());

    // A refusal by the allocator reaches the caller as null without a report, so callers have to
    // test the result.
    allocator.refuse = true;
    EXPECT_EQ(TRELLIS_ALLOC("x", 8, 16, 0, 0), nullptr);
    EXPECT_TRUE(errors.texts().empty());
    GraphObject::SetAllocator(nullptr);
}

TEST(MemObject, MisalignedBlockIsReportedAndKept) {
    test::RecordingErrors errors;
    test::AligningAllocator allocator;
    allocator.skew = 16;
    GraphObject::SetAllocator(&allocator);
    void* block = MemObject::sAlloc("n", 64, 128, 32, 0, "f.cpp", 1);
    EXPECT_NE(block, nullptr);
    // Whether the failed check leaves a report depends on the build, but the block comes back in
    // either case and the caller still has to free it.
    ASSERT_EQ(errors.texts().size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        const std::string& text = errors.texts()[0];
        EXPECT_EQ(text.rfind("Assert: ", 0), 0u);
        EXPECT_NE(text.find("graphobject.cpp:"), std::string::npos);
        EXPECT_NE(text.find(" MemObject::sAlloc: memory has not been correctly aligned. ((alignment == "
                            "0) || ((alignedAddress & ~(static_cast<unsigned int>(alignment)-1)) == "
                            "alignedAddress)\n)\n"),
                  std::string::npos);
    }
    MemObject::sFree(block);
    GraphObject::SetAllocator(nullptr);
}

TEST(ErrorHandler, DefaultPrintsAndBreaks) {
    test::RecordingDebugMonitor monitor;
    ASSERT_EQ(Trellis::GetErrorHandler(), &Trellis::DefaultErrorHandler);
    Trellis::ReportError("value %d\n", 42);
    EXPECT_EQ(monitor.output, "value 42\n");
    EXPECT_EQ(monitor.breaks, 1);

    // The text is cut to the handler's 512 bytes.
    monitor.output.clear();
    Trellis::ReportError("%s", std::string(600, 'x').c_str());
    EXPECT_EQ(monitor.output, std::string(511, 'x'));

    // Constructed only now, since the first half needs the default handler in place.
    test::RecordingErrors errors;
    Trellis::ReportFailedCheck("a.cpp", 12, "message", "cond\n");
    ASSERT_EQ(errors.texts().size(), 1u);
    EXPECT_EQ(errors.texts()[0], "Assert: a.cpp:12 message (cond\n)\n");
    Trellis::SetErrorHandler(nullptr);
    EXPECT_EQ(Trellis::GetErrorHandler(), &Trellis::DefaultErrorHandler);
}

}  // namespace
