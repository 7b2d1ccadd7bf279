#pragma once

// A started engine over the recording graphics device: the driver opens and
// starts the device on it (640 x 480, linear A8R8G8B8, 24-bit depth with
// stencil), and the log starts empty once the engine is up.

#include <string>
#include <vector>

#include "platform/gfx/d3d.h"
#include "tests/support/gfx/recordingdevice.h"
#include "tests/vandre/qvmathfixture.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/driver/xbox/qvxbdevice.h"

namespace test {

class XbStartedDeviceTest : public StartedEngineTest {
protected:
    void SetUp() override {
        StartedEngineTest::SetUp();
        device.log.clear();
    }

    // The logged calls whose text starts with any of the prefixes, in order.
    std::vector<std::string> Log(std::initializer_list<const char*> prefixes) const {
        std::vector<std::string> lines;
        for (const std::string& line : device.log)
            for (const char* prefix : prefixes)
                if (line.rfind(prefix, 0) == 0) {
                    lines.push_back(line);
                    break;
                }
        return lines;
    }
    std::vector<std::string> AssertTexts() const { return AssertConditions(Asserts()); }

    RecordingDevice device{32u << 20};
};

}  // namespace test
