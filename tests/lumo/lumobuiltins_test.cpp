/*
 * Checks the built-in script objects (Math, Key, Stage, LoadVars and Error) against a host made of
 * small fake callbacks. The fixture installs the callbacks and takes them out again; they record
 * what they are sent in globals and answer from globals, so a test sets the reply, calls a method
 * and then reads the record. Most calls go straight to the native function with arguments on the
 * interpreter's stack, while the last two tests run assembled programs that reach the objects by
 * name. Expected assertions are compared through player and cleared.
 */
#include "lumo/lumobuiltins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lumo/lumo_stage.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumorandom.h"
#include "tests/lumo/lumobuiltins.h"

namespace {

using lumoasm::ActionAssembler;
using lumoasm::Constant;
using test::LumoProgram;


// One entry per send, in call order, in the form url|target|method|variables|load.
std::vector<std::string> gSent;
// The text both load callbacks answer with; set it before the call that loads.
std::string gReply;
// The kind passed to the last bytes-total request, kept so that a test can check which one the
// object asked for.
int32_t gBytesKind = 0;

// Builds strings straight from the pointers, so it relies on non-null arguments; a target or
// method the script left out arrives as empty text, as in "u|||x=1|0". The last field is 0 for
// send and 1 for sendAndLoad.
void RecordSend(const char* url, const char* target, const char* method, const char* variables, int32_t load) {
    gSent.push_back(std::string(url) + "|" + target + "|" + method + "|" + variables + "|" + std::to_string(load));
}
// Ignores the URL: what matters to the tests is what the object does with the reply.
LumoValue* Reply(const char*) { return LumoNewString(gReply.c_str()); }
LumoValue* ReplyWithoutUrl() { return LumoNewString(gReply.c_str()); }
int32_t BytesTotal(const char*, int32_t kind) {
    gBytesKind = kind;
    return 1234;
}
float StageWidth() { return 640.0f; }

// A different class from test::LumoBuiltinsTest in the shared header. It builds on the interpreter
// fixture directly and calls native functions without going through the interpreter's
// CallFunction.
class LumoBuiltinsTest : public test::LumoInterpreterTest {
protected:
    // The globals outlive a test, so they are emptied before each one. The stage height and
    // bytes-loaded callbacks are not installed here, because tests check how the objects answer
    // without them.
    LumoBuiltinsTest() {
        gSent.clear();
        gReply.clear();
        gLumoFuncs.pfnSendVariables = RecordSend;
        gLumoFuncs.pfnLoadVariables = Reply;
        gLumoFuncs.pfnLoadVariablesNULL = ReplyWithoutUrl;
        gLumoFuncs.pfnGetBytesTotal = BytesTotal;
        gLumoFuncs.pfnGetStageWidth = StageWidth;
    }
    // Undoes the changes to shared state, so that later tests see neither these callbacks nor a
    // leftover key event. This body runs before the base fixture's destructor, which is why the
    // release at its end comes in time for the count.
    ~LumoBuiltinsTest() override {
        gLumoFuncs.pfnSendVariables = nullptr;
        gLumoFuncs.pfnLoadVariables = nullptr;
        gLumoFuncs.pfnLoadVariablesNULL = nullptr;
        gLumoFuncs.pfnGetBytesTotal = nullptr;
        gLumoFuncs.pfnGetStageWidth = nullptr;
        gpPool->nCurrentInputWord = 0;
        // The shared methods live until shutdown; releasing them here lets the
        // fixture's count show that nothing else was left.
        LumoReleaseBuiltinStatics();
    }

