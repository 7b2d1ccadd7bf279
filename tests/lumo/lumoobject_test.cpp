/*
 * Tests script objects and their relatives: instance checks along prototype chains, scope lookup,
 * global writes, text formats, errors, string objects and arrays. Values are created directly,
 * linked to each other, and examined through their own accessors or their joined text, while the
 * player's assert list shows which limits were reported. Values a test keeps go through Held, and
 * reference cycles are broken by hand at the end of a test because reference counts alone would
 * never free them. The last test measures destruction itself through the global memory counters.
 */
#include "lumo/lumoobject.h"

#include <gtest/gtest.h>

#include "lumo/lumoarray.h"
#include "lumo/lumomemstats.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumoscriptfunction.h"
#include "lumo/lumostring.h"
#include "tests/lumo/lumotestglobals.h"

namespace {

class LumoObjectTest : public test::LumoGlobalsTest {
protected:
    // Takes a reference and gives the value back, so a test can create and hold it in one
    // expression; the destructor drops that reference.
    template <typename T>
    T* Held(T* value) {
        value->AddRef();
        held.push_back(value);
        return value;
    }
    ~LumoObjectTest() override {
        // The current scope is static state that outlives the test object, so it is cleared before
        // the held scopes and functions are released.
        LumoScriptFunction::SetCurrentFrameStack(nullptr);
        for (LumoValue* v : held) v->Release();
    }
    std::vector<LumoValue*> held;
};

TEST_F(LumoObjectTest, InterfacesCountOnlyTheGivenNumberOfEntries) {
    LumoObject* object = Held(new LumoObject());
    LumoPrototype* first = Held(new LumoPrototype());
    LumoPrototype* second = Held(new LumoPrototype());
    LumoPrototype* third = Held(new LumoPrototype());
    LumoArray* interfaces = CreateArray();
    for (LumoValue* p : {static_cast<LumoValue*>(first), static_cast<LumoValue*>(second), static_cast<LumoValue*>(third)})
        interfaces->Push(p);
    EXPECT_FALSE(object->IsInstanceOf(second));
    // The array has three entries but the count given is 2, so the third prototype must not match;
    // the low byte of the flags holds that 2.
    object->SetInterfaces(interfaces, 2);
    int32_t count = 0;
    EXPECT_EQ(object->GetInterfaces(&count), interfaces);  // stored as "__INTERFACEs__"
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(object->IsInstanceOf(second));
    EXPECT_FALSE(object->IsInstanceOf(third));
    EXPECT_EQ(object->GetFlags() & 0xFF, 2u);
}

TEST_F(LumoObjectTest, InstanceTestFollowsTheChainAndEndsOnLoopsAndNonObjects) {
    LumoObject* a = Held(new LumoObject());
    LumoObject* b = Held(new LumoObject());
    LumoPrototype* target = Held(new LumoPrototype());
    a->SetProto(b);
    b->SetProto(target);
    EXPECT_TRUE(a->IsInstanceOf(target));

    b->SetProto(LumoNewInteger(7));  // not an object: the walk stops there
    EXPECT_FALSE(a->IsInstanceOf(target));

    b->SetProto(a);  // a loop a -> b -> a
    // The target left the chain when b's link was replaced, so the walk has to end without a match
    // even though the links never reach null.
    EXPECT_FALSE(a->IsInstanceOf(target));
    EXPECT_TRUE(a->IsInstanceOf(a));
    b->SetProto(nullptr);  // break the loop for the shutdown
}

TEST_F(LumoObjectTest, ScopesDefineLocallyAndLookAlongTheChain) {
    LumoFrameStack* outer = Held(new LumoFrameStack(nullptr));
    const ZuString x("x"), y("y"), z("z");
    outer->SetMember(&x, LumoNewInteger(1));
    // outer is the scope the function is defined in; it becomes the parent of the scope that
    // DefineLocal makes below.
    auto* ctx = Held(new LumoScriptFunction(LumoVFT_ScriptFunction1, outer, nullptr));

    // Without a current scope the walk starts at the defining scope.
    EXPECT_TRUE(LumoFrameStack::HasLocal(ctx, &x));
    // A query creates no scope; the first DefineLocal does, with a table of 4 slots.
    EXPECT_EQ(LumoScriptFunction::spCurrentFrameStack, nullptr);

    LumoFrameStack::DefineLocal(ctx, &y, LumoNewInteger(2));
    LumoFrameStack* scope = LumoScriptFunction::spCurrentFrameStack;
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(scope->GetParentScope(), outer);
    EXPECT_EQ(scope->GetPropertyTable()->GetTotalSize(), 4);
    EXPECT_FALSE(LumoFrameStack::HasLocal(ctx, &x));  // only in the outer scope
    EXPECT_EQ(LumoFrameStack::LookupScoped(ctx, &x)->ToNumber(), 1);
    EXPECT_TRUE(LumoFrameStack::HasLocal(ctx, &y));

    EXPECT_TRUE(LumoFrameStack::SetIfDefined(ctx, &x, LumoNewInteger(5)));
    EXPECT_EQ(outer->GetOwnMember(&x)->ToNumber(), 5);  // set where it was found
    // A name found in no scope gives false and is not created, which the lookup after it confirms.
    EXPECT_FALSE(LumoFrameStack::SetIfDefined(ctx, &z, LumoNewInteger(6)));
    EXPECT_EQ(LumoFrameStack::LookupScoped(ctx, &z), nullptr);

    // The size is used when a scope is created, so it has to be set before CreateScope.
    ctx->mnScopeHashSize = 16;
    LumoFrameStack::CreateScope(ctx);
    EXPECT_EQ(LumoScriptFunction::spCurrentFrameStack->GetPropertyTable()->GetTotalSize(), 16);
}

TEST_F(LumoObjectTest, GlobalWritesGiveWayToExtensionObjects) {
    const ZuString name("screen"), own("own");
    LumoObject* extension = new LumoObject();  // stands in for a registered extension object
    gpGlobalExtensionObject->SetMember(&name, extension);
    // The write reports success although the extension object of that name wins, so a caller
    // cannot tell from the result that its value was dropped.
    EXPECT_TRUE(gpGlobalGlobalObject->SetNativeMember(&name, LumoNewInteger(1)));
    EXPECT_EQ(gpGlobalGlobalObject->GetOwnMember(&name), nullptr);  // nothing stored
    EXPECT_EQ(gpGlobalGlobalObject->GetNativeMember(nullptr, &name), extension);
    EXPECT_TRUE(gpGlobalGlobalObject->SetNativeMember(&own, LumoNewInteger(2)));
    EXPECT_EQ(gpGlobalGlobalObject->GetNativeMember(nullptr, &own)->ToNumber(), 2);
    EXPECT_TRUE(player.asserts.empty());
}

TEST_F(LumoObjectTest, TextFormatReadsAlignmentAndStyleArguments) {
    struct Case {
        const char* align;  // null: undefined
        int32_t expected;
    };
    // Only the exact lower-case words are known: Center gives 3 just as undefined does, so 3
    // serves both as justify and as the fallback, while true counts as left.
    for (const Case& c : {Case{"left", 0}, Case{"true", 0}, Case{"center", 2}, Case{"right", 1}, Case{"justify", 3},
                          Case{"Center", 3}, Case{nullptr, 3}}) {
        LumoValue* align = c.align ? LumoNewString(c.align) : gpUndefinedValue;
        LumoTextFormat* format = Held(new LumoTextFormat(LumoNewString("Arial"), 12.0f, 0xFF0000, 1, 0, 7, 0, 0, align,
                                                         4, 5, 6, 0));
        EXPECT_EQ(format->mData.align, c.expected) << (c.align ? c.align : "undefined");
        EXPECT_EQ(format->mData.font, "Arial");
        // Each style has a value bit and a set bit: the 1 for bold gives both, and the 0 for
        // italic gives only the set bit.
        EXPECT_EQ(format->mData.style, LumoTextFormatData::kBold | LumoTextFormatData::kBoldSet |
                                           LumoTextFormatData::kItalicSet);  // underline 7: unset
        EXPECT_EQ(format->mData.leftMargin, 4);
        EXPECT_EQ(format->mData.rightMargin, 5);
        EXPECT_EQ(format->mData.indent, 6);
    }
    // A -1 for a style means not given, so not even the set bits appear.
    LumoTextFormat* unset = Held(new LumoTextFormat(gpUndefinedValue, -1.0f, -1, -1, -1, -1, 0, 0, gpUndefinedValue,
                                                    -1, -1, -1, -1));
    EXPECT_TRUE(unset->mData.font.IsEmpty());
    EXPECT_EQ(unset->mData.style, 0u);
}

TEST_F(LumoObjectTest, ErrorAndStringObjectsKeepWhatTheyWereMadeWith) {
    LumoError* plain = Held(new LumoError());
    const ZuString message("bad input");
    LumoError* given = Held(new LumoError(&message));
    EXPECT_EQ(plain->mMessage, "Error");
    EXPECT_EQ(given->mMessage, "bad input");
    EXPECT_EQ(given->mName, "Error");

    LumoValue* text = LumoNewString("wrapped");
    LumoStringObject* object = Held(new LumoStringObject(text));
    // The one reference is the object's own; the test took none on text.
    EXPECT_EQ(text->getRefCount(), 1u);
    ZuString out;
    object->ToText(&out);
    EXPECT_EQ(out, "wrapped");
    EXPECT_TRUE(object->isString());
    EXPECT_EQ(object->AsString(), text) << "the accessor gives the wrapped string, never the object itself";
    const ZuString registerName("registerClass");
    EXPECT_EQ(object->GetNativeMember(object, &registerName), gpRegisterClassFunction);
}

TEST_F(LumoObjectTest, ArraysGrowStoreAndJoin) {
    LumoArray* array = Held(CreateArray());
    EXPECT_EQ(array->GetElement(0), gpUndefinedValue);
    // Storing at 2 in an empty array makes the length 3 and leaves 0 and 1 unset. Element 1 stays
    // so and joins as nothing, hence the two commas in a row below.
    array->SetElement(2, LumoNewInteger(3));
    array->SetElement(-1, LumoNewInteger(9));  // ignored
    EXPECT_EQ(array->GetLength(), 3);
    EXPECT_EQ(array->GetCapacity(), 8);
    array->SetElement(0, LumoNewString("a"));
    ZuString joined;
    array->Join(&joined, ",");
    EXPECT_EQ(joined, "a,,3");
    // Index 8 is the first beyond the capacity of 8, so the buffer doubles to 16 and the length
    // becomes 9.
    array->SetElement(8, LumoNewInteger(1));
    EXPECT_EQ(array->GetCapacity(), 16);
    EXPECT_EQ(array->GetElement(2)->ToNumber(), 3);
    EXPECT_EQ(array->GetElement(9), gpUndefinedValue);
    // One store past the limit would take the buffer beyond it: refused, nothing changed.
    array->SetElement(LumoArray::kMaxLength, LumoNewInteger(1));
    EXPECT_EQ(array->GetLength(), 9);
    EXPECT_EQ(array->GetCapacity(), 16);
    array->SetElement(LumoArray::kMaxLength - 1, LumoNewInteger(1));
    EXPECT_EQ(array->GetLength(), LumoArray::kMaxLength);
    // The top index is refused before one is added to it.
    array->SetElement(INT32_MAX, LumoNewInteger(1));
    EXPECT_EQ(array->GetLength(), LumoArray::kMaxLength);
    // The two reports come from kMaxLength and INT32_MAX; the store at -1 was dropped without one.
    EXPECT_EQ(player.AssertTexts(), test::Reported(std::vector<std::string>(2, "the array index exceeds the array limit")));
    player.ClearRecords();
}

// An array that holds one array four times over, ten levels deep, spells
// out a million leaves: its text stops at the string limit after the few
// elements that fill it, reported once.
TEST_F(LumoObjectTest, JoinsStopAtTheStringLimit) {
    LumoArray* level = Held(CreateArray());
    level->SetElement(0, LumoNewString(std::string(1000, 'x').c_str()));
    for (int depth = 0; depth < 10; ++depth) {
        LumoArray* outer = Held(CreateArray());
        // Each level refers four times to the one below, so eleven arrays are enough for 4^10 =
        // 1,048,576 leaves.
        for (int32_t i = 0; i < 4; ++i) outer->SetElement(i, level);
        level = outer;
    }
    ZuString joined;
    level->Join(&joined, ",");
    EXPECT_LE(joined.GetLength(), ZuString::kMaxTextSize);
    // A leaf has 1000 characters and a separator one, so the text may fall short of the limit by
    // at most 1000.
    EXPECT_GT(joined.GetLength(), ZuString::kMaxTextSize - 1001);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"the joined text stops at the string limit"}));
    player.ClearRecords();

    LumoArray* small = Held(CreateArray());
    small->SetElement(0, level->GetElement(0));
    small->SetElement(1, LumoNewString("tail"));
    small->ToText(&joined);
    EXPECT_LE(joined.GetLength(), ZuString::kMaxTextSize) << "a nested join leaves room for nothing after it";
    player.ClearRecords();
}

