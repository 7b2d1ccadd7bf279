#pragma once

// A recording stand-in for the driver's system request function: it goes in
// front of the driver's own (in the driver's device record, so an engine
// opened meanwhile copies it too), records every request and refuses the
// ones it is told to. Destruction puts the driver's function back.

#include <cstdint>
#include <set>
#include <vector>

#include "vandre/src/qvdevice.h"

namespace test {

class DeviceRequestDouble {
public:
    DeviceRequestDouble();
    ~DeviceRequestDouble();

    std::vector<int32_t> requests;
    std::set<int32_t> refuse;  // answered false without asking the driver

private:
    static bool Request(int32_t request, void* out, void* inOut, int32_t number);

    QvSystemFunc m_driver;
};

}  // namespace test