    // Asks the object alone, with no receiver; nullptr means that the name is not one of its
    // native members.
    static LumoValue* Member(LumoValue* object, const char* name) {
        const ZuString key(name);
        return object->GetNativeMember(nullptr, &key);
    }
    // Calls the object's method with the arguments (0 on top) and describes its result.
    std::string Call(LumoValue* object, const char* method, const std::vector<LumoValue*>& args,
                     LumoValue* self = nullptr) {
        LumoValue* function = Member(object, method);
        // Constants such as Key.UP are members but not functions, so this check has to come before
        // the cast below.
        if (!function || !function->isNativeFunction()) return "<no method>";
        for (auto it = args.rbegin(); it != args.rend(); ++it) gLumoActionInterpreter.Push(*it);
        LumoNativeFunction* native = static_cast<LumoNativeFunction*>(function);
        // A separate self lets a test run one object's method on another, as a script can with a
        // borrowed function.
        LumoValue* result = native->Call(self ? self : object, int32_t(args.size()));
        // The result may be one of the arguments or depend on one, and popping can drop the last
        // reference to it. Holding it first keeps it valid until it has been described.
        result->AddRef();
        gLumoActionInterpreter.PopN(int32_t(args.size()));
        const std::string text = Describe(result);
        result->Release();
        return text;
    }
    std::string Read(LumoValue* object, const char* name) { return Describe(Member(object, name)); }
    static LumoValue* I(int32_t n) { return LumoNewInteger(n); }
    static LumoValue* F(float x) { return LumoNewFloat(x); }
    static LumoValue* S(const char* text) { return LumoNewString(text); }
    // The key word the input queue makes: type 1, controller byte, code.
    static void Event(uint32_t code, uint32_t controller) {
        // For Event(15, 3) this gives 15 << 17 plus 3 << 2 plus 1, which is 1966093. The
        // controller field must stay below 256 to keep out of the bits above it.
        gpPool->nCurrentInputWord = (code << 17) | (controller << 2) | 1u;
    }
};

// Apart from abs and round, which have a test of their own for integers, these functions answer a
// float even for integer arguments. Too few arguments give undefined, and extra ones are ignored:
// max(1, 3, 99) is 3.
TEST_F(LumoBuiltinsTest, MathFunctionsWorkInSinglePrecisionAndNeedTheirArguments) {
    struct Case {
        const char* method;
        std::vector<LumoValue*> args;
        const char* result;
    } cases[] = {
        {"pow", {I(2), I(10)}, "Float:1024"},
        {"atan2", {I(1), I(0)}, "Float:1.5708"},
        {"sqrt", {F(2.0f)}, "Float:1.41421"},
        {"floor", {F(-1.5f)}, "Float:-2"},
        {"ceil", {F(1.2f)}, "Float:2"},
        {"log", {F(1.0f)}, "Float:0"},
        {"min", {I(2), I(2)}, "Float:2"},
        {"max", {I(1)}, "undefined"},
        {"pow", {I(2)}, "undefined"},
        {"sin", {}, "undefined"},
        {"max", {I(1), I(3), I(99)}, "Float:3"},
        {"abs", {F(-5.5f)}, "Float:5.5"},
    };
    for (const Case& c : cases) EXPECT_EQ(Call(gpMathObject, c.method, c.args), c.result) << c.method;
    // Single precision: the float sine, not the double one narrowed afterwards.
    LumoValue* sine = Member(gpMathObject, "sin");
    // Called by hand because the described text has too few digits to tell the two sines apart;
    // the comparison below needs the exact float.
    gLumoActionInterpreter.Push(F(1.0f));
    LumoValue* result = static_cast<LumoNativeFunction*>(sine)->Call(gpMathObject, 1);
    EXPECT_EQ(result->ToFloat(), std::sin(1.0f));
    // The native call leaves its argument on the stack, so the caller removes it.
    gLumoActionInterpreter.PopN(1);
}

// Halves move away from zero, so 2.5 gives 3 and -0.5 gives -1, while -0.4 gives 0. NaN and values
// outside the int32_t range, such as 3e9 and -3e9, all end as the smallest integer.
TEST_F(LumoBuiltinsTest, RoundGoesAwayFromZeroAndAbsKeepsIntegers) {
    struct Case {
        LumoValue* arg;
        const char* result;
    } rounds[] = {
        {F(2.5f), "Integer:3"},   {F(-2.5f), "Integer:-3"}, {F(-0.4f), "Integer:0"},
        {F(-0.5f), "Integer:-1"}, {F(0.5f), "Integer:1"},   {I(0), "Integer:0"},
        {F(NAN), "Integer:-2147483648"}, {F(3e9f), "Integer:-2147483648"}, {F(-3e9f), "Integer:-2147483648"},
    };
    for (const Case& c : rounds) EXPECT_EQ(Call(gpMathObject, "round", {c.arg}), c.result);
    EXPECT_EQ(Call(gpMathObject, "abs", {I(-5)}), "Integer:5");
    // The smallest int32_t has no positive counterpart, so abs answers it unchanged.
    EXPECT_EQ(Call(gpMathObject, "abs", {I(INT32_MIN)}), "Integer:-2147483648");
}

// Arguments count from 0, so argument one is the second. A comparison with NaN is false, and the
// second argument is then the answer: min(NaN, 2) gives 2, but max(2, NaN) gives NaN.
TEST_F(LumoBuiltinsTest, MinAndMaxGiveArgumentOneOnTiesAndNaN) {
    EXPECT_EQ(Call(gpMathObject, "min", {I(1), I(2)}), "Float:1");
    EXPECT_EQ(Call(gpMathObject, "max", {I(1), I(2)}), "Float:2");
    EXPECT_EQ(Call(gpMathObject, "min", {F(NAN), I(2)}), "Float:2");
    EXPECT_EQ(Call(gpMathObject, "max", {I(2), F(NAN)}), "Float:nan");
}

TEST_F(LumoBuiltinsTest, RandomDividesTheGeneratorsNextNumber) {
    LumoRandom::Seed(LumoRandom::kDefaultSeed);
    const uint32_t expected = LumoRandom::Next();
    // Seeding again rewinds the generator, so random() must draw the very number that was taken as
    // expected.
    LumoRandom::Seed(LumoRandom::kDefaultSeed);
    LumoValue* random = Member(gpMathObject, "random");
    LumoValue* result = static_cast<LumoNativeFunction*>(random)->Call(gpMathObject, 0);
    // The divisor is 2 to the 32nd, which puts the quotient at 0 or above and below 1 before it is
    // narrowed to a float.
    EXPECT_EQ(result->ToFloat(), static_cast<float>(static_cast<long double>(expected) / 4294967296.0L));
}

TEST_F(LumoBuiltinsTest, MethodsAreSharedAndNamesInTheWrongCaseAreReported) {
    EXPECT_EQ(Member(gpMathObject, "sin"), Member(gpMathObject, "sin"));
    // A plain miss: this lookup does not find PI among the native members and does not report it,
    // unlike SIN, which differs from a method just by case.
    EXPECT_EQ(Member(gpMathObject, "PI"), nullptr);
    EXPECT_EQ(player.AssertTexts(), std::vector<std::string>{});
    EXPECT_EQ(Member(gpMathObject, "SIN"), nullptr);
    EXPECT_NE(player.Printed().find("LumoMathObj: Incorrect case for 'SIN'."), std::string::npos);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"0"}));
    player.ClearRecords();
    // Key does no such check; Stage does.
    EXPECT_EQ(Member(gpKeyObject, "up"), nullptr);
    EXPECT_EQ(player.AssertTexts(), std::vector<std::string>{});
    EXPECT_EQ(Member(gpStageObject, "Width"), nullptr);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"0"}));
    player.ClearRecords();
}