// An array met again inside its own join gives the empty text; one that
// is held twice without a cycle is joined each time.
TEST_F(LumoObjectTest, AJoinMeetsAnArrayItIsJoiningAsTheEmptyText) {
    LumoArray* self = Held(CreateArray());
    self->SetElement(0, LumoNewInteger(1));
    self->SetElement(1, self);
    self->SetElement(2, LumoNewInteger(2));
    LumoArray* outer = Held(CreateArray());
    outer->SetElement(0, self);
    outer->SetElement(1, self);
    LumoArray* left = Held(CreateArray());
    LumoArray* right = Held(CreateArray());
    left->SetElement(0, right);
    right->SetElement(0, LumoNewString("r"));
    right->SetElement(1, left);
    struct Case {
        LumoArray* array;
        const char* text;
    };
    // outer joins self twice in full because the first join has ended when the second starts. left
    // goes into right, which writes r and a comma and then meets left again, which adds nothing.
    for (const Case& c : {Case{self, "1,,2"}, Case{outer, "1,,2,1,,2"}, Case{left, "r,"}, Case{right, "r,"}}) {
        ZuString joined;
        c.array->ToText(&joined);
        EXPECT_EQ(joined, c.text);
    }
    EXPECT_EQ(player.AssertTexts(), std::vector<std::string>{});
    // The cycles would keep the arrays for ever: broken before they are released.
    self->SetElement(1, LumoNewInteger(0));
    right->SetElement(1, LumoNewInteger(0));
}

