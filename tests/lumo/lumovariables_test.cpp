/*
 * Exercises names, paths, member access and timeline actions of the action interpreter on a small
 * tree of clips: _level0 holds a, and a holds b. Some tests call gLumoActionInterpreter directly;
 * others assemble a program, run it on a clip, and compare the traced text, the result or the
 * calls the stage recorded. The last tests run programs more than once against changing objects,
 * to catch a cached member read or a reused number object that shows a wrong value.
 */
#include <gtest/gtest.h>

#include <functional>

#include "lumo/cih.h"
#include "lumo/lumoglobals.h"
#include "tests/lumo/lumointerpretertest.h"

namespace {

using lumoasm::ActionAssembler;
using lumoasm::Constant;

// The hook is a plain function and cannot carry a fixture, so it reaches the running test's list
// through this pointer. It is null when no fixture is alive, and RecordUndefined then drops the
// name.
std::vector<std::string>* gUndefinedNames = nullptr;
void RecordUndefined(const char* name) {
    if (gUndefinedNames) gUndefinedNames->push_back(name);
}

class LumoVariablesTest : public test::LumoInterpreterTest {
protected:
    LumoVariablesTest() {
        root = stage.GetLevel(0);
        a = stage.MakeClip("a", root, 1);
        b = stage.MakeClip("b", a, 2);
        gUndefinedNames = &undefinedNames;
        gLumoFuncs.pfnUndefinedVariable = RecordUndefined;
    }
    // Clears the pointer before undefinedNames goes away, so a later report cannot write into a
    // dead vector.
    ~LumoVariablesTest() override { gUndefinedNames = nullptr; }

    // Writes straight into the clip's property table. The name is taken as it stands, so no path
    // is parsed and no action runs.
    void Store(LumoCIH* clip, const char* name, LumoValue* value) {
        ZuString key(name);
        clip->GetPropertyTable()->Set(&key, value);
    }
    // The context is where the search starts; a non-null with target is searched before it.
    std::string Get(LumoValue* context, const char* name, LumoValue* with = nullptr) {
        return Describe(gLumoActionInterpreter.GetVariable(context, with, ZuString(name), 1, true, false));
    }

