/*
 * Each test assembles a small action program in memory, runs it through the global interpreter and
 * compares the result, the traced text or the interpreter's stacks with fixed expectations. Values
 * pass between actions on one shared stack, so the order of pushes in a program is the calling
 * convention under test. Names live in property tables of level 0, of clips or of plain objects,
 * and a program finds there what an earlier run left. Since interpreter, player records and
 * prototypes are shared between runs, tests clear what they recorded and take their objects out of
 * the tables again. The later suites reuse the call helpers for try and with blocks, for function
 * lifetime and for method calls.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "lumo/lumoarray.h"
#include "lumo/lumogc.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumoobject.h"
#include "tests/lumo/fibfunction.h"
#include "tests/lumo/lumointerpretertest.h"

namespace {

using lumoasm::ActionAssembler;
using lumoasm::Constant;
using test::LumoProgram;

// The helpers only append actions to an assembler; nothing executes until the finished program is
// passed to Result(), Run() or RunStream().
class LumoCallsTest : public test::LumoInterpreterTest {
protected:
    // Programs run on level 0, as frame actions do.
    LumoValue* Root() { return stage.GetLevel(0); }

    // Pushes the arguments (last first), their count and the name, then calls.
    static void Call(ActionAssembler& a, const std::string& name, std::vector<Constant> args) {
        // Reversing puts the first argument directly under the count. For f(1, 2, 3) the pushes
        // are 3, 2, 1, then the count 3, then "f" on top.
        std::vector<Constant> items(args.rbegin(), args.rend());
        items.push_back(Constant::Int(int32_t(args.size())));
        items.push_back(Constant::Str(name));
        a.Push(items).Op(0x3D);
    }
    // Replaces the pushed name with the variable's value and ends the body with it as the result,
    // so it belongs between a BeginFunction and its EndFunction.
    static void ReturnVariable(ActionAssembler& a, const std::string& name) {
        a.Push({Constant::Str(name)}).Op(0x1C).Op(0x3E);
    }
};

// With f(p, q) returning q, the call f(1, 2, 3) yields 2 and the surplus 3 goes nowhere, while
// f(1) leaves q without a value.
TEST_F(LumoCallsTest, ExtraArgumentsAreDroppedAndMissingParametersReadUndefined) {
    struct Case {
        std::vector<Constant> args;
        std::string result;
    } cases[] = {
        {{Constant::Int(1), Constant::Int(2), Constant::Int(3)}, "Integer:2"},
        {{Constant::Int(1)}, "undefined"},
    };
    for (const Case& c : cases) {
        LumoProgram& p = Assemble([&](ActionAssembler& a) {
            a.BeginFunction("f", {"p", "q"});
            ReturnVariable(a, "q");
            a.EndFunction();
            Call(a, "f", c.args);
            a.End();
        });
        EXPECT_EQ(Result(p, Root()), c.result);
    }
}

TEST_F(LumoCallsTest, ABodyWithoutReturnGivesUndefinedAndNonFunctionsGiveUndefined) {
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        // The body pushes 4 and drops it again, so it reaches its end with nothing of its own on
        // the stack and without a return action.
        a.BeginFunction("f", {}).PushByte(4).Op(0x17).EndFunction();
        Call(a, "f", {});
        a.Op(0x44);
        // No function has this name, yet its argument must still be taken off the stack. Were the
        // 1 left behind, the join below would pick it up in place of the first call's result.
        Call(a, "missing", {Constant::Int(1)});
        // Both results are turned into text before the join, so the expected string holds
        // "undefined" twice and proves that each call pushed a value.
        a.Op(0x44).Op(0x21).End();
    });
    EXPECT_EQ(Result(p, Root()), "String:undefinedundefined");
}

TEST_F(LumoCallsTest, SecondFormParametersGoToRegistersOrLocalsAndPreloadsTakeTheNextRegister) {
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        // The number before each parameter is its register, and 0 means a named local instead.
        // Here a is read from register 1 and b by name.
        a.BeginFunction2("f", 3, 0, {{1, "a"}, {0, "b"}});
        // Mixes both kinds of read in one sum: register 1 gives 2 and the local b gives 5, hence
        // 7.
        a.Push({Constant::Register(1), Constant::Str("b")}).Op(0x1C).Op(0x47).Op(0x3E);
        a.EndFunction();
        Call(a, "f", {Constant::Int(2), Constant::Int(5)});
        a.End();
    });
    EXPECT_EQ(Result(p, Root()), "Integer:7");

    // With `this`, `arguments` and `_global` set, `_global` lands in register 3.
    const uint16_t preload = 1u << 0 | 1u << 2 | 1u << 8;
    LumoProgram& q = Assemble([&](ActionAssembler& a) {
        // The three preloads take registers 1, 2 and 3, so the function declares four registers,
        // numbered from 0.
        a.BeginFunction2("g", 4, preload, {});
        // Compares register 3 with `_global` looked up by name; true shows the preload landed
        // there and not in a neighbouring register.
        a.Push({Constant::Register(3), Constant::Str("_global")}).Op(0x1C).Op(0x66).Op(0x3E);
        a.EndFunction();
        Call(a, "g", {});
        a.End();
    });
    EXPECT_EQ(Result(q, Root()), "Boolean:true");
    // Asking for `arguments` raises this report yet still uses up a register, otherwise `_global`
    // would have moved down to register 2.
    EXPECT_EQ(player.AssertTexts(),
              test::Reported({"false && \"Arguments Array is unsupported in Lumo at this time.\""}));
    player.ClearRecords();
}

TEST_F(LumoCallsTest, AFunctionDefinedInACallCapturesThatCallsScope) {
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        a.BeginFunction("outer", {});
        // Makes v a local of this one call of outer. No other scope defines it, so a 5 from inner
        // can only come through the captured scope.
        a.Push({Constant::Str("v"), Constant::Int(5)}).Op(0x3C);
        a.BeginFunction("inner", {});
        ReturnVariable(a, "v");
        a.EndFunction();
        // inner is called while outer is still running, and its result stays on the stack for
        // outer's own return action to pass on.
        Call(a, "inner", {});
        a.Op(0x3E).EndFunction();
        Call(a, "outer", {});
        a.End();
    });
    EXPECT_EQ(Result(p, Root()), "Integer:5");
}

// Each nested call needs registers of its own: if an inner call wrote over its caller's n, the sum
// would not come to fib(10) = 55.
TEST_F(LumoCallsTest, RecursiveSecondFormCallsNestTheirRegisterWindows) {
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        test::DefineFib(a);
        Call(a, "fib", {Constant::Int(10)});
        a.End();
    });
    EXPECT_EQ(Result(p, Root()), "Integer:55");
    // A count other than zero would mean that some call in the recursion did not give its register
    // block back.
    EXPECT_EQ(LumoScriptFunction::snRegBlockCurrentFrameCount, 0);
}

// A call on a plain object keeps what its site found for the next call
// there: each call must still run what the name holds now, as the same call
// from a body with a scope of its own (which looks the name up afresh)
// does. Each case traces f(3) twice, changes f, then traces it through the
// site and afresh; an undefined result traces as nothing.
TEST_F(LumoCallsTest, ACallSiteRunsWhatTheNameHoldsNowAsAFreshLookupDoes) {
    using Build = std::function<void(ActionAssembler&)>;
    // name(p) = p op operand
    auto define = [](ActionAssembler& a, const char* name, uint8_t op, int32_t operand) {
        // The parameter is pushed before the operand, so p is the left side: define(a, "f", 0x47,
        // 1) makes f(3) = 3 + 1 = 4.
        a.BeginFunction(name, {"p"}).Push({Constant::Str("p")}).Op(0x1C).Push({Constant::Int(operand)}).Op(op);
        a.Op(0x3E).EndFunction();
    };
    // Assigns f = g. The name goes below the value, which is the order 0x1D takes them in.
    auto rebindToG = [](ActionAssembler& a) { a.Push({Constant::Str("f"), Constant::Str("g")}).Op(0x1C).Op(0x1D); };
    struct Case {
        const char* change;
        Build setup;  // defines f; g(p) = p * 10 and fresh(p) = f(p) are always there
        Build mutate;
        const char* printed;
    };
    // The four parts of the expected text are two runs of the site, one more after the change, and
    // the fresh lookup. For "redefined" that is 3 + 1 twice, then 3 * 2 twice; for "rebound" the
    // last two are g(3) = 30.
    const Case cases[] = {
        {"redefined", [&](ActionAssembler& a) { define(a, "f", 0x47, 1); },
         [&](ActionAssembler& a) { define(a, "f", 0x0C, 2); }, "4|4|6|6|"},
        {"rebound", [&](ActionAssembler& a) { define(a, "f", 0x47, 1); }, rebindToG, "4|4|30|30|"},
        {"deleted", [&](ActionAssembler& a) { define(a, "f", 0x47, 1); },
         [](ActionAssembler& a) { a.Push({Constant::Str("f")}).Op(0x3B).Op(0x17); }, "4|4|||"},
        {"replaced by its own call",
         [&](ActionAssembler& a) {
             // The first call assigns f = g while f's own body is running. That body must still
             // finish and give 3 + 1 = 4, and from the second run on the site has to reach g,
             // giving 30.
             a.BeginFunction("f", {"p"});
             rebindToG(a);
             a.Push({Constant::Str("p")}).Op(0x1C).Push({Constant::Int(1)}).Op(0x47).Op(0x3E).EndFunction();
         },
         [](ActionAssembler&) {}, "4|30|30|30|"},
        {"threw, then redefined",
         [](ActionAssembler& a) { a.BeginFunction("f", {"p"}).Push({Constant::Str("p")}).Op(0x1C).Op(0x2A).EndFunction(); },
         [&](ActionAssembler& a) { define(a, "f", 0x47, 1); }, "caught 3|caught 3|4|4|"},
    };
    auto put = [](LumoValue* owner, const char* name, LumoValue* value) {
        // The key lives on the C++ stack and is passed by address, so it only has to last for the
        // Set() call.
        const ZuString key(name);
        owner->GetPropertyTable()->Set(&key, value);
    };
    for (const Case& c : cases) {
        auto* context = new LumoObject();
        // Level 0 holds the context under this name through all the runs of a case; storing null
        // under the same name at the end lets it go.
        put(Root(), "context", context);
        LumoProgram& setup = Assemble([&](ActionAssembler& a) {
            define(a, "g", 0x0C, 10);
            // fresh(p) forwards its argument to whatever f names at that moment. As a called body
            // it has its own scope, which makes it the reference the cached site is measured
            // against.
            a.BeginFunction("fresh", {"p"}).Push({Constant::Str("p")}).Op(0x1C);
            a.Push({Constant::Int(1), Constant::Str("f")}).Op(0x3D).Op(0x3E).EndFunction();
            c.setup(a);
            a.End();
        });
        LumoProgram& mutator = Assemble([&](ActionAssembler& a) {
            c.mutate(a);
            a.End();
        });
        // try { trace(f(3)) } catch (e) { trace("caught " + e) }, afresh through fresh(3).
        auto caller = [&](bool afresh) -> LumoProgram& {
            // The two callers differ only in the name they call, so a difference in the printed
            // parts comes from how f was found.
            return Assemble([&](ActionAssembler& a) {
                a.BeginTry(1, 0, "e");
                Call(a, afresh ? "fresh" : "f", {Constant::Int(3)});
                a.Op(0x26);
                // Only a throw reaches this block. For f(3) throwing its argument it prints
                // "caught 3", while a normal return skips it.
                a.BeginCatch().Push({Constant::Str("caught "), Constant::Str("e")}).Op(0x1C).Op(0x21).Op(0x26).EndTry();
                a.End();
            });
        };
        // Assembled once and run three times, because the kept lookup belongs to the call site in
        // this program. A newly assembled caller would start with nothing kept and test nothing.
        LumoProgram& cached = caller(false);
        LumoProgram& fresh = caller(true);
        // The order matters: setup defines the functions on the context, two runs let the site
        // find and then reuse f, and only then does the mutator change it.
        Run(setup, context);
        Run(cached, context);
        Run(cached, context);
        Run(mutator, context);
        Run(cached, context);
        Run(fresh, context);
        std::string printed = player.Printed();
        // Removes the 11 characters of the trace prefix wherever they occur, and the loop below
        // turns line ends into bars, so two lines "4" and "6" read as "4|6|".
        for (size_t at; (at = printed.find("LumoTrace: ")) != std::string::npos;) printed.erase(at, 11);
        for (char& ch : printed)
            if (ch == '\n') ch = '|';
        EXPECT_EQ(printed, c.printed) << c.change;
        // Also holds for the case that throws: leaving the body by an exception has to pop its
        // context just as a return does.
        EXPECT_EQ(gLumoActionInterpreter.contextStack.size(), 0) << c.change;
        player.ClearRecords();
        put(Root(), "context", nullptr);
    }
}

// Deep recursion through the site on a plain object, twice: the kept
// lookup gives every nested call the same function.
TEST_F(LumoCallsTest, RecursionThroughACallSiteOnAPlainObjectGivesTheSameResultEachRun) {
    auto* context = new LumoObject();
    const ZuString key("context");
    Root()->GetPropertyTable()->Set(&key, context);
    LumoProgram& define = Assemble([](ActionAssembler& a) {
        test::DefineFib(a);
        a.End();
    });
    LumoProgram& call = Assemble([&](ActionAssembler& a) {
        Call(a, "fib", {Constant::Int(20)});
        a.End();
    });
    // The definition runs on the same context as the calls, so fib becomes a member of that plain
    // object and the recursive calls find it there.
    Run(define, context);
    EXPECT_EQ(Result(call, context), "Integer:6765");
    // The second run starts with what the first one left at the site, so an equal result shows
    // that the kept lookup is still valid after the recursion has unwound.
    EXPECT_EQ(Result(call, context), "Integer:6765");
    EXPECT_EQ(LumoScriptFunction::snRegBlockCurrentFrameCount, 0);
    Root()->GetPropertyTable()->Set(&key, nullptr);
}

TEST_F(LumoCallsTest, CyclesAScriptBuildsThroughClosuresArraysAndMembersAreCollected) {
    // Pushes the value of a variable, which lets the member assignments below be written as
    // object, name, value.
    auto local = [](ActionAssembler& a, const char* name) { a.Push({Constant::Str(name)}).Op(0x1C); };
    LumoProgram& define = Assemble([&](ActionAssembler& a) {
        a.BeginFunction("make", {});
        a.Push({Constant::Str("o"), Constant::Int(0)}).Op(0x43).Op(0x3C);  // var o = {}
        local(a, "o");
        a.Push({Constant::Str("self")});
        local(a, "o");
        a.Op(0x4F);  // o.self = o
        a.Push({Constant::Str("list")});
        local(a, "o");
        // The list takes its count from the top and its elements from below it: o was pushed
        // first, then 7, then the count 2, and the top element 7 becomes index 0.
        a.Push({Constant::Int(7), Constant::Int(2)}).Op(0x42).Op(0x3C);  // var list = [7, o]
        local(a, "o");
        a.Push({Constant::Str("list")});
        local(a, "list");
        a.Op(0x4F);  // o.list = list
        // The name is pushed before the function is defined. An anonymous definition leaves its
        // function on the stack, right above this name, where 0x3C expects the value.
        a.Push({Constant::Str("f")});
        a.BeginFunction("", {});
        // Reading o from the enclosing call makes the closure depend on that call's scope, and the
        // scope holds f itself, which closes one of the cycles.
        ReturnVariable(a, "o");
        a.EndFunction();
        a.Op(0x3C);  // var f = function () { return o; }, its scope holding f
        local(a, "o");
        a.Push({Constant::Str("f")});
        local(a, "f");
        a.Op(0x4F);  // o.f = f
        a.EndFunction().End();
    });
    LumoProgram& call = Assemble([&](ActionAssembler& a) {
        Call(a, "make", {});
        // make returns nothing useful, but its call still pushes a result, which has to be dropped
        // before the program ends.
        a.Op(LumoStream::kPop).End();
    });
    // Walks the collector's list of allocated values, so it counts values that no script can reach
    // any more as well.
    auto countValues = [] {
        int32_t n = 0;
        for (void* v = gpGCPoolManager->FirstAllocated(); v; v = gpGCPoolManager->NextAllocated(v)) ++n;
        return n;
    };
    // make is defined and things are settled before the counts are taken, so the function and its
    // prototype are part of the baseline and not of the five values expected later.
    Run(define, Root());
    Settle();
    player.ClearRecords();
    const int32_t before = countValues();
    const std::vector<int64_t> live = Live();
    Run(call, Root());
    // Lets go of the values queued for release at the end of a run. Without this step the queue
    // could still hold some of them, and the count would not show what the cycles alone keep
    // alive.
    gpReleaseAtEndVector->ReleaseAll();
    // o, list, f, f's prototype and the call's scope, held by their cycles.
    EXPECT_EQ(countValues(), before + 5);
    // Reference counts cannot bring these values to zero because they refer to each other, so the
    // sweep has to find them; the count then falls back by exactly five.
    LumoGC::Sweep();
    EXPECT_EQ(player.Printed(), "Lumo-GC---------------------- Sweeping of 5 objects\n");
    EXPECT_EQ(countValues(), before);
    Settle();
    EXPECT_EQ(Live(), live);
}

TEST_F(LumoCallsTest, AnonymousFunctionsArePushedAndCompositionsPopOrStoreTheResult) {
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        a.Push({Constant::Str("g")});
        a.BeginFunction("", {"p"});
        ReturnVariable(a, "p");
        a.EndFunction();
        a.Op(0x1D);
        // This composition calls g(9) and drops the result itself, so no separate pop follows it.
        a.Push({Constant::Int(9), Constant::Int(1), Constant::Str("g")}).Op(0x5B);
        // The variable name lies beneath the arguments: the action calls g(8) and stores the 8 in
        // r.
        a.Push({Constant::Str("r"), Constant::Int(8), Constant::Int(1), Constant::Str("g")}).Op(0x5C);
        a.Push({Constant::Str("r")}).Op(0x1C).End();
    });
    EXPECT_EQ(Result(p, Root()), "Integer:8");
}

// A function called by name (the call action) and through `call` (a method
// call): however the body ends, both leave the caller the same stack,
// reports and thrown value, and every call stack as it was. "before" is
// traced where the call left nothing.
TEST_F(LumoCallsTest, ABodyEndsTheSameWayForItsCallerWhetherCalledByNameOrThroughCall) {
    // The trace after the call prints whatever is on top of the stack. A body that returns 7 gives
    // "7", an undefined result gives an empty line, and the failing body leaves no result, so the
    // "before" underneath is printed. When a value is thrown the caller stops as well and nothing
    // is traced.
    struct Case {
        const char* name;
        std::function<void(ActionAssembler&)> body;
        std::string traced;
        std::vector<std::string> reports;
        std::string thrown;
    } cases[] = {
        {"returns", [](ActionAssembler& a) { a.PushByte(7).Op(0x3E); }, "7\nafter\n", {}, "<null>"},
        {"ends at its length", [](ActionAssembler& a) { a.PushByte(4).Op(0x17); }, "\nafter\n", {}, "<null>"},
        {"fails", [](ActionAssembler& a) { a.Op(0x0B); }, "before\nafter\n", {"nStackSizeCurrent >= nStackSizePre"},
         "<null>"},
        {"throws", [](ActionAssembler& a) { a.PushByte(5).Op(0x2A); }, "", {}, "Integer:5"},
        {"calls", [](ActionAssembler& a) {
             // A nested call inside the body: g returns 3, adding 1 makes 4, and that is returned
             // to the outer caller.
             a.Push({Constant::Int(0), Constant::Str("g")}).Op(0x3D).Push({Constant::Int(1)}).Op(0x47).Op(0x3E);
         }, "4\nafter\n", {}, "<null>"},
        {"calls a thrower", [](ActionAssembler& a) {
             // The throw happens one call further down, so the value 6 has to pass through f's
             // frame as well before it ends the run.
             a.Push({Constant::Int(0), Constant::Str("h")}).Op(0x3D).Op(0x3E);
         }, "", {}, "Integer:6"},
    };
    // One set of expectations serves both ways of calling, so a difference between them fails
    // under the case name plus the suffix in `where`.
    for (const Case& c : cases)
        for (bool byName : {true, false}) {
            LumoProgram& p = Assemble([&](ActionAssembler& a) {
                a.BeginFunction("g", {}).PushByte(3).Op(0x3E).EndFunction();
                a.BeginFunction("h", {}).PushByte(6).Op(0x2A).EndFunction();
                a.BeginFunction("f", {});
                c.body(a);
                a.EndFunction();
                // Pushed below the call as a marker. It must survive underneath, and it surfaces
                // only if the call leaves no result.
                a.Push({Constant::Str("before")});
                if (byName)
                    a.Push({Constant::Int(0), Constant::Str("f")}).Op(0x3D);
                else
                    a.Push({Constant::Str("this")}).Op(0x1C).Push({Constant::Int(1), Constant::Str("f")}).Op(0x1C)
                        .Push({Constant::Str("call")}).Op(0x52);
                a.Op(0x26).Push({Constant::Str("after")}).Op(0x26).End();
            });
            // The steps of a run are written out here because the thrown value has to be read
            // after RunStream() and before EndActions() closes the run.
            LumoValue** mark = gLumoActionInterpreter.BeginActions();
            gLumoActionInterpreter.RunStream(p.image.data(), Root(), -1, nullptr);
            const std::string where = std::string(c.name) + (byName ? " by name" : " through call");
            EXPECT_EQ(Describe(gLumoActionInterpreter.GetThrownValue()), c.thrown) << where;
            gLumoActionInterpreter.EndActions(nullptr, mark);
            std::string traced, line;
            for (std::istringstream printed(player.Printed()); std::getline(printed, line);)
                if (line.rfind("LumoTrace: ", 0) == 0) traced += line.substr(11) + "\n";
            EXPECT_EQ(traced, c.traced) << where;
            EXPECT_EQ(player.AssertTexts(), test::Reported(c.reports)) << where;
            // The stacks are checked after the run is closed, for bodies that return, fail and
            // throw alike; an entry left here would shift the results of the next case.
            EXPECT_EQ(gLumoActionInterpreter.stack.GetSize(), 0) << where;
            EXPECT_EQ(gLumoActionInterpreter.contextStack.size(), 0) << where;
            EXPECT_EQ(gLumoActionInterpreter.debugStack.GetSize(), 0) << where;
            EXPECT_EQ(LumoScriptFunction::spCurrentFunction, nullptr) << where;
            EXPECT_EQ(LumoScriptFunction::snRegBlockCurrentFrameCount, 0) << where;
            player.ClearRecords();
        }
}

// f calls itself with the same n, so nothing in the script stops it; the interpreter has to end
// the recursion.
TEST_F(LumoCallsTest, EndlessRecursionEndsTheRunAndUnwindsEveryFrame) {
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        a.BeginFunction2("f", 2, 0, {{1, "n"}});
        a.Push({Constant::Register(1), Constant::Int(1), Constant::Str("f")}).Op(0x3D).Op(0x3E);
        a.EndFunction();
        Call(a, "f", {Constant::Int(1)});
        // This trace would run if only the innermost call were given up. That it stays silent
        // shows the whole run ends, the outermost caller included.
        a.Op(0x26).End();
    });
    Run(p, Root());
    EXPECT_EQ(player.Printed().find("LumoTrace"), std::string::npos);
    // The stop is not a script exception, so no thrown value is left pending.
    EXPECT_FALSE(gLumoActionInterpreter.HasThrownValue());
    EXPECT_EQ(gLumoActionInterpreter.stack.GetSize(), 0);
    EXPECT_EQ(gLumoActionInterpreter.contextStack.size(), 0);
    // A remaining frame would point at registers or scopes of calls that have already ended.
    EXPECT_EQ(LumoScriptFunction::spCurrentFrameStack, nullptr);
    player.ClearRecords();
}

}  // namespace

namespace {

TEST_F(LumoCallsTest, MethodsRunWithTheirObjectAsThisAndCallOrApplyTakeItFromTheArguments) {
    LumoCIH* clip = stage.MakeClip("c", stage.GetLevel(0), 1);
    const ZuString tag("tag"), list("list");
    clip->GetPropertyTable()->Set(&tag, LumoNewInteger(10));
    auto* array = new LumoArray();
    array->Push(LumoNewInteger(1));
    array->Push(LumoNewInteger(2));
    clip->GetPropertyTable()->Set(&list, array);
    // f(a, b) = this.tag + a + b
    const auto define = [](ActionAssembler& a) {
        a.BeginFunction("f", {"a", "b"});
        // Reads this.tag first, so the result shows which object the body ran on: with tag 10 and
        // arguments 1 and 2 the sum is 13.
        a.Push({Constant::Str("this")}).Op(0x1C).Push({Constant::Str("tag")}).Op(0x4E);
        a.Push({Constant::Str("a")}).Op(0x1C).Op(0x47).Push({Constant::Str("b")}).Op(0x1C).Op(0x47).Op(0x3E);
        a.EndFunction();
        // Stores the function as member m of clip c. The same function can then be reached as a
        // method or by its own name f.
        a.Push({Constant::Str("c")}).Op(0x1C).Push({Constant::Str("m"), Constant::Str("f")}).Op(0x1C).Op(0x4F);
    };
    struct Case {
        const char* name;
        std::function<void(ActionAssembler&)> call;
    } cases[] = {
        {"method", [](ActionAssembler& a) {
             // A method call takes, from the bottom, the arguments last first, their count, the
             // object and the method name.
             a.Push({Constant::Int(2), Constant::Int(1), Constant::Int(2), Constant::Str("c")}).Op(0x1C);
             a.Push({Constant::Str("m")}).Op(0x52);
         }},
        {"call", [](ActionAssembler& a) {
             // For `call` the object to use as `this` is counted as the first argument, so two
             // real arguments give a count of 3.
             a.Push({Constant::Int(2), Constant::Int(1), Constant::Str("c")}).Op(0x1C);
             a.Push({Constant::Int(3), Constant::Str("f")}).Op(0x1C).Push({Constant::Str("call")}).Op(0x52);
         }},
        {"apply", [](ActionAssembler& a) {
             // For `apply` the arguments come from an array, so the count is 2: the object and the
             // list [1, 2]. The method name in capitals must work as well, and "c.list" is
             // resolved as a path.
             a.Push({Constant::Str("c.list")}).Op(0x1C).Push({Constant::Str("c")}).Op(0x1C);
             a.Push({Constant::Int(2), Constant::Str("f")}).Op(0x1C).Push({Constant::Str("APPLY")}).Op(0x52);
         }},
        {"on undefined", [](ActionAssembler& a) {
             // Calling a method on undefined has to take the argument 7 and its count off the
             // stack and still push an undefined result.
             a.Push({Constant::Int(7), Constant::Int(1)}).Op(0x75).Push({Constant::Str("m")}).Op(0x52);
             a.Push({Constant::Str("13")}).Op(0x47);  // undefined + "13"
         }},
    };
    for (const Case& c : cases) {
        LumoProgram& p = Assemble([&](ActionAssembler& a) {
            define(a);
            c.call(a);
            a.End();
        });
        // Undefined adds to text as an empty string, so this one case ends as the text "13" and
        // the others as the number 13.
        EXPECT_EQ(Result(p, Root()), c.name == std::string("on undefined") ? "String:13" : "Integer:13") << c.name;
    }
}

// Adds nothing to the fixture; it groups the try and with tests under a suite name of their own.
class LumoTryWithTest : public LumoCallsTest {};

// In the flags, 1 stands for a catch block, 2 for a finally block and 4 for catching into a
// register. The register number and the name are both passed, and bit 4 decides which one counts.
TEST_F(LumoTryWithTest, CatchTakesTheThrownValueIntoANameOrARegisterAndFinallyRuns) {
    struct Case {
        uint8_t flags;
        std::string traced;
    } cases[] = {
        {1 | 2, "LumoTrace: 3\nLumoTrace: fin\n"},
        {1 | 2 | 4, "LumoTrace: 3\nLumoTrace: fin\n"},
    };
    for (const Case& c : cases) {
        LumoProgram& p = Assemble([&](ActionAssembler& a) {
            // Throws 3; the trace of 9 behind the throw must not run, which is why 9 is missing
            // from the expected text.
            a.BeginTry(c.flags, 1, "e").PushByte(3).Op(0x2A).PushByte(9).Op(0x26);
            a.BeginCatch();
            if (c.flags & 4)
                a.Push({Constant::Register(1)}).Op(0x26);
            else
                a.Push({Constant::Str("e")}).Op(0x1C).Op(0x26);
            a.BeginFinally().Push({Constant::Str("fin")}).Op(0x26).EndTry().End();
        });
        Run(p, Root());
        EXPECT_EQ(player.Printed(), c.traced);
        EXPECT_FALSE(gLumoActionInterpreter.HasThrownValue());
        player.ClearRecords();
    }
}

// Without a catch block the thrown 1 is set aside while the finally block runs, then thrown again.
// If finally throws 2 itself, that value replaces the 1.
TEST_F(LumoTryWithTest, FinallyRethrowsAValueSetAsideUnlessItThrowsAnew) {
    struct Case {
        bool throwInFinally;
        std::string thrown;
    } cases[] = {{false, "Integer:1"}, {true, "Integer:2"}};
    for (const Case& c : cases) {
        LumoProgram& p = Assemble([&](ActionAssembler& a) {
            // The flags name only a finally block, yet BeginCatch() is still called, with nothing
            // in it, before BeginFinally().
            a.BeginTry(2, 0, "").PushByte(1).Op(0x2A).BeginCatch().BeginFinally();
            if (c.throwInFinally) a.PushByte(2).Op(0x2A);
            a.EndTry().Push({Constant::Str("after")}).Op(0x26).End();
        });
        LumoValue** mark = gLumoActionInterpreter.BeginActions();
        gLumoActionInterpreter.RunStream(p.image.data(), Root(), -1, nullptr);
        // Read before EndActions(), while the value that escaped the block is still pending in the
        // interpreter.
        EXPECT_EQ(Describe(gLumoActionInterpreter.GetThrownValue()), c.thrown);
        gLumoActionInterpreter.EndActions("test", mark);
        // In both cases a value is still thrown when the block ends, so the actions behind it must
        // not run.
        EXPECT_EQ(player.Printed().find("after"), std::string::npos);
        player.ClearRecords();
    }
}

// A value thrown two calls down is caught by the try block around the
// first call, and the run goes on after the block.
TEST_F(LumoTryWithTest, AValueThrownInACalledBodyIsCaughtAroundTheCall) {
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        a.BeginFunction("h", {}).PushByte(6).Op(0x2A).EndFunction();
        a.BeginFunction("f", {}).Push({Constant::Int(0), Constant::Str("h")}).Op(0x3D).Op(0x3E).EndFunction();
        // The trace behind the call belongs to the try block, so it is skipped when the value
        // arrives from two calls down, and 6 is printed once, by the catch block.
        a.BeginTry(1, 0, "e").Push({Constant::Int(0), Constant::Str("f")}).Op(0x3D).Op(0x26);
        a.BeginCatch().Push({Constant::Str("e")}).Op(0x1C).Op(0x26).EndTry();
        a.Push({Constant::Str("after")}).Op(0x26).End();
    });
    Run(p, Root());
    EXPECT_EQ(player.Printed(), "LumoTrace: 6\nLumoTrace: after\n");
    EXPECT_FALSE(gLumoActionInterpreter.HasThrownValue());
    // The contexts of h and f are both gone although neither of them returned normally.
    EXPECT_EQ(gLumoActionInterpreter.contextStack.size(), 0);
    player.ClearRecords();
}

TEST_F(LumoTryWithTest, WithReadsNamesOnTheTargetAndSkipsItsBlockOnUndefined) {
    LumoCIH* clip = stage.MakeClip("c", stage.GetLevel(0), 1);
    const ZuString key("w");
    clip->GetPropertyTable()->Set(&key, LumoNewInteger(4));
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        // The target is given as the text "c" and resolved to the clip. Inside the block w is then
        // found on that clip and traces 4.
        a.Push({Constant::Str("c")}).BeginWith().Push({Constant::Str("w")}).Op(0x1C).Op(0x26).EndWith();
        // The same lookup outside the block finds nothing and traces an empty line, which shows
        // that the scope ended with the block.
        a.Push({Constant::Str("w")}).Op(0x1C).Op(0x26);
        // With undefined as its target the whole block is jumped over, so "skipped" never appears.
        a.Op(0x75).BeginWith().Push({Constant::Str("skipped")}).Op(0x26).EndWith().End();
    });
    Run(p, Root());
    EXPECT_EQ(player.Printed(), "LumoTrace: 4\nLumoTrace: \n");
    player.ClearRecords();
}

}  // namespace

namespace {

class LumoFunctionLifeTest : public LumoCallsTest {
protected:
    // Gives null if the name is missing or holds something other than a script function. The
    // pointer comes straight from the owner's table and no reference is added, so it should not be
    // used after the name is changed or cleared.
    LumoScriptFunction* Function(LumoValue* owner, const char* name) {
        const ZuString key(name);
        LumoValue* value = owner->GetPropertyTable()->Lookup(&key);
        return value && value->isScriptFunction() ? static_cast<LumoScriptFunction*>(value) : nullptr;
    }
};

// Only state 1 counts as running: there the call returns 3 and the function stays bound to the
// level. In states 0 and 2 the call gives undefined and the binding is dropped.
TEST_F(LumoFunctionLifeTest, ACallOnALevelThatIsNotRunningDropsTheBindingButKeepsTheMovie) {
    LumoCIH* level = stage.GetLevel(0);
    const uint32_t zombies = level->GetZombieCount();
    struct Case {
        int32_t state;
        std::string result;
    } cases[] = {{1, "Integer:3"}, {0, "undefined"}, {2, "undefined"}};
    for (const Case& c : cases) {
        LumoProgram& p = Assemble([&](ActionAssembler& a) {
            a.BeginFunction("f", {}).PushByte(3).Op(0x3E).EndFunction();
            Call(a, "f", {});
            a.End();
        });
        stage.levelStates[level] = c.state;
        EXPECT_EQ(Result(p, level), c.result) << c.state;
        // The forced state is taken back before the function is examined, so it applies to the run
        // alone.
        stage.levelStates.clear();
        LumoScriptFunction* f = Function(level, "f");
        ASSERT_NE(f, nullptr);
        // Compares two truth values: the function must be bound exactly when the state was 1.
        EXPECT_EQ(f->GetCIH() == level, c.state == 1) << c.state;
        // The parent movie is kept apart from the binding and stays even after the binding has
        // been dropped.
        EXPECT_EQ(f->GetParentAnim(), level);
        // The live function adds one to the level's zombie count. Each case redefines f, so the
        // count stays one above the start and does not grow with the cases.
        EXPECT_EQ(level->GetZombieCount(), zombies + 1);
    }
    const ZuString key("f");
    // Removing the last reference to f must also give back its hold on the level, which the count
    // shows after settling.
    level->GetPropertyTable()->Set(&key, nullptr);
    Settle();
    EXPECT_EQ(level->GetZombieCount(), zombies);
}

TEST_F(LumoFunctionLifeTest, ACopyIsBoundToItsNewClipAndSharesItsPrototype) {
    LumoCIH* source = stage.MakeClip("a", stage.GetLevel(0), 1);
    LumoCIH* target = stage.MakeClip("b", stage.GetLevel(0), 2);
    const ZuString tag("tag");
    // The two clips hold different tags, so the value returned by a call tells which clip the
    // function is bound to.
    source->GetPropertyTable()->Set(&tag, LumoNewInteger(1));
    target->GetPropertyTable()->Set(&tag, LumoNewInteger(2));
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        a.BeginFunction2("f", 1, 0, {}).Push({Constant::Str("tag")}).Op(0x1C).Op(0x3E).EndFunction().End();
    });
    // Running on the source clip defines f there; the copy for the other clip is made from that
    // function.
    Run(p, source);
    LumoScriptFunction* f = Function(source, "f");
    ASSERT_NE(f, nullptr);
    LumoScriptFunction* copy = f->Clone(target);
    ASSERT_NE(copy, nullptr);
    // No table holds the copy, so the test takes a reference of its own and gives it back at the
    // end.
    copy->AddRef();
    EXPECT_EQ(copy->getVtblIndex(), uint32_t(LumoVFT_ScriptFunction2));
    EXPECT_STREQ(copy->GetName(), "f");
    EXPECT_EQ(copy->GetCIH(), target);
    // The link is compared by pointer: the copy must use the very same prototype object, not an
    // equal one.
    EXPECT_EQ(copy->GetPropertyTable()->GetPrototypeLink(), f->GetPropertyTable()->GetPrototypeLink());
    // A direct call leaves its result on the interpreter's stack, where it is read and then
    // popped. It is 2, the target's tag, and not the 1 of the clip f came from.
    gLumoActionInterpreter.CallFunction(target, copy, 0);
    EXPECT_EQ(Describe(gLumoActionInterpreter.stack.Top()), "Integer:2");
    gLumoActionInterpreter.Pop();
    copy->Release();
}

TEST_F(LumoFunctionLifeTest, ClipEventCodeRunsAsACallToItsEndAndRefusesCopiesAndArguments) {
    LumoCIH* clip = stage.MakeClip("c", stage.GetLevel(0), 1);
    // The code has no function definition around it. It sets a variable and stops at its End
    // action, so the variable on the clip is the only sign that it ran.
    LumoProgram& p = Assemble([&](ActionAssembler& a) { a.Push({Constant::Str("loaded"), Constant::Int(1)}).Op(0x1D).End(); });
    auto* onLoad = new LumoScriptFunctionByteCode(p.image.data(), -1, 0, nullptr, "onLoad", clip, nullptr);
    onLoad->AddRef();
    // Code built this way has no prototype object, unlike the functions that a script defines.
    EXPECT_EQ(onLoad->GetPropertyTable()->GetPrototypeLink(), nullptr);
    LumoValue** mark = gLumoActionInterpreter.BeginActions();
    gLumoActionInterpreter.CallFunction(clip, onLoad, 0);
    gLumoActionInterpreter.EndActions("test", mark);
    const ZuString loaded("loaded");
    EXPECT_EQ(Describe(clip->GetPropertyTable()->Lookup(&loaded)), "Integer:1");
    // Each refusal raises one report: Clone() gives null with the first, and SetArgument() adds
    // the second.
    EXPECT_EQ(onLoad->Clone(clip), nullptr);
    onLoad->SetArgument(gpUndefinedValue, 0);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"false", "false"}));
    player.ClearRecords();
    onLoad->Release();
}

}  // namespace

namespace {

class LumoMethodCallTest : public LumoCallsTest {
protected:
    // The list is static and outlives the fixture, so it is emptied to keep one test's records,
    // and pointers to its objects, out of the next.
    ~LumoMethodCallTest() override { sSeen.clear(); }
    // Records what a native method sees: its this object, the this stack
    // depth and the class flag of a plain this object.
    struct Seen {
        LumoValue* self;
        int32_t thisDepth;
        bool classFlag;
    };
    // Static because Record() is handed over as a plain function and has no fixture object to
    // write to.
    static inline std::vector<Seen> sSeen;
    static LumoValue* Record(LumoValue* pThis, int32_t) {
        // The class flag is read only after isObject() has confirmed the type, since the cast
        // itself checks nothing; for any other `this`, null included, the flag stays false.
        const bool flag = pThis && pThis->isObject() && static_cast<LumoObject*>(pThis)->GetClassFlag();
        sSeen.push_back({pThis, gLumoActionInterpreter.thisStack.size(), flag});
        return gpUndefinedValue;
    }
    // Storing null takes the name away again; the tests use that to undo their changes.
    void Put(LumoValue* owner, const char* name, LumoValue* value) {
        const ZuString key(name);
        owner->GetPropertyTable()->Set(&key, value);
    }
};

TEST_F(LumoMethodCallTest, ACallWhoseCountIsNoNumberTakesItAsThisOrFromBelowTheCount) {
    LumoCIH* clip = stage.MakeClip("c", stage.GetLevel(0), 1);
    Put(clip, "tag", LumoNewInteger(10));
    // f(a, b) = this.tag + a + b; g() = this.tag
    const auto define = [](ActionAssembler& a) {
        a.BeginFunction("f", {"a", "b"});
        a.Push({Constant::Str("this")}).Op(0x1C).Push({Constant::Str("tag")}).Op(0x4E);
        a.Push({Constant::Str("a")}).Op(0x1C).Op(0x47).Push({Constant::Str("b")}).Op(0x1C).Op(0x47).Op(0x3E);
        a.EndFunction();
        a.BeginFunction("g", {});
        a.Push({Constant::Str("this")}).Op(0x1C).Push({Constant::Str("tag")}).Op(0x4E).Op(0x3E);
        a.EndFunction();
    };
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        define(a);
        // count 3 on top, this below it, then the arguments 1 and 2; the count slot holds a text
        a.Push({Constant::Int(2), Constant::Int(1), Constant::Str("c")}).Op(0x1C);
        // From the top below f lie the text "x", the 3, clip c, then 1 and 2. As "x" is no number,
        // the count is taken from below it: 3 covers `this` and two arguments, and 10 + 1 + 2 =
        // 13.
        a.Push({Constant::Int(3), Constant::Str("x"), Constant::Str("f")}).Op(0x1C).Push({Constant::Str("call")}).Op(0x52);
        a.End();
    });
    EXPECT_EQ(Result(p, Root()), "Integer:13");
    LumoProgram& q = Assemble([&](ActionAssembler& a) {
        define(a);
        // Here the place of the count holds the clip itself. It is taken as `this` with no
        // arguments, so g() returns the clip's tag 10.
        a.Push({Constant::Int(0), Constant::Str("c")}).Op(0x1C);
        a.Push({Constant::Str("g")}).Op(0x1C).Push({Constant::Str("call")}).Op(0x52).End();
    });
    EXPECT_EQ(Result(q, Root()), "Integer:10");
}

TEST_F(LumoMethodCallTest, ThePopAndShiftResultIsReleasedByTheFunctionThatRanWhateverItsName) {
    auto* array = new LumoArray();
    const ZuString popName("pop");
    LumoValue* take = array->GetNativeMember(array, &popName);
    // The array hands out one shared method object for pop, so storing it under other names below
    // still leads to the same function.
    ASSERT_EQ(take, LumoArray::spPopMethod);
    // One element for each case, all with the same value, so the expected result does not depend
    // on the order of the cases.
    for (int i = 0; i < 3; ++i) array->Push(LumoNewInteger(42));
    Put(array, "other", take);
    Put(Root(), "arr", array);
    Put(Root(), "take", take);
    struct Case {
        const char* name;
        std::function<void(ActionAssembler&)> call;
    } cases[] = {
        {"pop", [](ActionAssembler& a) { a.Push({Constant::Int(0), Constant::Str("arr")}).Op(0x1C).Push({Constant::Str("pop")}).Op(0x52); }},
        {"other name", [](ActionAssembler& a) { a.Push({Constant::Int(0), Constant::Str("arr")}).Op(0x1C).Push({Constant::Str("other")}).Op(0x52); }},
        {"call", [](ActionAssembler& a) {
             // Calls the method through a variable, with the array as the counted `this` argument;
             // neither the word pop nor the array appears as the target of the call.
             a.Push({Constant::Str("arr")}).Op(0x1C).Push({Constant::Int(1), Constant::Str("take")}).Op(0x1C);
             a.Push({Constant::Str("call")}).Op(0x52);
         }},
    };
    for (const Case& c : cases) {
        LumoProgram& p = Assemble([&](ActionAssembler& a) {
            c.call(a);
            a.End();
        });
        LumoValue** mark = gLumoActionInterpreter.BeginActions();
        // The result is left on the stack on purpose, so that its reference count can be read
        // before the run is closed.
        gLumoActionInterpreter.RunStream(p.image.data(), Root(), int32_t(p.image.size()), nullptr);
        LumoValue* result = gLumoActionInterpreter.stack.Top();
        EXPECT_EQ(Describe(result), "Integer:42") << c.name;
        // The array has given the element up, so the stack must be its one owner. A count of 2
        // would mean that the reference pop handed over was not released.
        EXPECT_EQ(result->getRefCount(), 1u) << c.name;
        gLumoActionInterpreter.stack.PopN(gLumoActionInterpreter.stack.GetSize());
        gLumoActionInterpreter.EndActions("test", mark);
    }
    Put(Root(), "arr", nullptr);
    Put(Root(), "take", nullptr);
}

TEST_F(LumoMethodCallTest, ClassObjectsGoOnTheThisStackForTheCallAndMovieClipMethodsRunOnTheCaller) {
    // The class prototypes keep their tables' storage once they held a member.
    for (LumoValue* prototype : {static_cast<LumoValue*>(gpObjectPrototype), static_cast<LumoValue*>(gpMovieClipPrototype)}) {
        Put(prototype, "m", gpUndefinedValue);
        Put(prototype, "m", nullptr);
    }
    // Has to come after the prototypes have grown their storage; taken earlier, the baseline would
    // make that storage look like something the test left behind.
    Rebaseline();
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        a.BeginFunction("Foo", {}).EndFunction();
        // Makes o = new Foo(). The name o waits at the bottom while the object is created from the
        // count 0 and the class name above it.
        a.Push({Constant::Str("o"), Constant::Int(0), Constant::Str("Foo")}).Op(0x40).Op(0x1D);
        a.Push({Constant::Int(0), Constant::Str("o")}).Op(0x1C).Push({Constant::Str("m")}).Op(0x52).Op(0x17);
        a.Push({Constant::Int(0), Constant::Str("plain")}).Op(0x1C).Push({Constant::Str("m")}).Op(0x52).Op(0x17);
        // Calls the method on the MovieClip prototype itself, which is not a clip that could serve
        // as `this`.
        a.Push({Constant::Int(0), Constant::Str("MovieClip")}).Op(0x1C).Push({Constant::Str("prototype")}).Op(0x4E);
        a.Push({Constant::Str("m")}).Op(0x52).Op(0x17).End();
    });
    auto* record = new LumoNativeFunction(Record);
    auto* plain = new LumoObject();
    plain->SetProto(gpObjectPrototype);
    Put(Root(), "plain", plain);
    Put(gpObjectPrototype, "m", record);
    Put(gpMovieClipPrototype, "m", record);
    Run(p, Root());
    // The records follow the order of the calls in the program: o, then plain, then the MovieClip
    // prototype. The count is asserted first because the lines below index the list.
    ASSERT_EQ(sSeen.size(), 3u);
    // Only the object made from a class is put on the `this` stack during its call; the plain
    // object sees a depth of 0 although it finds the same method.
    EXPECT_EQ(sSeen[0].thisDepth, 1);
    EXPECT_TRUE(sSeen[0].classFlag);
    EXPECT_EQ(sSeen[1].thisDepth, 0);
    // The prototype is replaced by the object the program runs on, here level 0.
    EXPECT_EQ(sSeen[2].self, Root());
    EXPECT_EQ(gLumoActionInterpreter.thisStack.size(), 0);
    // The prototypes are shared beyond this test, so the recording method must not stay on them.
    Put(gpObjectPrototype, "m", nullptr);
    Put(gpMovieClipPrototype, "m", nullptr);
    Put(Root(), "plain", nullptr);
    Put(Root(), "o", nullptr);
}

// A run on a plain object finds its super two links up; a method called on
// that object at the outermost call runs on the run's `this` instead.
TEST_F(LumoMethodCallTest, AMethodCalledOnTheRunsSuperRunsOnItsThis) {
    auto* record = new LumoNativeFunction(Record);
    auto* context = new LumoObject();
    auto* parent = new LumoObject();
    auto* super = new LumoObject();
    // The chain is context, parent, super; m sits only on the last, so the method must be found
    // there.
    context->SetProto(parent);
    parent->SetProto(super);
    super->SetProtoOverridden(true);
    Put(super, "m", record);
    // Holding the context on level 0 keeps the whole chain alive, since each object is reached
    // through the one before it.
    Put(Root(), "context", context);
    LumoProgram& p = Assemble([](ActionAssembler& a) {
        a.Push({Constant::Int(0), Constant::Str("super")}).Op(0x1C).Push({Constant::Str("m")}).Op(0x52).Op(0x17);
        a.End();
    });
    Run(p, context);
    ASSERT_EQ(sSeen.size(), 1u);
    // The method was looked up on super, but it must receive the context the run started on, not
    // the object it was found on.
    EXPECT_EQ(sSeen[0].self, context);
    EXPECT_EQ(gLumoActionInterpreter.thisStack.size(), 0);
    Put(Root(), "context", nullptr);
}

}  // namespace
