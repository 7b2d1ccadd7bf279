/*
 * Runs action streams through the interpreter and checks the value, traces, reports and stack
 * depth each leaves. A stream comes from ActionAssembler, from handwritten bytes or from a file,
 * and must be bound before RunStream will execute it. Run and Result do this for a whole program,
 * while tests that choose a length or look at the stack themselves bracket RunStream with
 * BeginActions and EndActions. Reports gather in player, so tests read the expected ones and clear
 * them before the next step. Several tests compare two spellings of one script, because
 * neighbouring actions may run as one step yet must count and stop as two.
 */
#include "lumo/lumointerpreter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <fstream>
#include <iterator>

#include "lumo/cih.h"
#include "tests/lumo/lumointerpretertest.h"

namespace {

using lumoasm::ActionAssembler;
using lumoasm::Constant;
using test::LumoProgram;

class LumoInterpreterTest : public test::LumoInterpreterTest {
protected:
    struct BudgetCase {
        uint32_t budget;
        bool ended;
    };
    // Runs `p` under each budget: an ended run reports once, a finished one
    // not at all. The default budget is back afterwards.
    void ExpectBudgets(LumoProgram& p, std::initializer_list<BudgetCase> cases) {
        for (const BudgetCase c : cases) {
            gLumoActionInterpreter.SetActionBudget(c.budget);
            Run(p);
            EXPECT_EQ(player.AssertTexts().size(), test::Reported(c.ended ? 1 : 0)) << c.budget;
            player.ClearRecords();
        }
        // The budget sits in the global interpreter, so a small one left behind would cut short
        // whatever runs next.
        gLumoActionInterpreter.SetActionBudget(LumoActionInterpreter::kDefaultActionBudget);
    }
};

TEST_F(LumoInterpreterTest, TheTableHas131LiveRowsAndEveryOtherByteIsRefused) {
    int live = 0;
    for (uint32_t op = 0; op < LumoStream::kTableSize; ++op)
        if (sGlobalTable[op].mCheckAlignment == int32_t(op)) {
            ++live;
            EXPECT_NE(sGlobalTable[op].mHandler, nullptr);
        } else {
            EXPECT_EQ(sGlobalTable[op].mCheckAlignment, -1);
        }
    EXPECT_EQ(live, 131);

    // Starts at 1 because the byte 0 is the end of a stream.
    for (uint32_t op = 1; op < 256; ++op) {
        if (LumoStream::IsLiveOpcode(op)) continue;
        // The valid 0x09 in front moves the bad byte to offset 1, so the printed offset must be
        // that of the action and not of the stream's start.
        LumoProgram& p = Assemble([&](ActionAssembler& a) { a.Op(0x09).Op(uint8_t(op)).End(); });
        EXPECT_FALSE(p.bound) << op;
    }
    // A build where kReportsChecks is false records no asserts and leaves the loop below nothing
    // to compare, but the fault is printed either way.
    ASSERT_EQ(player.asserts.empty(), !test::kReportsChecks);
    for (const std::string& text : player.AssertTexts())
        EXPECT_EQ(text, "sGlobalTable[eAction].mCheckAlignment == eAction");
    EXPECT_NE(player.Printed().find("fault at offset 0x1: sGlobalTable"), std::string::npos);
    player.ClearRecords();
}

TEST_F(LumoInterpreterTest, MalformedStreamsAreRefusedWithTheirOffsetAndKeepNothing) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;  // one stream at offset 0, the image is the code itself
        const char* fault;
    };
    // Writes the lowest byte first, the order in which the image stores its numbers: word(400) is
    // 0x90, 0x01, 0, 0.
    auto word = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // A record of words starts at the next multiple of four, so three filler bytes follow an
    // opcode at offset 0. The offsets point into the image itself: in "text without NUL" offset 8
    // is the "a" right behind the record, and the image stops after "b". In "items past image"
    // five 4-byte items from offset 8 would reach 28 in an image of 13 bytes.
    const Case cases[] = {
        {"no end", {0x09, 0x09}, "the stream runs past the end of the image"},
        {"operand cut", {0xB7, 1, 2}, "the operand runs past the end of the image"},
        {"text past image", cat({{0xA1, 0, 0, 0}, word(400), {0}}), "(unsigned)pData->szStringToBePushed < 0xfffff"},
        {"text offset too big", cat({{0xA1, 0, 0, 0}, word(0xFFFFF), {0}}), "(unsigned)pData->szStringToBePushed < 0xfffff"},
        {"text without NUL", cat({{0xA1, 0, 0, 0}, word(8), {'a', 'b'}}), "(unsigned)pData->szStringToBePushed < 0xfffff"},
        {"with past image", cat({{0x94, 0, 0, 0}, word(100), {0}}), "the with-block runs past the end of the image"},
        {"body past image", cat({{0x9B, 0, 0, 0}, word(0), word(0), word(0), word(99), word(0), word(0), {0}}),
         "the function body runs past the end of the image"},
        {"params past image", cat({{0x9B, 0, 0, 0}, word(0), word(3), word(40), word(0), word(0), word(0), {0}}),
         "(unsigned)pData->aszParams < 0xfffff"},
        {"try past image", cat({{0x8F, 0, 0, 0}, word(10), word(10), word(0), word(4), word(0), {0}}),
         "the try blocks run past the end of the image"},
        {"items past image", cat({{0x96, 0, 0, 0}, word(5), word(8), {0}}), "the item list runs past the end of the image"},
        {"item out of order", cat({{0x96, 0, 0, 0}, word(1), word(12), word(3), {0}}),
         "nConstTableIndex == *pnCurrentConstantIndex"},
    };
    lumoasm::ConstantFileBuilder pool;
    pool.Add(Constant::Int(1));
    const std::vector<uint8_t> constants = pool.Bytes();
    for (const Case& c : cases) {
        programs.push_back(LumoProgram{c.code, constants, 0, false});
        LumoProgram& p = programs.back();
        const std::vector<uint8_t> before = p.image;
        // The counter numbers items across streams. A refused stream that moved it would put the
        // numbers of the next stream out of step.
        const uint32_t counterBefore = counter;
        EXPECT_FALSE(Bind(p, &counter)) << c.name;
        EXPECT_EQ(counter, counterBefore) << c.name;
        EXPECT_EQ(p.image, before) << c.name;
        EXPECT_EQ(player.AssertTexts(), test::Reported({c.fault})) << c.name;
        EXPECT_NE(player.Printed().find("refused the action stream at offset 0x0"), std::string::npos) << c.name;
        player.ClearRecords();
        // Runs the refused stream all the same: the interpreter has to notice that it is not bound
        // and report it, not read the broken bytes. The length -1 asks for a run without a bound.
        LumoValue** mark = gLumoActionInterpreter.BeginActions();
        gLumoActionInterpreter.RunStream(p.image.data(), nullptr, -1, nullptr);
        gLumoActionInterpreter.EndActions("refused", mark);
        EXPECT_EQ(player.AssertTexts(), test::Reported({"RunStream: the stream is not bound"})) << c.name;
        player.ClearRecords();
    }
}

