/*
 * Tests the Int32 and UInt32 script types by evaluating Lua expressions and comparing their text.
 * The tables cover conversion and arithmetic, and the last test covers the native push and read
 * functions. Plain numbers wrap into 32 bits, while text must pass the parser of its kind, so the
 * same value can succeed one way and fail the other.
 */
#include "framework/toolkits/lua/luaint32.h"

#include <gtest/gtest.h>

#include "tests/framework/toolkits/lua/luafixture.h"

namespace {

using test::LuaTest;

// expected is the tostring of the expression, or the whole error text when evaluating it fails.
struct Case {
    const char* expression;
    const char* expected;
};

// Conversions from numbers (low 32 bits of the truncation), from text with
// each kind's parser, and between the kinds through their decimal text.
TEST_F(LuaTest, Int32AndUInt32Convert) {
    // 3000000000 - 2^32 gives -1294967296. Leading blanks are accepted, trailing ones and a plus
    // sign are not. UInt32(-1) wraps because it starts from a number, but UInt32(Int32(-5)) goes
    // through the text '-5' and is refused.
    const Case cases[] = {
        {"UInt32(-1)", "4294967295"},
        {"UInt32(-1) + 1", "0"},
        {"Int32(3000000000)", "-1294967296"},
        {"Int32(-2.9)", "-2"},
        {"Int32('16777217')", "16777217"},
        {"Int32(16777217)", "16777217"},  // exact in a double
        {"Int32(0/0)", "0"},
        {"Int32(1e300)", "-1"},   // clamped to 2^63 - 1 before its low bits
        {"Int32(-1e300)", "0"},   // clamped to -2^63
        {"UInt32(2^32 + 5)", "5"},
        {"Int32('  -5')", "-5"},
        {"Int32('   ')", "0"},
        {"Int32('-')", "0"},
        {"UInt32('4294967301')", "5"},  // wraps without an overflow check
        {"Int32(UInt32(4294967295))", "-1"},
        {"UInt32(Int32(5))", "5"},
        {"UInt32(setmetatable({}, {__tostring = function() return '12' end}))", "12"},
        {"Int32('-5 ')", "error: test:1: Could not turn '-5 ' into an Int32.\n"},
        {"Int32('+5')", "error: test:1: Could not turn '+5' into an Int32.\n"},
        {"Int32('')", "error: test:1: Could not turn '' into an Int32.\n"},
        {"UInt32('  -5')", "error: test:1: Could not turn '  -5' into an UInt32.\n"},
        {"UInt32('-5 ')", "error: test:1: Could not turn '-5 ' into an UInt32.\n"},
        {"UInt32('')", "error: test:1: Could not turn '' into an UInt32.\n"},
        {"UInt32(Int32(-5))", "error: test:1: Could not turn '-5' into an UInt32.\n"},
        {"UInt32({})", "error: test:1: Could not turn '<null>' into an UInt32.\n"},
        {"Int32(nil)", "error: test:1: Could not turn '<null>' into an Int32.\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

TEST_F(LuaTest, Int32AndUInt32ComputeWithWrapAround) {
    // Division truncates toward zero, so -7 / 2 is -3, and a divisor of 0.5 becomes 0 before the
    // check. The lowest Int32 divided by -1 wraps to itself. Lua answers == between a number and a
    // userdata with false without asking the metamethod, whereas < between them raises an error,
    // which pcall turns into false.
    const Case cases[] = {
        {"Int32(2147483647) + 1", "-2147483648"},
        {"UInt32(0) - 1", "4294967295"},
        {"10 - Int32(3)", "7"},  // the second operand's metamethod, the number first
        {"'6' * UInt32(7)", "42"},
        {"UInt32(65536) * 65536", "0"},
        {"Int32(-7) / 2", "-3"},
        {"UInt32(4294967295) / 2", "2147483647"},
        {"Int32(-2147483648) / -1", "-2147483648"},
        {"-Int32(-2147483648)", "-2147483648"},
        {"-Int32(5)", "-5"},
        {"Int32(1) / Int32(0)", "error: test:1: Int32 operator / : Tried to divide by zero."},
        {"UInt32(1) / UInt32(0)", "error: test:1: UInt32 operator / : Tried to divide by zero."},
        {"Int32(1) / '0'", "error: test:1: Int32 operator / : Tried to divide by zero."},
        {"UInt32(1) / 0.5", "error: test:1: UInt32 operator / : Tried to divide by zero."},
        {"UInt32(2) < UInt32(4294967295)", "true"},
        {"Int32(2) < Int32(UInt32(4294967295))", "false"},
        {"Int32(-1) <= Int32(-1)", "true"},
        {"UInt32(3) == UInt32(3)", "true"},
        {"UInt32(3) == 3", "false"},
        {"Int32(3) == UInt32(3)", "false"},
        {"pcall(function() return Int32(1) < 2 end)", "false"},
        {"getmetatable(Int32(1)).__tostring(UInt32(1))", "error: test:1: 1st argument must be a Int32.\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

TEST_F(LuaTest, Int32NativeConversionsAndPushes) {
    PushUInt32(L(), 4000000000u);
    PushInt32(L(), -12);
    // The same 32 bits read as signed: 4000000000 - 2^32 is -294967296.
    EXPECT_EQ(ToInt32(L(), 1), -294967296);
    EXPECT_EQ(ToUInt32(L(), 1), 4000000000u);
    EXPECT_EQ(ToInt32(L(), 2), -12);
    // These values were pushed directly, without Run, so the stack has to be emptied by hand.
    lua_settop(L(), 0);
}

}  // namespace
