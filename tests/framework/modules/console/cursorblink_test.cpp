// The cursor's blink: shown for 500 ms of game time, hidden for 500 ms.
#include "framework/modules/console/cursorblink.h"

#include <gtest/gtest.h>

#include "framework/toolkits/time/gametime.h"
#include "tests/framework/modules/console/consoletextfixture.h"

namespace {

// Steps one cursor through rising game times and checks, frame by frame, whether it drew its
// underscore at the set position. The clock is global, so TearDown returns it to 0.
class CursorBlinkTest : public test::ConsoleTextTest {
protected:
    void TearDown() override {
        g_gameTime.gameMs = 0;
        test::ConsoleTextTest::TearDown();
    }
};

TEST_F(CursorBlinkTest, ShowsForHalfASecondThenHidesForHalfASecond) {
    CursorBlink cursor;
    cursor.x = 0.25f;
    cursor.y = 0.5f;
    const struct {
        uint32_t now;
        bool shown;
    } frames[] = {{0, false},   {400, false}, {501, true},   {800, true},  {1001, true},
                  {1100, false}, {1501, false}, {1502, true}, {2002, true}, {2010, false}};
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.now);
        g_gameTime.gameMs = frame.now;
        fonts.lines.clear();
        cursor.Draw(1.0f);
        EXPECT_EQ(fonts.lines.size(), frame.shown ? 1u : 0u);
        if (frame.shown && !fonts.lines.empty()) {
            EXPECT_EQ(fonts.lines[0], "0.250,0.500 1.0 0 _");
        }
    }
}

}  // namespace
