/*
 * Pins down how script values turn into numbers, floats, truth values and text, and how names are
 * resolved to values. Conversions run on the value alone, except that the truth of a text also
 * depends on the global movie version. Lookup draws on shared state: the object's prototype chain,
 * the extension and global objects, the stage's levels and the interpreter's context stack. Tests
 * that change the movie version, the context stack or a host callback put it back, since these
 * outlast a single test. The last fixtures cover writes passed to the host and the state kept by
 * display handles.
 */
#include "lumo/lumoconvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lumo/cih.h"
#include "lumo/lumoarray.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumoobject.h"
#include "lumo/lumostacks.h"
#include "lumo/lumostring.h"
#include "tests/lumo/lumotestglobals.h"

namespace {

class LumoConvertTest : public test::LumoGlobalsTest {
protected:
    // The movie version is global, so a test that leaves it at 7 would change text truth for those
    // that follow.
    ~LumoConvertTest() override { LumoSetMovieVersion(6); }
    static std::string Text(LumoValue* value) {
        ZuString out;
        value->ToText(&out);
        return out.c_str();
    }
};

TEST_F(LumoConvertTest, TextsConvertToNumbersAsTheTablesSay) {
    struct Case {
        const char* text;
        int32_t number;
        float real;
    };
    // The integer reading knows hexadecimal with a lower-case "0x" only, and the float reading
    // stops at the x and gives 0. Leading spaces are skipped and trailing letters end the number,
    // so "1e3" is 1 as an integer but 1000 as a float. Integers too large are held at INT32_MAX,
    // and the words "inf" and "nan" count as no number.
    const Case cases[] = {
        {"0x1A", 26, 0.0f},        {"0X1A", 0, 0.0f},     {"0x", 0, 0.0f},        {"  42abc", 42, 42.0f},
        {"-17", -17, -17.0f},      {"1e3", 1, 1000.0f},   {"0x10", 16, 0.0f},     {"abc", 0, 0.0f},
        {"", 0, 0.0f},             {"2.75", 2, 2.75f},    {"inf", 0, 0.0f},       {"nan", 0, 0.0f},
        {"99999999999", INT32_MAX, 99999999999.0f},       {"0xFFFFFFFFFF", INT32_MAX, 0.0f},
    };
    for (const Case& c : cases) {
        LumoValue* value = LumoNewString(c.text);
        EXPECT_EQ(value->ToNumber(), c.number) << '"' << c.text << '"';
        EXPECT_EQ(value->ToFloat(), c.real) << '"' << c.text << '"';
    }
}

TEST_F(LumoConvertTest, FloatsBecomeIntegersWithoutUndefinedCasts) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int32_t expected;
    };
    // Values that fit 64 bits are truncated and keep their low 32 bits: 1e10 - 2 * 4294967296 =
    // 1410065408, and 4294967296 itself leaves 0. NaN, the infinities and values beyond 64 bits,
    // such as 1e20, give 0.
    for (const Case& c : {Case{2.9, 2}, Case{-2.9, -2}, Case{1e10, 1410065408}, Case{std::nan(""), 0}, Case{inf, 0},
                          Case{-inf, 0}, Case{1e20, 0}, Case{-1e19, 0}, Case{4294967296.0, 0}}) {
        EXPECT_EQ(LumoFloatToInt(c.value), c.expected) << c.value;
    }
    // 3500000000 is exact as a float and wraps to 3500000000 - 4294967296 = -794967296.
    EXPECT_EQ(LumoNewFloat(3.5e9f)->ToNumber(), static_cast<int32_t>(3500000000u));
}

TEST_F(LumoConvertTest, TruthOfTextsDependsOnTheMovieVersion) {
    struct Case {
        const char* text;
        bool before7;
        bool version7;
    };
    // Before version 7 a text is true when it reads as a non-zero number. Neither conversion is
    // enough alone: "0x1" is 1 as an integer but 0 as a float, while "0.5" is 0 as an integer but
    // 0.5 as a float. From version 7 on, being non-empty is enough, so even "0" and "false" are
    // true.
    for (const Case& c : {Case{"0", false, true}, Case{"false", false, true}, Case{"abc", false, true},
                          Case{"0x1", true, true}, Case{"0.5", true, true}, Case{"true", false, true}}) {
        LumoValue* value = LumoNewString(c.text);
        LumoSetMovieVersion(6);
        EXPECT_EQ(value->ToBoolean(), c.before7) << c.text;
        LumoSetMovieVersion(7);
        EXPECT_EQ(value->ToBoolean(), c.version7) << c.text;
    }
    LumoValue* empty = LumoNewString();
    for (int32_t version : {6, 7}) {
        LumoSetMovieVersion(version);
        EXPECT_FALSE(empty->ToBoolean());
    }
    EXPECT_FALSE(gpUndefinedValue->ToBoolean());
    // The loops above leave the version at 7, and a NaN is true there although it converts to the
    // integer 0.
    EXPECT_TRUE(LumoNewFloat(std::nanf(""))->ToBoolean());
    LumoCIH* removed = new LumoCIH(LumoVFT_CharSpriteInst, ZuString("gone"), nullptr);
    removed->AddRef();
    removed->setIsDefined(false);
    // A removed handle is still an object for a truth test, but its number is 0 and its text is
    // empty.
    EXPECT_TRUE(removed->ToBoolean());
    EXPECT_EQ(removed->ToNumber(), 0);
    EXPECT_EQ(Text(removed), "");
    removed->Release();
}

