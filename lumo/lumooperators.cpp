// Arithmetic, logical, bitwise, comparison, string and conversion actions,
// the not-a-number test and the isNaN and Boolean global functions. Each
// row replaces its operands by one new value; version 7 movies get their
// own rules for undefined operands.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "lumo/cih.h"
#include "lumo/lumoconvert.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumorandom.h"
#include "lumo/lumowordrules.h"
#include "lumo/lumostring.h"
#include "lumo/string/stringpool.h"

namespace {

using Interp = LumoActionInterpreter;
using Ctx = LumoActionContext;

// Rows take their operands from the interpreter's stack, work out one value and leave it in the
// operands' place. Apart from StringExtract, ToNumber and ToString, they go through shared
// templates: BinaryWords and UnaryWord try a rule on unboxed words first, and Binary and Unary
// hand boxed values to the row's own rule. Operands are peeked and stay on the stack until the
// result is pushed over them. The movie version is read afresh on each call, so the undefined
// rules follow whatever version is set at that moment.
bool V7() { return LumoGetMovieVersion() == 7; }
bool Undef(LumoValue* v) { return v->isUndefined(); }
bool IsNumber(LumoValue* v) { return v->isInteger() || v->isFloat(); }
// An integer is read directly from its field; other kinds go through ToNumber.
int32_t IntOf(LumoValue* v) { return v->isInteger() ? static_cast<LumoInteger*>(v)->GetValue() : v->ToNumber(); }

using LumoWordRules::Wrap;

LumoValue* Text(LumoValue* v) {
    ZuString text;
    v->ToText(&text);
    return LumoNewString(text.c_str());
}

// A string value gives its own text without a conversion; if AsString yields null, or for other
// kinds, the text comes from ToText.
ZuString TextOf(LumoValue* v) {
    if (v->isString())
        if (LumoString* text = v->AsString()) return text->GetText();
    ZuString text;
    v->ToText(&text);
    return text;
}


// Runs a two-operand rule on (a, b), b being the top, and leaves its result.
template <typename Rule>
void Binary(Interp* in, Ctx* ctx, Rule rule) {
    // With too few operands the row returns before it peeks or pushes anything.
    if (!LumoHasOperands(in, ctx, 2)) return;
    // The left operand was pushed first, so it lies one below the top. For 7 - 2 the rule gets a =
    // 7 and b = 2; swapping the two peeks would break subtraction, division and the ordered
    // comparisons.
    LumoValue* result = rule(in->stack.Peek(1), in->stack.Peek(0));
    // A rule may return null when no value could be made. Pushing undefined instead keeps the
    // stack balanced, with one real value for each row that ran.
    in->PopNAndPush(2, result ? result : gpUndefinedValue);
}

template <typename Rule>
void Unary(Interp* in, Ctx* ctx, Rule rule) {
    if (!LumoHasOperands(in, ctx, 1)) return;
    LumoValue* result = rule(in->stack.Top());
    in->PopNAndPush(1, result ? result : gpUndefinedValue);
}

// The same rows when both operands are words (numbers or booleans held on
// the stack unboxed): `fast` is the row's word rule (lumowordrules.h).
using Slots = LumoSlot;
namespace W = LumoSlots;

// An entry as a word: its own word, or that of a number or boolean value
// (read from a member or made by a host call); 0 for any other value.
Slots WordOf(Slots s) { return W::IsValue(s) ? W::Unboxed(W::AsValue(s)) : s; }

template <typename Fast, typename Rule>
void BinaryWords(Interp* in, Ctx* ctx, Fast fast, Rule rule) {
    if (!LumoHasOperands(in, ctx, 2)) return;
    // Both entries are read without boxing them, so the fast path creates no values.
    const Slots a = WordOf(in->stack.PeekSlot(1)), b = WordOf(in->stack.PeekSlot(0));
    Slots result = 0;
    // Zero marks an entry that is not a word, so both must be nonzero. The fast rule can also
    // refuse by returning false, as Modulo's does for a zero divisor; the stack is still untouched
    // then, and the boxed rule below decides the result.
    if (a && b && fast(a, b, &result)) return in->stack.PopNAndPushSlot(2, result);
    Binary(in, ctx, rule);
}

template <typename Fast, typename Rule>
void UnaryWord(Interp* in, Ctx* ctx, Fast fast, Rule rule) {
    if (!LumoHasOperands(in, ctx, 1)) return;
    // Unlike the two-operand rules, a one-operand word rule has no way to refuse: once the entry
    // is a word, its result is final.
    if (const Slots a = WordOf(in->stack.PeekSlot(0))) return in->stack.PopNAndPushSlot(1, fast(a));
    Unary(in, ctx, rule);
}

LumoValue* Bool(bool value) { return LumoNewBoolean(value); }

// The version-7 rule shared by most rows: an undefined operand gives undefined.
bool UndefinedIn7(LumoValue* a, LumoValue* b) { return V7() && (Undef(a) || Undef(b)); }

// Two integers stay an integer; any other pair is converted and gives a float, so 2 + 3 is the
// integer 5 while 2 + 3.0 is the float 5.0.
template <typename IntOp, typename FloatOp>
LumoValue* Arithmetic(LumoValue* a, LumoValue* b, IntOp intOp, FloatOp floatOp) {
    if (UndefinedIn7(a, b)) return gpUndefinedValue;
    // Integer work is done on unsigned values because signed overflow is undefined in C++.
    // 2147483647 + 1 becomes 0x80000000, which Wrap turns into -2147483648.
    if (a->isInteger() && b->isInteger())
        return LumoNewInteger(Wrap(intOp(uint32_t(IntOf(a)), uint32_t(IntOf(b)))));
    return LumoNewFloat(floatOp(a->ToFloat(), b->ToFloat()));
}

// Tells NumericEqual whether to compare as floats. A float value counts even when it is whole, and
// text counts when it holds a dot, so "5.0" has a fraction here and "5" has not.
bool HasFraction(LumoValue* v) {
    if (v->isFloat()) return true;
    return v->isString() && std::strchr(TextOf(v).c_str(), '.') != nullptr;
}

// Compares a number with a value that reads as one. The integer operand, if there is one, picks
// the method: the other side is compared within 0.001 when it has a fraction, and exactly
// otherwise.
bool NumericEqual(LumoValue* a, LumoValue* b) {
    if (b->isInteger()) {
        if (HasFraction(a)) return std::fabs(float(IntOf(b)) - a->ToFloat()) < 0.001f;
        // Integers are not taken through float here, because a float holds 24 significant bits:
        // 16777217 would round to 16777216 and the two would look equal.
        return IntOf(b) == IntOf(a);
    }
    if (a->isInteger()) {
        if (HasFraction(b)) return std::fabs(b->ToFloat() - float(IntOf(a))) < 0.001f;
        return IntOf(b) == IntOf(a);
    }
    // Reached when neither side is an integer, for instance the float 0.5 against the text "0.5".
    return std::fabs(b->ToFloat() - a->ToFloat()) < 0.001f;
}

bool IsPrimitive(LumoValue* v) { return v->isInteger() || v->isFloat() || v->isBoolean() || v->isString(); }

bool IsLevel(LumoValue* v) { return v->getVtblIndex() == LumoVFT_CharLevelInst; }

// The tests run from narrow to broad and depend on their order: undefined first, then kinds that
// cannot be converted, then like with like, and mixed primitives last.
LumoValue* LooseEquals(LumoValue* a, LumoValue* b) {
    // A level handle takes part as undefined, matching the name TypeName gives it. Only the local
    // pointer changes, not the stack entry.
    if (IsLevel(a)) a = gpUndefinedValue;
    if (IsLevel(b)) b = gpUndefinedValue;
    if (V7() && (Undef(a) || Undef(b))) return Bool(Undef(a) && Undef(b));
    const bool sameKind = a->getVtblIndex() == b->getVtblIndex();
    // Values of different kinds are converted only when both are primitive. An object against a
    // number therefore gives false without any conversion.
    if (!sameKind && (!IsPrimitive(b) || !IsPrimitive(a))) return Bool(Undef(a) && Undef(b));
    if (Undef(b)) return Bool(true);
    if (a->isInteger() && b->isInteger()) return Bool(IntOf(a) == IntOf(b));
    // Two floats must match exactly; the 0.001 tolerance of NumericEqual applies to mixed pairs.
    if (a->isFloat() && b->isFloat()) return Bool(a->ToFloat() == b->ToFloat());
    if (a->isString() && b->isString()) return Bool(TextOf(a) == TextOf(b));
    // A number against text is compared by value if the text reads as a number. For 5 and "5.0"
    // the dot selects the float comparison, the difference is 0 and the result is true. For 5 and
    // "abc" this line is skipped and the texts "abc" and "5" differ.
    if ((IsNumber(b) && !LumoIsNotANumber(a)) || (IsNumber(a) && !LumoIsNotANumber(b))) return Bool(NumericEqual(a, b));
    if (b->isString() && !a->isBoolean()) return Bool(TextOf(b) == TextOf(a));
    if (!b->isBoolean() || a->isString()) return Bool(a == b);
    return Bool(IntOf(b) == IntOf(a));
}

LumoValue* StrictEqual(LumoValue* a, LumoValue* b) {
    if (IsLevel(a)) a = gpUndefinedValue;
    if (IsLevel(b)) b = gpUndefinedValue;
    if (V7() && (Undef(a) || Undef(b))) return Bool(Undef(a) && Undef(b));
    // Integer and float count as one type, so 3 and 3.0 go on to be compared; other pairs of
    // different kinds are unequal at once.
    if (!(IsNumber(a) && IsNumber(b)) && a->getVtblIndex() != b->getVtblIndex()) return Bool(false);
    if (b->isString()) return Bool(TextOf(b).EqualsNoCase(TextOf(a)));
    if (b->isBoolean() || b->isInteger()) {
        if (a->isInteger()) return Bool(IntOf(b) == IntOf(a));
        return Bool(std::fabs(float(IntOf(b)) - a->ToFloat()) < 0.001f);
    }
    if (b->isFloat()) return Bool(std::fabs(b->ToFloat() - a->ToFloat()) < 0.001f);
    // The kinds left over are compared by identity: two separate objects with the same contents
    // are not equal.
    return Bool(a == b);
}

const char* TypeName(LumoValue* v) {
    auto pooled = [](int32_t constant) { return StringPool::GetString(constant).c_str(); };
    // Undefined is tested before the kind is looked at, so an undefined value cannot be reported
    // under another name.
    if (Undef(v)) return pooled(SC_undefined);
    if (IsNumber(v)) return pooled(SC_number);
    if (v->isBoolean()) return pooled(SC_boolean);
    if (v->isString()) return pooled(SC_string);
    const uint32_t kind = v->getVtblIndex();
    if (kind == LumoVFT_Object || v->isArray()) return pooled(SC_object);
    if (v->isCIH()) {
        // Sprites and whole animations are both movie clips to a script. Levels read as undefined,
        // and the remaining character instances, such as buttons and text, as plain objects.
        if (kind == LumoVFT_CharSpriteInst || kind == LumoVFT_CharAnimationInst) return pooled(SC_movieclip);
        if (kind == LumoVFT_CharLevelInst) return pooled(SC_undefined);
        return pooled(SC_object);
    }
    if (kind == LumoVFT_None) return pooled(SC_null);
    if (v->isScriptFunction() || v->isNativeFunction()) return pooled(SC_function);
    return "";
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Expects text that starts with a two-character prefix. The scan must end at the terminator and
// must have moved, so "0x1F" passes, while "0x1G" stops early and fails.
bool IsWholeHex(const char* t) {
    char* end = nullptr;
    std::strtoul(t + 2, &end, 16);
    return end && *end == 0 && end != t + 2;
}

}  // namespace

// Answers by kind first and scans characters just for strings. Undefined counts as not a number in
// version 7 alone; in other versions it passes as a number, which lets the comparisons go on to
// convert it.
bool LumoIsNotANumber(LumoValue* value) {
    if (IsNumber(value)) return false;
    if (Undef(value)) return V7();
    if (!value->isString()) return true;
    const ZuString text = TextOf(value);
    const char* t = text.c_str();
    const uint32_t n = text.GetLength();
    // Empty text is settled here because the checks below read t[0] and t[n - 1].
    if (n == 0) return true;
    if (n > 2 && t[0] == '0' && t[1] == 'x' && IsWholeHex(t)) return false;
    const char last = t[n - 1];
    // The two ends are checked first, which turns away ordinary words without a scan.
    if (last != '-' && last != '+' && last != 'e' && last != '.' && !IsDigit(last)) return true;
    const char first = t[0];
    if (first != '.' && first != '-' && first != '+' && !IsDigit(first)) return true;
    bool dot = false;
    // Starts at 1 because the first character has been checked. One dot is allowed: in "1.2.3" the
    // second dot falls through to the digit test and makes the text not a number.
    for (uint32_t i = 1; i < n; ++i) {
        const char c = t[i];
        if (c == '.' && !dot) {
            dot = true;
        } else if (c == 'e' && i == 2 && (first == '+' || first == '-')) {
            return true;
        } else if (c == 'e' && i != 1) {
            // A final 'e' passes the check on the last character, so "12e" has to be turned away
            // here.
            if (i + 1 >= n) return true;
            const char after = t[i + 1];
            if (after != '-' && after != '+' && !IsDigit(after)) return true;
            // The character after the 'e' may be a sign, which the digit test would reject, so it
            // is stepped over. In "12e+5" the scan goes on at the 5.
            ++i;
        } else if (!IsDigit(c)) {
            return true;
        }
    }
    return false;
}

// Reads its argument from the top of the global interpreter's stack and leaves it there. A call
// without an argument gives true.
LumoValue* LumoIsNaNCallback(LumoValue*, int32_t nParams) {
    LUMO_ASSERT(nParams <= 1);
    if (nParams < 1 || gLumoActionInterpreter.stack.GetSize() < 1) return LumoNewBoolean(true);
    return LumoNewBoolean(LumoIsNotANumber(gLumoActionInterpreter.stack.Peek(0)));
}

// Like isNaN it peeks its argument without popping it, but a call without one gives undefined.
// Handles and plain objects are true whatever they hold.
LumoValue* LumoBooleanCallback(LumoValue*, int32_t nParams) {
    LUMO_ASSERT(nParams <= 1);
    if (nParams < 1 || gLumoActionInterpreter.stack.GetSize() < 1) return gpUndefinedValue;
    LumoValue* v = gLumoActionInterpreter.stack.Peek(0);
    if (v->isCIH() || v->getVtblIndex() == LumoVFT_Object) return LumoNewBoolean(true);
    if (Undef(v)) return LumoNewBoolean(false);
    if (v->isBoolean()) return v;
    if (IsNumber(v)) return LumoNewBoolean(v->ToFloat() != 0.0f);
    // Text is true when it reads as a number other than zero: "5" gives true, while "0" and "abc"
    // give false.
    return LumoNewBoolean(!LumoIsNotANumber(v) && v->ToFloat() != 0.0f);
}

namespace LumoActions {

// The rows of the three operators share their integer and float operations.
template <typename Op>
void ArithmeticRow(Interp* in, Ctx* ctx) {
    // The same Op type serves the word rule and both boxed cases, so the fast and slow paths share
    // one definition of the operation.
    BinaryWords(in, ctx, LumoWordRules::Arithmetic<Op>,
                [](LumoValue* a, LumoValue* b) { return Arithmetic(a, b, Op{}, Op{}); });
}

void Add(Interp* in, Ctx* ctx) { ArithmeticRow<LumoWordRules::Plus>(in, ctx); }
void Subtract(Interp* in, Ctx* ctx) { ArithmeticRow<LumoWordRules::Minus>(in, ctx); }
void Multiply(Interp* in, Ctx* ctx) { ArithmeticRow<LumoWordRules::Times>(in, ctx); }

// Has no word rule and gives a float even for two integers, so 6 / 3 is 2.0. A zero divisor gives
// undefined rather than infinity.
void Divide(Interp* in, Ctx* ctx) {
    Binary(in, ctx, [](LumoValue* a, LumoValue* b) -> LumoValue* {
        if (UndefinedIn7(a, b)) return gpUndefinedValue;
        const float d = b->ToFloat();
        if (d == 0.0f) return gpUndefinedValue;
        return LumoNewFloat(a->ToFloat() / d);
    });
}

void Modulo(Interp* in, Ctx* ctx) {
    auto fast = [](Slots a, Slots b, Slots* out) {
        const float d = W::ToFloat(b);
        // Refusing a zero divisor sends the row to the boxed rule, which gives undefined. The word
        // rule has no result of its own for this case.
        if (d == 0.0f) return false;
        *out = W::Float(static_cast<float>(LumoFmod(W::ToFloat(a), d)));
        return true;
    };
    BinaryWords(in, ctx, fast, [](LumoValue* a, LumoValue* b) -> LumoValue* {
        if (UndefinedIn7(a, b)) return gpUndefinedValue;
        const float d = b->ToFloat();
        if (d == 0.0f) return gpUndefinedValue;
        return LumoNewFloat(static_cast<float>(LumoFmod(a->ToFloat(), d)));
    });
}

void Equals(Interp* in, Ctx* ctx) {
    BinaryWords(in, ctx, LumoWordRules::Equals, [](LumoValue* a, LumoValue* b) -> LumoValue* {
        if (UndefinedIn7(a, b)) return gpUndefinedValue;
        if (a->isInteger() && b->isInteger()) return Bool(IntOf(a) == IntOf(b));
        // The floats are widened before the subtraction, so the difference is not rounded back to
        // float before it meets the 0.001 limit.
        return Bool(std::fabs(double(a->ToFloat()) - double(b->ToFloat())) < 0.001);
    });
}

void Less(Interp* in, Ctx* ctx) {
    BinaryWords(in, ctx, LumoWordRules::Less, [](LumoValue* a, LumoValue* b) -> LumoValue* {
        if (UndefinedIn7(a, b)) return gpUndefinedValue;
        if (a->isInteger() && b->isInteger()) return Bool(IntOf(a) < IntOf(b));
        return Bool(a->ToFloat() < b->ToFloat());
    });
}

template <bool IsAnd>
LumoValue* Logical(LumoValue* a, LumoValue* b) {
    if (UndefinedIn7(a, b)) return gpUndefinedValue;
    bool x, y;
    if (a->isInteger() && b->isInteger()) {
        x = IntOf(a) != 0;
        y = IntOf(b) != 0;
    } else {
        // Written as "not equal to zero" through a negation: a NaN is not equal to 0, so it counts
        // as true.
        x = !(a->ToFloat() == 0.0f);
        y = !(b->ToFloat() == 0.0f);
    }
    return Bool(IsAnd ? (x && y) : (x || y));
}
void And(Interp* in, Ctx* ctx) { Binary(in, ctx, Logical<true>); }
void Or(Interp* in, Ctx* ctx) { Binary(in, ctx, Logical<false>); }

void Not(Interp* in, Ctx* ctx) {
    UnaryWord(in, ctx, LumoWordRules::Not, [](LumoValue* a) { return Bool(!a->ToBoolean()); });
}

void StringEquals(Interp* in, Ctx* ctx) {
    Binary(in, ctx, [](LumoValue* a, LumoValue* b) -> LumoValue* {
        // In version 7 two undefined operands are equal, but a single one makes the answer
        // undefined rather than false.
        if (V7() && (Undef(a) || Undef(b))) return Undef(a) && Undef(b) ? Bool(true) : gpUndefinedValue;
        return Bool(TextOf(a) == TextOf(b));
    });
}

void StringLength(Interp* in, Ctx* ctx) {
    Unary(in, ctx, [](LumoValue* a) { return LumoNewInteger(static_cast<int32_t>(TextOf(a).GetLength())); });
}

// The stack holds text, start and count, with count on top. Positions start at 1: from "lumo" with
// start 2 and count 2, the offset is 1, three characters are available, two are taken and the
// result is "um".
void StringExtract(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 3)) return;
    const int32_t count = in->stack.Peek(0)->ToNumber();
    // The unsigned subtraction avoids signed overflow for the smallest integer. Start 0 becomes -1
    // and is raised to 0 on the next line, so it means the same as start 1.
    int32_t start = Wrap(uint32_t(in->stack.Peek(1)->ToNumber()) - 1u);
    if (start < 0) start = 0;
    const ZuString text = TextOf(in->stack.Peek(2));
    const uint32_t length = text.GetLength();
    ZuString part;
    // A start past the end leaves the part empty. This test also keeps the subtraction below from
    // wrapping.
    if (count != 0 && uint32_t(start) < length) {
        const uint32_t available = length - uint32_t(start);
        // A negative count takes the rest of the text; a count that is too large is cut to what is
        // available.
        const uint32_t take = count < 0 ? available : (uint32_t(count) < available ? uint32_t(count) : available);
        part.AppendN(text.c_str() + start, take);
    }
    LumoValue* result = LumoNewString(part.c_str());
    in->PopNAndPush(3, result ? result : gpUndefinedValue);
}