TEST_F(LumoInterpreterTest, ABindingWithoutMemoryForItsDecodedItemsRefusesTheStreamAndKeepsNothing) {
    lumoasm::ConstantFileBuilder pool;
    lumoasm::ActionAssembler a(pool);
    a.Push({Constant::Int(40), Constant::Int(2)}).Op(0x47).End();
    programs.push_back(LumoProgram{a.Finish(), pool.Bytes(), 0, false});
    LumoProgram& p = programs.back();
    // Taken before the failing bind and compared after it, so anything the attempt allocated and
    // did not give back shows.
    const std::vector<int64_t> live = Live();
    const uint32_t counterBefore = counter;
    auto* const hostAlloc = gLumoFuncs.pfnMemAlloc;
    // Every request to the host for memory fails while this is in place, which is just the one
    // call to Bind.
    gLumoFuncs.pfnMemAlloc = [](uint32_t) -> void* { return nullptr; };
    const bool bound = Bind(p, &counter);
    // Put back before the first check: the second Bind below needs working memory.
    gLumoFuncs.pfnMemAlloc = hostAlloc;
    EXPECT_FALSE(bound);
    EXPECT_EQ(counter, counterBefore);
    EXPECT_EQ(LumoFindBoundStream(p.image.data()), nullptr);
    EXPECT_EQ(Live(), live);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"no memory for the decoded items"}));
    EXPECT_NE(player.Printed().find("refused the action stream at offset 0x0"), std::string::npos);
    player.ClearRecords();
    // With memory the same stream binds and runs.
    p.bound = Bind(p, &counter);
    ASSERT_TRUE(p.bound);
    EXPECT_EQ(Result(p), "Integer:42");
}

TEST_F(LumoInterpreterTest, BadConstantEntriesAreRefused) {
    // Type 2 is no constant kind; a string whose text has no NUL runs off the file.
    for (uint32_t type : {2u, 9u}) {
        lumoasm::ConstantFileBuilder pool;
        ActionAssembler a(pool);
        a.Push({Constant::Int(1)}).End();
        programs.push_back(LumoProgram{a.Finish(), pool.Bytes(), 0, false});
        LumoProgram& p = programs.back();
        // The type of the first entry is the 32-bit word at byte 32 of the constant file; the
        // assembler wrote a valid one, and only this word is spoiled.
        std::memcpy(p.constants.data() + 32, &type, 4);
        EXPECT_FALSE(Bind(p));
        EXPECT_EQ(player.AssertTexts(), test::Reported({"pAtom"}));
        player.ClearRecords();
    }
    lumoasm::ConstantFileBuilder pool;
    ActionAssembler a(pool);
    a.Push({Constant::Str("abc")}).End();
    programs.push_back(LumoProgram{a.Finish(), pool.Bytes(), 0, false});
    LumoProgram& p = programs.back();
    // The only string ends the file, so losing one byte takes its terminator and nothing else.
    p.constants.pop_back();  // the NUL
    EXPECT_FALSE(Bind(p));
    EXPECT_EQ(player.AssertTexts(),
              test::Reported({"(unsigned)aConstantFile->aConstants[nConstTableIndex].szString < 0xfffff"}));
    player.ClearRecords();
}

TEST_F(LumoInterpreterTest, BindingNumbersItemsInStreamOrderAndLeavesTheBytesAlone) {
    lumoasm::ConstantFileBuilder pool;
    ActionAssembler a(pool);
    a.ConstantPool({Constant::Str("x"), Constant::Float(2.5f)}).Op(0x09).End();
    // Remembers where the second stream starts; both streams are written into one image and share
    // one constant file.
    const uint32_t second = a.Here();
    a.BeginFunction("f", {"p", "q"}).Push({Constant::Lookup(1)}).Op(LumoStream::kReturn).EndFunction();
    a.BeginTry(1, 0, "e").Op(0x09).BeginCatch().Op(0x09).BeginFinally().EndTry();
    a.Push({Constant::Int(7), Constant::Str("x"), Constant::Bool(true), Constant::Undefined(), Constant::Register(3)});
    a.GetURL("u", "w").TextOp(0xA1, "text").End();
    programs.push_back(LumoProgram{a.Finish(), pool.Bytes(), 0, false});
    LumoProgram& first = programs.back();
    const std::vector<uint8_t> image = first.image;
    ASSERT_TRUE(Bind(first, &counter));
    first.bound = true;
    // The two entries of the constant pool are the first stream's items.
    EXPECT_EQ(counter, 2u);
    programs.push_back(LumoProgram{first.image, first.constants, second, false});
    // The second stream lives in its own copy of the image; its items continue the count.
    LumoProgram& later = programs.back();
    ASSERT_TRUE(Bind(later, &counter));
    later.bound = true;
    // Six more items: the lookup in the function's body and the five of the later push. The second
    // "x" gets a number of its own, while parameter names, the catch name and the texts of GetURL
    // and TextOp are not counted.
    EXPECT_EQ(counter, 8u);
    // Refused without touching the counter, so binding twice cannot number a stream twice.
    EXPECT_FALSE(Bind(later, &counter));  // bound already
    EXPECT_EQ(counter, 8u);
    player.ClearRecords();
    UnbindAll();
    // The bytes are compared after binding and unbinding, so neither step may leave a decoded
    // pointer or number in the image.
    EXPECT_EQ(first.image, image);
    EXPECT_EQ(later.image, image);
}

