#include "vandre/driver/xbox/qvxbdate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/vandre/qvdoubles.h"

namespace {

TEST(QvXbDateText, WritesTheStandardDateTextOrNothing) {
    char buffer[64];
    ASSERT_EQ(_qvXbDateText(buffer, sizeof buffer), buffer);
    const uint32_t length = static_cast<uint32_t>(std::strlen(buffer));
    ASSERT_GT(length, 0u);
    EXPECT_EQ(buffer[length - 1], '\n');
    EXPECT_TRUE(test::IsDateText(std::string(buffer, length - 1))) << buffer;

    // The text must stay shorter than size - 1.
    char small[64];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(_qvXbDateText(small, length + 1), nullptr);
    EXPECT_EQ(small[0], '#');
    EXPECT_EQ(_qvXbDateText(small, length + 2), small);
}

}  // namespace