    LumoCIH* root = nullptr;
    LumoCIH* a = nullptr;
    LumoCIH* b = nullptr;
    std::vector<std::string> undefinedNames;
};

TEST_F(LumoVariablesTest, PathsResolveStepByStep) {
    Store(b, "c", LumoNewInteger(3));
    Store(a, "v", LumoNewInteger(1));
    Store(root, "top", LumoNewInteger(9));
    struct Case {
        LumoValue* context;
        const char* name;
        const char* value;
    };
    // A leading slash starts from the level's root, so "/a:v" works from b, while "a.b.c" starts
    // at the context. Dots and colons both lead to a member. A name that begins with "$" and is
    // not stored comes back as its own text.
    const Case cases[] = {
        {root, "a.b.c", "Integer:3"}, {root, "a:v", "Integer:1"},       {b, "/a:v", "Integer:1"},
        {b, "/top", "Integer:9"},     {root, "$name", "String:$name"}, {root, "a.x.c", "undefined"},
        {root, "nothing", "undefined"}, {a, "v", "Integer:1"},
    };
    for (const Case& c : cases) EXPECT_EQ(Get(c.context, c.name), c.value) << c.name;
    // The failed lookup of "a.x.c" is not reported; the missing plain name is.
    EXPECT_EQ(undefinedNames, (std::vector<std::string>{"nothing"}));

    ZuString leaf;
    bool absolute = false;
    EXPECT_EQ(gLumoActionInterpreter.SplitPath(b, nullptr, ZuString("/a:v"), &leaf, &absolute), a);
    EXPECT_TRUE(absolute);
    EXPECT_STREQ(leaf.c_str(), "v");
    // A clip that cannot be found falls back to the context, yet the leaf is still split off. The
    // caller gets root and "v", not null.
    EXPECT_EQ(gLumoActionInterpreter.SplitPath(root, nullptr, ZuString("missing:v"), &leaf, &absolute), root);
    EXPECT_STREQ(leaf.c_str(), "v");
    EXPECT_EQ(gLumoActionInterpreter.ResolveTargetPath(root, nullptr, ZuString("a.b")), b);
    // An empty path means the context itself.
    EXPECT_EQ(gLumoActionInterpreter.ResolveTargetPath(root, nullptr, ZuString("")), root);
    EXPECT_EQ(gLumoActionInterpreter.ResolveTarget(root, nullptr, LumoNewString("a")), a);
    // The value form resolves text; the integer 1 names no clip and gives null.
    EXPECT_EQ(gLumoActionInterpreter.ResolveTarget(root, nullptr, LumoNewInteger(1)), nullptr);
}

TEST_F(LumoVariablesTest, AWithTargetIsTriedFirstThenTheContext) {
    Store(a, "n", LumoNewInteger(1));
    Store(b, "n", LumoNewInteger(2));
    Store(a, "onlyA", LumoNewInteger(5));
    // Both clips hold n, and b wins as the with target. The next line reads a name b lacks, so the
    // search goes on to a.
    EXPECT_EQ(Get(a, "n", b), "Integer:2");
    EXPECT_EQ(Get(a, "onlyA", b), "Integer:5");
}

TEST_F(LumoVariablesTest, StoresGoToTablesAndMarkEventHandlers) {
    test::LumoProgram& p = Assemble([](ActionAssembler& x) {
        x.Push({Constant::Str("a.score"), Constant::Int(4)}).Op(0x1D);
        x.Push({Constant::Str("onEnterFrame"), Constant::Int(1)}).Op(0x1D);
        // This second store takes the handler away again, which is why the flag is expected to be
        // false after the run.
        x.Push({Constant::Str("onEnterFrame")}).Op(0x75).Op(0x1D);
        x.Push({Constant::Str("a")}).Op(0x1C).Push({Constant::Str("score")}).Op(0x4E).Op(0x26);
        x.Push({Constant::Str("a")}).Op(0x1C).Push({Constant::Str("m"), Constant::Int(6)}).Op(0x4F);
        // The value was stored as a member of a and is read back here by path, so both forms must
        // reach the same table.
        x.Push({Constant::Str("a:m")}).Op(0x1C).Op(0x26);
        x.Op(0x75).Op(0x1C).Op(0x26).End();
    });
    Run(p, root);
    EXPECT_EQ(player.Printed(), "LumoTrace: 4\nLumoTrace: 6\nLumoTrace: \n");
    EXPECT_EQ(stage.handlerFlags.at("_level0.onEnterFrame"), false);
    // The stage is told of plain names as well as event names, under the clip that received the
    // store: "a.score", not "_level0.score".
    EXPECT_EQ(stage.handlerFlags.at("a.score"), true);
}

TEST_F(LumoVariablesTest, ExternMembersGoToTheHost) {
    // Lambdas without captures convert to the plain function pointers the hooks need, and they can
    // use a static local without capturing it. It outlives the test body, so it is cleared before
    // use.
    static std::vector<std::string> sets;
    sets.clear();
    gLumoFuncs.pfnSetExternVariable = [](const char* name, const char* value) {
        sets.push_back(std::string(name) + "=" + value);
    };
    // Returns 12 whatever was stored, so a trace of 12 and not 3 proves that the read went to the
    // host.
    gLumoFuncs.pfnGetExternVariable = [](const char*) { return LumoNewInteger(12); };
    test::LumoProgram& p = Assemble([](ActionAssembler& x) {
        x.Push({Constant::Register(1), Constant::Str("lives"), Constant::Int(3)}).Op(0x4F);
        x.Push({Constant::Register(1), Constant::Str("lives")}).Op(0x4E).Op(0x26).End();
    });
    // The stream is run by hand because register 1 must hold the extern value before the first
    // action. The mark from BeginActions goes back to EndActions once the stream is done.
    LumoValue** mark = gLumoActionInterpreter.BeginActions();
    LumoScriptFunction::SetRegister(1, gpExternValue);
    gLumoActionInterpreter.RunStream(p.image.data(), root, -1, nullptr);
    gLumoActionInterpreter.EndActions("test", mark);
    // The number reaches the host as text.
    EXPECT_EQ(sets, std::vector<std::string>{"lives=3"});
    EXPECT_EQ(player.Printed(), "LumoTrace: 12\n");
}

TEST_F(LumoVariablesTest, TargetPathsInBothFormsNameUnnamedClips) {
    // A clip without a name gets one in paths, "instance7" here, and the same name finds it in a
    // lookup from its parent.
    LumoCIH* unnamed = stage.MakeClip("", b, 7);
    ZuString path;
    gLumoActionInterpreter.GetTargetPath(b, &path);
    EXPECT_STREQ(path.c_str(), "/a/b");
    gLumoActionInterpreter.GetTargetPathDots(b, &path);
    EXPECT_STREQ(path.c_str(), "_level0.a.b");
    // In slash form level 0 is just "/", so its clips start with "/a". Other levels keep their
    // name in front, as in "_level2/a/c". The dotted form names the level in both cases.
    gLumoActionInterpreter.GetTargetPath(root, &path);
    EXPECT_STREQ(path.c_str(), "/");
    gLumoActionInterpreter.GetTargetPath(unnamed, &path);
    EXPECT_STREQ(path.c_str(), "/a/b/instance7");
    EXPECT_EQ(Get(b, "instance7"), Describe(unnamed));

    LumoCIH* level2 = stage.GetLevel(2);
    LumoCIH* c = stage.MakeClip("c", stage.MakeClip("a", level2), 1);
    gLumoActionInterpreter.GetTargetPath(c, &path);
    EXPECT_STREQ(path.c_str(), "_level2/a/c");
    gLumoActionInterpreter.GetTargetPathDots(c, &path);
    EXPECT_STREQ(path.c_str(), "_level2.a.c");

    test::LumoProgram& p = Assemble([](ActionAssembler& x) {
        // The text "a.b" resolves to a clip and gives its dotted path; the pushed 3 names no clip
        // and gives an empty text.
        x.Push({Constant::Str("a.b")}).Op(0x45).Op(0x26).PushByte(3).Op(0x45).Op(0x26).End();
    });
    Run(p, root);
    EXPECT_EQ(player.Printed(), "LumoTrace: _level0.a.b\nLumoTrace: \n");
}

// Index 0 takes 12.5 and gives it back. Index 22 lies past the table: its store has no effect and
// its read traces as empty, as does a read from a clip that does not exist.
TEST_F(LumoVariablesTest, PropertiesReadAndStoreByIndexAndIgnoreIndexesPastTheTable) {
    test::LumoProgram& p = Assemble([](ActionAssembler& x) {
        x.Push({Constant::Str("a"), Constant::Int(0), Constant::Float(12.5f)}).Op(0x23);
        x.Push({Constant::Str("a"), Constant::Int(0)}).Op(0x22).Op(0x26);
        x.Push({Constant::Str("a"), Constant::Int(22), Constant::Int(1)}).Op(0x23);
        x.Push({Constant::Str("a"), Constant::Int(22)}).Op(0x22).Op(0x26);
        x.Push({Constant::Str("nowhere"), Constant::Int(1)}).Op(0x22).Op(0x26).End();
    });
    Run(p, root);
    EXPECT_EQ(player.Printed(), "LumoTrace: 12.500000\nLumoTrace: \nLumoTrace: \n");
}

TEST_F(LumoVariablesTest, TimelineActionsGoThroughTheStage) {
    stage.Data(b)->labels["intro"] = 4;
    // The frame action that moves on by one goes from here to 3.
    stage.Data(a)->currentFrame = 2;
    test::LumoProgram& p = Assemble([](ActionAssembler& x) {
        x.Op(0x04).Op(0x07).Op(0x06);
        // While b is the target, play and the jumps act on b, but stop still reaches a, the clip
        // the program runs on. The empty target at the end brings the following actions back to a.
        x.TextOp(0x8B, "b").Op(0x06).Op(0x07).U32Op(0x81, 9).TextOp(0x8C, "intro").TextOp(0x8B, "");
        // The clip in "b:intro" just says where to look the label up. It gives frame 4, and the
        // jump is then made on a.
        x.Push({Constant::Str("b:intro")}).U32Op(0x9F, 1);
        x.Push({Constant::Int(5)}).Op(0x9E);
        // Calling a frame does use the clip in the path: the stage is asked for frame 4 of b, with
        // a still named as the running clip.
        x.Push({Constant::Str("b:intro")}).Op(0x9E).End();
    });
    Run(p, a);
    EXPECT_EQ(stage.calls, (std::vector<std::string>{
                               "GotoFrame a 3", "Play a 0", "Play a 0", "Play a 1",   // next, stop, play
                               "Play b 1", "Play a 0", "GotoFrame b 9", "Play b 0",   // tell-target b
                               "GotoFrame b 4", "Play b 0",                           // label
                               "GotoFrame a 4", "Play a 1",                           // frame 2 by label, play
                               "CallFrameActions a 5 a", "CallFrameActions b 4 a"}));
}

TEST_F(LumoVariablesTest, SetTargetReportsAnUnknownTargetAndKeepsRunning) {
    test::LumoProgram& p = Assemble([](ActionAssembler& x) {
        // The unknown name is reported and the play after it falls back to b, the running clip.
        // "../" then climbs to the parent, a.
        x.TextOp(0x8B, "nowhere").Op(0x06).TextOp(0x8B, "../").Op(0x06).TextOp(0x8B, "").End();
    });
    Run(p, b);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"pTarget"}));
    EXPECT_EQ(stage.calls, (std::vector<std::string>{"Play b 1", "Play a 1"}));
    player.ClearRecords();
}

