/*
 * Parses pad scripts from text, formats them back, and plays them through the pad ports.
 * ParsePadScriptText answers true and fills the lines, or answers false and fills one line of
 * reason. PlayPadScript then feeds the parsed states to GetPortState, one frame for each poll of a
 * port. The pads are global state, so the fixture clears them around each test.
 */
#include "platform/input/padscript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform::input;

class PadScriptFile : public ::testing::Test {
protected:
    void SetUp() override {
        ResetPads();
        InitDevices();
    }
    void TearDown() override { ResetPads(); }

    // For text that must be valid. A refusal is recorded with its reason but does not end the
    // test, so callers check the size before they index.
    static std::vector<PadScriptLine> Parse(const std::string& text) {
        std::vector<PadScriptLine> lines;
        std::string why;
        EXPECT_TRUE(ParsePadScriptText("t.pad", text.data(), text.size(), &lines, &why)) << why;
        return lines;
    }
};

TEST_F(PadScriptFile, StatesHoldUntilThePortsNextLineAndTheLastStays) {
    // A line has 15 fields: frame, port, buttons in hex, eight analog bytes and four stick axes.
    // Comment and blank lines give no entry, so these five lines parse to three.
    const std::string text =
        "# stand, then walk forward\n"
        "\n"
        "2 0 0x10 255 0 0 0 0 0 0 128 0 32767 0 -32768\n"
        "4, 0, 0, 0,0,0,0,0,0,0,0, 0,0,0,0   # stop\n"
        "1 2 ff 0 0 0 0 0 0 0 0 -1 0 0 0\n";
    const std::vector<PadScriptLine> lines = Parse(text);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].state.buttons, kButtonStart);
    EXPECT_EQ(lines[0].state.analog[kAnalogA], 255);
    EXPECT_EQ(lines[0].state.analog[kAnalogRightTrigger], 128);
    EXPECT_EQ(lines[0].state.thumbLY, 32767);
    EXPECT_EQ(lines[0].state.thumbRY, -32768);

    // What a writer formats reads back the same.
    std::string again;
    for (const PadScriptLine& line : lines) again += FormatPadScriptLine(line);
    const std::vector<PadScriptLine> reread = Parse(again);
    ASSERT_EQ(reread.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(FormatPadScriptLine(reread[i]), FormatPadScriptLine(lines[i]));

    PlayPadScript(lines);
    EXPECT_EQ(GetGamepadMask(), 0b101u);  // port 0 always, and the port a line names
    PortHandle port0 = OpenPort(0);
    PortHandle port2 = OpenPort(2);
    std::string polls;
    for (int poll = 0; poll < 7; ++poll) {
        PadState a;
        PadState b;
        // Each round polls both ports once, so the round number is also the frame number of both.
        ASSERT_TRUE(GetPortState(port0, &a));
        ASSERT_TRUE(GetPortState(port2, &b));
        polls += std::to_string(a.thumbLY) + "/" + std::to_string(b.thumbLX) + " ";
    }
    // Port 0 rests until frame 2, holds 32767 for frames 2 and 3, and returns to 0 at frame 4.
    // Port 2 takes -1 at frame 1 and keeps it, having no later line.
    EXPECT_EQ(polls, "0/0 0/-1 32767/-1 32767/-1 0/-1 0/-1 0/-1 ");
    EXPECT_FALSE(IsInputAttached());
}

TEST_F(PadScriptFile, ABadLineIsRefusedWithTheFileAndLineAndNothingIsKept) {
    const std::string good = "0 0 00 0 0 0 0 0 0 0 0 0 0 0 0\n";
    struct Case {
        std::string line;
        const char* why;
    };
    // Several cases sit just past a limit, such as 256 for a byte or 32768 for an axis.
    // 99999999999 does not fit in 32 bits and must be refused, not wrapped. The last field has 22
    // characters, of which the message keeps 20.
    const std::vector<Case> cases = {
        {"0 0 00 0 0 0 0 0 0 0 0 0 0 0", "t.pad:2: 14 fields, expected 15"},
        {"0 0 00 0 0 0 0 0 0 0 0 0 0 0 0 0", "t.pad:2: more than 15 fields"},
        {"0 4 00 0 0 0 0 0 0 0 0 0 0 0 0", "t.pad:2: bad port '4'"},
        {"0 0 100 0 0 0 0 0 0 0 0 0 0 0 0", "t.pad:2: bad buttons '100'"},
        {"0 0 0x 0 0 0 0 0 0 0 0 0 0 0 0", "t.pad:2: bad buttons '0x'"},
        {"0 0 00 256 0 0 0 0 0 0 0 0 0 0 0", "t.pad:2: bad analog byte '256'"},
        {"0 0 00 0 0 0 0 0 0 0 0 0 32768 0 0", "t.pad:2: bad stick axis '32768'"},
        {"0 0 00 0 0 0 0 0 0 0 0 0 0 0 -", "t.pad:2: bad stick axis '-'"},
        {"x 0 00 0 0 0 0 0 0 0 0 0 0 0 0", "t.pad:2: bad frame 'x'"},
        {"216001 0 00 0 0 0 0 0 0 0 0 0 0 0 0", "t.pad:2: bad frame '216001'"},
        {"99999999999 0 00 0 0 0 0 0 0 0 0 0 0 0 0", "t.pad:2: bad frame '99999999999'"},
        // Bytes of a bad field reach the terminal escaped, a long one cut.
        {"0 0 \x1b[2J 0 0 0 0 0 0 0 0 0 0 0 0", "t.pad:2: bad buttons '\\x1B[2J'"},
        {"0 0 00 \xff\x7f 0 0 0 0 0 0 0 0 0 0 0", "t.pad:2: bad analog byte '\\xFF\\x7F'"},
        {"0 0 00 0 0 0 0 0 0 0 0 0 0 0 0123456789abcdefghijkl", "t.pad:2: bad stick axis '0123456789abcdefghij...'"},
    };
    for (const Case& c : cases) {
        const std::string text = good + c.line + "\n" + good;
        // One entry is there beforehand, so a size of 1 afterwards shows that a refused text
        // neither clears the vector nor adds the good first line.
        std::vector<PadScriptLine> lines(1);
        std::string why;
        EXPECT_FALSE(ParsePadScriptText("t.pad", text.data(), text.size(), &lines, &why)) << c.line;
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(lines.size(), 1u);
    }
    // A port's frames may not go back; another port's may.
    const std::string back = "5 0 00 0 0 0 0 0 0 0 0 0 0 0 0\n3 1 00 0 0 0 0 0 0 0 0 0 0 0 0\n"
                             "4 0 00 0 0 0 0 0 0 0 0 0 0 0 0\n";
    std::string why;
    EXPECT_FALSE(ParsePadScriptText("t.pad", back.data(), back.size(), nullptr, &why));
    EXPECT_EQ(why, "t.pad:3: frame 4 before the port's frame 5");
}

}  // namespace