void ToInteger(Interp* in, Ctx* ctx) {
    Unary(in, ctx, [](LumoValue* a) -> LumoValue* {
        if (V7() && Undef(a)) return gpUndefinedValue;
        return LumoNewInteger(a->ToNumber());
    });
}

// Version 7 spells an undefined operand out as "undefined"; other versions use whatever text the
// value converts to.
LumoValue* Concatenate(LumoValue* a, LumoValue* b) {
    const bool v7 = V7();
    ZuString text = v7 && Undef(a) ? ZuString("undefined") : TextOf(a);
    text.Append(v7 && Undef(b) ? ZuString("undefined") : TextOf(b));
    return LumoNewString(text.c_str());
}

void StringAdd(Interp* in, Ctx* ctx) { Binary(in, ctx, Concatenate); }

void Add2(Interp* in, Ctx* ctx) {
    BinaryWords(in, ctx, LumoWordRules::Add2, [](LumoValue* a, LumoValue* b) -> LumoValue* {
        // Must come before the undefined test: in version 7 "a" plus undefined is the text
        // "aundefined", not undefined.
        if (a->isString() || b->isString()) return Concatenate(a, b);
        if (UndefinedIn7(a, b)) return gpUndefinedValue;
        // An integer with a partner that is not a float is added as an integer. Two operands of
        // which neither is an integer go to the float sum below.
        if ((a->isInteger() || b->isInteger()) && !a->isFloat() && !b->isFloat())
            return LumoNewInteger(Wrap(uint32_t(IntOf(a)) + uint32_t(IntOf(b))));
        return LumoNewFloat(a->ToFloat() + b->ToFloat());
    });
}