TEST_F(LumoBuiltinsTest, KeyConstantsAndTheCurrentEvent) {
    EXPECT_EQ(Read(gpKeyObject, "BACKSPACE"), "Integer:8");
    EXPECT_EQ(Read(gpKeyObject, "DELETEKEY"), "Integer:46");
    EXPECT_EQ(Read(gpKeyObject, "UP"), "Integer:38");
    EXPECT_EQ(Call(gpKeyObject, "getCode", {}), "Integer:-1");  // no event
    // Without an event getCode answers -1, yet asking for -1 must not count as a pressed key.
    EXPECT_EQ(Call(gpKeyObject, "isDown", {I(-1)}), "Boolean:false");
    // The raw code of a small a is 97. getCode and isDown work with the translated key 65, while
    // getAscii gives 97 back, so isDown(97) is false for this event.
    Event('a', 0);
    EXPECT_EQ(Call(gpKeyObject, "getCode", {}), "Integer:65");
    EXPECT_EQ(Call(gpKeyObject, "isDown", {I(65)}), "Boolean:true");
    EXPECT_EQ(Call(gpKeyObject, "isDown", {I(97)}), "Boolean:false");
    EXPECT_EQ(Call(gpKeyObject, "getAscii", {}), "Integer:97");
    EXPECT_EQ(Call(gpKeyObject, "getController", {}), "Integer:-2");
    // The controller answer is the stored field minus 2, so 3 reads as 1 and the 0 above as -2.
    // For code 15 getAscii gives the translated 40, just like getCode.
    Event(15, 3);
    EXPECT_EQ(Call(gpKeyObject, "getCode", {}), "Integer:40");
    EXPECT_EQ(Call(gpKeyObject, "getAscii", {}), "Integer:40");
    EXPECT_EQ(Call(gpKeyObject, "getController", {}), "Integer:1");
    // Without an argument isDown reads nothing below the call and answers false,
    // even with a matching value left on the stack beneath it.
    gLumoActionInterpreter.Push(I(40));
    EXPECT_EQ(Call(gpKeyObject, "isDown", {}), "Boolean:false");
    gLumoActionInterpreter.PopN(1);
    EXPECT_EQ(Call(gpKeyObject, "isToggled", {}), "Boolean:false");
    EXPECT_EQ(player.AssertTexts(), test::Reported({"false"}));
    player.ClearRecords();
}

