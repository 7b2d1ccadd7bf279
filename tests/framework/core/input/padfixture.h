#pragma once

// Virtual pads under a live input device manager: empty ports before and
// after, reports and asserts recorded. Frame() runs one manager update.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/report.h"
#include "framework/core/input/inputdevicemanager.h"
#include "platform/input/pads.h"
#include "tests/support/recording.h"

namespace test {

class PadFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::input::ResetPads();
        ReportInit();
        ReportAddTarget(0, &reports);
        input = std::make_unique<InputDeviceManager>(true);
    }
    void TearDown() override {
        input.reset();
        platform::input::ResetPads();
        ReportInit();
    }

    void Frame() { input->Update(0.0f); }
    static void Set(uint32_t port, const platform::input::PadState& state) {
        ASSERT_TRUE(platform::input::SetPadState(port, state));
    }
    std::string Reports() const {
        return reports.Text();
    }

    RecordingReportTarget reports;
    RecordingAssertHandler asserts;
    std::unique_ptr<InputDeviceManager> input;
};

}  // namespace test