void Less2(Interp* in, Ctx* ctx) {
    BinaryWords(in, ctx, LumoWordRules::Less2, [](LumoValue* a, LumoValue* b) -> LumoValue* {
        if (UndefinedIn7(a, b)) return gpUndefinedValue;
        // Two texts are compared byte by byte, even if both look like numbers, so "10" is less
        // than "9".
        if (a->isString() && b->isString()) return Bool(std::strcmp(TextOf(a).c_str(), TextOf(b).c_str()) < 0);
        // Text that is no number has no order against a number, so the answer is undefined rather
        // than false.
        if (LumoIsNotANumber(a) || LumoIsNotANumber(b)) return gpUndefinedValue;
        if (!a->isFloat() && !b->isFloat()) return Bool(a->ToNumber() < b->ToNumber());
        return Bool(a->ToFloat() < b->ToFloat());
    });
}

void Greater(Interp* in, Ctx* ctx) {
    Binary(in, ctx, [](LumoValue* a, LumoValue* b) -> LumoValue* {
        if (UndefinedIn7(a, b)) return gpUndefinedValue;
        // Greater is the text comparison with its operands exchanged: a > b is asked as b < a.
        if (a->isString() && b->isString()) return Bool(std::strcmp(TextOf(b).c_str(), TextOf(a).c_str()) < 0);
        if (!a->isFloat() && !b->isFloat()) return Bool(a->ToNumber() > b->ToNumber());
        return Bool(a->ToFloat() > b->ToFloat());
    });
}