// Arrays nested past the limit give the empty text, reported once for the
// whole join; at the limit all of the text is there.
TEST_F(LumoObjectTest, JoinsOfArraysNestedPastTheLimitLeaveTheDeepOnesOutWithOneReport) {
    // Wraps the array so far together with the next number, so depth 3 gives [[[x], 1], 2] and the
    // text x,1,2.
    const auto nested = [this](int32_t depth) {
        LumoArray* array = CreateArray();
        array->SetElement(0, LumoNewString("x"));
        for (int32_t i = 1; i < depth; ++i) {
            LumoArray* outer = CreateArray();
            outer->SetElement(0, array);
            outer->SetElement(1, LumoNewInteger(i));
            array = outer;
        }
        // Only the outermost array needs a reference from the test, as each inner one is kept by
        // the array around it.
        return Held(array);
    };
    // "x,1,2,...,depth-1" when every level is joined.
    const auto whole = [](int32_t depth) {
        std::string text = "x";
        for (int32_t i = 1; i < depth; ++i) text += "," + std::to_string(i);
        return text;
    };
    ZuString joined;
    nested(LumoArray::kMaxJoinNesting)->ToText(&joined);
    EXPECT_EQ(joined, whole(LumoArray::kMaxJoinNesting).c_str());
    EXPECT_EQ(player.AssertTexts(), std::vector<std::string>{});

    const int32_t deep = 1000;
    nested(deep)->ToText(&joined);
    std::string shallow;
    // The outermost kMaxJoinNesting arrays carry the highest numbers. With a limit of 3 and a
    // depth of 5 they would be 2, 3 and 4, and the text ,2,3,4: the array below them turns into
    // nothing, but the comma after it remains.
    for (int32_t i = deep - LumoArray::kMaxJoinNesting; i < deep; ++i) shallow += "," + std::to_string(i);
    EXPECT_EQ(joined, shallow.c_str()) << "the deepest arrays add nothing, their separators stay";
    EXPECT_EQ(player.AssertTexts(), test::Reported({"the joined text leaves out arrays nested too deep"}));
    player.ClearRecords();
    // The next join starts with nothing left over.
    nested(2)->ToText(&joined);
    EXPECT_EQ(joined, "x,1");
    EXPECT_EQ(player.AssertTexts(), std::vector<std::string>{});
}