// Covers the edges of the translation: small letters become capitals, but '{', the code right
// after 'z', stays as it is. Among the low codes some map to key numbers (1 to 37, 19 to 27), some
// to none (-1), and others, such as 8 and 13, to themselves.
TEST_F(LumoBuiltinsTest, KeyCodeTranslation) {
    struct Case {
        uint32_t code;
        int32_t key;
    } cases[] = {{0, -1}, {1, 37}, {7, -1}, {8, 8}, {12, -1}, {13, 13}, {19, 27}, {20, 20},
                 {31, 31}, {'z', 'Z'}, {'{', '{'}, {126, 126}, {127, 127}, {501, 501}};
    for (const Case& c : cases) EXPECT_EQ(LumoKeyObj::TranslateCode(c.code), c.key) << c.code;
}

TEST_F(LumoBuiltinsTest, KeyListenersAreASet) {
    // This test sets up the listener set itself and shuts it down at the end, after the last
    // listener has been removed.
    gpPool->listenerSet.Init(4);
    LumoObject* listener = new LumoObject();
    listener->AddRef();
    EXPECT_EQ(Call(gpKeyObject, "addListener", {listener}), "undefined");
    EXPECT_EQ(Call(gpKeyObject, "addListener", {listener}), "undefined");
    EXPECT_EQ(Call(gpKeyObject, "addListener", {gpUndefinedValue}), "undefined");
    // Each of these adds answers undefined whether or not it stored anything, so the element count
    // is the real check: the repeated listener, the undefined value and the call with two
    // arguments leave it at 1.
    EXPECT_EQ(Call(gpKeyObject, "addListener", {listener, listener}), "undefined");
    EXPECT_EQ(gpPool->listenerSet.GetNumElements(), 1);
    // A surplus argument makes the removal fail too, and the listener must still be there for the
    // next call.
    EXPECT_EQ(Call(gpKeyObject, "removeListener", {listener, listener}), "Boolean:false");
    EXPECT_EQ(Call(gpKeyObject, "removeListener", {listener}), "Boolean:true");
    EXPECT_EQ(Call(gpKeyObject, "removeListener", {listener}), "Boolean:false");
    EXPECT_EQ(gpPool->listenerSet.GetNumElements(), 0);
    listener->Release();
    gpPool->listenerSet.Shutdown();
}

