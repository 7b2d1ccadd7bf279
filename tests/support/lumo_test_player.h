#pragma once

// A host for the UI script engine's tests: the callback table filled with
// recording sinks (assertions, debug prints) and host memory that counts its
// live blocks and bytes, and the engine base started with the subsystem's
// steps in the player's order (allocators; shared empty string, release
// list, interpreter stacks) and stopped in reverse (stacks, release list,
// empty string, the value pools, allocators). A test fails when host memory
// is left after the stop. The callback table and the break switch are
// restored at the end. The player's reports are compiled out of Final, so
// expected reports go through test::Reported (configuration.h).

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lumo/lumoplayer.h"
#include "tests/support/configuration.h"

namespace test {

struct LumoRecordedAssert {
    std::string expression;
    std::string file;
    int32_t line;
};

class LumoTestHost {
public:
    LumoTestHost();
    ~LumoTestHost();
    LumoTestHost(const LumoTestHost&) = delete;
    LumoTestHost& operator=(const LumoTestHost&) = delete;

    // The expressions of the recorded assertions, in order.
    std::vector<std::string> AssertTexts() const;
    // Everything printed, joined.
    std::string Printed() const;
    void ClearRecords();

    std::vector<LumoRecordedAssert> asserts;
    std::vector<std::string> prints;
    std::map<void*, uint32_t> live;  // block -> size asked
    uint64_t liveBytes = 0;
    uint32_t allocs = 0;
    uint32_t frees = 0;
    uint32_t sizeMismatches = 0;  // pfnMemFreeSize told another size than was asked

private:
    LumoFuncs m_savedFuncs;
};

class LumoTestPlayer : public LumoTestHost {
public:
    explicit LumoTestPlayer(const LumoInitParms& parms = LumoInitParms{}, bool start = true,
                            uint32_t pageSize = 16384);
    ~LumoTestPlayer();

    void Start();
    void Stop();
    bool started() const { return m_started; }
    // Destroys what the release list holds with count 0.
    void Flush();

    LumoInitParms parms;

private:
    uint32_t m_pageSize;
    bool m_started = false;
};

}  // namespace test