TEST_F(LumoInterpreterTest, RunsLeaveOneValueBoundedAndNoneUnbounded) {
    LumoProgram& empty = Assemble([](ActionAssembler& a) { a.End(); });
    Run(empty);
    EXPECT_EQ(gLumoActionInterpreter.stack.GetSize(), 0);
    EXPECT_EQ(Result(empty), "undefined");

    LumoProgram& three = Assemble([](ActionAssembler& a) {
        a.PushByte(1).PushByte(2).PushByte(3).Op(LumoStream::kReturn).PushByte(4).End();
    });
    // Return ends the stream before the push of 4. Of 1, 2 and 3 the answer is the first value
    // pushed, not the top one.
    EXPECT_EQ(Result(three), "Integer:1");
    Run(three);
    EXPECT_EQ(gLumoActionInterpreter.stack.GetSize(), 0);

    // A length of 0 reads one opcode, finds it past the length and gives undefined.
    LumoValue** mark = gLumoActionInterpreter.BeginActions();
    gLumoActionInterpreter.RunStream(three.image.data(), nullptr, 0, nullptr);
    ASSERT_EQ(gLumoActionInterpreter.stack.GetSize(), 1);
    EXPECT_EQ(gLumoActionInterpreter.stack.Top(), gpUndefinedValue);
    gLumoActionInterpreter.stack.Pop();
    gLumoActionInterpreter.EndActions("test", mark);
    // The run must also have unwound its context and put the frame base back, or the next run
    // would see the wrong bottom of the stack.
    EXPECT_EQ(gLumoActionInterpreter.contextStack.size(), 0);
    EXPECT_EQ(gLumoActionInterpreter.mnStackFrameBase, 0);
}

TEST_F(LumoInterpreterTest, PushItemsResolveLookupsAndRegisters) {
    LumoProgram& p = Assemble([](ActionAssembler& a) {
        a.ConstantPool({Constant::Str("pooled")});
        // Storing to a register leaves the value on the stack, so the pop is what clears it; the
        // same trio appears throughout the tests below.
        a.PushByte(42).U32Op(LumoStream::kStoreRegister, 2).Op(LumoStream::kPop);
        a.Push({Constant::Int(1), Constant::Lookup(0), Constant::Register(2), Constant::Lookup(9)});
        a.Op(0x4D).Op(0x4D);  // two swaps change nothing
        // The traces take values from the top: the lookup past the pool comes first and prints as
        // empty, then the register's 42, then "pooled", then 1.
        a.Op(0x26).Op(0x26).Op(0x26).Op(0x26).End();
    });
    Run(p);
    EXPECT_EQ(player.Printed(), "LumoTrace: \nLumoTrace: 42\nLumoTrace: pooled\nLumoTrace: 1\n");
}

TEST_F(LumoInterpreterTest, OperandsAreFoundAtEveryAlignmentPhase) {
    for (int phase = 0; phase < 4; ++phase) {
        LumoProgram& p = Assemble([&](ActionAssembler& a) {
            // Each 0x09 is a single byte, so 0 to 3 of them shift the following operands through
            // the four positions an address can have within a word.
            for (int i = 0; i < phase; ++i) a.Op(0x09);
            a.PushLong(-5).U32Op(LumoStream::kStoreRegister, 1).Op(0x17);
            ActionAssembler::Label skip = a.NewLabel();
            a.Branch(LumoStream::kJump, skip).PushByte(99).Bind(skip);
            // The register gives -5 and adding -300 makes -305; appending "t" and then 0.5 gives
            // "-305t0.500000". The pushed 99 is jumped over, and the last constant is pushed and
            // popped just to read a wide index.
            a.Push({Constant::Register(1)}).PushShort(-300).Op(0x0A);
            a.TextOp(0xA1, "t").Op(0x21).PushFloat(0.5f).Op(0x47).PushConstantWide(0).Op(0x17).End();
        });
        EXPECT_EQ(Result(p), "String:-305t0.500000") << phase;
    }
}

TEST_F(LumoInterpreterTest, BranchesLoopAndABranchOutOfTheStreamEndsTheRun) {
    // sum = 0; for (i = 10; i != 0; --i) sum += i;
    LumoProgram& loop = Assemble([](ActionAssembler& a) {
        // Register 1 is the sum and register 2 the counter. The test at the top leaves when the
        // counter equals 0, so the body adds 10, 9 and so on down to 1, which is 55.
        ActionAssembler::Label top = a.NewLabel(), done = a.NewLabel();
        a.PushByte(0).U32Op(0x87, 1).Op(0x17).PushByte(10).U32Op(0x87, 2).Op(0x17);
        a.Bind(top).Push({Constant::Register(2), Constant::Int(0)}).Op(0x49).Branch(LumoStream::kIf, done);
        a.Push({Constant::Register(1), Constant::Register(2)}).Op(0x0A).U32Op(0x87, 1).Op(0x17);
        a.Push({Constant::Register(2)}).Op(0x51).U32Op(0x87, 2).Op(0x17).Branch(LumoStream::kJump, top);
        a.Bind(done).Push({Constant::Register(1)}).End();
    });
    EXPECT_EQ(Result(loop), "Integer:55");

    // The run ends at the bad jump, but the 1 pushed before it is still the answer.
    LumoProgram& out = Assemble([](ActionAssembler& a) { a.PushByte(1).BranchRaw(LumoStream::kJump, 1000).End(); });
    EXPECT_EQ(Result(out), "Integer:1");
    // Counted from the action after it, at offset 8, a jump of -2 lands on 6, in the middle of the
    // jump's own operand. That is within the image, yet it gives the same report as the jump of
    // 1000.
    LumoProgram& inside = Assemble([](ActionAssembler& a) { a.BranchRaw(LumoStream::kJump, -2).End(); });
    Run(inside);
    EXPECT_EQ(player.AssertTexts(),
              test::Reported({"the branch leaves the stream", "the branch leaves the stream"}));
    EXPECT_NE(player.Printed().find("action stream at offset 0x0: the branch leaves the stream"), std::string::npos);
    player.ClearRecords();
}