TEST_F(LumoBuiltinsTest, AnalogStickInfoCarriesTheStickOfAnAnalogEvent) {
    // Gives the result's members as variables text. The reference is taken before reading and
    // dropped after it, since nothing else here keeps the result alive.
    auto info = [&](std::string* text) {
        LumoValue* function = Member(gpKeyObject, "getAnalogStickInfo");
        LumoValue* result = static_cast<LumoNativeFunction*>(function)->Call(gpKeyObject, 0);
        result->AddRef();
        ZuString members;
        result->ToVariablesText(&members);
        *text = members.c_str();
        result->Release();
    };
    std::string text;
    info(&text);
    EXPECT_EQ(text, "controller=-2");
    // The axis values come from the pool's stick state, not from the event word, so they have to
    // be set before the call.
    gpPool->rightStick.fValue1 = 0.25f;
    gpPool->rightStick.fValue2 = -1.0f;
    Event(LumoInputType_RightAnalogStick, 4);
    info(&text);
    // Each member is searched for on its own, so their order in the text does not matter.
    EXPECT_NE(text.find("controller=2"), std::string::npos) << text;
    EXPECT_NE(text.find("fXAxisValue=0.25"), std::string::npos) << text;
    EXPECT_NE(text.find("fYAxisValue=-1"), std::string::npos) << text;
    // A key event after a stick event: the axis values still in the pool must not show up in the
    // result.
    Event('a', 2);
    info(&text);
    EXPECT_EQ(text, "controller=0");
    EXPECT_EQ(player.AssertTexts(), test::Reported({"INPUT_IS_ANALOG(&gLumoActionInterpreter.input)"}));
    player.ClearRecords();
}

TEST_F(LumoBuiltinsTest, StageMembers) {
    EXPECT_EQ(Read(gpStageObject, "align"), "undefined");
    EXPECT_EQ(Read(gpStageObject, "scaleMode"), "undefined");
    EXPECT_EQ(Read(gpStageObject, "width"), "Float:640");
    // A missing host callback yields 0 and a report rather than a call through a null pointer.
    EXPECT_EQ(Read(gpStageObject, "height"), "Float:0");  // no host callback
    EXPECT_EQ(Member(gpStageObject, "addListener"), nullptr);
    EXPECT_EQ(player.AssertTexts(),
              test::Reported({"gLumoFuncs.pfnGetStageHeight", "false && \"addListener is not supported yet\""}));
    player.ClearRecords();
}

// Adds one LoadVars object, held by a reference for the length of the test, and helpers to fill it
// and read its variables.
class LumoLoadVarsTest : public LumoBuiltinsTest {
protected:
    LumoLoadVarsTest() {
        lv = new LumoLoadVars();
        lv->AddRef();
    }
    // DestroyGCPointers has to come first, since Release may free the object. The base destructor
    // then releases the shared methods.
    ~LumoLoadVarsTest() override {
        lv->DestroyGCPointers();
        lv->Release();
    }
    // Stores through SetMember, so the name becomes an ordinary variable that send and toString
    // include.
    void Set(const char* name, const char* value) {
        const ZuString key(name);
        lv->SetMember(&key, S(value));
    }
    std::string Vars(LumoValue* object) {
        ZuString text;
        object->ToVariablesText(&text);
        return text.c_str();
    }
    LumoLoadVars* lv;
};

// Without a URL load does nothing and loaded stays false. A successful load drops what was there
// before: old is gone from the text afterwards.
TEST_F(LumoLoadVarsTest, LoadReplacesTheMembersAndSetsLoaded) {
    EXPECT_EQ(Read(lv, "loaded"), "Boolean:false");
    EXPECT_EQ(Read(lv, "contentType"), "String:application/x-www-form-urlencoded");
    EXPECT_EQ(Call(lv, "load", {}), "Boolean:false");
    EXPECT_EQ(Read(lv, "loaded"), "Boolean:false");
    Set("old", "1");
    gReply = "a=1&b=two";
    EXPECT_EQ(Call(lv, "load", {S("vars.txt")}), "Boolean:true");
    EXPECT_EQ(Read(lv, "loaded"), "Boolean:true");
    EXPECT_EQ(Vars(lv), "a=1&b=two");
    EXPECT_EQ(Call(lv, "toString", {}), "String:a=1&b=two");
}