TEST_F(LumoVariablesTest, CloneRemoveAndDrag) {
    // Entries 4 and 5 hold the clip's position, 30 and 40, which the clone takes over and the drag
    // offsets are measured from.
    a->mMatrix.m[4] = 30.0f;
    a->mMatrix.m[5] = 40.0f;
    stage.pointerX = 100;
    stage.pointerY = 50;
    test::LumoProgram& p = Assemble([](ActionAssembler& x) {
        x.Push({Constant::Str("a"), Constant::Str("copy"), Constant::Int(12)}).Op(0x24);
        // The first removal names the clone. The second gets undefined, finds nothing to remove
        // and leaves no call on the stage.
        x.Push({Constant::Str("copy")}).Op(0x25).Push({Constant::Undefined()}).Op(0x25);
        // The four bounds lie deepest. Above them come the flag that says bounds are present, the
        // lock and, on top, the target.
        x.Push({Constant::Int(1), Constant::Int(2), Constant::Int(3), Constant::Int(4)});
        x.Push({Constant::Int(1), Constant::Bool(true), Constant::Str("a")}).Op(0x27).End();
    });
    Run(p, root);
    EXPECT_EQ(stage.calls, (std::vector<std::string>{"Place a _level0 12 copy", "RegisterNewInstances", "Remove copy"}));
    EXPECT_EQ(stage.FindAtDepth(root, 12)->mMatrix.m[4], 30.0f);
    EXPECT_EQ(stage.drag.pTarget, a);
    EXPECT_EQ(stage.drag.left, 1.0f);
    EXPECT_EQ(stage.drag.bottom, 4.0f);
    // The offset is the pointer less the clip's position: 100 - 30 = 70 across and 50 - 40 = 10
    // down.
    EXPECT_EQ(stage.drag.offsetX, 70.0f);
    EXPECT_EQ(stage.drag.offsetY, 10.0f);
    EXPECT_EQ(player.Printed(), "") << "all seven operands were taken";

    test::LumoProgram& q = Assemble([](ActionAssembler& x) {
        // The false flag means no bounds were pushed, so this drag takes three operands where the
        // first took seven. The action after it ends the drag, which leaves the target undefined.
        x.Push({Constant::Bool(false), Constant::Int(0), Constant::Str("a")}).Op(0x27).Op(0x28).End();
    });
    Run(q, root);
    EXPECT_EQ(stage.drag.offsetX, 0.0f) << "an integer lock keeps the offsets";
    EXPECT_EQ(stage.drag.left, LumoDragState::kNoBound);
    EXPECT_EQ(stage.drag.pTarget, gpUndefinedValue);
}

