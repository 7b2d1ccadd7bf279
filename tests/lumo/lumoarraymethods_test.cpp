/*
 * Checks the array's native members in three ways: by looking up and storing names directly, by
 * running methods through the interpreter's value stack, and by assembled scripts. Arrays are
 * built from literals, kept alive by the fixture, changed through a method and then compared as
 * comma-joined text. Assertions raised on the way collect in player, where tests compare and clear
 * them. The comparator tests first run a program that defines functions on the root level, then
 * fetch those functions by name and hand them to sort.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/lumoextobject.h"
#include "lumo/lumogc.h"
#include "tests/lumo/lumobuiltins.h"

namespace {

using lumoasm::ActionAssembler;
using lumoasm::Constant;
using test::LumoProgram;

// Adds direct member access and array ownership to the shared fixture, whose A, I, S and Call
// helpers build the values and run the methods.
class LumoArrayMethodsTest : public test::LumoBuiltinsTest {
protected:
    static std::string Text(LumoArray* array) {
        ZuString text;
        array->Join(&text, ",");
        return text.c_str();
    }
    // Two kinds of miss come back: nullptr for a name the array does not know, such as "x", and
    // the undefined value for an integer name with no element behind it, such as "2" in a
    // two-element array.
    static LumoValue* Member(LumoArray* array, const char* name) {
        const ZuString key(name);
        return array->GetNativeMember(array, &key);
    }
    // The answer says whether the array took the name as one of its own, not whether a value was
    // stored: an index beyond the limit is refused and still answers true.
    static bool Store(LumoArray* array, const char* name, LumoValue* value) {
        const ZuString key(name);
        return array->SetNativeMember(&key, value);
    }
    // Takes a reference that lasts until the fixture is destroyed, so the array outlives calls
    // that add and drop references of their own.
    LumoArray* Held(LumoArray* array) {
        array->AddRef();
        held.push_back(array);
        return array;
    }
    // Gives back the one reference Held took for each entry.
    ~LumoArrayMethodsTest() override {
        for (LumoArray* array : held) array->Release();
    }
    std::vector<LumoArray*> held;
};

TEST_F(LumoArrayMethodsTest, NumericNamesReadOnlyWholeIntegersAndWriteAnyLeadingInteger) {
    LumoArray* array = Held(A({I(10), I(20)}));
    const ZuString tag("1x");
    // SetMember files this under the full name "1x", so the read further down finds the property
    // and not element 1.
    array->SetMember(&tag, S("property"));
    EXPECT_EQ(Describe(Member(array, "1")), "Integer:20");
    EXPECT_EQ(Describe(Member(array, " +1")), "Integer:20");
    EXPECT_EQ(Describe(Member(array, "2")), "undefined");
    EXPECT_EQ(Describe(Member(array, "-1")), "undefined");
    EXPECT_EQ(Describe(Member(array, "1x")), "String:property");
    EXPECT_EQ(Member(array, "x"), nullptr);
    EXPECT_EQ(Describe(Member(array, "length")), "Integer:2");

    // Writing is looser than reading: the leading 1 of "1x" is enough to pick element 1, which
    // turns from 20 into 21.
    EXPECT_TRUE(Store(array, "1x", I(21)));
    EXPECT_TRUE(Store(array, "0", I(11)));
    // Storing a null pointer at 5 still grows the array to six elements; the new slot reads as the
    // undefined value and joins as empty text.
    EXPECT_TRUE(Store(array, "5", nullptr));
    EXPECT_FALSE(Store(array, "length", I(0)));
    EXPECT_FALSE(Store(array, "x", I(0)));
    EXPECT_EQ(Text(array), "11,21,,,,");
    EXPECT_EQ(array->GetElement(5), gpUndefinedValue);
    EXPECT_EQ(array->GetLength(), 6);
}

// 2147483647 is the largest int32_t, so a length of index + 1 would overflow, and 99999999999 does
// not fit the type at all. Both stores are refused with one report each, and the length stays 1.
TEST_F(LumoArrayMethodsTest, StoresBeyondTheLimitAreRefusedWithoutOverflow) {
    LumoArray* array = Held(A({I(1)}));
    EXPECT_TRUE(Store(array, "2147483647", I(2)));
    EXPECT_TRUE(Store(array, "99999999999", I(2)));
    // With no arguments unshift inserts nothing and answers the current length.
    EXPECT_EQ(Call(array, "unshift", {}), "Integer:1");
    EXPECT_EQ(array->GetLength(), 1);
    EXPECT_EQ(player.AssertTexts(), test::Reported(std::vector<std::string>(2, "the array index exceeds the array limit")));
    player.ClearRecords();
}

TEST_F(LumoArrayMethodsTest, StackAndQueueMethods) {
    LumoArray* array = Held(A({}));
    EXPECT_EQ(Call(array, "pop"), "undefined");
    EXPECT_EQ(Call(array, "shift"), "undefined");
    EXPECT_EQ(Call(array, "push"), "Integer:0");
    EXPECT_EQ(Call(array, "push", {I(1), I(2), I(3)}), "Integer:3");
    // The arguments keep their order at the front: a lands before b, not the other way round as
    // two single calls would leave them.
    EXPECT_EQ(Call(array, "unshift", {S("a"), S("b")}), "Integer:5");
    EXPECT_EQ(Text(array), "a,b,1,2,3");
    EXPECT_EQ(Call(array, "pop"), "Integer:3");
    EXPECT_EQ(Call(array, "shift"), "String:a");
    EXPECT_EQ(Text(array), "b,1,2");
    // reverse works in place and answers the array, so the pops below act on the reversed order.
    EXPECT_EQ(Call(array, "reverse"), "Array:2,1,b");
    LumoArray* one = Held(A({I(7)}));
    EXPECT_EQ(Call(one, "reverse"), "Array:7");
    // Unset slots pop as undefined.
    array->SetElement(5, I(9));
    // The store at 5 made the length 6 with slots 3 and 4 unset. The first pop takes the 9, the
    // second takes unset slot 4, and length 4 remains.
    EXPECT_EQ(Call(array, "pop"), "Integer:9");
    EXPECT_EQ(Call(array, "pop"), "undefined");
    EXPECT_EQ(array->GetLength(), 4);
    // A stored undefined value has to pop like an unset slot, although here the slot does hold a
    // value.
    array->Push(gpUndefinedValue);
    EXPECT_EQ(Call(array, "pop"), "undefined");
    EXPECT_EQ(Call(S("not an array"), "pop"), "<no member>");
}

// Start and count are brought into range before anything moves. On five elements start -1 means 4,
// -9 becomes 0 and 9 becomes 5, which appends; count -3 removes nothing and 99 stops at the end.
// Without a count, everything from start on goes.
TEST_F(LumoArrayMethodsTest, SpliceRemovesInsertsAndStaysConsistentOutOfRange) {
    struct Case {
        std::vector<int32_t> args;  // start, count, then items
        std::string result;
    } cases[] = {
        {{-1, 1}, "0,1,2,3"},
        {{1}, "0"},
        {{1, 2}, "0,3,4"},
        {{1, 0, 7, 8}, "0,7,8,1,2,3,4"},
        {{1, 2, 7}, "0,7,3,4"},
        {{-9, 2}, "2,3,4"},
        {{9, 1, 7}, "0,1,2,3,4,7"},
        {{2, -3, 7}, "0,1,7,2,3,4"},
        {{3, 99}, "0,1,2"},
    };
    for (const Case& c : cases) {
        LumoArray* array = Held(A({I(0), I(1), I(2), I(3), I(4)}));
        std::vector<LumoValue*> args;
        for (int32_t a : c.args) args.push_back(I(a));
        // Pushed from last to first, so that the first argument ends up on top of the stack.
        for (auto it = args.rbegin(); it != args.rend(); ++it) gLumoActionInterpreter.Push(*it);
        gLumoActionInterpreter.CallFunction(array, Member(array, "splice"), int32_t(args.size()));
        // The call is spelled out here instead of using the helper because the result's identity
        // matters: splice answers the array itself, not the removed elements.
        EXPECT_EQ(gLumoActionInterpreter.stack.Top(), array);
        gLumoActionInterpreter.Pop();
        EXPECT_EQ(Text(array), c.result) << "splice with " << c.args.size() << " arguments from " << c.args[0];
        // Counts over the whole capacity, not just the length. The five starting values and the
        // inserted ones are non-null, so a pointer left behind the new end would make the count
        // exceed the length.
        int32_t set = 0;
        for (int32_t i = 0; i < array->GetCapacity(); ++i) set += array->Slots()[i] != nullptr;
        EXPECT_EQ(set, array->GetLength()) << "no slot above the length stays set";
    }
    EXPECT_EQ(Call(Held(A({I(1)})), "splice"), "undefined");
}

TEST_F(LumoArrayMethodsTest, SliceConcatAndJoin) {
    LumoArray* array = Held(A({I(1), I(2), I(3)}));
    EXPECT_EQ(Call(array, "slice", {I(1)}), "Array:2,3");
    EXPECT_EQ(Call(array, "slice", {I(-2), I(-1)}), "Array:2");
    // A start equal to the length gives an empty array, while one past it gives undefined, as does
    // an end before the start.
    EXPECT_EQ(Call(array, "slice", {I(3)}), "Array:");
    EXPECT_EQ(Call(array, "slice", {I(4)}), "undefined");
    EXPECT_EQ(Call(array, "slice", {I(2), I(1)}), "undefined");
    EXPECT_EQ(Call(array, "slice"), "Array:1,2,3");
    // An inner array prints its own elements with commas, so this text fixes the order of the
    // values but not whether 6 and 7 are separate elements.
    EXPECT_EQ(Call(array, "concat", {I(4), A({I(5), A({I(6), I(7)})})}), "Array:1,2,3,4,5,6,7");
    EXPECT_EQ(Call(array, "concat", {A({I(5), A({I(6), I(7)})})}), "Array:1,2,3,5,6,7");
    EXPECT_EQ(Call(array, "join", {S("-")}), "String:1-2-3");
    EXPECT_EQ(Call(array, "toString", {S("")}), "String:123");
    EXPECT_EQ(Call(array, "toString"), "String:1,2,3");
    LumoArray* sparse = Held(A({}));
    // Makes the length 6; the five unset slots join as empty text, hence five commas before the x.
    sparse->SetElement(5, S("x"));
    EXPECT_EQ(Call(sparse, "join"), "String:,,,,,x");
}

TEST_F(LumoArrayMethodsTest, SortComparesBytesAndSortOnComparesAField) {
    LumoArray* numbers = Held(A({I(10), I(9), I(100)}));
    // Numbers are compared as text too: "10" is a prefix of "100", and both come before "9".
    EXPECT_EQ(Call(numbers, "sort"), "undefined");
    EXPECT_EQ(Text(numbers), "10,100,9");
    // Bytes compare as unsigned values: the lead byte 0xC3 of é sorts after the ASCII letters, and
    // capital B comes before small b.
    LumoArray* texts = Held(A({S("b"), S("\xC3\xA9"), S("B"), S("ba"), S("")}));
    Call(texts, "sort");
    EXPECT_EQ(Text(texts), ",B,b,ba,\xC3\xA9");

    // Makes an object with a single named member for sortOn to compare by.
    const auto record = [](const char* name, LumoValue* value) {
        LumoObject* object = LumoNewObject();
        const ZuString key(name);
        object->SetMember(&key, value);
        return object;
    };
    LumoArray* objects = Held(A({record("k", S("c")), record("k", S("a")), record("k", S("b"))}));
    Call(objects, "sortOn", {S("k")});
    std::string order;
    for (int32_t i = 0; i < objects->GetLength(); ++i) {
        const ZuString key("k");
        ZuString text;
        // The cast holds because each element was made by record, which also guarantees that the
        // member k exists.
        static_cast<LumoObject*>(objects->GetElement(i))->GetOwnMember(&key)->ToText(&text);
        order += text.c_str();
    }
    EXPECT_EQ(order, "abc");
    LumoArray* rows = Held(A({A({I(1), S("z")}), A({I(2), S("x")}), A({I(3), S("y")})}));
    // The field name "1" selects element 1 of each inner array, so the rows order by x, y, z and
    // their first numbers come out as 2, 3, 1.
    Call(rows, "sortOn", {S("1")});
    EXPECT_EQ(Text(rows), "2,x,3,y,1,z");
    EXPECT_EQ(player.AssertTexts(), std::vector<std::string>{});
}

// The comparator pushes onto, splices and sorts the array being sorted.
TEST_F(LumoArrayMethodsTest, AComparatorThatChangesTheArrayMeetsNoFreedSlot) {
    LumoValue* root = stage.GetLevel(0);
    LumoArray* array = Held(A({I(3), I(1), I(4), I(1), I(5)}));
    const ZuString name("arr");
    // The script reaches the array through this root variable, so the comparator changes the same
    // object that sort is working on.
    root->GetPropertyTable()->Set(&name, array);
    // function cmp(a, b) { arr.push(a); arr.splice(0, 2); arr.sort(); return b - a; }
    LumoProgram& p = Assemble([](ActionAssembler& a) {
        a.BeginFunction("cmp", {"a", "b"});
        a.Push({Constant::Str("a")}).Op(0x1C).Push({Constant::Int(1), Constant::Str("arr")}).Op(0x1C);
        a.Push({Constant::Str("push")}).Op(0x52).Op(0x17);
        // A call's operands go on in reverse: the second argument 2, the first argument 0, the
        // argument count 2, then the object and the method name.
        a.Push({Constant::Int(2), Constant::Int(0), Constant::Int(2), Constant::Str("arr")}).Op(0x1C);
        a.Push({Constant::Str("splice")}).Op(0x52).Op(0x17);
        a.Push({Constant::Int(0), Constant::Str("arr")}).Op(0x1C).Push({Constant::Str("sort")}).Op(0x52).Op(0x17);
        a.Push({Constant::Str("b")}).Op(0x1C).Push({Constant::Str("a")}).Op(0x1C).Op(0x0B).Op(0x3E);
        a.EndFunction();
        a.End();
    });
    // Running the program only defines cmp; the function is fetched by name afterwards.
    Run(p, root);
    LumoValue* cmp = gLumoActionInterpreter.GetVariable(root, nullptr, ZuString("cmp"), 1, true, false);
    EXPECT_EQ(Call(array, "sort", {cmp}), "undefined");
    // The sorted copy is written over the first five slots, whatever the comparator left.
    EXPECT_EQ(Text(array).substr(0, 9), "5,4,3,1,1");
    // Takes the array out of the root's variables again, so the level does not keep it beyond this
    // test.
    root->GetPropertyTable()->Set(&name, nullptr);
}

TEST_F(LumoArrayMethodsTest, AComparatorOrdersByItsTruncatedResultAndItsExceptionIsReportedAndCleared) {
    LumoValue* root = stage.GetLevel(0);
    // function down(a, b) { return b - a; }  function half() { return -0.5; }  function fail() { throw "bad"; }
    LumoProgram& p = Assemble([](ActionAssembler& a) {
        a.BeginFunction("down", {"a", "b"});
        a.Push({Constant::Str("b")}).Op(0x1C).Push({Constant::Str("a")}).Op(0x1C).Op(0x0B).Op(0x3E);
        a.EndFunction();
        a.BeginFunction("half", {});
        a.Push({Constant::Float(-0.5f)}).Op(0x3E);
        a.EndFunction();
        a.BeginFunction("fail", {});
        a.Push({Constant::Str("bad")}).Op(0x2A);
        a.EndFunction();
        a.End();
    });
    Run(p, root);
    const auto comparator = [&](const char* name) {
        return gLumoActionInterpreter.GetVariable(root, nullptr, ZuString(name), 1, true, false);
    };
    LumoArray* numbers = Held(A({I(3), I(1), I(4), I(1), I(5)}));
    EXPECT_EQ(Call(numbers, "sort", {comparator("down")}), "undefined");
    EXPECT_EQ(Text(numbers), "5,4,3,1,1");
    LumoArray* texts = Held(A({S("b"), S("a")}));
    // half answers -0.5, which truncates to 0 and so counts as equal; the two texts keep their
    // places.
    Call(texts, "sort", {comparator("half")});
    EXPECT_EQ(Text(texts), "b,a");
    Call(texts, "sort", {comparator("fail")});
    // The exception must end inside sort. A thrown value left in the interpreter would still be
    // pending for whatever runs next.
    EXPECT_FALSE(gLumoActionInterpreter.HasThrownValue());
    EXPECT_NE(player.Printed().find("\"LumoArraySortScriptFunction\""), std::string::npos);
    EXPECT_EQ(Text(texts), "b,a");
}

TEST_F(LumoArrayMethodsTest, MethodsAndTheWrongCaseReport) {
    LumoArray* array = Held(A({}));
    const ZuString push("Push");
    // An own member may differ from a method just by case: the value is stored and read back as
    // usual, and the near miss is reported as well.
    array->SetMember(&push, S("mine"));
    EXPECT_EQ(Describe(Member(array, "Push")), "String:mine");
    EXPECT_NE(player.Printed().find("LumoArray: Incorrect case for 'Push'.\n"), std::string::npos);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"0"}));
    player.ClearRecords();
    // Two different arrays hand out the same function object, so methods can be compared by
    // pointer.
    EXPECT_EQ(Member(array, "join"), Member(Held(A({})), "join"));
    EXPECT_EQ(Member(array, "toString")->getVtblIndex(), uint32_t(LumoVFT_NativeFunction));
}

// join and toString are one method: a script sees one function value.
TEST_F(LumoArrayMethodsTest, JoinAndToStringAreOneFunctionInScript) {
    LumoValue* root = stage.GetLevel(0);
    const ZuString name("arr");
    root->GetPropertyTable()->Set(&name, Held(A({I(1)})));
    // same = arr.join == arr.toString;
    LumoProgram& p = Assemble([](ActionAssembler& a) {
        // The name "same" is pushed first and waits beneath both member values until the
        // comparison is done and its result is stored.
        a.Push({Constant::Str("same"), Constant::Str("arr")}).Op(0x1C).Push({Constant::Str("join")}).Op(0x4E);
        a.Push({Constant::Str("arr")}).Op(0x1C).Push({Constant::Str("toString")}).Op(0x4E);
        a.Op(0x49).Op(0x1D).End();
    });
    Run(p, root);
    EXPECT_EQ(Describe(gLumoActionInterpreter.GetVariable(root, nullptr, ZuString("same"), 1, true, false)), "Boolean:true");
    root->GetPropertyTable()->Set(&name, nullptr);
}

}  // namespace
