/*
 * Checks how the interpreter makes and inspects objects: `new` on built-in and script classes,
 * literals, deletion, enumeration, inheritance tests and casts. A test assembles a small bytecode
 * program, runs it on level 0 and compares the value left on the stack, or the traced text, with
 * what it expects. Operands are pushed before their opcode, so the order of pushes matters
 * throughout. Reports that a test provokes are compared and then cleared. The last test runs one
 * long program over Color, TextFormat, XML and Date against a recorded log.
 */
#include <gtest/gtest.h>


#include "lumo/lumoarray.h"
#include "lumo/lumobuiltins.h"
#include "lumo/lumoclassforms.h"
#include "lumo/lumoobject.h"
#include "lumo/lumoxmlimpl.h"
#include "tests/lumo/lumobuiltins.h"
#include "tests/support/lumo_fake_clock.h"
#include "tests/support/lumo_fake_xml.h"

namespace {

using lumoasm::ActionAssembler;
using lumoasm::Constant;
using test::LumoProgram;

// The static helpers emit bytecode into the assembler they are given; nothing runs until the test
// executes the finished program.
class LumoClassesTest : public test::LumoInterpreterTest {
protected:
    LumoValue* Root() { return stage.GetLevel(0); }

    // Pushes the arguments (last first), their count and the class name, then `new`.
    static void New(ActionAssembler& a, const std::string& name, std::vector<Constant> args) {
        // Reversing leaves the first argument nearest the top. For args {1, 2} and the class Foo
        // the stack becomes 2, 1, 2, "Foo", where the second 2 is the count.
        std::vector<Constant> items(args.rbegin(), args.rend());
        items.push_back(Constant::Int(int32_t(args.size())));
        items.push_back(Constant::Str(name));
        a.Push(items).Op(0x40);
    }
    static void Get(ActionAssembler& a, const std::string& name) { a.Push({Constant::Str(name)}).Op(0x1C); }
    static void Set(ActionAssembler& a, const std::string& name) { a.Push({Constant::Str(name)}).Op(0x4D).Op(0x1D); }
    // function Foo() { this.x = 5 }
    static void DefineFoo(ActionAssembler& a) {
        a.BeginFunction("Foo", {});
        Get(a, "this");
        // The member store takes object, name and value from the bottom up, so `this` has to be on
        // the stack before this push.
        a.Push({Constant::Str("x"), Constant::Int(5)}).Op(0x4F);
        a.EndFunction();
    }
};

// A lone 3 or 3.0 is a length and prints as three empty elements with two commas between them. A
// lone 3.5, -1 or "4" becomes the single element instead, and the pair 1, 2 becomes two elements.
TEST_F(LumoClassesTest, NewArrayTakesALengthOnlyFromOneWholeNonNegativeNumber) {
    struct Case {
        std::vector<Constant> args;
        std::string result;
    } cases[] = {
        {{Constant::Int(3)}, "Array:,,"},
        {{Constant::Float(3.0f)}, "Array:,,"},
        {{Constant::Float(3.5f)}, "Array:3.500000"},
        {{Constant::Int(-1)}, "Array:-1"},
        {{Constant::Int(0)}, "Array:"},
        {{Constant::Int(1), Constant::Int(2)}, "Array:1,2"},
        {{Constant::Str("4")}, "Array:4"},
    };
    for (const Case& c : cases) {
        LumoProgram& p = Assemble([&](ActionAssembler& a) {
            New(a, "Array", c.args);
            a.End();
        });
        EXPECT_EQ(Result(p, Root()), c.result);
    }
}

TEST_F(LumoClassesTest, AnArrayLengthPastTheLimitGivesAnEmptyArrayAndAReport) {
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        // 1 << 20 is 1048576, so this asks for 1048577 elements. The refused length still leaves
        // an array on the stack, an empty one, and it is not cut down to the limit.
        New(a, "array", {Constant::Int((1 << 20) + 1)});
        a.End();
    });
    EXPECT_EQ(Result(p, Root()), "Array:");
    EXPECT_EQ(player.AssertTexts(), test::Reported({"new Array: the length exceeds the array limit"}));
    player.ClearRecords();
}