// A String object answers isString; the actions that read a frame label or
// a target's name from such a value read the text it wraps.
TEST_F(LumoVariablesTest, StringObjectsNameTargetsAndLabelsByTheirText) {
    stage.Data(b)->labels["intro"] = 4;
    const auto newString = [](ActionAssembler& x, const char* text) {
        // Builds a String object around the text with one constructor argument, so the action gets
        // an object and not a plain string value.
        x.Push({Constant::Str(text), Constant::Int(1), Constant::Str("String")}).Op(0x40);
    };
    test::LumoProgram& p = Assemble([&](ActionAssembler& x) {
        newString(x, "a.b:intro");
        x.Op(0x9E);  // call the labelled frame
        x.Push({Constant::Bool(false), Constant::Int(0)});
        newString(x, "a");
        x.Op(0x27).End();  // drag
    });
    Run(p, root);
    // The wrapped text was split like a plain one: b from the path, frame 4 from the label, and
    // _level0 as the clip that ran the program.
    EXPECT_EQ(stage.calls, std::vector<std::string>{"CallFrameActions b 4 _level0"});
    EXPECT_EQ(stage.drag.pTarget, a);
}

}  // namespace

namespace {

TEST_F(LumoVariablesTest, CompactRowsActAsTheRowsTheyAreBuiltFrom) {
    Store(a, "v", LumoNewInteger(8));
    // Records are cleared before a run, so the returned text belongs to that program alone. The
    // parameter is auto because the two lambdas have different types.
    auto traced = [&](auto build) {
        player.ClearRecords();
        test::LumoProgram& p = Assemble(build);
        Run(p, root);
        return player.Printed();
    };
    const std::string composed = traced([](ActionAssembler& x) {
        // The indexed actions below refer to this pool: index 0 is "k" and index 1 is "v".
        x.ConstantPool({Constant::Str("k"), Constant::Str("v")});
        x.Push({Constant::Str("k")}).TextOp(0xA6, "val").TextOp(0xA4, "k").Op(0x26).IndexOp(0xAE, 0).Op(0x26);
        x.Push({Constant::Str("a")}).Op(0x1C).TextOp(0xA5, "v").Op(0x26);
        x.Push({Constant::Str("a")}).Op(0x1C).IndexOp(0xAF, 1).Op(0x26);
        // This one compact action does what the plain program spells out as a push of 0 and a
        // store, so z traces as 0.
        x.Push({Constant::Str("z")}).Op(0x72).TextOp(0xA4, "z").Op(0x26).End();
    });
    const std::string plain = traced([](ActionAssembler& x) {
        x.Push({Constant::Str("k"), Constant::Str("val")}).Op(0x1D);
        x.Push({Constant::Str("k")}).Op(0x1C).Op(0x26).Push({Constant::Str("k")}).Op(0x1C).Op(0x26);
        x.Push({Constant::Str("a")}).Op(0x1C).Push({Constant::Str("v")}).Op(0x4E).Op(0x26);
        x.Push({Constant::Str("a")}).Op(0x1C).Push({Constant::Str("v")}).Op(0x4E).Op(0x26);
        x.Push({Constant::Str("z"), Constant::Int(0)}).Op(0x1D).Push({Constant::Str("z")}).Op(0x1C).Op(0x26).End();
    });
    // The fixed text is checked first; comparing the two programs alone would also pass if both
    // printed nothing.
    EXPECT_EQ(composed, "LumoTrace: val\nLumoTrace: val\nLumoTrace: 8\nLumoTrace: 8\nLumoTrace: 0\n");
    EXPECT_EQ(composed, plain);
}

// A reader run twice reads o.p at the same site; a change of the object's
// shape between the runs must show in the second read.
TEST_F(LumoVariablesTest, AMemberSiteSeesEveryChangeOfShapeBetweenTwoRuns) {
    using Build = std::function<void(ActionAssembler&)>;
    // Emits the actions that push the value of the named variable.
    auto object = [](ActionAssembler& a, const char* name) { a.Push({Constant::Str(name)}).Op(0x1C); };
    struct Case {
        const char* change;
        // With an own p the first read gives 1 from o itself; otherwise it gives 3 from the
        // prototype.
        bool ownFirst;  // o.p = 1 before the first read
        Build mutate;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"prototype replaced", false,
         [&](ActionAssembler& a) {
             object(a, "o");
             a.Push({Constant::Str("__proto__"), Constant::Str("p"), Constant::Int(7), Constant::Int(1)}).Op(0x43);
             a.Op(0x4F);
         },
         "Integer:3", "Integer:7"},
        {"own member deleted", true,
         [&](ActionAssembler& a) {
             object(a, "o");
             // Removing the own member uncovers the prototype's p, so the second read falls from 1
             // to 3. The pop discards the result that the delete leaves on the stack.
             a.Push({Constant::Str("p")}).Op(0x3A).Op(LumoStream::kPop);
         },
         "Integer:1", "Integer:3"},
        {"prototype member deleted", false,
         [&](ActionAssembler& a) {
             object(a, "proto");
             a.Push({Constant::Str("p")}).Op(0x3A).Op(LumoStream::kPop);
         },
         "Integer:3", "undefined"},
        {"added through with", false,
         [&](ActionAssembler& a) {
             object(a, "o");
             // Inside the with block a store to the bare name p lands on o, so it hides the
             // prototype's 3 without an action that names o.p.
             a.BeginWith().Push({Constant::Str("p"), Constant::Int(9)}).Op(0x1D).EndWith();
         },
         "Integer:3", "Integer:9"},
        {"added under a built name", false,
         [&](ActionAssembler& a) {
             object(a, "o");
             // The name is joined from "" and "p" at run time, so the store cannot rely on a
             // constant name in the program, yet it must still be seen by the reader.
             a.Push({Constant::Str(""), Constant::Str("p")}).Op(0x21).Push({Constant::Int(11)}).Op(0x4F);
         },
         "Integer:3", "Integer:11"},
        {"value replaced in place", true,
         [&](ActionAssembler& a) {
             object(a, "o");
             a.Push({Constant::Str("p"), Constant::Int(5)}).Op(0x4F);
         },
         "Integer:1", "Integer:5"},
    };
    // Setup builds new proto and o objects for each case, so a change made by one case does not
    // reach the next.
    for (const Case& c : cases) {
        // proto = {p: 3}; o = {}; o.__proto__ = proto; and o.p = 1 for an own member.
        test::LumoProgram& setup = Assemble([&](ActionAssembler& a) {
            a.Push({Constant::Str("proto"), Constant::Str("p"), Constant::Int(3), Constant::Int(1)}).Op(0x43).Op(0x1D);
            a.Push({Constant::Str("o"), Constant::Int(0)}).Op(0x43).Op(0x1D);
            object(a, "o");
            a.Push({Constant::Str("__proto__")});
            object(a, "proto");
            a.Op(0x4F);
            if (c.ownFirst) {
                object(a, "o");
                a.Push({Constant::Str("p"), Constant::Int(1)}).Op(0x4F);
            }
            a.End();
        });
        // The same assembled program is run three times. A newly assembled reader would start
        // without anything remembered and could not show a stale read.
        test::LumoProgram& reader = Assemble([&](ActionAssembler& a) {
            object(a, "o");
            a.Push({Constant::Str("p")}).Op(0x4E).End();
        });
        test::LumoProgram& mutator = Assemble([&](ActionAssembler& a) {
            c.mutate(a);
            a.End();
        });
        Run(setup, root);
        EXPECT_EQ(Result(reader, root), c.first) << c.change;
        EXPECT_EQ(Result(reader, root), c.first) << c.change;  // the cached read
        Run(mutator, root);
        // If the site still trusted what it learned before the change, this would give the first
        // value again.
        EXPECT_EQ(Result(reader, root), c.second) << c.change;
    }
    // One entry for the whole table: in the other cases p is still found, on the object or on its
    // prototype.
    EXPECT_EQ(undefinedNames, std::vector<std::string>{"p"});  // the read after the prototype lost it
}