// A value whose last reference goes while the release list is full dies at
// once; a chain of values each holding the next (a script can build one of
// any length) dies link by link without the stack growing with its length.
TEST_F(LumoObjectTest, LongChainsDieAtOnceWithAFullReleaseList) {
    const int32_t depth = 200000;
    const struct {
        const char* name;
        LumoValue* (*make)(LumoValue* inner);
    } cases[] = {
        {"arrays", [](LumoValue* inner) -> LumoValue* {
             LumoArray* outer = CreateArray();
             if (inner) outer->SetElement(0, inner);
             return outer;
         }},
        {"objects", [](LumoValue* inner) -> LumoValue* {
             LumoObject* outer = new LumoObject();
             const ZuString name("next");
             if (inner) outer->GetPropertyTable()->Set(&name, inner);
             return outer;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t freesBefore = gLumoMemStats.mnGCFrees;
        LumoValue* head = nullptr;
        for (int32_t i = 0; i < depth; ++i) head = c.make(head);
        // The head must be held before the flush, or the flush could free the whole chain.
        // Flushing first also means that the loop below fills the list with integers and not with
        // links of the chain.
        head->AddRef();
        player.Flush();
        while (!gpReleaseAtEndVector->IsFull()) LumoNewInteger(1);
        head->Release();
        // No flush has come between Release and this count, so the difference shows that every
        // link was freed inside Release itself.
        EXPECT_EQ(gLumoMemStats.mnGCFrees - freesBefore, static_cast<uint32_t>(depth));
        player.Flush();
    }
    EXPECT_EQ(player.AssertTexts(), std::vector<std::string>{});
}

}  // namespace
