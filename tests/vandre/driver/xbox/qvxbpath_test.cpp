/*
 * Checks with one table which names _qvXbPathIsAbsolute takes as absolute, including empty,
 * one-character and null names.
 */
#include "vandre/driver/xbox/qvxbpath.h"

#include <gtest/gtest.h>

namespace {

TEST(QvXbPathTest, AbsoluteNamesStartWithABackslashOrADriveLetter) {
    struct Case {
        const char* name;
        bool absolute;
    };
    // The colon must directly follow a single letter: "Z:a.png" passes without any backslash,
    // "dd:a.png" does not.
    const Case cases[] = {
        {"\\textures\\a.png", true},
        {"d:\\a.png", true},
        {"Z:a.png", true},
        {"textures\\a.png", false},
        {"/textures/a.png", false},  // only the backslash counts
        {"1:a.png", false},
        {"\xC4:a.png", false},  // not an ASCII letter
        {"dd:a.png", false},
        {"d", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_qvXbPathIsAbsolute(c.name), c.absolute) << (c.name ? c.name : "(null)");
}

}  // namespace
