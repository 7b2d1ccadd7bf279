// The string and array built-ins beside Duktape 2.7 running the same
// scripts in the same program: split and join of a 1,000-field text,
// concatenation of 100 pieces, 100 pushes then 100 pops, a sort of 10,000
// numbers by text without and with a comparator (each on a fresh slice), and
// indexOf over a 64,000-byte text whose match lies at its end. The scripts'
// data is built before the timed loop; each side compiles or binds its
// script once outside it.

#include <benchmark/benchmark.h>

#include <duktape.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "bench/lumobenchplayer.h"
#include "bench/lumobenchrun.h"
#include "lumo/lumoarray.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumomemstats.h"
#include "lumo/lumoobject.h"
#include "lumo/lumostring.h"
#include "tools/lumoasm/lumoasm.h"

namespace {

using lumoasm::ActionAssembler;
using lumoasm::Constant;
using Program = bench::LumoBenchProgram;

// Each built-in has a pair of benchmarks that must produce the same number. On the player side
// Assemble turns a hand-written action stream into a program, and RunLumo runs it on the one
// shared Context; on the other side RunDuk builds a fresh heap, evaluates the data and the
// function f, and calls f in the timed loop. The sizes below also fix the expected results, and
// some are repeated as literals inside the Duktape sources, so the two must change together.
constexpr int32_t kFields = 1000;
constexpr int32_t kSorted = 10000;
constexpr int32_t kPieces = 100;
constexpr int32_t kPushes = 100;
constexpr int32_t kBigText = 64000;

std::string FieldText() {
    std::string text;
    // The comma goes before every field but the first, so 1000 fields have 999 commas:
    // "0,7919,15838,...". The largest product, 999 * 7919, fits in 32 bits.
    for (int32_t i = 0; i < kFields; ++i) text += (i ? "," : "") + std::to_string(i * 7919 % 100000);
    return text;
}
// 63,994 letters and then the word, so its index is kBigText - 6. The word holds no 'a', so no
// earlier position matches even in part.
std::string BigText() { return std::string(kBigText - 6, 'a') + "needle"; }
// The numbers to sort: a fixed scramble, the same on both sides.
int32_t SortValue(int32_t i) { return int32_t(uint64_t(i) * 2654435761ull % 1000000ull); }

void Set(LumoObject* context, const char* name, LumoValue* value) {
    const ZuString key(name);
    context->SetMember(&key, value);
}

// The context holds the data: text, fields, big, nums, cmp.
LumoObject* Context() {
    // Built on first use and then shared by all the player benchmarks here. The comparator cmp is
    // not set in this block; BM_LumoSortComparator adds it by running a defining script on this
    // object.
    static LumoObject* context = [] {
        LumoObject* object = bench::NewLumoContext();
        Set(object, "text", LumoNewString(FieldText().c_str()));
        Set(object, "big", LumoNewString(BigText().c_str()));
        LumoArray* fields = CreateArray();
        LumoArray* nums = CreateArray();
        for (int32_t i = 0; i < kFields; ++i) fields->Push(LumoNewString(std::to_string(i).c_str()));
        for (int32_t i = 0; i < kSorted; ++i) nums->Push(LumoNewInteger(SortValue(i)));
        Set(object, "fields", fields);
        Set(object, "nums", nums);
        // Comes last, when each new value has been stored in an array or on the context.
        gpReleaseAtEndVector->ReleaseAll();
        return object;
    }();
    return context;
}

// Leaves the variable's value on the stack in place of its name.
void GetVar(ActionAssembler& a, const char* name) { a.Push({Constant::Str(name)}).Op(0x1C); }

// Build emits the script body and End closes the stream. The constants gather in the pool while
// the body is assembled, so the pool must outlive the assembler. A timed script leaves its result
// on the stack for the check.
template <typename Build>
Program Assemble(Build build) {
    lumoasm::ConstantFileBuilder pool;
    ActionAssembler a(pool);
    build(a);
    a.End();
    return bench::MakeLumoBenchProgram(a.Finish(), pool.Bytes());
}

// A whole run counts as one item, so the memory shown is per run of the script.
void RunLumo(benchmark::State& state, const Program& p, int32_t expected) {
    bench::LumoRunBench(state, p, Context(), expected, 1, true);
}

// Duktape: `setup` runs once, then f() per iteration; its number is checked.
void RunDuk(benchmark::State& state, const std::string& setup, int32_t expected) {
    duk_context* ctx = duk_create_heap_default();
    duk_push_string(ctx, FieldText().c_str());
    duk_put_global_string(ctx, "text");
    duk_push_string(ctx, BigText().c_str());
    duk_put_global_string(ctx, "big");
    // The scramble is computed in doubles here, yet matches SortValue exactly: the largest
    // product, 9999 * 2654435761, is about 2.7e13, well below 2^53.
    const std::string data = "var fields = []; for (var i = 0; i < 1000; i++) fields.push(String(i));"
                             "var nums = []; for (var i = 0; i < 10000; i++) nums.push((i * 2654435761) % 1000000);"
                             "function cmp(a, b) { return a - b; }";
    if (duk_peval_string(ctx, (data + setup).c_str()) != 0) {
        // The message lives in the Duktape heap, so it is reported before the heap is destroyed.
        state.SkipWithError(duk_safe_to_string(ctx, -1));
        duk_destroy_heap(ctx);
        return;
    }
    // Drops the value the evaluation left, so the loop starts with an empty stack.
    duk_pop(ctx);
    // No benchmark here expects -1, so a run that never got a result cannot pass the check.
    int32_t result = -1;
    for (auto _ : state) {
        duk_get_global_string(ctx, "f");
        // The call replaces the function with its result or an error; the single pop below then
        // keeps the stack level across iterations.
        if (duk_pcall(ctx, 0) != 0) {
            state.SkipWithError("the Duktape call failed");
            break;
        }
        result = duk_get_int(ctx, -1);
        duk_pop(ctx);
    }
    duk_destroy_heap(ctx);
    // Only the last result is compared, outside the timed loop.
    if (result != expected) state.SkipWithError("the Duktape script gave a wrong result");
}

// text.split(",").length
void BM_LumoSplit(benchmark::State& state) {
    static const Program p = Assemble([](ActionAssembler& a) {
        // A method call takes its arguments first, then their count, the object and the method
        // name on top; the result replaces them all.
        a.Push({Constant::Str(","), Constant::Int(1)});
        GetVar(a, "text");
        a.Push({Constant::Str("split")}).Op(0x52).Push({Constant::Str("length")}).Op(0x4E);
    });
    RunLumo(state, p, kFields);
}
void BM_DukSplit(benchmark::State& state) { RunDuk(state, "function f() { return text.split(',').length; }", kFields); }

// fields.join(",").length
constexpr int32_t kJoinedLength = 10 + 90 * 2 + 900 * 3 + 999;
// The fields are "0" to "999": 10 of one digit, 90 of two, 900 of three, and 999 commas, 3889
// characters in all.
void BM_LumoJoin(benchmark::State& state) {
    static const Program p = Assemble([](ActionAssembler& a) {
        a.Push({Constant::Str(","), Constant::Int(1)});
        GetVar(a, "fields");
        a.Push({Constant::Str("join")}).Op(0x52).Push({Constant::Str("length")}).Op(0x4E);
    });
    RunLumo(state, p, kJoinedLength);
}
void BM_DukJoin(benchmark::State& state) { RunDuk(state, "function f() { return fields.join(',').length; }", kJoinedLength); }

// s = "" + "piece" + ... (100 pieces), then s.length
void BM_LumoConcat(benchmark::State& state) {
    static const Program p = Assemble([](ActionAssembler& a) {
        a.Push({Constant::Str("")});
        // Unrolled into 100 push-and-add pairs, so the script spends no time on a counter or
        // branches; the length is 5 * 100 = 500.
        for (int32_t i = 0; i < kPieces; ++i) a.Push({Constant::Str("piece")}).Op(0x47);
        a.Push({Constant::Str("length")}).Op(0x4E);
    });
    RunLumo(state, p, 5 * kPieces);
}
void BM_DukConcat(benchmark::State& state) {
    RunDuk(state, "function f() { var s = ''; for (var i = 0; i < 100; i++) s = s + 'piece'; return s.length; }",
           5 * kPieces);
}

// 100 pushes onto a new array, then 100 pops; its length after.
void BM_LumoPushPop(benchmark::State& state) {
    static const Program p = Assemble([](ActionAssembler& a) {
        // The array lives in register 1, as the other side keeps it in a local.
        a.Push({Constant::Int(0)}).Op(0x42).U32Op(0x87, 1).Op(0x17);
        // The closing 0x17 drops what each call returns; without it the stack would grow by one
        // value a call.
        for (int32_t i = 0; i < kPushes; ++i)
            a.Push({Constant::Int(i), Constant::Int(1), Constant::Register(1), Constant::Str("push")}).Op(0x52).Op(0x17);
        for (int32_t i = 0; i < kPushes; ++i)
            a.Push({Constant::Int(0), Constant::Register(1), Constant::Str("pop")}).Op(0x52).Op(0x17);
        a.Push({Constant::Register(1), Constant::Str("length")}).Op(0x4E);
    });
    RunLumo(state, p, 0);
}
void BM_DukPushPop(benchmark::State& state) {
    RunDuk(state,
           "function f() { var w = []; for (var i = 0; i < 100; i++) w.push(i);"
           " for (var i = 0; i < 100; i++) w.pop(); return w.length; }",
           0);
}

// The first of the numbers in text order and in numeric order.
int32_t FirstByText() {
    std::string best;
    int32_t first = 0;
    for (int32_t i = 0; i < kSorted; ++i) {
        const std::string text = std::to_string(SortValue(i));
        // The test for i == 0 seeds the minimum, since no text compares below the initial empty
        // one. Text order puts "1000" before "9"; SortValue(0) is 0 and "0" comes first, so the
        // result is 0.
        if (i == 0 || text < best) best = text, first = SortValue(i);
    }
    return first;
}
int32_t FirstByNumber() {
    int32_t first = SortValue(0);
    for (int32_t i = 1; i < kSorted; ++i) first = std::min(first, SortValue(i));
    return first;
}

// nums.slice(0).sort() and nums.slice(0).sort(cmp); the sorted copy's first element.
Program SortProgram(bool comparator) {
    return Assemble([comparator](ActionAssembler& a) {
        // The arguments of sort go on first, beneath those of slice, because the array to sort is
        // only made by the slice call. With a comparator the stack goes from cmp, 1, 0, 1, nums,
        // "slice" to cmp, 1, copy.
        if (comparator) {
            GetVar(a, "cmp");
            a.Push({Constant::Int(1)});
        } else {
            a.Push({Constant::Int(0)});
        }
        a.Push({Constant::Int(0), Constant::Int(1)});
        GetVar(a, "nums");
        a.Push({Constant::Str("slice")}).Op(0x52);
        // sorted = the copy, which stays below for the sort
        a.Op(0x4C).Push({Constant::Str("sorted")}).Op(0x4D).Op(0x1D);
        // Sorting happens in place, so the call's own result is dropped and the first element is
        // read through the variable sorted.
        a.Push({Constant::Str("sort")}).Op(0x52).Op(0x17);
        GetVar(a, "sorted");
        a.Push({Constant::Int(0)}).Op(0x4E);
    });
}
void BM_LumoSort(benchmark::State& state) {
    static const Program p = SortProgram(false);
    RunLumo(state, p, FirstByText());
}
void BM_DukSort(benchmark::State& state) {
    RunDuk(state, "function f() { var s = nums.slice(0); s.sort(); return s[0]; }", FirstByText());
}
void BM_LumoSortComparator(benchmark::State& state) {
    static const Program p = SortProgram(true);
    // The comparator: function cmp(a, b) { return a - b; }
    static const Program define = Assemble([](ActionAssembler& a) {
        a.BeginFunction2("cmp", 3, 0, {{1, "a"}, {2, "b"}});
        // The parameters arrive in registers 1 and 2, so the body needs no lookup by name. A
        // negative difference places a before b, giving ascending order.
        a.Push({Constant::Register(1), Constant::Register(2)}).Op(0x0B).Op(0x3E);
        a.EndFunction();
    });
    uint32_t counter = 0;
    // The defining stream is static and is used again whenever the library calls this function, so
    // each call fixes it up here and undoes that at the end.
    gLumoActionInterpreter.FixupStream(define.Base(), define.Base(), define.imageSize, define.Constants(),
                                       define.constantsSize, &counter);
    // Must run before the timed script, which reads cmp from the same context.
    bench::LumoRunOnce(define, Context());
    RunLumo(state, p, FirstByNumber());
    uint32_t again = 0;
    // Waits until the timed sorts are over, because the comparator's code is part of this stream.
    gLumoActionInterpreter.UnfixupStream(define.Base(), define.Base(), &again);
}
void BM_DukSortComparator(benchmark::State& state) {
    RunDuk(state, "function f() { var s = nums.slice(0); s.sort(cmp); return s[0]; }", FirstByNumber());
}

// big.indexOf("needle")
void BM_LumoIndexOf(benchmark::State& state) {
    static const Program p = Assemble([](ActionAssembler& a) {
        a.Push({Constant::Str("needle"), Constant::Int(1)});
        GetVar(a, "big");
        a.Push({Constant::Str("indexOf")}).Op(0x52);
    });
    RunLumo(state, p, kBigText - 6);
}
void BM_DukIndexOf(benchmark::State& state) {
    RunDuk(state, "function f() { return big.indexOf('needle'); }", kBigText - 6);
}

}  // namespace

// Each pair is registered side by side, so the report lists the two engines next to each other.
BENCHMARK(BM_LumoSplit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DukSplit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LumoJoin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DukJoin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LumoConcat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DukConcat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LumoPushPop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DukPushPop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LumoSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DukSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LumoSortComparator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DukSortComparator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LumoIndexOf)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DukIndexOf)->Unit(benchmark::kMicrosecond);