TEST_F(LumoClassesTest, BuiltInClassesAreFoundIgnoringLetterCaseAndOthersArePlainObjects) {
    struct Case {
        const char* name;
        std::vector<Constant> args;
        const char* kind;
    } cases[] = {
        {"ERROR", {Constant::Str("bad")}, "Error"},   {"string", {Constant::Str("s")}, "StringObject"},
        {"Sound", {}, "Sound"},                       {"color", {Constant::Str("_level0")}, "ScriptColour"},
        {"MovieClip", {}, "MovieClip"},               {"Xml", {Constant::Str("<a/>")}, "Xml"},
        {"LoadVars", {}, "LoadVars"},                 {"TextFormat", {Constant::Str("f"), Constant::Int(12)}, "TextFormat"},
        {"Object", {}, "Object"},
    };
    // Reports pile up over the whole loop and are compared once after it, so their expected order
    // follows the table: the Sound row comes before the Xml row.
    for (const Case& c : cases) {
        LumoProgram& q = Assemble([&](ActionAssembler& a) {
            New(a, c.name, c.args);
            a.End();
        });
        const std::string result = Result(q, Root());
        // Keeps what stands before the first colon, so "Array:1,2" would give "Array". Without a
        // colon find returns npos and the whole text is compared.
        EXPECT_EQ(result.substr(0, result.find(':')), c.kind) << c.name;
    }
    // The level runs no movie, so the Sound made on it finds no sprite data;
    // no XML implementation is installed.
    EXPECT_EQ(player.AssertTexts(), test::Reported({"isSpriteInstBase()", "gpLumoXmlImpl"}));
    player.ClearRecords();
    const LumoCIH* clip = stage.MakeClip("clip", stage.GetLevel(0));
    LumoProgram& colour = Assemble([&](ActionAssembler& a) {
        New(a, "Color", {Constant::Str("clip")});
        a.End();
    });
    // The stream is run by hand here because the test needs the object itself and not its printed
    // form. The mark from BeginActions must be handed back to EndActions.
    LumoValue** mark = gLumoActionInterpreter.BeginActions();
    gLumoActionInterpreter.RunStream(colour.image.data(), Root(), int32_t(colour.image.size()), nullptr);
    // The cast is unchecked; it relies on the program leaving a Color object on top, which the
    // "color" row above has established.
    auto* made = static_cast<LumoScriptColour*>(gLumoActionInterpreter.stack.Top());
    EXPECT_EQ(made->GetCIH(), clip);
    // The stack is emptied only after `made` has been read, since the object was reached through
    // its stack slot.
    gLumoActionInterpreter.stack.PopN(gLumoActionInterpreter.stack.GetSize());
    gLumoActionInterpreter.EndActions("test", mark);
}

TEST_F(LumoClassesTest, ANewObjectRunsItsConstructorAndSharesAPrototypeMadeOnDemand) {
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        DefineFoo(a);
        // The variable name goes down before `new` runs, so the new object lands above it and the
        // assignment finds name and value in the order it needs.
        a.Push({Constant::Str("a")});
        New(a, "Foo", {});
        a.Op(0x1D).Push({Constant::Str("b")});
        New(a, "Foo", {});
        a.Op(0x1D);
        // a.__proto__ == b.__proto__ && a.__proto__ == Foo.prototype && a.x == 5
        Get(a, "a");
        // Each side of a comparison leaves one object, 0x66 turns the pair into a boolean and 0x10
        // joins it to the previous one. One false part makes the final result false.
        a.Push({Constant::Str("__proto__")}).Op(0x4E);
        Get(a, "b");
        a.Push({Constant::Str("__proto__")}).Op(0x4E).Op(0x66);
        Get(a, "a");
        a.Push({Constant::Str("__proto__")}).Op(0x4E);
        // The program never assigns Foo.prototype, so this read must find the same object that
        // both instances were given when they were made.
        Get(a, "Foo");
        a.Push({Constant::Str("prototype")}).Op(0x4E).Op(0x66).Op(0x10);
        Get(a, "a");
        a.Push({Constant::Str("x")}).Op(0x4E).Push({Constant::Int(5)}).Op(0x66).Op(0x10).End();
    });
    EXPECT_EQ(Result(p, Root()), "Boolean:true");
}