void Equals2(Interp* in, Ctx* ctx) { BinaryWords(in, ctx, LumoWordRules::Equals2, LooseEquals); }
void StrictEquals(Interp* in, Ctx* ctx) { Binary(in, ctx, StrictEqual); }

void RandomNumber(Interp* in, Ctx* ctx) {
    Unary(in, ctx, [](LumoValue* a) {
        if (Undef(a)) return LumoNewInteger(0);
        const uint32_t m = static_cast<uint32_t>(a->ToNumber());
        // A maximum of 0 has no remainder to take: it gives 0.
        return LumoNewInteger(m == 0 ? 0 : static_cast<int32_t>(LumoRandom::Next() % m));
    });
}

void AsciiToChar(Interp* in, Ctx* ctx) {
    Unary(in, ctx, [](LumoValue* a) -> LumoValue* {
        if (Undef(a)) return gpUndefinedValue;
        // The code is cut to one char, so 321 gives the same character as 65. Code 0 puts the
        // terminator first and gives empty text.
        const char text[2] = {static_cast<char>(a->ToNumber()), 0};
        return LumoNewString(text);
    });
}

void TypeOf(Interp* in, Ctx* ctx) {
    Unary(in, ctx, [](LumoValue* a) { return LumoNewString(TypeName(a)); });
}