TEST_F(LumoLoadVarsTest, SendAndSendAndLoad) {
    Set("x", "1");
    // Without a URL nothing reaches the host, as the two entries below show for three calls.
    EXPECT_EQ(Call(lv, "send", {}), "Boolean:false");
    EXPECT_EQ(Call(lv, "send", {S("u"), S("t"), S("POST")}), "Boolean:true");
    EXPECT_EQ(Call(lv, "send", {S("u")}), "Boolean:true");
    EXPECT_EQ(gSent, (std::vector<std::string>{"u|t|POST|x=1|0", "u|||x=1|0"}));
    gSent.clear();
    // Without a target the reply comes back into the object itself.
    gReply = "r=2";
    // The object's own variables go out first and the reply then replaces them: x=1 is sent, and
    // r=2 is what remains.
    EXPECT_EQ(Call(lv, "sendAndLoad", {S("u"), gpUndefinedValue, S("GET")}), "Boolean:true");
    EXPECT_EQ(gSent, std::vector<std::string>{"u||GET|x=1|1"});
    EXPECT_EQ(Vars(lv), "r=2");
    EXPECT_EQ(Read(lv, "loaded"), "Boolean:true");
    // A target object takes the reply.
    LumoLoadVars* target = new LumoLoadVars();
    target->AddRef();
    gReply = "t=3";
    EXPECT_EQ(Call(lv, "sendAndLoad", {S("u"), target}), "Boolean:true");
    EXPECT_EQ(Vars(target), "t=3");
    // A target that holds no members takes nothing and breaks nothing.
    EXPECT_EQ(Call(lv, "sendAndLoad", {S("u"), I(5)}), "Boolean:true");
    target->DestroyGCPointers();
    target->Release();
}

TEST_F(LumoLoadVarsTest, WrongObjectsAndMissingHostCallbacksAnswerFalse) {
    LumoObject* plain = new LumoObject();
    plain->AddRef();
    // Each of these methods checks its receiver before it does any work, so the plain object gains
    // no members, nothing is sent and five equal reports remain.
    for (const char* method : {"load", "send", "sendAndLoad", "getBytesTotal", "toString"})
        EXPECT_EQ(Call(lv, method, {S("u")}, plain), "Boolean:false") << method;
    EXPECT_EQ(Vars(plain), "");
    EXPECT_EQ(gSent, std::vector<std::string>{});
    EXPECT_EQ(player.AssertTexts(), test::Reported(std::vector<std::string>(5, "isLoadVars()")));
    player.ClearRecords();
    plain->Release();

    // The host's integer 1234 comes back as a float.
    EXPECT_EQ(Call(lv, "getBytesTotal", {}), "Float:1234");
    EXPECT_EQ(gBytesKind, 3);
    // The fixture installs no callback for this one, so the answer is 0 and the first report in
    // the list below.
    EXPECT_EQ(Call(lv, "getBytesLoaded", {}), "Float:0");
    gLumoFuncs.pfnSendVariables = nullptr;
    gLumoFuncs.pfnLoadVariables = nullptr;
    Set("keep", "1");
    EXPECT_EQ(Call(lv, "send", {S("u")}), "Boolean:false");
    // sendAndLoad needs the send callback first, which is why its report names that one and not
    // the load callback.
    EXPECT_EQ(Call(lv, "sendAndLoad", {S("u")}), "Boolean:false");
    EXPECT_EQ(Call(lv, "load", {S("u")}), "Boolean:false");
    // A load that cannot start must leave the members alone; clearing them before checking the
    // callback would lose keep.
    EXPECT_EQ(Vars(lv), "keep=1");
    EXPECT_EQ(player.AssertTexts(), test::Reported({"gLumoFuncs.pfnGetBytesLoaded", "gLumoFuncs.pfnSendVariables",
                                             "gLumoFuncs.pfnSendVariables", "gLumoFuncs.pfnLoadVariables"}));
    player.ClearRecords();
}