TEST_F(LumoClassesTest, AMissingClassGivesUndefinedAndConsumesItsArguments) {
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        // The 7 is a marker under the arguments. With 7, 2, 1, 2, "Nothing" on the stack, a failed
        // `new` must leave 7, undefined. Had an argument stayed behind, the addition would join
        // that to "undefined" and not the 7.
        a.PushByte(7);
        New(a, "Nothing", {Constant::Int(1), Constant::Int(2)});
        a.Op(0x44).Op(0x21).End();  // 7 + typeof result
    });
    EXPECT_EQ(Result(p, Root()), "String:7undefined");
}

TEST_F(LumoClassesTest, LiteralsBuildArraysAndObjectsAndCountsPastTheStackAreCut) {
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        // Elements are pushed last first and the count goes on top, so 3, 2, 1 with count 3 reads
        // back as 1,2,3.
        a.Push({Constant::Int(3), Constant::Int(2), Constant::Int(1), Constant::Int(3)}).Op(0x42);
        a.End();
    });
    EXPECT_EQ(Result(p, Root()), "Array:1,2,3");

    LumoProgram& q = Assemble([&](ActionAssembler& a) {
        // The count is in name and value pairs, not in stack entries: 2 here covers four pushed
        // values. Reading j then picks the 6 and shows that the pairs were not mixed up.
        a.Push({Constant::Str("k"), Constant::Int(4), Constant::Str("j"), Constant::Int(6), Constant::Int(2)}).Op(0x43);
        a.Push({Constant::Str("j")}).Op(0x4E).End();
    });
    EXPECT_EQ(Result(q, Root()), "Integer:6");

    LumoProgram& r = Assemble([&](ActionAssembler& a) {
        // The count claims five elements but only the 8 lies beneath it. The count is cut to one,
        // and the report is raised as well.
        a.Push({Constant::Int(8), Constant::Int(5)}).Op(0x42).End();
    });
    EXPECT_EQ(Result(r, Root()), "Array:8");
    EXPECT_EQ(player.AssertTexts(), test::Reported({"the count exceeds the stack"}));
    player.ClearRecords();
}

TEST_F(LumoClassesTest, DeletesRemoveMembersAndAlwaysPushOne) {
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        a.Push({Constant::Str("v"), Constant::Int(3)}).Op(0x1D);
        // The delete by name leaves 1 on the stack, which stays there as the left side of the
        // addition below.
        a.Push({Constant::Str("v")}).Op(0x3B);                      // 1
        Get(a, "v");
        a.Op(0x44).Op(0x21);                                          // "1undefined"
        // Here the object is given by its path. The member does not exist, yet 1 is still pushed
        // and joined on, which gives the final "1undefined1".
        a.Push({Constant::Str("_level0"), Constant::Str("missing")}).Op(0x3A).Op(0x21);
        a.End();
    });
    EXPECT_EQ(Result(p, Root()), "String:1undefined1");
}

TEST_F(LumoClassesTest, EnumerationPushesTheEndMarkerThenOwnNamesThenInheritedOnes) {
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        DefineFoo(a);
        Get(a, "Foo");
        // The member goes on the prototype, while the constructor puts x on the instance, so the
        // enumeration has one name of each kind to find.
        a.Push({Constant::Str("prototype")}).Op(0x4E).Push({Constant::Str("inherited"), Constant::Int(1)}).Op(0x4F);
        a.Push({Constant::Str("o")});
        New(a, "Foo", {});
        a.Op(0x1D);
        a.Push({Constant::Str("o")}).Op(0x55);
        // Each trace pops one value, so the output is the reverse of the push order: the inherited
        // name, then x, and the end marker last. Dropping a trace would leave the marker on the
        // stack unchecked.
        for (int i = 0; i < 3; ++i) a.Op(0x26);
        a.End();
    });
    Run(p, Root());
    EXPECT_EQ(player.Printed(), "LumoTrace: inherited\nLumoTrace: x\nLumoTrace: \n");
    player.ClearRecords();
}

