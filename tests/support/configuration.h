#pragma once

// What this build's configuration keeps, for the expectations that differ by
// configuration. Debug and Release carry the reports of the assertion,
// warning and verify sites, the engine's and the libraries' debug reports
// and the development tools (with their launch words); Final compiles all of
// them out. A test checks the behaviour around a report (the refusal, the
// failure value, nothing changed, nothing leaked) in every configuration,
// and the report itself through these, never by skipping a test by name.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace test {

#if defined(HALDEN_FINAL)
inline constexpr bool kReportsChecks = false;
inline constexpr bool kDevelopmentTools = false;
#else
// Assertion, verify and warning sites report, with their texts; so do the
// engine's debug variant and the libraries' debug reports.
inline constexpr bool kReportsChecks = true;
// The development tools, the network link and their launch words are built.
inline constexpr bool kDevelopmentTools = true;
#endif
// The few displays that only the Debug configuration keeps (the effects'
// statistics table, say): Release has the development tools without them.
#if defined(HALDEN_DEBUG)
inline constexpr bool kDebugDisplays = true;
#else
inline constexpr bool kDebugDisplays = false;
#endif

// The reports a case expects: the given ones where the build reports its
// checks, none in Final.
template <typename T>
std::vector<T> Reported(std::vector<T> expected) {
    if constexpr (!kReportsChecks) expected.clear();
    return expected;
}
inline std::vector<std::string> Reported(std::initializer_list<std::string> expected) {
    return Reported(std::vector<std::string>(expected));
}
// A count of reports: `n`, or 0 in Final.
constexpr size_t Reported(size_t n) { return kReportsChecks ? n : 0; }
constexpr size_t Reported(int n) { return kReportsChecks ? static_cast<size_t>(n) : 0; }
// A report's text as a sink holds it: `text`, or nothing in Final.
inline std::string ReportedText(std::string text) {
    if constexpr (!kReportsChecks) text.clear();
    return text;
}

}  // namespace test

// For a test of a development tool itself, which Final does not build: the
// test stops there, skipped, in Final. What Final does instead (a refused
// launch word, nothing drawn) belongs in a test of its own that runs
// everywhere.
#define TEST_NEEDS_DEVELOPMENT_TOOLS()                                          \
    do {                                                                        \
        if constexpr (!::test::kDevelopmentTools)                               \
            GTEST_SKIP() << "the development tools are not built in Final";     \
    } while (0)