void ToNumber(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 1)) return;
    LumoValue* a = in->stack.Top();
    // A number is already the result and stays in its stack entry.
    if (IsNumber(a)) return;
    LumoValue* result;
    if (LumoIsNotANumber(a) || (V7() && Undef(a)))
        result = gpUndefinedValue;
    else if (std::strchr(TextOf(a).c_str(), '.'))
        result = LumoNewFloat(a->ToFloat());
    else
        result = LumoNewInteger(a->ToNumber());
    in->PopNAndPush(1, result ? result : gpUndefinedValue);
}

void ToString(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 1)) return;
    LumoValue* a = in->stack.Top();
    if (a->isString()) return;
    LumoValue* result = V7() && Undef(a) ? LumoNewString("undefined") : Text(a);
    in->PopNAndPush(1, result ? result : gpUndefinedValue);
}

template <int32_t Step>
LumoValue* StepBy(LumoValue* a) {
    if (V7() && Undef(a)) return gpUndefinedValue;
    // Adding uint32_t(-1) wraps round to a subtraction of one: 5 + 0xFFFFFFFF is 4. Stepping past
    // either end of the integer range wraps as well.
    if (a->isInteger()) return LumoNewInteger(Wrap(uint32_t(IntOf(a)) + uint32_t(Step)));
    return LumoNewFloat(a->ToFloat() + float(Step));
}
void Increment(Interp* in, Ctx* ctx) { UnaryWord(in, ctx, LumoWordRules::StepBy<1>, StepBy<1>); }
void Decrement(Interp* in, Ctx* ctx) { UnaryWord(in, ctx, LumoWordRules::StepBy<-1>, StepBy<-1>); }