TEST_F(LumoInterpreterTest, AScriptThatNeverEndsIsEndedAtItsBudgetAndTheNextRunStartsAfresh) {
    // for (;;) {}
    LumoProgram& forever = Assemble([](ActionAssembler& a) {
        ActionAssembler::Label top = a.NewLabel();
        a.Bind(top).Branch(LumoStream::kJump, top).End();
    });
    // A function that never returns, called from a loop that never ends: the
    // budget covers the whole call chain, so both end.
    lumoasm::ConstantFileBuilder pool;
    ActionAssembler chain(pool);
    ActionAssembler::Label inner = chain.NewLabel(), outer = chain.NewLabel();
    chain.BeginFunction("spin", {}).Bind(inner).Branch(LumoStream::kJump, inner).EndFunction();
    // Pushes the argument count 0 and the name, calls, drops the result and starts over, so only
    // the budget can stop it.
    chain.Bind(outer).Push({Constant::Int(0), Constant::Str("spin")}).Op(0x3D).Op(0x17).Branch(LumoStream::kJump, outer).End();
    programs.push_back(LumoProgram{chain.Finish(), pool.Bytes(), 0, false});
    LumoProgram& nested = programs.back();
    ASSERT_TRUE(Bind(nested));
    nested.bound = true;

    gLumoActionInterpreter.SetActionBudget(1000);
    for (LumoProgram* p : {&forever, &nested}) {
        Run(*p);
        // One report for each program, also for the nested one, where a function and its caller
        // are both cut short.
        EXPECT_EQ(player.AssertTexts(), test::Reported({"the script ran too many actions without ending"}));
        player.ClearRecords();
    }
    // Each outermost run has a budget of its own.
    LumoProgram& sum = Assemble([](ActionAssembler& a) { a.PushByte(2).PushByte(3).Op(0x0A).End(); });
    EXPECT_EQ(Result(sum), "Integer:5");
    EXPECT_TRUE(player.AssertTexts().empty());
    gLumoActionInterpreter.SetActionBudget(LumoActionInterpreter::kDefaultActionBudget);
}

// Pushes, register stores, pops and operators run one after another without
// the loop's head: each still counts against the budget, and a bounded run
// still ends at its length between two of them.
TEST_F(LumoInterpreterTest, ActionsThatFollowEachOtherCountTheBudgetAndStopAtTheLength) {
    // r1 = 7; r1 = r1 + 1; leaves r1: push, store, pop, push, increment, store, pop, push, end.
    uint32_t incrementAt = 0;
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        a.Push({Constant::Int(7)}).U32Op(0x87, 1).Op(0x17).Push({Constant::Register(1)});
        // The assembler's position just before the increment, used below as the length of a
        // bounded run.
        incrementAt = a.Here();
        a.Op(0x50).U32Op(0x87, 1).Op(0x17).Push({Constant::Register(1)}).End();
    });
    ASSERT_TRUE(p.bound);
    EXPECT_EQ(Result(p), "Integer:8");

    // The stream has nine actions and its end is one of them: 9 is just enough, 8 stops before the
    // end, and 4 stops right before the increment.
    ExpectBudgets(p, {{9, false}, {8, true}, {4, true}});

    // Bounded just before the increment: the push before it is the last action run.
    LumoValue** mark = gLumoActionInterpreter.BeginActions();
    gLumoActionInterpreter.RunStream(p.image.data(), nullptr, static_cast<int32_t>(incrementAt), nullptr);
    ASSERT_EQ(gLumoActionInterpreter.stack.GetSize(), 1);
    EXPECT_EQ(Describe(gLumoActionInterpreter.stack.Top()), "Integer:7");
    gLumoActionInterpreter.stack.Pop();
    gLumoActionInterpreter.EndActions("test", mark);
}

// A push of a call's count and name and the call after it run as one step:
// each still counts against the budget, a bounded run ends between them,
// and the call sees its arguments and name as it would apart.
TEST_F(LumoInterpreterTest, APushAndTheCallAfterItCountTheBudgetAndStopAtTheLength) {
    uint32_t callAt = 0;
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        a.BeginFunction("f", {"x"}).Push({Constant::Str("x")}).Op(0x1C).Op(0x26).EndFunction();
        a.Push({Constant::Int(9), Constant::Int(1), Constant::Str("f")});
        callAt = a.Here();
        a.Op(0x3D).End();
    });
    ASSERT_TRUE(p.bound);
    LumoObject* context = new LumoObject();
    // The test holds a reference of its own, so none of the runs can free the context they share;
    // it is given back at the end.
    context->AddRef();
    struct Case {
        uint32_t budget;
        std::string traced;
        size_t reports;
    };
    // Actions are counted in this order: function, push, call, then in the body push, variable
    // read and trace, and last the end. Budgets 2, 3 and 5 therefore stop before the trace, 6 lets
    // the trace through and stops before the end, and 20 is plenty.
    for (const Case& c : {Case{2, "", 1}, Case{3, "", 1}, Case{5, "", 1}, Case{6, "LumoTrace: 9\n", 1},
                          Case{20, "LumoTrace: 9\n", 0}}) {
        gLumoActionInterpreter.SetActionBudget(c.budget);
        Run(p, context);
        const std::string printed = player.Printed();
        // An ended run may print its report too, so only the trace is cut out of the printed text,
        // from "LumoTrace" up to and including its newline.
        const size_t trace = printed.find("LumoTrace");
        EXPECT_EQ(trace == std::string::npos ? "" : printed.substr(trace, printed.find('\n', trace) + 1 - trace),
                  c.traced)
            << c.budget;
        EXPECT_EQ(player.AssertTexts().size(), test::Reported(c.reports)) << c.budget;
        player.ClearRecords();
    }
    gLumoActionInterpreter.SetActionBudget(LumoActionInterpreter::kDefaultActionBudget);

    // Bounded just before the call: the push is the last action run, and
    // the run leaves its first value.
    EXPECT_EQ(Result(p, context, static_cast<int32_t>(callAt)), "Integer:9");
    EXPECT_EQ(player.Printed(), "");
    context->Release();
}

