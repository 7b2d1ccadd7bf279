/*
 * Runs single operators and a few global functions through the action interpreter and compares a
 * text description of each result, such as Integer:5, with the expected one. Operator tests
 * assemble a tiny program that pushes the operands, applies one opcode and ends; function tests
 * push the argument on the interpreter's stack and call the function directly. The movie version
 * is global and changes how undefined is treated, so rows name the version they need. The
 * interpreter's stack is shared as well, and a test that uses it directly empties it again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstring>

#include "lumo/lumoglobals.h"
#include "lumo/lumonativefunction.h"
#include "tests/lumo/lumointerpretertest.h"

namespace {

using lumoasm::ActionAssembler;
using lumoasm::Constant;

class LumoOperatorsTest : public test::LumoInterpreterTest {
protected:
    // Pushes the operands (a below b), runs the row and describes its result.
    std::string Apply(int32_t version, uint8_t op, const std::vector<Constant>& operands) {
        // The version must be in force while the program runs, and it goes back to 6 only once the
        // result has been turned into text.
        LumoSetMovieVersion(version);
        test::LumoProgram& p = Assemble([&](ActionAssembler& a) { a.Push(operands).Op(op).End(); });
        std::string result = Result(p);
        LumoSetMovieVersion(6);
        return result;
    }
};

const Constant U = Constant::Undefined();
Constant I(int32_t v) { return Constant::Int(v); }
Constant F(float v) { return Constant::Float(v); }
Constant S(const char* v) { return Constant::Str(v); }
Constant B(bool v) { return Constant::Bool(v); }

// The version shows in how undefined behaves. Under 0x0A with 1 it counts as 0 in version 6 and
// gives Float:1, while in version 7 the result is itself undefined; 0x49 and 0x66 still give a
// Boolean for it in version 7.
TEST_F(LumoOperatorsTest, EveryRowUnderBothVersions) {
    struct Case {
        int32_t version;
        uint8_t op;
        std::vector<Constant> operands;
        const char* result;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The lower operand is the left one, so 2.5 and 1 under 0x0B give 1.5. Integers wrap at 32
    // bits: 65536 times 65536 is 2^32 and gives 0. Shift counts use their low five bits, so 33
    // shifts by 1. In 0x15 the start counts from 1, with 0 treated alike, and a length of -1 runs
    // to the end. Two strings compare as text, so "10" is below "9", but the integer 10 is not.
    // Number equality has a tolerance: 1 equals "1.0004" under 0x49.
    const Case cases[] = {
        {6, 0x0A, {I(2), I(3)}, "Integer:5"},
        {6, 0x0A, {I(INT32_MAX), I(1)}, "Integer:-2147483648"},
        {6, 0x0C, {I(65536), I(65536)}, "Integer:0"},
        {6, 0x0B, {F(2.5f), I(1)}, "Float:1.5"},
        {6, 0x0A, {U, I(1)}, "Float:1"},
        {7, 0x0A, {U, I(1)}, "undefined"},
        {7, 0x47, {U, I(1)}, "undefined"},
        {6, 0x47, {U, I(1)}, "Integer:1"},
        {6, 0x47, {I(1), F(0.5f)}, "Float:1.5"},
        {6, 0x47, {S("a"), I(1)}, "String:a1"},
        {7, 0x47, {S("a"), U}, "String:aundefined"},
        {6, 0x0D, {I(7), I(0)}, "undefined"},
        {6, 0x0D, {I(7), F(nan)}, "Float:nan"},
        {6, 0x3F, {I(7), I(0)}, "undefined"},
        {6, 0x3F, {F(-7.5f), I(2)}, "Float:-1.5"},
        {6, 0x0E, {F(0.3f), F(0.3001f)}, "Boolean:true"},
        {6, 0x0E, {I(3), I(4)}, "Boolean:false"},
        {7, 0x0E, {U, I(0)}, "undefined"},
        {6, 0x0F, {I(-1), I(0)}, "Boolean:true"},
        {6, 0x10, {I(2), F(nan)}, "Boolean:true"},
        {6, 0x10, {I(2), I(0)}, "Boolean:false"},
        {6, 0x11, {F(0.0f), I(0)}, "Boolean:false"},
        {6, 0x12, {S("0")}, "Boolean:true"},
        {6, 0x13, {S("abc"), S("abc")}, "Boolean:true"},
        {7, 0x13, {U, S("")}, "undefined"},
        {7, 0x13, {U, U}, "Boolean:true"},
        {6, 0x14, {S("hello")}, "Integer:5"},
        {6, 0x15, {S("hello"), I(0), I(2)}, "String:he"},
        {6, 0x15, {S("hello"), I(1), I(2)}, "String:he"},
        {6, 0x15, {S("hello"), I(4), I(-1)}, "String:lo"},
        {6, 0x15, {S("hello"), I(9), I(2)}, "String:"},
        {6, 0x18, {F(-2.7f)}, "Integer:-2"},
        {7, 0x18, {U}, "undefined"},
        {6, 0x21, {I(1), B(true)}, "String:1true"},
        {7, 0x21, {U, S("x")}, "String:undefinedx"},
        {6, 0x30, {I(0)}, "Integer:0"},
        {6, 0x30, {U}, "Integer:0"},
        {6, 0x33, {I(65)}, "String:A"},
        {6, 0x33, {U}, "undefined"},
        {6, 0x44, {U}, "String:undefined"},
        {6, 0x44, {F(1.0f)}, "String:number"},
        {6, 0x44, {B(false)}, "String:boolean"},
        {6, 0x44, {S("")}, "String:string"},
        {6, 0x48, {S("10"), S("9")}, "Boolean:true"},
        {6, 0x48, {I(10), S("9")}, "Boolean:false"},
        {6, 0x48, {I(1), S("x")}, "undefined"},
        {7, 0x48, {U, I(1)}, "undefined"},
        {6, 0x67, {S("10"), S("9")}, "Boolean:false"},
        {6, 0x67, {F(2.5f), I(2)}, "Boolean:true"},
        {6, 0x49, {I(1), S("1.0004")}, "Boolean:true"},
        {6, 0x49, {I(1), S("1")}, "Boolean:true"},
        {6, 0x49, {S("abc"), S("ABC")}, "Boolean:false"},
        {6, 0x49, {B(true), I(1)}, "Boolean:false"},
        {6, 0x49, {I(5), U}, "Boolean:false"},
        {7, 0x49, {U, U}, "Boolean:true"},
        {6, 0x66, {S("abc"), S("ABC")}, "Boolean:true"},
        {6, 0x66, {I(1), S("1")}, "Boolean:false"},
        {6, 0x66, {F(1.0f), I(1)}, "Boolean:true"},
        {7, 0x66, {U, I(1)}, "Boolean:false"},
        {6, 0x4A, {S("2.5")}, "Float:2.5"},
        {6, 0x4A, {S("12")}, "Integer:12"},
        {6, 0x4A, {S("x")}, "undefined"},
        {6, 0x4A, {U}, "Integer:0"},
        {7, 0x4A, {U}, "undefined"},
        {6, 0x4B, {I(3)}, "String:3"},
        {7, 0x4B, {U}, "String:undefined"},
        {6, 0x50, {I(INT32_MAX)}, "Integer:-2147483648"},
        {6, 0x51, {S("1.5")}, "Float:0.5"},
        {7, 0x50, {U}, "undefined"},
        {6, 0x60, {I(6), I(3)}, "Integer:2"},
        {6, 0x61, {I(6), I(3)}, "Integer:7"},
        {6, 0x62, {I(6), I(3)}, "Integer:5"},
        {6, 0x63, {I(1), I(33)}, "Integer:2"},
        {6, 0x63, {I(1), I(31)}, "Integer:-2147483648"},
        {6, 0x64, {I(-8), I(1)}, "Integer:-4"},
        {7, 0x64, {U, I(1)}, "undefined"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Apply(c.version, c.op, c.operands), c.result)
            << "version " << c.version << " op 0x" << std::hex << int(c.op);
}

TEST_F(LumoOperatorsTest, TypeOfNamesClipsAndObjects) {
    LumoCIH* root = stage.GetLevel(0);
    LumoCIH* clip = stage.MakeClip("clip", root);
    // Clips and objects reach the program through register 1 rather than as constants, which is
    // why Apply does not serve here.
    auto typeOf = [&](LumoValue* value) {
        test::LumoProgram& p = Assemble([](ActionAssembler& a) { a.Push({Constant::Register(1)}).Op(0x44).End(); });
        LumoValue** mark = gLumoActionInterpreter.BeginActions();
        LumoScriptFunction::SetRegister(1, value);
        gLumoActionInterpreter.RunStream(p.image.data(), nullptr, static_cast<int32_t>(p.image.size()), nullptr);
        // The result is described while the stack still holds it; the stack is then emptied before
        // EndActions gets back the mark from BeginActions.
        const std::string text = Describe(gLumoActionInterpreter.stack.Top());
        gLumoActionInterpreter.stack.PopN(gLumoActionInterpreter.stack.GetSize());
        gLumoActionInterpreter.EndActions("test", mark);
        return text;
    };
    EXPECT_EQ(typeOf(clip), "String:movieclip");
    EXPECT_EQ(typeOf(root), "String:undefined");
    EXPECT_EQ(typeOf(gpMathObject), "String:");
    EXPECT_EQ(typeOf(gpGlobalFunctions[LumoGlobal_isNaN]), "String:function");
}

TEST_F(LumoOperatorsTest, IsNaNAndBooleanFollowTheNumberTest) {
    struct Case {
        Constant value;
        bool notANumber;
        const char* boolean;
    };
    // The two functions do not mirror each other: "0x1F" passes as a number yet gives false, and a
    // true Boolean is not a number yet gives true. An exponent needs more than one digit before it
    // here, so "1e5" fails where "12e5" passes.
    const Case cases[] = {
        {S("1e5"), true, "Boolean:false"},  {S("12e5"), false, "Boolean:true"}, {S("0x1F"), false, "Boolean:false"},
        {S(""), true, "Boolean:false"},     {S("-.5"), false, "Boolean:true"},  {S("1.2.3"), true, "Boolean:false"},
        {S("+e5"), true, "Boolean:false"},  {S("12e"), true, "Boolean:false"},  {S("0"), false, "Boolean:false"},
        {B(true), true, "Boolean:true"},    {I(0), false, "Boolean:false"},     {F(0.5f), false, "Boolean:true"},
        {U, false, "Boolean:false"},
    };
    for (const Case& c : cases) {
        LumoValue* value = nullptr;
        switch (c.value.type) {
            case LumoStream::kConstString: value = LumoNewString(c.value.text.c_str()); break;
            case LumoStream::kConstInteger: value = LumoNewInteger(int32_t(c.value.value)); break;
            case LumoStream::kConstBoolean: value = LumoNewBoolean(c.value.value != 0); break;
            case LumoStream::kConstFloat: {
                float f;
                // The constant carries the float's bits, so they are copied and not converted: 0.5
                // is stored as 0x3F000000, which a conversion would turn into 1056964608.
                std::memcpy(&f, &c.value.value, 4);
                value = LumoNewFloat(f);
                break;
            }
            default: value = gpUndefinedValue; break;
        }
        // The one argument stays on the stack for both calls, and the test pops it once itself.
        gLumoActionInterpreter.stack.Push(value);
        EXPECT_EQ(Describe(gpGlobalFunctions[LumoGlobal_isNaN]->Call(nullptr, 1)),
                  c.notANumber ? "Boolean:true" : "Boolean:false")
            << c.value.text;
        EXPECT_EQ(Describe(gpGlobalFunctions[LumoGlobal_Boolean]->Call(nullptr, 1)), c.boolean) << c.value.text;
        gLumoActionInterpreter.stack.Pop();
    }
    // With no argument isNaN gives true, while Boolean gives the shared undefined value itself and
    // not false.
    EXPECT_EQ(Describe(gpGlobalFunctions[LumoGlobal_isNaN]->Call(nullptr, 0)), "Boolean:true");
    EXPECT_EQ(gpGlobalFunctions[LumoGlobal_Boolean]->Call(nullptr, 0), gpUndefinedValue);
    // In the table above, under version 6, undefined passed as a number; version 7 turns that
    // answer round.
    LumoSetMovieVersion(7);
    gLumoActionInterpreter.stack.Push(gpUndefinedValue);
    EXPECT_EQ(Describe(gpGlobalFunctions[LumoGlobal_isNaN]->Call(nullptr, 1)), "Boolean:true");
    gLumoActionInterpreter.stack.Pop();
}

TEST_F(LumoOperatorsTest, RandomNumbersStayBelowTheMaximum) {
    for (int i = 0; i < 20; ++i) {
        const std::string result = Apply(6, 0x30, {I(6)});
        // The prefix has 8 characters, which is what substr drops; asserting it first keeps stoi
        // from being given text of another type.
        ASSERT_EQ(result.rfind("Integer:", 0), 0u);
        const int value = std::stoi(result.substr(8));
        EXPECT_GE(value, 0);
        EXPECT_LT(value, 6);
    }
}

}  // namespace