TEST_F(LumoBuiltinsTest, ErrorMembersAndWrites) {
    const ZuString given("42");
    LumoError* plain = new LumoError();
    LumoError* error = new LumoError(&given);
    plain->AddRef();
    error->AddRef();
    EXPECT_EQ(Read(plain, "message"), "String:Error");
    EXPECT_EQ(Read(plain, "name"), "String:Error");
    // The message stays text even when it looks like a number.
    EXPECT_EQ(Read(error, "message"), "String:42");
    const ZuString message("message"), capital("Message");
    // A native write takes any value but keeps it as text, so the integer 7 reads back as a
    // string.
    EXPECT_TRUE(error->SetNativeMember(&message, I(7)));
    EXPECT_EQ(Read(error, "message"), "String:7");
    // The wrong case is refused with false and reported, and message is not touched.
    EXPECT_FALSE(error->SetNativeMember(&capital, I(7)));
    EXPECT_NE(player.Printed().find("LumoError: Incorrect case for 'Message'."), std::string::npos);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"0"}));
    player.ClearRecords();
    const ZuString other("code");
    error->SetMember(&other, I(5));
    // toString lists the members added from outside; message is not among them, although it was
    // set above.
    EXPECT_EQ(Call(error, "toString", {}), "String:code=5");
    EXPECT_EQ(Member(plain, "toString"), Member(error, "toString"));
    plain->DestroyGCPointers();
    plain->Release();
    error->DestroyGCPointers();
    error->Release();
}

// The objects as scripts reach them: member reads, method calls and writes.
TEST_F(LumoBuiltinsTest, ScriptsReachTheObjectsByName) {
    LumoValue* root = stage.GetLevel(0);
    LumoProgram& p = Assemble([](ActionAssembler& a) {
        // e = new Error("x"); e.message = "y"; Math.round(2.5) + Key.UP + e.message
        a.Push({Constant::Str("e"), Constant::Str("x"), Constant::Int(1), Constant::Str("Error")}).Op(0x40).Op(0x1D);
        a.Push({Constant::Str("e")}).Op(0x1C).Push({Constant::Str("message"), Constant::Str("y")}).Op(0x4F);
        // The argument goes on before its count and the object, and the method name comes last.
        a.Push({Constant::Float(2.5f), Constant::Int(1), Constant::Str("Math")}).Op(0x1C);
        a.Push({Constant::Str("round")}).Op(0x52);
        a.Push({Constant::Str("Key")}).Op(0x1C).Push({Constant::Str("UP")}).Op(0x4E).Op(0x47);
        a.Push({Constant::Str("e")}).Op(0x1C).Push({Constant::Str("message")}).Op(0x4E).Op(0x47).End();
    });
    // Fatal, because running a program that did not bind would say nothing about the objects.
    ASSERT_TRUE(p.bound);
    // Addition runs from left to right: round(2.5) is 3, plus Key.UP, 38, is 41, and adding the
    // text "y" then joins the two as strings.
    EXPECT_EQ(Result(p, root), "String:41y");
}