// A push followed by an operator on its last items gives what the two give
// one after the other (here split by a second push), for words, values and
// empty registers, and reports what they report.
TEST_F(LumoInterpreterTest, APushAndTheOperatorAfterItGiveWhatTheyGiveApart) {
    // Register 1 is set to -3 by the prologue. Register 2 is never set and stands for an empty
    // one.
    const std::vector<Constant> operands = {Constant::Int(6),  Constant::Float(2.5f), Constant::Bool(true),
                                            Constant::Str("4"), Constant::Register(1), Constant::Register(2)};
    auto prologue = [](ActionAssembler& a) { a.Push({Constant::Int(-3)}).U32Op(0x87, 1).Op(0x17); };
    for (const uint8_t op : {0x0A, 0x0B, 0x0C, 0x47, 0x48, 0x60, 0x50, 0x51}) {
        const bool unary = op == 0x50 || op == 0x51;
        for (const Constant& x : operands)
            for (const Constant& y : operands) {
                LumoProgram& together = Assemble([&](ActionAssembler& a) {
                    prologue(a);
                    a.Push({x, y}).Op(op).End();
                });
                LumoProgram& apart = Assemble([&](ActionAssembler& a) {
                    prologue(a);
                    // The extra 0 is pushed and popped again. It changes no value, but now a pop
                    // stands directly before the operator, so push and operator cannot run as one
                    // step.
                    a.Push({x}).Push({y, Constant::Int(0)}).Op(0x17).Op(op).End();
                });
                // The operator's first operand already on the stack, its second pushed.
                LumoProgram& stacked = Assemble([&](ActionAssembler& a) {
                    prologue(a);
                    a.Push({x}).Push({y}).Op(op).End();
                });
                ASSERT_TRUE(together.bound && apart.bound && stacked.bound);
                // The split form runs first and sets both the expected value and the expected
                // reports; the joined forms are held to it, whatever the operand types make of the
                // operator.
                const std::string want = Result(apart);
                const std::vector<std::string> reports = player.AssertTexts();
                player.ClearRecords();
                EXPECT_EQ(Result(together), want) << int(op) << (unary ? " unary" : "");
                EXPECT_EQ(player.AssertTexts(), reports) << int(op);
                player.ClearRecords();
                // A unary operator uses only y, which both spellings push right before it, so the
                // stacked form adds nothing there.
                if (!unary) {
                    EXPECT_EQ(Result(stacked), want) << int(op) << " stacked";
                    EXPECT_EQ(player.AssertTexts(), reports) << int(op) << " stacked";
                    player.ClearRecords();
                }
                // Eight operators over 36 operand pairs make 864 streams; unbinding after each
                // pair keeps no more than three of them bound at once.
                UnbindAll();
            }
    }
}

// A push whose last items are an object and a name, followed by a member
// read, gives what the two give apart, for plain members, inherited ones,
// absent ones, other objects, other names and empty registers.
TEST_F(LumoInterpreterTest, APushAndTheMemberReadAfterItGiveWhatTheyGiveApart) {
    // r1 = {p: 3, q: "s"} over {i: 4}; r2 = 5; r3 is never set.
    auto prologue = [](ActionAssembler& a) {
        // An object literal takes name and value pairs with their count on top. Register 4 keeps
        // {i: 4} only until it becomes the prototype of register 1 below.
        a.Push({Constant::Str("i"), Constant::Int(4), Constant::Int(1)}).Op(0x43).U32Op(0x87, 4).Op(0x17);
        a.Push({Constant::Str("p"), Constant::Int(3), Constant::Str("q"), Constant::Str("s"), Constant::Int(2)});
        a.Op(0x43).U32Op(0x87, 1).Op(0x17);
        a.Push({Constant::Register(1), Constant::Str("__proto__"), Constant::Register(4)}).Op(0x4F);
        a.Push({Constant::Int(5)}).U32Op(0x87, 2).Op(0x17);
    };
    // An object with members, a number, an empty register and a text: only the first takes the
    // plain path to its own or inherited members.
    const std::vector<Constant> objects = {Constant::Register(1), Constant::Register(2), Constant::Register(3),
                                           Constant::Str("o")};
    // The object literals in the prologue need a context, because a run without one does not find
    // the object class.
    LumoCIH* level = stage.GetLevel(0);
    const std::vector<Constant> names = {Constant::Str("p"), Constant::Str("q"), Constant::Str("i"),
                                         Constant::Str("absent"), Constant::Int(1), Constant::Register(1)};
    for (const Constant& object : objects)
        for (const Constant& name : names) {
            // 9 below the read, added to what it reads: both must be where they belong.
            LumoProgram& together = Assemble([&](ActionAssembler& a) {
                prologue(a);
                // For register 1 and "p" the read gives 3 and the sum is 12; for "i", found
                // through __proto__, it is 4 and 13. A read that lost the 9 or left a value too
                // many would change the sum.
                a.Push({Constant::Int(9), object, name}).Op(0x4E).Op(0x47).End();
            });
            LumoProgram& apart = Assemble([&](ActionAssembler& a) {
                prologue(a);
                a.Push({Constant::Int(9), object}).Push({name, Constant::Int(0)}).Op(0x17).Op(0x4E).Op(0x47).End();
            });
            ASSERT_TRUE(together.bound && apart.bound);
            const std::string want = Result(apart, level);
            const std::vector<std::string> reports = player.AssertTexts();
            player.ClearRecords();
            EXPECT_EQ(Result(together, level), want);
            EXPECT_EQ(player.AssertTexts(), reports);
            player.ClearRecords();
            UnbindAll();
        }
}

// The pair still counts as two actions: the budget or a bounded run's
// length can end the run between them, and a branch may land on the
// operator alone.
TEST_F(LumoInterpreterTest, APushAndItsOperatorStopBetweenThemAndAreBranchedInto) {
    uint32_t addAt = 0;
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        a.Push({Constant::Int(2), Constant::Int(3)});
        addAt = a.Here();
        a.Op(0x0A).End();
    });
    ASSERT_TRUE(p.bound);
    EXPECT_EQ(Result(p), "Integer:5");
    // Push, add and end are three actions: 2 stops after the add, and 1 stops between the push and
    // the add.
    ExpectBudgets(p, {{3, false}, {2, true}, {1, true}});

    LumoValue** mark = gLumoActionInterpreter.BeginActions();
    gLumoActionInterpreter.RunStream(p.image.data(), nullptr, static_cast<int32_t>(addAt), nullptr);
    // Only the push ran: its first item is what the bounded run leaves.
    ASSERT_EQ(gLumoActionInterpreter.stack.GetSize(), 1);
    EXPECT_EQ(Describe(gLumoActionInterpreter.stack.Peek(0)), "Integer:2");
    // The bounded run left its value for the test to take, and it has to be gone before EndActions
    // closes the run.
    gLumoActionInterpreter.stack.PopN(gLumoActionInterpreter.stack.GetSize());
    gLumoActionInterpreter.EndActions("test", mark);

    // 10, then a jump over the push of 7 and 8 onto its add: 10 + 1.
    LumoProgram& into = Assemble([](ActionAssembler& a) {
        ActionAssembler::Label add = a.NewLabel();
        a.Push({Constant::Int(10), Constant::Int(1)}).Branch(LumoStream::kJump, add);
        a.Push({Constant::Int(7), Constant::Int(8)}).Bind(add).Op(0x0A).End();
    });
    ASSERT_TRUE(into.bound);
    // Had the skipped push run as well, the add would have taken 7 and 8 and left 10 as the first
    // value.
    EXPECT_EQ(Result(into), "Integer:11");
}