// A store of a number over a member's number may reuse the member's value
// object only while the member alone holds it: a value someone else holds
// keeps its number, and a store of another kind gives the member that kind.
TEST_F(LumoVariablesTest, ANumberStoredOverAMembersNumberChangesOnlyTheMember) {
    struct Case {
        const char* name;
        Constant first;
        Constant second;
        // A held value has a reference beyond the member's own, so changing its number in place
        // would be visible to the holder.
        bool held;  // the host holds the member's first value across the store
        const char* heldAfter;
        const char* memberAfter;
    };
    const Case cases[] = {
        {"integer, held", Constant::Int(1), Constant::Int(5), true, "Integer:1", "Integer:5"},
        {"integer, alone", Constant::Int(1), Constant::Int(5), false, "", "Integer:5"},
        {"float, held", Constant::Float(1.5f), Constant::Float(2.5f), true, "Float:1.5", "Float:2.5"},
        {"float, alone", Constant::Float(1.5f), Constant::Float(2.5f), false, "", "Float:2.5"},
        {"boolean, held", Constant::Bool(true), Constant::Bool(false), true, "Boolean:true", "Boolean:false"},
        {"integer to float", Constant::Int(1), Constant::Float(0.5f), false, "", "Float:0.5"},
        {"float to boolean", Constant::Float(1.5f), Constant::Bool(true), false, "", "Boolean:true"},
    };
    for (const Case& c : cases) {
        // o = {p: first}
        test::LumoProgram& setup = Assemble([&](ActionAssembler& a) {
            a.Push({Constant::Str("o"), Constant::Str("p"), c.first, Constant::Int(1)}).Op(0x43).Op(0x1D).End();
        });
        // o.p = second, twice through one site, then o.p read back.
        test::LumoProgram& store = Assemble([&](ActionAssembler& a) {
            // The second store meets a member that already has the new kind. For "integer to
            // float" the first puts a float where an integer was, and the second stores a float
            // over a float.
            for (int i = 0; i < 2; ++i) {
                a.Push({Constant::Str("o")}).Op(0x1C).Push({Constant::Str("p")});
                a.Push({c.second}).Op(0x4F);
            }
            a.Push({Constant::Str("o")}).Op(0x1C).Push({Constant::Str("p")}).Op(0x4E).End();
        });
        Run(setup, root);
        LumoValue* object = gLumoActionInterpreter.GetVariable(root, nullptr, ZuString("o"), 1, true, false);
        LumoValue* before = gLumoActionInterpreter.GetVariable(object, nullptr, ZuString("p"), 1, true, false);
        // Taken before the store runs. When the value is not held, before is not read again,
        // because the store may have reused or dropped that object.
        if (c.held) before->AddRef();
        EXPECT_EQ(Result(store, root), c.memberAfter) << c.name;
        // Reads the member again without a program, so the result does not rest on the read action
        // alone.
        EXPECT_EQ(Describe(gLumoActionInterpreter.GetVariable(object, nullptr, ZuString("p"), 1, true, false)),
                  c.memberAfter)
            << c.name;
        if (c.held) {
            // In "integer, held" the member now reads 5 while this object must still read 1. The
            // release then gives back the reference taken above.
            EXPECT_EQ(Describe(before), c.heldAfter) << c.name;
            before->Release();
        }
    }
}

}  // namespace