TEST_F(LumoClassesTest, InstanceOfFollowsExtendsAndImplementsAndCastGivesTheObjectOrUndefined) {
    // Base, Face, Sub extends Base implements Face; o = new Sub.
    const auto build = [&](ActionAssembler& a) {
        a.BeginFunction("Base", {}).EndFunction();
        a.BeginFunction("Face", {}).EndFunction();
        a.BeginFunction("Sub", {}).EndFunction();
        a.BeginFunction("Other", {}).EndFunction();
        // The subclass is pushed first and its base on top. Both this link and the interface below
        // are set up before `new Sub`, so the instance is made from the finished class.
        Get(a, "Sub");
        Get(a, "Base");
        a.Op(0x69);
        Get(a, "Face");
        // This is the number of interfaces. The class that implements them goes on top of it, with
        // the interfaces themselves underneath.
        a.PushByte(1);
        Get(a, "Sub");
        a.Op(0x2C);
        a.Push({Constant::Str("o")});
        New(a, "Sub", {});
        a.Op(0x1D);
    };
    struct Case {
        const char* cls;
        uint8_t op;
        std::string result;
    } cases[] = {
        {"Sub", 0x54, "Boolean:true"},   {"Base", 0x54, "Boolean:true"}, {"Face", 0x54, "Boolean:true"},
        {"Other", 0x54, "Boolean:false"}, {"Base", 0x2B, "Object:[object Object]"}, {"Other", 0x2B, "undefined"},
    };
    for (const Case& c : cases) {
        LumoProgram& p = Assemble([&](ActionAssembler& a) {
            build(a);
            // Both opcodes get the class first and the object on top. A cast to Base returns the
            // object, and one to the unrelated Other gives undefined, where the instance test
            // would give false.
            Get(a, c.cls);
            Get(a, "o");
            a.Op(c.op).End();
        });
        EXPECT_EQ(Result(p, Root()), c.result) << c.cls;
    }
}

TEST_F(LumoClassesTest, ValuesWithoutTablesAreInstancesByKind) {
    struct Case {
        std::vector<Constant> operands;
        std::string result;
    } cases[] = {
        {{Constant::Int(7), Constant::Int(5)}, "Boolean:true"},
        {{Constant::Str("s"), Constant::Int(5)}, "Boolean:false"},
    };
    for (const Case& c : cases) {
        // With plain values on both sides the kinds are compared and not the values: 7 and 5 are
        // both integers and match, while "s" and 5 do not.
        LumoProgram& p = Assemble([&](ActionAssembler& a) { a.Push(c.operands).Op(0x54).End(); });
        EXPECT_EQ(Result(p, Root()), c.result);
    }
}

TEST_F(LumoClassesTest, UnsuitableOperandsAreReportedAndPopped) {
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        a.Push({Constant::Int(1), Constant::Int(2)}).Op(0x69);          // extends on numbers
        a.Push({Constant::Int(9), Constant::Int(1), Constant::Int(3)}).Op(0x2C);  // implements on a number
        // This works as a check on the two lines above: only the 4 should be on the stack. A
        // leftover operand would serve as the second value, and the report about missing
        // parameters would not appear.
        a.PushByte(4).Op(0x54).Op(0x44).End();                          // instanceof with one value
    });
    EXPECT_EQ(Result(p, Root()), "String:undefined");
    EXPECT_NE(player.Printed().find("--LumoWarning-- Actionscript is attempting to use invalid objects in Extends Opcode."),
              std::string::npos);
    EXPECT_NE(player.Printed().find("Implements Opcode attempting to mess with invalid object."), std::string::npos);
    EXPECT_EQ(player.AssertTexts(),
              test::Reported({
                  "pObject->isScriptFunction() || pObject->isNativeFunction()",
                  "false && \"[LUMO] Actionscript InstanceOf Op did not find enough parameters. Check Script code.\""}));
    player.ClearRecords();
}