TEST_F(LumoInterpreterTest, AThrownValueEndsEveryRunAndIsReportedOnce) {
    LumoProgram& p = Assemble([](ActionAssembler& a) {
        // The 5 under the thrown text is dropped with the rest of the run's values, and the trace
        // after the throw must not run.
        a.PushByte(5).TextOp(0xA1, "boom").Op(LumoStream::kThrow).Op(0x26).End();
    });
    LumoActionsInfo info;
    info.szName = "LumoFrameActions";
    LumoValue** mark = gLumoActionInterpreter.BeginNamedActions(info);
    gLumoActionInterpreter.RunStream(p.image.data(), nullptr, -1, nullptr);
    EXPECT_TRUE(gLumoActionInterpreter.hasThrownValue());
    EXPECT_EQ(gLumoActionInterpreter.stack.GetSize(), 0);
    // The thrown value outlives RunStream; ending the outermost actions is what reports it, under
    // the name given in info, and clears it.
    gLumoActionInterpreter.EndNamedActions(mark, info);
    EXPECT_EQ(player.Printed(),
              "<WARNING> Actionscript un-caught exception encountered during \"LumoFrameActions\"\n"
              "<WARNING> Actionscript error message: \"boom\"\n");
    EXPECT_FALSE(gLumoActionInterpreter.hasThrownValue());
    EXPECT_EQ(gLumoActionInterpreter.debugStack.GetSize(), 0);
}

TEST_F(LumoInterpreterTest, AFullValueStackEndsTheRunAsAThrowDoes) {
    LumoProgram& p = Assemble([&](ActionAssembler& a) {
        // The loop runs once more than the stack has places, so the last value finds no room. The
        // trace behind it must then print nothing.
        for (int i = 0; i <= player.parms.iValueStackSize; ++i) a.Op(0x5A);
        a.Op(0x26).End();
    });
    Run(p);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"m_nElements < m_nCapacity"}));
    EXPECT_EQ(player.Printed(),
              "<WARNING> Actionscript un-caught exception encountered during \"test\"\n"
              "<WARNING> Actionscript error message: \"value stack full\"\n");
    player.ClearRecords();
}

TEST_F(LumoInterpreterTest, PopBelowTheFrameBaseWarnsAndKeepsTheOuterValues) {
    LumoProgram& p = Assemble([](ActionAssembler& a) { a.Op(0x17).Op(0x17).End(); });
    // Belongs to the caller: it is pushed before BeginActions and so lies below the frame base of
    // the run.
    gLumoActionInterpreter.stack.Push(LumoNewInteger(3));
    LumoValue** mark = gLumoActionInterpreter.BeginActions();
    gLumoActionInterpreter.RunStream(p.image.data(), nullptr, -1, nullptr);
    gLumoActionInterpreter.EndActions("test", mark);
    // Both pops were refused with a warning each, and the 3 is still there for the caller to
    // remove.
    EXPECT_EQ(gLumoActionInterpreter.stack.GetSize(), 1);
    gLumoActionInterpreter.stack.Pop();
    EXPECT_EQ(player.Printed(),
              "--Warning-- Actionscript Popping when no items are in stack!\n"
              "--Warning-- Actionscript Popping when no items are in stack!\n");
}

TEST_F(LumoInterpreterTest, UnsupportedRowsReportAndLeaveTheStack) {
    LumoProgram& p = Assemble([](ActionAssembler& a) {
        // Three opcodes that are known but not supported. Each reports once and takes nothing, so
        // the traces still find 2 and then 1.
        a.PushByte(1).PushByte(2).Op(0x29).Op(0x65).Op(0x08);
        a.Op(0x26).Op(0x26).End();
    });
    Run(p);
    EXPECT_EQ(player.Printed(), "LumoTrace: 2\nLumoTrace: 1\n");
    EXPECT_EQ(player.AssertTexts(),
              test::Reported({"false", "false",
                                        " [LUMO] \"Toggle Quality\" is NOT supported. Please do not use this in your "
                                        "actionscript\n"}));
    player.ClearRecords();
}

TEST_F(LumoInterpreterTest, ARecordLengthThatSkipsIntoAnOperandEndsTheRun) {
    lumoasm::ConstantFileBuilder pool;
    ActionAssembler a(pool);
    // The four bytes of the pushed number all equal the trace opcode 0x26, so a run that lands
    // among them would trace if it took them for actions.
    a.BeginFunction("f", {}).PushLong(0x26262626).EndFunction().Op(0x26).End();
    programs.push_back(LumoProgram{a.Finish(), pool.Bytes(), 0, false});
    LumoProgram& p = programs.back();
    const uint32_t shortBody = 2;  // into the immediate
    // The function's record starts at offset 4, after the opcode and its filler. With the body cut
    // to 2 bytes, the run goes on inside the push once the function is defined.
    std::memcpy(p.image.data() + 4 + LumoStream::Function1Record::kBodyLength, &shortBody, 4);
    // Binding accepts the stream because the shortened body still ends within the image; the
    // mistake only shows when the run arrives there.
    ASSERT_TRUE(Bind(p));
    p.bound = true;
    Run(p);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"the next action is not an opcode of the stream"}));
    EXPECT_EQ(player.Printed().find("LumoTrace"), std::string::npos);
    player.ClearRecords();
}