// A program over every class, its traces against the recorded log in tests/data/lumo.
TEST_F(LumoBuiltinsTest, AProgramOverTheClassesTracesTheRecordedLog) {
    using Args = std::vector<Constant>;
    // Emits one method call whose result is traced. Arguments go on from last to first, followed
    // by their count, the object and the method name, so the lists below read in script order.
    auto call = [](ActionAssembler& a, const char* object, const char* method, const Args& args) {
        for (auto it = args.rbegin(); it != args.rend(); ++it) a.Push({*it});
        a.Push({Constant::Int(int32_t(args.size())), Constant::Str(object)}).Op(0x1C);
        a.Push({Constant::Str(method)}).Op(0x52).Op(0x26);
    };
    // Emits one member read whose value is traced, so each call or read below stands for one step
    // of the log.
    auto read = [](ActionAssembler& a, const char* object, const char* member) {
        a.Push({Constant::Str(object)}).Op(0x1C).Push({Constant::Str(member)}).Op(0x4E).Op(0x26);
    };
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        call(a, "Math", "round", {Constant::Float(-2.5f)});
        call(a, "Math", "round", {Constant::Float(0.5f)});
        call(a, "Math", "abs", {Constant::Int(-5)});
        call(a, "Math", "max", {Constant::Int(1)});
        call(a, "Math", "min", {Constant::Int(3), Constant::Float(2.5f)});
        call(a, "Math", "pow", {Constant::Int(2), Constant::Int(10)});
        read(a, "Math", "PI");
        read(a, "Key", "SPACE");
        read(a, "Key", "ESCAPED");
        call(a, "Key", "getCode", {});
        call(a, "Key", "isDown", {Constant::Int(-1)});
        read(a, "Stage", "align");
        read(a, "Stage", "width");
        a.Push({Constant::Str("e"), Constant::Int(0), Constant::Str("Error")}).Op(0x40).Op(0x1D);
        read(a, "e", "message");
        // Writes name on the new error, and the read after it shows that the default was replaced.
        a.Push({Constant::Str("e")}).Op(0x1C).Push({Constant::Str("name"), Constant::Str("Bad")}).Op(0x4F);
        read(a, "e", "name");
        a.Push({Constant::Str("lv"), Constant::Int(0), Constant::Str("LoadVars")}).Op(0x40).Op(0x1D);
        // Without a URL, so the read of loaded that follows still sees the state before any load.
        call(a, "lv", "load", {});
        read(a, "lv", "loaded");
        read(a, "lv", "contentType");
        // The URL does not matter, as the fake host answers with gReply; score, read below, comes
        // from that text.
        call(a, "lv", "load", {Constant::Str("menu.txt")});
        read(a, "lv", "loaded");
        read(a, "lv", "score");
        call(a, "lv", "toString", {});
        // Strings count characters, not bytes: "é" is two bytes.
        a.Push({Constant::Str("s"), Constant::Str("Halden,moté,game")}).Op(0x1D);
        read(a, "s", "length");
        call(a, "s", "indexOf", {Constant::Str("game")});
        // The string has 16 characters, and é is number 10, counted from 0. Counting bytes would
        // split it here and shift whatever comes after it, such as game, which starts at 12.
        call(a, "s", "charAt", {Constant::Int(10)});
        call(a, "s", "charCodeAt", {Constant::Int(0)});
        call(a, "s", "substring", {Constant::Int(7), Constant::Int(11)});
        call(a, "s", "substr", {Constant::Int(-4)});
        call(a, "s", "toUpperCase", {});
        call(a, "s", "lastIndexOf", {Constant::Str(",")});
        call(a, "s", "split", {Constant::Str(","), Constant::Int(2)});
        call(a, "s", "split", {Constant::Str("")});
        call(a, "s", "charAt", {});
        // w = [3, 10, 2]; the default sort compares text.
        a.Push({Constant::Str("w"), Constant::Int(2), Constant::Int(10), Constant::Int(3), Constant::Int(3)}).Op(0x42).Op(0x1D);
        // From here each step works on what the previous one left. The sort gives 10,2,3, push
        // makes it 10,2,3,x,7, and reverse turns it into 7,x,3,2,10.
        call(a, "w", "sort", {});
        call(a, "w", "push", {Constant::Str("x"), Constant::Int(7)});
        call(a, "w", "join", {Constant::Str("-")});
        call(a, "w", "reverse", {});
        call(a, "w", "slice", {Constant::Int(1), Constant::Int(3)});
        // Start -2 means index 3 of five, so the 2 gives way to y: 7,x,3,y,10. The pop and shift
        // then take 10 and 7, and unshift leaves 0,x,3,y with length 4.
        call(a, "w", "splice", {Constant::Int(-2), Constant::Int(1), Constant::Str("y")});
        call(a, "w", "pop", {});
        call(a, "w", "shift", {});
        call(a, "w", "unshift", {Constant::Int(0)});
        read(a, "w", "length");
        // An array's native store accepts the leading 1 of "1x" as an index, while a read needs a
        // whole integer; the read of "1" and the final toString show where the value went.
        a.Push({Constant::Str("w")}).Op(0x1C).Push({Constant::Str("1x"), Constant::Str("p")}).Op(0x4F);
        read(a, "w", "1");
        call(a, "w", "toString", {});
        a.End();
    });
    ASSERT_TRUE(p.bound);
    // Has to be set before the run, because the program's load reads it at that moment.
    gReply = "score=10&level=2";
    // Empties the printed text, so that just the lines of this run are compared.
    player.ClearRecords();
    Run(p, stage.GetLevel(0));
    const std::string traced = test::TraceLines(player.Printed());
    // A missing log reads as empty text, so the test then fails rather than passes, and the
    // message prints the full trace.
    EXPECT_EQ(traced, test::RecordedLog("builtins_trace.txt")) << "the trace:\n" << traced;
}

}  // namespace