TEST_F(LumoConvertTest, ValuesGiveTheirTexts) {
    LumoObject* object = new LumoObject();
    LumoNativeFunction* function = new LumoNativeFunction(nullptr);
    char serial[40];
    std::snprintf(serial, sizeof serial, "[native function 0x%08x]", function->GetSerial());
    // A whole float prints without decimals and any other with six. 1e20 is whole, but its integer
    // conversion gives 0, which is the text expected here.
    const std::pair<LumoValue*, std::string> cases[] = {
        {LumoNewFloat(2.0f), "2"},           {LumoNewFloat(2.5f), "2.500000"},
        {LumoNewFloat(1e20f), "0"},          {LumoNewFloat(-0.5f), "-0.500000"},
        {LumoNewBoolean(true), "true"},      {LumoNewBoolean(false), "false"},
        {LumoNewInteger(-12), "-12"},        {gpUndefinedValue, ""},
        {object, "[object Object]"},         {gpObjectPrototype, "[object (prototype)]"},
        {gpExternValue, "[Extern]"},         {function, serial},
        {gpGlobalGlobalObject, "[object Object]"}, {gpGlobalExtensionObject, "[GlobalExtension]"},
        {new LumoFrameStack(nullptr), "[FrameStack]"}, {new LumoMovieClip(), "[MovieClip]"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(Text(value), text) << LumoGetTypeName(value);
    // Searched for and not compared, because C libraries may add a sign or a suffix to "nan".
    EXPECT_TRUE(Text(LumoNewFloat(std::nanf(""))).find("nan") != std::string::npos);
}

TEST_F(LumoConvertTest, TextBufferIsCutToItsSize) {
    LumoValue* value = LumoNewString("abcdef");
    // Filled with x so that the terminator must come from the call: three characters and a zero
    // fill the four bytes, and false tells that the text was cut.
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_FALSE(value->ToTextBuffer(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "abc");
    char roomy[16];
    EXPECT_TRUE(value->ToTextBuffer(roomy, sizeof roomy));
    EXPECT_STREQ(roomy, "abcdef");
    // With size 0 there is no room even for the terminator, so the call fails.
    EXPECT_FALSE(value->ToTextBuffer(roomy, 0));
}

TEST_F(LumoConvertTest, MemberTextsJoinNamesAndValues) {
    LumoObject* object = new LumoObject();
    object->AddRef();
    ZuString out;
    object->ToVariablesText(&out);
    EXPECT_EQ(out, "");
    const ZuString a("a"), b("b"), hidden("_hidden"), type("_type"), fn("_fn"), proto("__proto__");
    object->SetMember(&a, LumoNewInteger(1));
    object->SetMember(&b, LumoNewString("x"));
    object->SetMember(&hidden, LumoNewInteger(3));
    object->SetMember(&type, LumoNewInteger(4));
    object->SetMember(&fn, new LumoNativeFunction(nullptr));
    object->SetMember(&proto, gpObjectPrototype);
    object->ToVariablesText(&out);
    // Table order: check the pairs, not their order.
    const std::string all = std::string("&") + out.c_str() + "&";
    for (const char* pair : {"&a=1&", "&b=x&", "&_hidden=3&", "&_type=4&"}) EXPECT_NE(all.find(pair), std::string::npos) << pair;
    EXPECT_EQ(all.find("__proto__"), std::string::npos);
    object->ToUnderscoreVariablesText(&out);
    // The text is replaced, not appended to. The names a and b lack the underscore, and _type, the
    // function and __proto__ are left out as well.
    EXPECT_EQ(out, "_hidden=3");
    gpUndefinedValue->ToVariablesText(&out);
    EXPECT_EQ(out, "");
    object->Release();
}

TEST_F(LumoConvertTest, LookupResolvesKeywordsChainsExtensionsAndGlobals) {
    LumoObject* context = new LumoObject();
    context->AddRef();
    LumoObject* base = new LumoObject();
    // This makes the chain context, then base, then the global objects. The same names are stored
    // with different numbers at several stations, so the number found tells which station
    // answered.
    context->SetProto(base);
    const ZuString shared("shared"), onlyGlobal("onlyGlobal"), hiddenName("hidden");
    base->SetMember(&shared, LumoNewInteger(1));
    gpGlobalGlobalObject->SetMember(&shared, LumoNewInteger(2));
    gpGlobalGlobalObject->SetMember(&onlyGlobal, LumoNewInteger(3));
    gpGlobalGlobalObject->SetMember(&hiddenName, LumoNewInteger(4));
    gpGlobalExtensionObject->SetMember(&hiddenName, LumoNewInteger(5));

    EXPECT_EQ(context->LookupMember(&shared)->ToNumber(), 1);  // the prototype before _global
    EXPECT_EQ(context->LookupMember(&onlyGlobal)->ToNumber(), 3);
    EXPECT_EQ(context->LookupMember(&hiddenName)->ToNumber(), 5);  // the extension hides _global
    const ZuString missing("missing");
    EXPECT_EQ(context->LookupMember(&missing), nullptr);

    const ZuString level3("_level3"), level25("_level25"), math("Math"), global("_global"), mouse("Mouse"),
        target("_target"), stringName("String"), thisUpper("THIS");
    LumoValue* level = context->LookupMember(&level3);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level, stage.levels.at(3));
    EXPECT_EQ(level->getVtblIndex(), LumoVFT_CharLevelInst);
    // Levels are keywords up to _level24. Beyond that the name is looked up like any other, and
    // the failed search must not create a level.
    EXPECT_EQ(context->LookupMember(&level25), nullptr);  // no keyword: an ordinary name
    EXPECT_EQ(stage.levels.count(25), 0u);
    EXPECT_EQ(context->LookupMember(&math), gpMathObject);
    EXPECT_EQ(context->LookupMember(&global), gpGlobalGlobalObject);
    // Two kinds of absence must be told apart: Mouse is recognised and yields the undefined value,
    // while a name that is not found yields a null pointer.
    EXPECT_EQ(context->LookupMember(&mouse), gpUndefinedValue);
    EXPECT_EQ(context->LookupMember(&target), nullptr);
    EXPECT_EQ(context->LookupMember(&stringName), gpStringValue);
    gpGlobalGlobalObject->SetMember(&thisUpper, LumoNewInteger(6));
    EXPECT_EQ(context->LookupMember(&thisUpper)->ToNumber(), 6);  // case matters for keywords

    // A with-target is searched before the globals.
    LumoObject* with = new LumoObject();
    with->SetMember(&onlyGlobal, LumoNewInteger(7));
    // The with-target holds 7 and _global holds 3 under this name, so 7 shows that the with-target
    // came first.
    EXPECT_EQ(context->LookupMember(&onlyGlobal, with)->ToNumber(), 7);
    context->Release();
}

TEST_F(LumoConvertTest, ThisIsTheInheritingInstanceAndRootIsTheTopInstance) {
    LumoObject* instance = new LumoObject();
    instance->AddRef();
    LumoObject* prototype = new LumoObject();
    instance->SetProto(prototype);
    const ZuString thisName("this"), root("_root"), parent("_parent");
    // This is the interpreter's own stack, reached by reference, so each push below needs its pop.
    _LumoValuePtrStack& contexts = gLumoActionInterpreter.contextStack;

    contexts.Push(instance);
    EXPECT_EQ(instance->LookupMember(&thisName), instance);
    contexts.Pop();
    // A method defined on the prototype runs with the prototype as context
    // object: "this" seen from the instance is the instance.
    contexts.Push(prototype);
    EXPECT_EQ(instance->LookupMember(&thisName), instance);
    LumoObject* stranger = new LumoObject();
    // The stranger does not inherit from the context object, so "this" falls back to the context
    // object itself.
    EXPECT_EQ(stranger->LookupMember(&thisName), prototype);
    contexts.Pop();

    LumoCIH* level = stage.GetLevel(0);
    LumoCIH* clip = new LumoCIH(LumoVFT_CharSpriteInst, ZuString("clip"), level);
    clip->AddRef();
    EXPECT_EQ(clip->LookupMember(&root), level);
    EXPECT_EQ(clip->LookupMember(&parent), level);
    EXPECT_EQ(instance->LookupMember(&root), level);  // no instance: level 0
    // Without an instance there is no parent to name, whereas _root still has level 0 to fall back
    // on.
    EXPECT_EQ(instance->LookupMember(&parent), nullptr);
    clip->Release();
    instance->Release();
}

TEST_F(LumoConvertTest, MovieClipDescendantsLeadToTheMovieClipPrototype) {
    LumoObject* clip = new LumoObject();
    LumoObject* plain = new LumoObject();
    clip->SetProto(gpMovieClipPrototype);
    plain->SetProto(gpObjectPrototype);
    // The prototype counts as its own descendant. A value that is not an object is simply not one.
    EXPECT_TRUE(LumoValue::IsMovieClipDescendant(gpMovieClipPrototype));
    EXPECT_TRUE(LumoValue::IsMovieClipDescendant(clip));
    EXPECT_FALSE(LumoValue::IsMovieClipDescendant(plain));
    EXPECT_FALSE(LumoValue::IsMovieClipDescendant(LumoNewInteger(1)));
}

TEST_F(LumoConvertTest, ScopeKeywordsAreExactAndShort) {
    // The length is passed with the name and the spelling must match exactly, so "stage" is not
    // found although "Stage" is.
    EXPECT_EQ(LumoFindScopeKeyword("_level24", 8)->code, 35);
    EXPECT_EQ(LumoFindScopeKeyword("Stage", 5)->code, 37);
    EXPECT_EQ(LumoFindScopeKeyword("stage", 5), nullptr);
    EXPECT_EQ(LumoFindScopeKeyword("_level25", 8), nullptr);
    EXPECT_EQ(LumoFindScopeKeyword("_levelxyz", 9), nullptr);
    EXPECT_EQ(LumoFmod(5.5f, 1.0f), 0.5);
}

}  // namespace

namespace {

class LumoExternTest : public test::LumoGlobalsTest {
protected:
    // The host function table is global, so the callback is taken out again before another test
    // can write through it.
    ~LumoExternTest() override { gLumoFuncs.pfnSetExternVariable = nullptr; }
    // Static because the callback is a plain function pointer, and a lambda that converts to one
    // cannot capture the fixture. It also keeps its contents between tests, hence the clear at the
    // start.
    static inline std::vector<std::string> writes;
};

TEST_F(LumoExternTest, WritesToTheExternObjectGoToTheHostAsText) {
    writes.clear();
    gLumoFuncs.pfnSetExternVariable = [](const char* name, const char* value) {
        writes.push_back(std::string(name) + "=" + value);
    };
    const ZuString score("score"), flag("flag");
    EXPECT_TRUE(gpExternValue->SetNativeMember(&score, LumoNewFloat(12.0f)));
    EXPECT_TRUE(gpExternValue->SetNativeMember(&flag, LumoNewBoolean(true)));
    EXPECT_EQ(writes, (std::vector<std::string>{"score=12", "flag=true"}));
}

using LumoHandleTest = test::LumoGlobalsTest;

TEST_F(LumoHandleTest, HandleTestsFollowKindAndDefinedState) {
    LumoCIH* level = stage.GetLevel(0);
    LumoCIH* animation = new LumoCIH(LumoVFT_CharAnimationInst, ZuString("movie"), level);
    LumoCIH* sprite = new LumoCIH(LumoVFT_CharSpriteInst, ZuString("clip"), animation);
    sprite->AddRef();
    animation->AddRef();
    int data = 0;
    // A local variable stands as instance data, since the handle is only asked to give the same
    // address back.
    sprite->mpInstanceData = &data;
    EXPECT_TRUE(sprite->isSpriteInst());
    EXPECT_TRUE(sprite->isSpriteInstBase());
    EXPECT_TRUE(animation->isSpriteInstBase());
    EXPECT_FALSE(sprite->isAnimationInst());
    EXPECT_TRUE(level->isLevelInst());
    EXPECT_EQ(sprite->AsSpriteInst(), &data);
    EXPECT_EQ(sprite->FindAnimationRoot(), animation);
    // A level ends the search upwards and is its own animation root, while the sprite finds the
    // animation directly above it.
    EXPECT_EQ(level->FindAnimationRoot(), level);
    EXPECT_EQ(sprite->GetTop(), level);

    sprite->SetRemovalState(2);
    sprite->setIsDefined(false);
    EXPECT_EQ(sprite->GetRemovalState(), 2u);
    // The removal state is kept from bit 18 upwards. The whole word equals 2 << 18, so no other
    // bit is left set once the handle is undefined.
    EXPECT_EQ(sprite->mnState, 2u << 18);
    EXPECT_FALSE(sprite->isSpriteInst());
    // Passing true asks about the kind alone and accepts a removed instance; without it the handle
    // must also be defined.
    EXPECT_TRUE(sprite->isSpriteInst(true));
    EXPECT_FALSE(sprite->isCharacterInst());
    EXPECT_TRUE(player.asserts.empty());
    // The tests above stay silent on a mismatch, but asking for the data of an undefined instance
    // is reported and gives null.
    EXPECT_EQ(sprite->AsSpriteInst(), nullptr);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"isSpriteInst()"}));
    sprite->mpInstanceData = nullptr;  // a handle frees the data it owns
    sprite->Release();
    animation->Release();
}

}  // namespace
