/*
 * Checks that the time text ends in a newline, and that a buffer too small for it is refused and
 * left untouched.
 */
#include "vandre/driver/xbox/qvxbdate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/vandre/qvdoubles.h"

namespace {

TEST(QvXbGetTimeString, WritesTheStandardDateTextOrNothing) {
    char buffer[64];
    ASSERT_EQ(_qvXbGetTimeString(buffer, sizeof buffer), buffer);
    const uint32_t length = static_cast<uint32_t>(std::strlen(buffer));
    ASSERT_GT(length, 0u);
    EXPECT_EQ(buffer[length - 1], '\n');
    EXPECT_TRUE(test::IsDateText(std::string(buffer, length - 1))) << buffer;

    // A text of size - 1 characters fits, one more does not.
    char small[64];
    std::memset(small, '#', sizeof small);
    // The length includes the newline but not the terminator, so length + 1 bytes are needed.
    EXPECT_EQ(_qvXbGetTimeString(small, length), nullptr);
    EXPECT_EQ(small[0], '#');
    EXPECT_EQ(_qvXbGetTimeString(small, length + 1), small);
    EXPECT_EQ(small[length], '\0');
}

}  // namespace