TEST_F(LumoInterpreterTest, RegisterWindowsNestAndRefuseIndexesPastTheBlock) {
    LumoValue** outer = LumoScriptFunction::PushRegisterFrame();
    LumoScriptFunction::SetRegister(1, LumoNewInteger(10));
    LumoValue** inner = LumoScriptFunction::PushRegisterFrame();
    // Setting register 1 made the outer window two registers wide, 0 and 1, and the inner window
    // starts right above it.
    EXPECT_EQ(LumoScriptFunction::spRegBlockCurrentFrameBase - outer, 2);
    LumoScriptFunction::SetRegister(0, LumoNewInteger(20));
    EXPECT_EQ(Describe(LumoScriptFunction::GetRegister(0)), "Integer:20");
    // Register 5 lies in the block but was never set: it reads as undefined without a report.
    EXPECT_EQ(LumoScriptFunction::GetRegister(5), gpUndefinedValue);
    const uint32_t past = uint32_t(player.parms.iRegArraySize);
    EXPECT_EQ(LumoScriptFunction::GetRegister(past), gpUndefinedValue);
    LumoScriptFunction::SetRegister(past, LumoNewInteger(1));
    // One report for the read and one for the write past the block; the write has no other effect.
    EXPECT_EQ(player.AssertTexts().size(), test::Reported(2));
    player.ClearRecords();
    // Windows are given back in reverse order, each with the pointer its push returned. The outer
    // register 1 still holds 10, untouched by the inner window.
    LumoScriptFunction::PopRegisterFrame(inner);
    EXPECT_EQ(Describe(LumoScriptFunction::GetRegister(1)), "Integer:10");
    LumoScriptFunction::PopRegisterFrame(outer);
    EXPECT_EQ(LumoScriptFunction::snRegBlockCurrentFrameCount, 0);
}

TEST_F(LumoInterpreterTest, PoolItemsPastThePoolPushUndefined) {
    LumoProgram& p = Assemble([](ActionAssembler& a) {
        // Index 0 finds the 8 and index 7 finds nothing in a pool of one. The undefined value is
        // on top, so its empty trace comes first.
        a.ConstantPool({Constant::Int(8)}).IndexOp(0xA2, 0).IndexOp(0xA2, 7).Op(0x26).Op(0x26).End();
    });
    Run(p);
    EXPECT_EQ(player.Printed(), "LumoTrace: \nLumoTrace: 8\n");
}

TEST_F(LumoInterpreterTest, TheTextFormAssemblesWhatTheDisassemblerLists) {
    std::vector<uint8_t> image, constants;
    std::string error;
    ASSERT_TRUE(lumoasm::AssembleText("Push i:2 s:\"a b\"  # comment\nloop:\nJump @end\nPushByte -3\nend:\nTrace\nEnd\n",
                                      &image, &constants, &error))
        << error;
    const std::string listing = lumoasm::Disassemble(image, 0);
    EXPECT_NE(listing.find("ActionPush #0 #1"), std::string::npos) << listing;
    // The jump sits at 0x0C with its operand at 0x10, so the next action is at 0x14. Two bytes
    // further, past the opcode and byte of PushByte, is the trace at 0x16.
    EXPECT_NE(listing.find("ActionJump 2 -> 0x0016"), std::string::npos) << listing;
    EXPECT_FALSE(lumoasm::AssembleText("Jump @nowhere\n", &image, &constants, &error));
    // The label is only found missing once the whole text has been read, yet the message names the
    // line of the branch.
    EXPECT_EQ(error, "line 1: a branch names a label that is never placed");
    EXPECT_FALSE(lumoasm::AssembleText("Frobnicate\n", &image, &constants, &error));
}

TEST_F(LumoInterpreterTest, ArithmeticMakesNoValuesAndAStoredResultIsACountedValue) {
    // sum of i*i for i below 100 in registers, then stored as a member of the level.
    LumoProgram& p = Assemble([](ActionAssembler& a) {
        auto top = a.NewLabel(), done = a.NewLabel();
        a.PushByte(0).U32Op(LumoStream::kStoreRegister, 1).Op(LumoStream::kPop);
        a.PushByte(0).U32Op(LumoStream::kStoreRegister, 2).Op(LumoStream::kPop);
        // Leaves the loop when register 1 is no longer below 100: less-than, then not, then the
        // conditional branch.
        a.Bind(top).Push({Constant::Register(1), Constant::Int(100)}).Op(0x48).Op(0x12).Branch(0x9D, done);
        // Squares the counter and adds it to register 2. From 0 to 99 the sum is 99 * 100 * 199 /
        // 6 = 328350, the number the second program stores directly.
        a.Push({Constant::Register(2), Constant::Register(1), Constant::Register(1)}).Op(0x0C).Op(0x47);
        a.U32Op(LumoStream::kStoreRegister, 2).Op(LumoStream::kPop);
        a.Push({Constant::Register(1)}).Op(0x50).U32Op(LumoStream::kStoreRegister, 1).Op(LumoStream::kPop);
        a.Branch(0x99, top);
        a.Bind(done).Push({Constant::Str("sum"), Constant::Register(2)}).Op(0x1D).End();
    });
    LumoProgram& constant = Assemble([](ActionAssembler& a) {
        a.Push({Constant::Str("sum"), Constant::Int(328350)}).Op(0x1D).End();
    });
    LumoCIH* level = stage.GetLevel(0);
    const ZuString name("sum");
    // Without this the first run would also pay for making the member, and the two counts would
    // differ for a reason that has nothing to do with arithmetic.
    level->GetPropertyTable()->Set(&name, LumoNewInteger(0));  // the member's slot exists before the runs
    // What a run allocates: the loop makes no value but the one it stores,
    // exactly as storing the same number from the stream does.
    auto allocated = [&](LumoProgram& program) {
        Settle();
        // The counters only grow, so a copy taken before the run and subtracted after it gives
        // what this one run allocated.
        const LumoMemStats before = gLumoMemStats;
        Run(program, level);
        EXPECT_EQ(Describe(level->GetPropertyTable()->Lookup(&name)), "Integer:328350");
        EXPECT_EQ(gLumoActionInterpreter.stack.GetSize(), 0);
        return std::vector<uint32_t>{gLumoMemStats.mnAllocs - before.mnAllocs,
                                     gLumoMemStats.mnAllocBytes - before.mnAllocBytes,
                                     gLumoMemStats.mnGCAllocs - before.mnGCAllocs};
    };
    const std::vector<uint32_t> stored = allocated(constant);
    EXPECT_EQ(allocated(p), stored);
    // Keeps the comparison from passing on nothing: two runs that allocated no bytes would also
    // match.
    EXPECT_GE(stored[1], sizeof(LumoInteger));  // the stored number is a counted value
}