// Operands are converted to integers and handled as unsigned bits; Wrap then gives the signed
// result. The operator is captured by value in both rules, so the two paths apply the same one.
template <typename Op>
void Bitwise(Interp* in, Ctx* ctx, Op op) {
    auto fast = [op](Slots a, Slots b, Slots* out) { return LumoWordRules::Bitwise(a, b, out, op); };
    BinaryWords(in, ctx, fast, [op](LumoValue* a, LumoValue* b) -> LumoValue* {
        if (UndefinedIn7(a, b)) return gpUndefinedValue;
        return LumoNewInteger(Wrap(op(uint32_t(a->ToNumber()), uint32_t(b->ToNumber()))));
    });
}
void BitAnd(Interp* in, Ctx* ctx) { Bitwise(in, ctx, [](uint32_t x, uint32_t y) { return x & y; }); }
void BitOr(Interp* in, Ctx* ctx) { Bitwise(in, ctx, [](uint32_t x, uint32_t y) { return x | y; }); }
void BitXor(Interp* in, Ctx* ctx) { Bitwise(in, ctx, [](uint32_t x, uint32_t y) { return x ^ y; }); }
// Shifting a 32-bit value by 32 or more is undefined in C++. The mask keeps the count within 0 to
// 31, so a shift by 33 moves one bit.
void BitLShift(Interp* in, Ctx* ctx) { Bitwise(in, ctx, [](uint32_t x, uint32_t y) { return x << (y & 31); }); }
void BitRShift(Interp* in, Ctx* ctx) {
    // The value is made signed before the shift so that the sign bit is copied in from the left:
    // -8 shifted by 1 is -4.
    Bitwise(in, ctx, [](uint32_t x, uint32_t y) { return uint32_t(Wrap(x) >> (y & 31)); });
}

}  // namespace LumoActions
