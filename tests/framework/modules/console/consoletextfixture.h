#pragma once

// The console text pieces' fixture: a recording font manager with fixed
// metrics (every character 0.1 wide, the terminator and the line feed 0,
// rows 0.1 high, so that eight characters fit a row) and an allocator
// that catches leaked blocks.

#include <gtest/gtest.h>

#include "tests/support/recording.h"
#include "tests/support/recordingfontmanager.h"

namespace test {

class ConsoleTextTest : public ::testing::Test {
protected:
    ConsoleTextTest() {
        fonts.fontHeight = 0.1f;
        fonts.charWidth = 0.1f;
        fonts.widths[0] = 0.0f;
        fonts.widths['\n'] = 0.0f;
    }
    void TearDown() override { EXPECT_TRUE(allocator.live.empty()) << "blocks left"; }

    RecordingAllocator allocator;  // the text pieces'
    RecordingAllocator fontAllocator;
    RecordingFontManager fonts{&fontAllocator};
};

}  // namespace test