// Sums of integers stay integers and wrap, so INT32_MAX + 1 is -2147483648, but true + true is the
// float 2. The remainder 0x3F is a float even for 7 and 4, and undefined for a divisor of 0. The
// bit operators cut a float to an integer first: 6.5 and 3 give 6 & 3 = 2.
TEST_F(LumoInterpreterTest, NumbersAndBooleansOnTheStackFollowTheValueRules) {
    struct Case {
        // The last operand is on top of the stack, so {7, 4} with 0x3F means 7 modulo 4.
        std::vector<Constant> operands;
        uint8_t op;
        const char* result;
    };
    // Equality 0x49 allows a small difference, so 1 equals 1.0005, and it depends on the order:
    // true against 1 is false while 1 against true is true. The strict form 0x66 keeps text and
    // number apart but lets 3 equal 3.0. The comparison 0x48 gives undefined for a boolean, where
    // 0x0F still orders false below 1.
    const Case cases[] = {
        {{Constant::Int(7), Constant::Int(-9)}, 0x0A, "Integer:-2"},
        {{Constant::Int(INT32_MAX), Constant::Int(1)}, 0x47, "Integer:-2147483648"},
        {{Constant::Bool(true), Constant::Bool(true)}, 0x47, "Float:2"},
        {{Constant::Bool(true), Constant::Int(2)}, 0x47, "Integer:3"},
        {{Constant::Int(2), Constant::Float(1.5f)}, 0x0C, "Float:3"},
        {{Constant::Int(7), Constant::Int(0)}, 0x3F, "undefined"},
        {{Constant::Int(7), Constant::Int(4)}, 0x3F, "Float:3"},
        {{Constant::Bool(true), Constant::Int(1)}, 0x48, "undefined"},
        {{Constant::Float(0.5f), Constant::Int(1)}, 0x48, "Boolean:true"},
        {{Constant::Bool(false), Constant::Int(1)}, 0x0F, "Boolean:true"},
        {{Constant::Int(1), Constant::Float(1.0005f)}, 0x49, "Boolean:true"},
        {{Constant::Bool(true), Constant::Int(1)}, 0x49, "Boolean:false"},
        {{Constant::Int(1), Constant::Bool(true)}, 0x49, "Boolean:true"},
        {{Constant::Bool(true), Constant::Bool(true)}, 0x49, "Boolean:true"},
        {{Constant::Float(6.5f), Constant::Int(3)}, 0x60, "Integer:2"},
        {{Constant::Int(6), Constant::Bool(true)}, 0x61, "Integer:7"},
        {{Constant::Int(2), Constant::Int(3)}, 0x0E, "Boolean:false"},
        {{Constant::Int(1), Constant::Int(0)}, 0x10, "Boolean:false"},
        {{Constant::Bool(true)}, 0x50, "Float:2"},
        {{Constant::Float(0.0f)}, 0x12, "Boolean:true"},
        {{Constant::Int(3)}, 0x44, "String:number"},
        {{Constant::Bool(false)}, 0x44, "String:boolean"},
        {{Constant::Int(3), Constant::Str("3")}, 0x66, "Boolean:false"},
        {{Constant::Int(3), Constant::Float(3.0f)}, 0x66, "Boolean:true"},
        {{Constant::Str("n"), Constant::Int(5)}, 0x47, "String:n5"},
    };
    for (const Case& c : cases) {
        LumoProgram& p = Assemble([&](ActionAssembler& a) { a.Push(c.operands).Op(c.op).End(); });
        EXPECT_EQ(Result(p), c.result) << "row 0x" << std::hex << int(c.op);
    }
}

}  // namespace

namespace {

// Registers keep what is stored in them with or without a context. A run
// with no context finds no class name (its variable lookup has no target),
// so an object literal there is undefined before any register sees it; an
// array literal looks nothing up.
TEST_F(LumoInterpreterTest, RegistersKeepObjectsAndOnlyAContextFindsTheObjectClass) {
    LumoObject* object = new LumoObject();
    object->AddRef();
    struct Case {
        uint8_t literal;  // InitObject or InitArray
        LumoValue* context;
        std::string result;
    } cases[] = {
        {0x43, object, "Object:[object Object]"},
        {0x43, nullptr, "undefined"},
        {0x42, object, "Array:5"},
        {0x42, nullptr, "Array:5"},
    };
    for (const Case& c : cases) {
        LumoProgram& p = Assemble([&](ActionAssembler& a) {
            // The object literal wants a name under its value: "a", 5, 1 makes {a: 5}. The array
            // literal takes 5, 1 and makes [5].
            if (c.literal == 0x43) a.Push({Constant::Str("a")});
            a.Push({Constant::Int(5), Constant::Int(1)}).Op(c.literal).U32Op(0x87, 1).Op(0x17);
            // The register is read back by a separate push, so the result is what the register
            // kept and not what the literal left on the stack.
            a.Push({Constant::Register(1)}).End();
        });
        EXPECT_EQ(Result(p, c.context), c.result) << int(c.literal) << (c.context ? " on an object" : " alone");
    }
    object->Release();
}

// A stream that stores an array in itself and joins it, laid out as a
// movie hands it over: two bytes of image size, the image, the constants.
TEST_F(LumoInterpreterTest, AStreamThatJoinsAnArrayHoldingItselfEnds) {
    std::ifstream file(std::string(HALDEN_SOURCE_DIR) + "/tests/lumo/regress-join-recursion", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_GT(bytes.size(), 2u);
    // The size is stored low byte first: 0x10, 0x01 means 0x10 + 0x100 = 272. It is capped at what
    // follows the two bytes, so a size larger than the file gives an empty constant part instead
    // of a range past the end.
    const size_t imageSize = std::min<size_t>(bytes.size() - 2, size_t{bytes[0]} | size_t{bytes[1]} << 8);
    programs.push_back(LumoProgram{std::vector<uint8_t>(bytes.begin() + 2, bytes.begin() + 2 + imageSize),
                                   std::vector<uint8_t>(bytes.begin() + 2 + imageSize, bytes.end()), 0, false});
    LumoProgram& p = programs.back();
    // Adds four zero bytes, so a text that reaches the very end of the file still finds a
    // terminator.
    p.constants.resize(p.constants.size() + 4);
    p.bound = Bind(p);
    ASSERT_TRUE(p.bound);
    // The point is that this returns at all: joining the array meets the array again. Reports the
    // run may make are dropped, and only the balanced stack is checked.
    Run(p);
    EXPECT_EQ(gLumoActionInterpreter.stack.GetSize(), 0);
    player.ClearRecords();
}

}  // namespace