// A program over the classes that stand for stage instances, host documents
// and the host clock, its traces against the recorded log in tests/data/lumo.
TEST_F(LumoClassesTest, AProgramOverColorTextFormatXmlAndDateTracesTheRecordedLog) {
    test::LumoFakeXml xml;
    test::LumoFakeClock clock;
    clock.Set(2004, 2, 5, 14, 7, 9, 250, 1);
    // The player is given a pointer to a local object, so it has to be cleared again before the
    // test returns.
    LumoSetXmlImpl(&xml);
    stage.MakeClip("clip", stage.GetLevel(0));
    using Args = std::vector<Constant>;
    // Pushes the arguments (last first), their count, then the object the
    // path names (a variable, then members), and calls the method.
    auto call = [](ActionAssembler& a, const std::vector<std::string>& path, const char* method, const Args& args) {
        for (auto it = args.rbegin(); it != args.rend(); ++it) a.Push({*it});
        a.Push({Constant::Int(int32_t(args.size()))});
        Get(a, path[0]);
        for (size_t i = 1; i < path.size(); ++i) a.Push({Constant::Str(path[i])}).Op(0x4E);
        a.Push({Constant::Str(method)}).Op(0x52);
    };
    auto read = [](ActionAssembler& a, const std::vector<std::string>& path) {
        Get(a, path[0]);
        for (size_t i = 1; i < path.size(); ++i) a.Push({Constant::Str(path[i])}).Op(0x4E);
    };
    // The store uses up object, name and value, so no pop follows a write, whereas an unwanted
    // method result has to be dropped with 0x17.
    auto write = [&](ActionAssembler& a, const std::vector<std::string>& path, const char* name, Constant value) {
        read(a, path);
        a.Push({Constant::Str(name), value}).Op(0x4F);
    };
    auto trace = [](ActionAssembler& a) { a.Op(0x26); };
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        a.Push({Constant::Str("c")});
        New(a, "Color", {Constant::Str("clip")});
        a.Op(0x1D);
        // 0x336699 holds red 51, green 102 and blue 153. In the transform read below, ra is the
        // red percentage and bb the blue offset.
        call(a, {"c"}, "setRGB", {Constant::Int(0x336699)});
        a.Op(0x17);
        call(a, {"c"}, "getRGB", {}), trace(a);
        a.Push({Constant::Str("t")});
        call(a, {"c"}, "getTransform", {});
        a.Op(0x1D);
        read(a, {"t", "ra"}), trace(a);
        read(a, {"t", "bb"}), trace(a);
        // c.SetTransform({ra: 50, ab: 255})
        a.Push({Constant::Str("ra"), Constant::Int(50), Constant::Str("ab"), Constant::Int(255), Constant::Int(2)})
            .Op(0x43)
            .Push({Constant::Int(1)});
        Get(a, "c");
        a.Push({Constant::Str("SetTransform")}).Op(0x52).Op(0x17);
        a.Push({Constant::Str("t")});
        call(a, {"c"}, "gettransform", {});
        a.Op(0x1D);
        read(a, {"t", "ra"}), trace(a);
        read(a, {"t", "ab"}), trace(a);
        call(a, {"c"}, "getTransform", {Constant::Int(1)}), trace(a);

        a.Push({Constant::Str("f")});
        // Italic and align are not passed, so the reads below also record what members that were
        // never set give back.
        New(a, "TextFormat", {Constant::Str("Arial"), Constant::Int(12), Constant::Int(0x7FFF00FF), Constant::Bool(true)});
        a.Op(0x1D);
        for (const char* member : {"font", "size", "color", "bold", "italic", "align"}) read(a, {"f", member}), trace(a);
        write(a, {"f"}, "align", Constant::Str("true"));
        read(a, {"f", "align"}), trace(a);
        write(a, {"f"}, "bold", Constant::Int(0));
        read(a, {"f", "bold"}), trace(a);
        // Using this member brings the printed warning about 'url' that is looked for after the
        // run.
        write(a, {"f"}, "url", Constant::Str("x"));
        read(a, {"f", "url"}), trace(a);

        a.Push({Constant::Str("d")});
        New(a, "XML", {Constant::Str("<menu a=\"1\"><item/>hi</menu>")});
        a.Op(0x1D);
        read(a, {"d", "firstChild", "nodeName"}), trace(a);
        read(a, {"d", "firstChild", "attributes", "a"}), trace(a);
        // The menu element has two children, the item element and the text "hi", so lastChild is a
        // text node: its value is the text, and it has no element name.
        read(a, {"d", "firstChild", "childNodes", "length"}), trace(a);
        read(a, {"d", "firstChild", "lastChild", "nodeValue"}), trace(a);
        read(a, {"d", "firstChild", "lastChild", "nodeName"}), trace(a);
        read(a, {"d", "contentType"}), trace(a);
        read(a, {"d", "status"}), trace(a);
        read(a, {"d", "createElement"}), trace(a);
        write(a, {"d", "firstChild"}, "nodeName", Constant::Str("box"));
        write(a, {"d", "firstChild", "attributes"}, "b", Constant::Str("2"));
        call(a, {"d", "firstChild"}, "toString", {}), trace(a);
        call(a, {"d", "firstChild"}, "hasChildNodes", {}), trace(a);
        read(a, {"d", "loaded"}), trace(a);
        call(a, {"d"}, "load", {Constant::Str("menu.xml")});
        a.Op(0x17);
        read(a, {"d", "loaded"}), trace(a);

        // 4 July 2004 at the host clock's time of day, an hour ahead of
        // universal time; midnight local is still the 3rd universally.
        a.Push({Constant::Str("w")});
        // Months count from 0, so 6 is July.
        New(a, "Date", {Constant::Int(2004), Constant::Int(6), Constant::Int(4)});
        a.Op(0x1D);
        call(a, {"w"}, "getDay", {}), trace(a);
        call(a, {"w"}, "getTimezoneOffset", {}), trace(a);
        call(a, {"w"}, "getUTCHours", {}), trace(a);
        // With local time an hour ahead, local hour 0 on the 4th is 23 on the 3rd in universal
        // time, so the date and the hour are both read again.
        call(a, {"w"}, "setHours", {Constant::Int(0)});
        a.Op(0x17);
        call(a, {"w"}, "getUTCDate", {}), trace(a);
        call(a, {"w"}, "getUTCHours", {}), trace(a);
        call(a, {"w"}, "getYear", {}), trace(a);
        call(a, {"w"}, "setMonth", {}), trace(a);
        read(a, {"w"}), trace(a);
        a.End();
    });
    ASSERT_TRUE(p.bound);
    // Drops anything recorded while assembling, so that the trace and the reports compared below
    // come from this run alone.
    player.ClearRecords();
    Run(p, Root());
    const std::string traced = test::TraceLines(player.Printed());
    EXPECT_EQ(traced, test::RecordedLog("classforms_trace.txt")) << "the trace:\n" << traced;
    EXPECT_NE(player.Printed().find("LumoTextFormat: Incorrect case for 'url'."), std::string::npos);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"0"}));
    player.ClearRecords();
    // The list is exact: the many reads of names, attributes and children leave no entry, and the
    // two edits arrive in the order in which the script made them.
    EXPECT_EQ(xml.calls, (std::vector<std::string>{"CreateDocument <menu a=\"1\"><item/>hi</menu>",
                                                   "SetNodeName menu box", "SetAttribute box b=2",
                                                   "LoadDocument menu.xml"}));
    // The document goes with the last reference to it, the level's variable.
    const ZuString d("d");
    stage.GetLevel(0)->GetPropertyTable()->Set(&d, nullptr);
    Settle();
    EXPECT_EQ(xml.liveDocuments, 0);
    // The destroyed node carries the new name and the added attribute, so the script changed the
    // host's own document and not a copy.
    EXPECT_EQ(xml.calls.back(), "DestroyNode <box a=\"1\" b=\"2\"><item/>hi</box> 1");
    // Cleanup comes after the document checks, and the pointer is cleared while `xml` is still
    // alive.
    LumoReleaseBuiltinStatics();
    gpLumoXmlImpl = nullptr;
}

}  // namespace
